#pragma once

// The busy-day cycle as a plain function: normal (or none) -> reduced ->
// busy -> unavailable -> removed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

namespace telvo::jobs {

// The busy day to write after the date's current one (the first of the list
// with that date), or none when the cycle removes it.
std::optional<models::BusyDay> next_busy_day(const std::vector<models::BusyDay>& busy_days, std::string_view date,
                                             bool english, std::string new_id);

// The week's stored wrap-up (period week, starting on the week's first day), if any.
const models::WrapUp* week_wrap_up(const std::vector<models::WrapUp>& wrap_ups, std::string_view week_start);

}  // namespace telvo::jobs
