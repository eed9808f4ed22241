#pragma once

// The reminder loop's check: which of today's open items start within the
// reminder lead, and the notifications sent for them. The root view runs one
// check every 60 seconds on the UI thread with the local time of day.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

namespace telvo::reminders {

inline constexpr int kCheckPeriodSeconds = 60;

struct DueReminder {
  std::string id;
  std::string title;
  std::int32_t start_minute = 0;
  bool operator==(const DueReminder&) const = default;
};

// In list order: todo or in-progress items scheduled on `today` with a start
// minute s where 0 <= s - now_minute <= max(lead, 0), not reminded before.
std::vector<DueReminder> due_reminders(const std::vector<models::PlannerItem>& items, std::string_view today,
                                       std::int32_t now_minute, std::int32_t lead_minutes,
                                       const std::vector<std::string>& notified_ids);

// "HH:MM" in ASCII digits; 1440 and later read "24:00".
std::string time_text(std::int32_t start_minute);

// "Telvo Reminder · {}" or "یادآور تلوو · {}" around the time text.
std::string summary_text(std::int32_t start_minute, bool english);

using Notify = std::function<void(const std::string& summary, const std::string& body, bool critical)>;

// One check. With notifications switched off nothing happens; otherwise each
// due item's id is remembered first (a failed send is not retried) and one
// critical notification with its title as the body is sent.
void check_reminders(const std::vector<models::PlannerItem>& items, const models::UserSettings& settings,
                     std::string_view today, std::int32_t now_minute, std::vector<std::string>& notified_ids,
                     const Notify& notify);

// Today's local date ("%Y-%m-%d") and the time of day in whole minutes
// (hour * 60 + minute), read from one clock reading so they always agree.
struct LocalMoment {
  std::string today;
  std::int32_t minute = 0;
  bool operator==(const LocalMoment&) const = default;
};
LocalMoment local_moment();
using Clock = std::function<LocalMoment()>;

}  // namespace telvo::reminders
