#pragma once

// The tray's status text: today's progress in the interface language.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>
#include <telvo/schedule.hpp>

#include "tray.hpp"

namespace telvo::tray_text {

struct TodayCount {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  // Today's figures as the pages count the day.
  static TodayCount of(const schedule::DayTally& tally);
  bool operator==(const TodayCount&) const = default;
};

// Items scheduled exactly on `today` (byte for byte) and not cancelled; done of those.
TodayCount count_today(const std::vector<models::PlannerItem>& items, std::string_view today);

// "Today: {}/{} done" in ASCII digits, or "امروز: {} از {} انجام شد" in the
// chosen digits; no direction mark.
std::string status_text(const std::vector<models::PlannerItem>& items, std::string_view today,
                        const models::UserSettings& settings);
std::string status_text(const TodayCount& count, const models::UserSettings& settings);

// The tray's language flag: Persian unless the language is English.
bool tray_is_persian(const models::UserSettings& settings);

// Computes the text and, when there is a tray, pushes it with the language
// flag (a blocking update). Returns the text.
std::string update_tray_status(tray::TrayHandle* tray, const std::vector<models::PlannerItem>& items,
                               std::string_view today, const models::UserSettings& settings);
std::string update_tray_status(tray::TrayHandle* tray, const TodayCount& count, const models::UserSettings& settings);

}  // namespace telvo::tray_text
