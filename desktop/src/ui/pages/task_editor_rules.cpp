/*
 * Converts between the editor's texts and the stored records without touching the view or the
 * database. A start time goes both ways: start_field_text fills the field from a stored minute,
 * and read_start_text reads it back for the save and for the overlap warning. On a save,
 * saved_item comes first and its id is then given to saved_subtasks, so that the checklist points
 * to the right item; ids and the time are passed in by the caller.
 */
#include "ui/pages/task_editor_rules.hpp"

#include <telvo/calendar.hpp>
#include <telvo/schedule.hpp>
#include <telvo/util.hpp>

#include "ui/i18n.hpp"
#include "ui/item_moves.hpp"
#include "ui/pages/daily_blocks.hpp"

namespace telvo::task_editor {

std::string start_field_text(std::optional<std::int32_t> start_minute) {
  return start_minute ? daily_blocks::clock_text(*start_minute) : std::string();
}

std::string trimmed(std::string_view s) {
  // Only ASCII white space is cut. In UTF-8 the bytes of other characters are all 0x80 or above,
  // so a Persian letter at either end is never split.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

StartTime read_start_text(std::string_view text) {
  const std::string t = trimmed(text);
  // The default StartTime is valid with no minute, which is what tells a blank field from a wrong
  // one.
  if (t.empty()) return {};
  // The Persian keyboard types its own digits; the clock parser reads ASCII only.
  if (auto minute = schedule::parse_clock_time(calendar::digits_to_ascii(t))) return {true, minute};
  return {false, std::nullopt};
}

models::PlannerItem saved_item(const SaveInput& in, const models::PlannerItem* existing, const std::string& new_id,
                               std::size_t item_count, std::int64_t now) {
  models::PlannerItem item;
  if (existing != nullptr) {
    // Keeps status, end date (moved with the day), due and reminder times, links, order and times.
    item = item_moves::moved_to_day(*existing, in.date);
  } else {
    item.id = new_id;
    item.status = models::PlannerItemStatus::Todo;
    // Counts from the items already there: with 12 items numbered 0 to 11, the new one gets 12.
    item.sort_order = static_cast<double>(item_count);
    item.created_at = now;
    item.version = 1;
  }
  // From here on the editor's values overwrite both a new and an existing item. created_at and
  // version aren't set here, so an edit doesn't restart them.
  item.owner_id = in.owner_id;
  item.title = in.title;
  // Emptying the notes field removes the stored notes instead of keeping an empty text.
  item.notes = in.notes.empty() ? std::nullopt : std::optional<std::string>(in.notes);
  item.kind = in.kind;
  item.scheduled_date = in.date;
  item.start_minute = in.start_minute;
  item.duration_minutes = in.duration_minutes;
  item.is_pinned = in.is_pinned;
  item.priority = in.priority;
  item.updated_at = now;
  return item;
}

std::vector<models::ItemSubtask> saved_subtasks(const std::vector<ModalSubtask>& checklist, const std::string& item_id,
                                                std::int64_t now) {
  std::vector<models::ItemSubtask> out;
  for (std::size_t i = 0; i < checklist.size(); ++i) {
    const ModalSubtask& entry = checklist[i];
    if (util::is_blank(entry.title)) continue;
    models::ItemSubtask s;
    // Keeping the entry's id makes the upsert change a subtask that is already stored rather than
    // add a second one.
    s.id = entry.id;
    s.item_id = item_id;
    s.title = entry.title;
    s.is_done = entry.is_done;
    // The index counts skipped entries: with a blank second entry out of three, the stored orders
    // are 0 and 2. Gaps do no harm, as only the order counts.
    s.sort_order = static_cast<double>(i);
    s.updated_at = now;
    s.version = 1;
    out.push_back(std::move(s));
  }
  return out;
}

std::string conflict_text(const models::DailyTimeBlock& block, bool english) {
  const std::string span =
      daily_blocks::clock_text(block.start_minute) + "\u2013" + daily_blocks::clock_text(block.end_minute);
  // Isolation keeps a title written in the other direction from reordering the quotes and times
  // around it.
  const std::string title = i18n::isolate(block.title);
  if (english) return "Overlaps fixed block \"" + title + "\" (" + span + ")";
  return "تداخل با زمان ثابت «" + title + "» (" + span + ")";
}

}  // namespace telvo::task_editor
