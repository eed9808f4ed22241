#pragma once

// The open task editor's state: held by the root view in `task_modal` while the
// editor is open, dropped when it closes. Nothing of it reaches the store
// before a save.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <engine/app.hpp>
#include <engine/element.hpp>
#include <telvo/models/records.hpp>

#include "ui/text_field.hpp"

namespace telvo {

// One checklist entry: saved as the subtask with this id.
struct ModalSubtask {
  std::string id;
  std::string title;
  bool is_done = false;
};

struct TaskModal {
  std::optional<std::string> editing_item_id;  // none while creating
  std::string date;                            // ISO date the item is scheduled on
  engine::Entity<text_field::TextField> title_input;
  engine::Entity<text_field::TextField> notes_input;
  engine::Entity<text_field::TextField> start_input;
  engine::Entity<text_field::TextField> subtask_input;
  std::vector<ModalSubtask> checklist;
  // Every entry removed since opening, stored or not.
  std::vector<std::string> removed_subtask_ids;
  std::int32_t duration_minutes = 45;
  std::int32_t priority = 1;
  bool is_pinned = false;
  models::PlannerItemKind kind = models::PlannerItemKind::Task;
  // The card's own scroll offset: each opened editor starts at its top.
  engine::ScrollHandle card_scroll;
};

}  // namespace telvo
