#pragma once

// Moving a planner item to another day, as the editor's day stepper, the
// wrap-up's carry-over and the assistant's reschedule do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <telvo/models/records.hpp>

namespace telvo::item_moves {

// The ISO date `days` after `date`; none when `date` is not a valid ISO date.
std::optional<std::string> add_days(std::string_view date, std::int32_t days);

// The item on `new_date`. An item with an end date keeps its span: the end
// date moves by as many days as the start did (a trip never ends before it
// starts). An end date or old start that does not parse is left as it is.
models::PlannerItem moved_to_day(models::PlannerItem item, const std::string& new_date);

}  // namespace telvo::item_moves
