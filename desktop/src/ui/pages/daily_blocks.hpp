#pragma once

// Texts of the daily time blocks shared by the week page, the task editor,
// the settings page and the onboarding wizard.

#include <cstdint>
#include <string>
#include <string_view>

#include <telvo/models/records.hpp>

namespace telvo::daily_blocks {

// "HH:MM" of a minute of the day: 1440 or more reads "24:00", a negative value 00:00. ASCII digits.
std::string clock_text(std::int32_t minute);
// "{start} – {end}" (spaces around an en dash), Persian digits unless `latin`.
std::string time_range_text(std::int32_t start_minute, std::int32_t end_minute, bool latin);

// The kind chip's label.
std::string_view kind_label(models::DailyBlockKind kind, bool persian);

}  // namespace telvo::daily_blocks
