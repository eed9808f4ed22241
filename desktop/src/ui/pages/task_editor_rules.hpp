#pragma once

// What the task editor computes, apart from drawing: the start text read both
// ways, the item and subtasks a save writes, the conflict pill's text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

#include "ui/pages/task_modal.hpp"

namespace telvo::task_editor {

// The start field's text for a stored start minute (empty without one).
std::string start_field_text(std::optional<std::int32_t> start_minute);

// The typed start time. Persian and Arabic-Indic digits read as ASCII ones.
struct StartTime {
  bool valid = true;                        // blank, or a clock time
  std::optional<std::int32_t> minute;       // none when blank or not valid
};
StartTime read_start_text(std::string_view text);

std::string trimmed(std::string_view text);

// The editor's values at save time (texts already read from its fields).
struct SaveInput {
  std::string title;  // trimmed, not empty
  std::string notes;  // trimmed; empty means none
  std::optional<std::int32_t> start_minute;
  std::string date;
  std::int32_t duration_minutes = 45;
  std::int32_t priority = 1;
  bool is_pinned = false;
  models::PlannerItemKind kind = models::PlannerItemKind::Task;
  std::optional<std::string> owner_id;  // the signed-in user
};

// The item a save writes: over the existing item (moved to the editor's day
// with its span kept), else a new one with `new_id` and sort order `item_count`.
models::PlannerItem saved_item(const SaveInput& in, const models::PlannerItem* existing, const std::string& new_id,
                               std::size_t item_count, std::int64_t now);

// The checklist as stored subtasks: position is the sort order; entries with a
// blank title are skipped but still count.
std::vector<models::ItemSubtask> saved_subtasks(const std::vector<ModalSubtask>& checklist, const std::string& item_id,
                                                std::int64_t now);

// The conflict pill's text (the block's title isolated, times in ASCII digits in
// both languages).
std::string conflict_text(const models::DailyTimeBlock& block, bool english);

}  // namespace telvo::task_editor
