// The task editor's listeners. All but save only change the open editor; save
// writes the item, the removed subtasks and the checklist as one unit.

#include <telvo/store/db.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/i18n.hpp"
#include "ui/pages/task_editor_rules.hpp"
#include "ui/pages/task_modal.hpp"
#include "ui/pages/week_data.hpp"

namespace telvo {

namespace {

constexpr struct {
  Text title_required{"عنوان کار نمی\u200cتواند خالی باشد", "Task title is required"};
  Text bad_start{"زمان شروع نامعتبر است؛ به شکل HH:MM بنویسید", "Start time must be HH:MM"};
  Text saved{"کار با موفقیت ذخیره شد", "Task saved"};
} kText;

}  // namespace

void TelvoAppView::on_select_duration(std::int32_t minutes, Cx& cx) {
  // A click can still arrive after the editor has closed, and task_modal is then null; the
  // listeners below that change the editor begin with the same test.
  if (!task_modal) return;
  task_modal->duration_minutes = minutes;
  cx.notify();
}

void TelvoAppView::on_select_item_kind(models::PlannerItemKind kind, Cx& cx) {
  if (!task_modal) return;
  task_modal->kind = kind;
  cx.notify();
}

void TelvoAppView::on_toggle_modal_pin(Cx& cx) {
  if (!task_modal) return;
  task_modal->is_pinned = !task_modal->is_pinned;
  cx.notify();
}

void TelvoAppView::on_modal_previous_day(Cx& cx) {
  if (!task_modal) return;
  // Moves only the editor's own date. The day selected in the shell stays put until a successful
  // save selects the new one.
  task_modal->date = week_page::shift_date_or_today(task_modal->date, -1, today);
  cx.notify();
}

void TelvoAppView::on_modal_next_day(Cx& cx) {
  if (!task_modal) return;
  task_modal->date = week_page::shift_date_or_today(task_modal->date, 1, today);
  cx.notify();
}

void TelvoAppView::on_toggle_modal_subtask(std::size_t index, Cx& cx) {
  // The index was fixed when the row was drawn and the list may have become shorter since, so it
  // is checked before use.
  if (!task_modal || index >= task_modal->checklist.size()) return;
  task_modal->checklist[index].is_done = !task_modal->checklist[index].is_done;
  cx.notify();
}

void TelvoAppView::on_remove_modal_subtask(std::size_t index, Cx& cx) {
  if (!task_modal || index >= task_modal->checklist.size()) return;
  auto& list = task_modal->checklist;
  // The id must be copied before the erase destroys the entry. Subtasks added in this same editor
  // are recorded too, so a save may ask to delete an id the store has never held.
  task_modal->removed_subtask_ids.push_back(list[index].id);
  // Later entries move down by one, so the rows must be drawn again before their captured indexes
  // fit; the notify below asks for that.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  cx.notify();
}

void TelvoAppView::on_add_modal_subtask(Cx& cx) {
  if (!task_modal) return;
  const std::string title = task_editor::trimmed(task_modal->subtask_input.read(cx.app()).text());
  if (util::is_blank(title)) return;
  // The id is made now, not at save time, so the entry keeps it through removal, and through
  // repeated saves if the first one fails.
  task_modal->checklist.push_back({util::new_id(), title, false});
  task_modal->subtask_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
  cx.notify();
}

void TelvoAppView::on_close_task_modal(Cx& cx) {
  // Drops the editor together with its fields, ticks and list of removals; nothing has been
  // written before a save, so there is nothing to undo.
  task_modal.reset();
  cx.notify();
}

void TelvoAppView::on_save_task(Cx& cx) {
  if (!task_modal) return;
  // The editor stays open (everything typed kept) until the write succeeded.
  const std::shared_ptr<TaskModal> modal = task_modal;
  const bool en = english();
  const auto tr = [en](const Text& t) { return std::string(en ? t.en : t.fa); };

  task_editor::SaveInput in;
  // The title is checked before the start time, and each failure shows one toast and returns with
  // the editor still open.
  in.title = task_editor::trimmed(modal->title_input.read(cx.app()).text());
  if (util::is_blank(in.title)) {
    show_toast(tr(kText.title_required), cx);
    return;
  }
  in.notes = task_editor::trimmed(modal->notes_input.read(cx.app()).text());
  // A blank start field is valid and means no start time; only text that can't be read as a clock
  // time stops the save.
  const task_editor::StartTime start = task_editor::read_start_text(modal->start_input.read(cx.app()).text());
  if (!start.valid) {
    show_toast(tr(kText.bad_start), cx);
    return;
  }
  in.start_minute = start.minute;
  in.date = modal->date;
  in.duration_minutes = modal->duration_minutes;
  in.priority = modal->priority;
  in.is_pinned = modal->is_pinned;
  in.kind = modal->kind;
  // Stays empty when nobody is signed in. The value is written over an existing item's owner as
  // well.
  if (session) in.owner_id = session->user.id;

  // One reading of the clock serves the item and its subtasks, so their update times agree.
  const std::int64_t now = util::now_ms();
  // Points into `items`, so it is used up by saved_item before reload() runs. If the edited item
  // is no longer in the list it stays null, and the save writes a new item under a new id.
  const models::PlannerItem* existing = nullptr;
  if (modal->editing_item_id) {
    for (const models::PlannerItem& item : items) {
      if (item.id == *modal->editing_item_id) {
        existing = &item;
        break;
      }
    }
  }
  const models::PlannerItem item = task_editor::saved_item(in, existing, util::new_id(), items.size(), now);
  // Takes the id from the finished item, because for a new task the editor has none.
  const std::vector<models::ItemSubtask> checklist = task_editor::saved_subtasks(modal->checklist, item.id, now);

  // One hold of the lock, one savepoint: the item, the removals and the
  // checklist are written together or not at all.
  Result<void> written = fail(ApiError::db(-1, "the store is unusable after an earlier failure"));
  // `written` starts as a failure, so if no lock is given the block is skipped and the error toast
  // below appears. The lock ends with this block, so reload() and the toasts run without it.
  if (auto lock = db.lock()) {
    store::Connection& conn = lock->conn();
    written = store::with_savepoint(conn, [&]() -> Result<void> {
      // The item goes first because the subtasks refer to it by id. Each error is returned at once
      // from the lambda, which tells the savepoint that the unit failed.
      if (auto r = store::upsert_planner_item(conn, item, true); !r) return fail(r.error());
      for (const std::string& id : modal->removed_subtask_ids) {
        if (auto r = store::delete_item_subtask(conn, id, true); !r) return fail(r.error());
      }
      for (const models::ItemSubtask& s : checklist) {
        if (auto r = store::upsert_item_subtask(conn, s, true); !r) return fail(r.error());
      }
      return {};
    });
  }
  if (!written) {
    show_toast(i18n::save_failed_text(written.error().to_string(), en), cx);
    return;
  }

  // Reached only after a successful write. The overload check follows reload() so that it can take
  // the new item into account, and the editor is dropped only now, when its content is stored.
  select_date(in.date);
  reload();
  warn_if_overloaded(in.date);
  task_modal.reset();
  show_toast(tr(kText.saved), cx);
  cx.notify();
}

}  // namespace telvo
