/*
 * Stores the user's settings twice: as a row in the database and as a JSON text file.
 * save_settings does the database first and then the file, and neither result affects the other or
 * reaches the caller.
 */
#include "settings_saver.hpp"

#include <cstdio>
#include <memory>

#include <telvo/json/write.hpp>
#include <telvo/store/settings.hpp>

namespace telvo::settings_saver {

std::string prefs_text(const models::UserSettings& s) {
  json::Value o = json::Value::object();
  // Keys do not always follow the field names: language_code goes out as locale.
  o["locale"] = models::as_str(s.language_code);
  o["calendarSystem"] = models::as_str(s.calendar_system);
  o["numeralSystem"] = models::as_str(s.numeral_system);
  o["weekStartDay"] = s.week_start_day;
  o["themeMode"] = models::as_str(s.theme_mode);
  o["themeStyle"] = models::as_str(s.theme_style);
  o["accentPreset"] = models::as_str(s.accent_preset);
  // An unset use case is written as null, not left out. Both arms are wrapped so that they share
  // one type.
  o["useCase"] = s.use_case ? json::Value(models::as_str(*s.use_case)) : json::Value(nullptr);
  o["compactMode"] = s.compact_mode;
  o["showCompletedTasks"] = s.show_completed_tasks;
  o["showWeekProgressBar"] = s.show_week_progress_bar;
  o["highlightWeekends"] = s.highlight_weekends;
  o["use24HourClock"] = s.use_24_hour_clock;
  o["defaultDailyCapacityMinutes"] = s.default_daily_capacity_m;
  o["defaultTaskDurationMinutes"] = s.default_task_duration_m;
  o["busyDayCapacityMinutes"] = s.busy_day_capacity_m;
  o["workdayStartHour"] = s.workday_start_hour;
  o["defaultReminderLeadMinutes"] = s.reminder_lead_minutes;
  o["notificationsEnabled"] = s.notifications_enabled;
  o["overloadWarningEnabled"] = s.overload_warning_enabled;
  o["onboardingCompleted"] = s.onboarding_completed;
  o["apiBaseUrl"] = s.api_base_url;
  return json::dump_pretty(o);
}

bool write_prefs_file(const std::filesystem::path& prefs_path, const models::UserSettings& settings) {
  // Built before the file is opened, because opening with "wb" empties it at once.
  const std::string text = prefs_text(settings);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(prefs_path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  // Buffered bytes may fail to reach the file only at closing, so that result counts too. The
  // close stands first so that it runs even after a short write, and release() keeps the pointer
  // from closing the file again.
  return (std::fclose(file.release()) == 0) && written;
}

void save_settings(const DbHandle& db, const std::filesystem::path& prefs_path,
                   const models::UserSettings& settings) {
  // The lock lasts for this statement only, so it is not held during the file write.
  if (auto lock = db.lock()) (void)store::save_settings(lock->conn(), settings);
  (void)write_prefs_file(prefs_path, settings);
}

}  // namespace telvo::settings_saver
