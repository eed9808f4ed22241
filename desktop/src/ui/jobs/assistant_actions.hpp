#pragma once

// What applying one assistant action writes, as a plain function of the
// action, the slot picked (if any) and the view's lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>

namespace telvo::jobs {

struct ActionInputs {
  std::optional<std::string> slot_date;
  std::optional<std::int32_t> slot_start_minute;
  std::optional<std::string> owner_id;  // the signed-in user
  const std::vector<models::PlannerItem>* items = nullptr;
  std::size_t goal_count = 0;
  std::string today;
  bool english = false;
  std::int32_t default_daily_capacity = 240;
  std::string new_id;
  std::int64_t now_ms = 0;
};

// Nothing to write (unknown type, a required field missing, no such item).
struct NoWrite {};
using ActionWrite = std::variant<NoWrite, models::PlannerItem, models::Goal, models::BusyDay>;

// Dates from the service count only when they are valid ISO dates (returned
// in canonical form); an invalid one is treated as absent.
std::optional<std::string> valid_service_date(const std::optional<std::string>& text);

ActionWrite assistant_action_write(const api::AssistantAction& action, const ActionInputs& in);

}  // namespace telvo::jobs
