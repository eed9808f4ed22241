// The week page's listeners: check-off (with the all-done notification),
// delete, open in the editor, subtask ticks, day picking, week paging, the
// page jumps and the capture button.

#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/util.hpp>

#include "notifications.hpp"
#include "ui/app_view.hpp"
#include "ui/find_by_id.hpp"
#include "ui/pages/week_data.hpp"

namespace telvo {

namespace {

constexpr Text kAllDoneTitle{"همه\u200cچیز مرتبه! ۱۰۰٪ تکمیل شد", "All caught up! 100% Completed"};
constexpr Text kAllDoneBody{"آفرین! تمام کار\u200cهای امروزت رو با موفقیت انجام دادی.",
                            "Awesome work — you finished every task scheduled for today!"};

}  // namespace

void TelvoAppView::on_toggle_item_done(const std::string& item_id, Cx& cx) {
  const models::PlannerItem* found = find_by_id(items, item_id);
  if (found == nullptr) return;
  models::PlannerItem item = *found;
  if (item.status == models::PlannerItemStatus::Done) {
    item.status = models::PlannerItemStatus::Todo;
    // completed_at is kept in step with the status: set on completion, empty again once the item
    // is reopened.
    item.completed_at.reset();
  } else {
    item.status = models::PlannerItemStatus::Done;
    item.completed_at = util::now_ms();
  }
  if (auto lock = db.lock()) (void)store::upsert_planner_item(lock->conn(), item, true);
  reload();

  const bool all_done = today_progress().first;
  // The flag limits the notification to one per completed day: further toggles that leave the day
  // complete stay silent, and reopening a task clears it. It is set even with notifications
  // disabled, so enabling them later does not announce a day already finished.
  if (all_done && !celebrated_all_done) {
    celebrated_all_done = true;
    if (settings.notifications_enabled) {
      const bool en = english();
      notifications::send_notification(std::string(en ? kAllDoneTitle.en : kAllDoneTitle.fa),
                                       std::string(en ? kAllDoneBody.en : kAllDoneBody.fa), false);
    }
  } else if (!all_done) {
    celebrated_all_done = false;
  }
  cx.notify();
}

void TelvoAppView::on_delete_item(const std::string& item_id, Cx& cx) {
  if (auto lock = db.lock()) (void)store::delete_planner_item(lock->conn(), item_id, true);
  reload();
  cx.notify();
}

void TelvoAppView::on_open_item_editor(const std::string& item_id, Cx& cx) { open_edit_task_modal(item_id, cx); }

void TelvoAppView::on_toggle_day_subtask(const std::string& subtask_id, Cx& cx) {
  const models::ItemSubtask* found = nullptr;
  for (const models::ItemSubtask& s : subtasks) {
    if (s.id == subtask_id) {
      found = &s;
      break;
    }
  }
  if (found == nullptr) return;
  // The lookup yields a const pointer into the view's list, so the tick is flipped on a copy and
  // reaches the list through the store and reload.
  models::ItemSubtask subtask = *found;
  subtask.is_done = !subtask.is_done;
  if (auto lock = db.lock()) (void)store::upsert_item_subtask(lock->conn(), subtask, true);
  reload();
  cx.notify();
}

// Leaves anchor_date alone, so the week on show stays put while the selection moves within it.
void TelvoAppView::on_select_day(const std::string& date, Cx& cx) {
  selected_date = date;
  cx.notify();
}

// Moves both dates by seven days, so the selection keeps its weekday: 2024-05-15 becomes
// 2024-05-08. A date that does not parse is shifted from today instead.
void TelvoAppView::on_previous_week(Cx& cx) {
  anchor_date = week_page::shift_date_or_today(anchor_date, -7, today);
  selected_date = week_page::shift_date_or_today(selected_date, -7, today);
  cx.notify();
}

void TelvoAppView::on_next_week(Cx& cx) {
  anchor_date = week_page::shift_date_or_today(anchor_date, 7, today);
  selected_date = week_page::shift_date_or_today(selected_date, 7, today);
  cx.notify();
}

// The goal is selected before the page changes, whereas on_open_all_goals leaves the earlier
// selection as it was.
void TelvoAppView::on_open_pinned_goal(const std::string& goal_id, Cx& cx) {
  selected_goal_id = goal_id;
  page = AppPage::Goals;
  cx.notify();
}

void TelvoAppView::on_open_all_goals(Cx& cx) {
  page = AppPage::Goals;
  cx.notify();
}

void TelvoAppView::on_edit_hours(Cx& cx) {
  page = AppPage::Settings;
  cx.notify();
}

void TelvoAppView::on_submit_quick_capture(Cx& cx) { submit_quick_capture(cx); }

}  // namespace telvo
