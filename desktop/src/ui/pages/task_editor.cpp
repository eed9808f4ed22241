// The task editor's opening: a new item on a day, or an existing item with its
// texts and checklist; and the shell's two openers (sidebar button, search hit).

#include <memory>

#include "ui/app_view.hpp"
#include "ui/find_by_id.hpp"
#include "ui/pages/task_editor_rules.hpp"
#include "ui/pages/task_modal.hpp"

namespace telvo {

namespace {

// Placeholders of the editor's fields.
constexpr struct {
  Text title{"عنوان کار...", "Task title..."};
  Text notes{"توضیحات (اختیاری)...", "Notes (optional)..."};
  Text subtask{"افزودن زیرکار...", "Add subtask..."};
} kText;

// The clock format is the same in both languages, so these two placeholders have no Persian form.
// The example is shown only for a new task.
constexpr std::string_view kNewStartPlaceholder = "HH:MM (e.g. 16:30)";
constexpr std::string_view kEditStartPlaceholder = "HH:MM";

// The window whose root is this view (focus moves there).
engine::Window* window_of(TelvoAppView::Cx& cx) {
  // Compares entity ids, since a window knows its root view but the view holds no pointer back.
  // Both callers accept null and then just skip the focus.
  for (const auto& w : cx.app().windows()) {
    if (w && w->root().entity_id() == cx.entity_id()) return w.get();
  }
  return nullptr;
}

}  // namespace

// Builds the four text fields in the current language and palette and nothing else; the callers
// fill in day, duration, kind and the rest. The placeholders are copied in here, so they keep the
// language the editor was opened in.
std::shared_ptr<TaskModal> TelvoAppView::new_task_modal_fields(bool editing, Cx& cx) const {
  const bool en = english();
  const theme::ThemePalette palette = theme::ThemePalette::build(
      settings.theme_mode, settings.theme_style, settings.accent_preset, to_window_appearance(cx.app().appearance()));
  auto modal = std::make_shared<TaskModal>();
  const auto make = [&](const char* id, std::string_view placeholder) {
    return text_field::TextField::create(cx.app(), id, std::string(placeholder), palette, false);
  };
  modal->title_input = make("modal-task-title", en ? kText.title.en : kText.title.fa);
  modal->notes_input = make("modal-task-notes", en ? kText.notes.en : kText.notes.fa);
  modal->start_input = make("modal-task-start", editing ? kEditStartPlaceholder : kNewStartPlaceholder);
  modal->subtask_input = make("modal-subtask-add", en ? kText.subtask.en : kText.subtask.fa);
  return modal;
}

// Prepares the editor in a local pointer and puts it into task_modal at the end, replacing an
// editor that is already open.
void TelvoAppView::open_new_task_modal(std::string date, Cx& cx) {
  std::shared_ptr<TaskModal> modal = new_task_modal_fields(false, cx);
  if (engine::Window* w = window_of(cx)) modal->title_input.read(cx.app()).focus_handle.focus(*w);
  modal->date = std::move(date);
  modal->duration_minutes = settings.default_task_duration_m;
  modal->priority = 1;
  modal->is_pinned = false;
  modal->kind = models::PlannerItemKind::Task;
  // The move leaves the local pointer null, so the focus and every assignment must come before it.
  task_modal = std::move(modal);
  cx.notify();
}

void TelvoAppView::open_edit_task_modal(const std::string& item_id, Cx& cx) {
  const models::PlannerItem* found = find_by_id(items, item_id);
  // An unknown id changes nothing: an editor that is already open stays as it was.
  if (found == nullptr) return;
  const models::PlannerItem& item = *found;
  std::shared_ptr<TaskModal> modal = new_task_modal_fields(true, cx);
  const auto fill = [&](const TelvoAppView::Field& field, std::string text) {
    // The fields are newly made and already empty, so there is nothing to write and the
    // placeholder stays visible.
    if (text.empty()) return;
    field.update(cx.app(), [&](text_field::TextField& f, auto& fcx) { f.set_text(std::move(text), fcx); });
  };
  fill(modal->title_input, item.title);
  fill(modal->notes_input, item.notes.value_or(""));
  fill(modal->start_input, task_editor::start_field_text(item.start_minute));
  // Copies the item's subtasks into the editor. Ticking or removing one there changes only this
  // copy until the save writes it.
  for (const models::ItemSubtask& s : subtasks) {
    if (s.item_id == item.id) modal->checklist.push_back({s.id, s.title, s.is_done});
  }
  if (engine::Window* w = window_of(cx)) modal->title_input.read(cx.app()).focus_handle.focus(*w);
  // This id is what makes the editor an edit: the save looks up the existing item by it, and the
  // heading is chosen by it.
  modal->editing_item_id = item.id;
  // An item without a day gets the selected one, so saving it from here also schedules it.
  modal->date = item.scheduled_date.value_or(selected_date);
  modal->duration_minutes = item.duration_minutes;
  modal->priority = item.priority;
  modal->is_pinned = item.is_pinned;
  modal->kind = item.kind;
  task_modal = std::move(modal);
  cx.notify();
}

void TelvoAppView::on_new_task(engine::Window& /*window*/, Cx& cx) { open_new_task_modal(selected_date, cx); }

void TelvoAppView::on_open_search_hit(const std::string& item_id, engine::Window& window, Cx& cx) {
  // The search closes first and does so regardless: if the item is gone by now, no editor opens
  // but the search is closed all the same.
  on_close_search(window, cx);
  open_edit_task_modal(item_id, cx);
}

}  // namespace telvo
