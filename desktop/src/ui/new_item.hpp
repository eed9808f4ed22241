#pragma once

// A planner item made on this device, as quick capture, the boards, goal
// steps, the assistant and the calendar import make one: a to-do with its
// record stamps, listed after the `position` items already there. Each caller
// sets the rest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <telvo/models/records.hpp>

namespace telvo {

inline models::PlannerItem new_local_item(std::string id, std::string title, std::optional<std::string> owner_id,
                                          std::size_t position, std::int64_t now_ms) {
  models::PlannerItem item;
  item.id = std::move(id);
  item.owner_id = std::move(owner_id);
  item.title = std::move(title);
  item.status = models::PlannerItemStatus::Todo;
  item.sort_order = static_cast<double>(position);
  item.created_at = now_ms;
  item.updated_at = now_ms;
  item.version = 1;
  return item;
}

}  // namespace telvo
