/*
 * Picks the items due for a reminder and hands each one to a callback. A check filters the list by
 * status, date, earlier reminders and start minute, then records and announces what is left. The
 * caller keeps the list of reminded ids and must pass it to every check, or an item is announced
 * again while it stays within the lead.
 */
#include "reminders.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <telvo/calendar.hpp>

namespace telvo::reminders {

std::vector<DueReminder> due_reminders(const std::vector<models::PlannerItem>& items, std::string_view today,
                                       std::int32_t now_minute, std::int32_t lead_minutes,
                                       const std::vector<std::string>& notified_ids) {
  const std::int64_t lead = std::max(lead_minutes, 0);
  std::vector<DueReminder> due;
  for (const models::PlannerItem& item : items) {
    if (item.status != models::PlannerItemStatus::Todo && item.status != models::PlannerItemStatus::InProgress) continue;
    if (!item.scheduled_date || *item.scheduled_date != today) continue;
    if (std::find(notified_ids.begin(), notified_ids.end(), item.id) != notified_ids.end()) continue;
    if (!item.start_minute) continue;
    // Widened to 64 bits so the subtraction cannot overflow. With now 600 and lead 15, a start at
    // 615 is due, 616 is still too far ahead, and 599 gives -1 and is skipped.
    const std::int64_t ahead = std::int64_t{*item.start_minute} - now_minute;
    if (ahead < 0 || ahead > lead) continue;
    due.push_back({item.id, item.title, *item.start_minute});
  }
  return due;
}

std::string time_text(std::int32_t start_minute) {
  if (start_minute >= 24 * 60) return "24:00";
  return fmt::format("{:02}:{:02}", start_minute / 60, start_minute % 60);
}

std::string summary_text(std::int32_t start_minute, bool english) {
  const std::string time = time_text(start_minute);
  return english ? fmt::format("Telvo Reminder · {}", time) : fmt::format("یادآور تلوو · {}", time);
}

void check_reminders(const std::vector<models::PlannerItem>& items, const models::UserSettings& settings,
                     std::string_view today, std::int32_t now_minute, std::vector<std::string>& notified_ids,
                     const Notify& notify) {
  if (!settings.notifications_enabled) return;
  const bool english = settings.language_code == models::Language::En;
  // The due list is complete before the first pass, so adding to notified_ids in the loop cannot
  // disturb the search through it.
  for (const DueReminder& reminder :
       due_reminders(items, today, now_minute, settings.reminder_lead_minutes, notified_ids)) {
    notified_ids.push_back(reminder.id);
    notify(summary_text(reminder.start_minute, english), reminder.title, true);
  }
}

LocalMoment local_moment() {
  const calendar::LocalNow now = calendar::local_now();
  // 14:05 gives 845, the same scale as an item's start_minute.
  return {calendar::to_iso(now.date), std::int32_t{now.hour} * 60 + now.minute};
}

}  // namespace telvo::reminders
