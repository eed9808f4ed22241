/*
 * Loads and saves the one row of user settings, whose id is 'singleton'. Loading turns the stored
 * texts and numbers into typed values and pulls two of them into range. Saving updates the row and
 * queues an outbox op within one savepoint, with one clock reading and one stored version shared
 * by both. The op carries only part of the settings, picked by settings_payload; the others are
 * written to the local row alone.
 */
#include <telvo/store/settings.hpp>

#include <algorithm>

#include <telvo/models/json.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/write.hpp>
#include <telvo/util.hpp>

namespace telvo::store {

// Reads the row by column position, so the SELECT list and the numbers below must change together:
// a column put in the middle shifts all that follow. A missing row is an error; no defaults are
// made up here.
Result<models::UserSettings> load_settings(Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT language_code, calendar_system, numeral_system, week_start_day, theme_mode, theme_style, "
      "accent_preset, use_case, compact_mode, show_completed_tasks, show_week_progress_bar, highlight_weekends, "
      "use_24_hour_clock, default_daily_capacity_m, default_task_duration_m, busy_day_capacity_m, "
      "workday_start_hour, reminder_lead_minutes, notifications_enabled, overload_warning_enabled, "
      "onboarding_completed, api_base_url FROM user_settings WHERE id = 'singleton'");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(no_row_error());
  const Statement& s = *stmt;
  models::UserSettings out;
// Returns a column's error from load_settings itself, so the first unreadable column ends the load
// and no half-filled settings get out. The do/while makes each use a single statement.
#define TELVO_READ(target, expr)               \
  do {                                         \
    auto v = (expr);                           \
    if (!v) return fail(std::move(v.error())); \
    target = std::move(*v);                    \
  } while (0)
  std::string text;
  TELVO_READ(text, s.text(0));
  out.language_code = models::parse<models::Language>(text);
  TELVO_READ(text, s.text(1));
  out.calendar_system = models::parse<models::CalendarSystem>(text);
  TELVO_READ(text, s.text(2));
  out.numeral_system = models::parse<models::NumeralSystem>(text);
  std::int32_t week_start = 0;
  TELVO_READ(week_start, s.i32(3));
  // Clamped before the cast to eight bits, since the cast alone would wrap: a stored 0 becomes 1,
  // and 300 becomes 7 instead of 44.
  out.week_start_day = static_cast<std::uint8_t>(std::clamp(week_start, 1, 7));
  TELVO_READ(text, s.text(4));
  out.theme_mode = models::parse<models::ThemeMode>(text);
  TELVO_READ(text, s.text(5));
  out.theme_style = models::parse<models::ThemeStyle>(text);
  TELVO_READ(text, s.text(6));
  out.accent_preset = models::parse<models::AccentPreset>(text);
  std::optional<std::string> use_case;
  TELVO_READ(use_case, s.optional_text(7));
  // A null column means that no use case is chosen, and stays an empty optional.
  out.use_case = use_case ? models::parse_use_case(*use_case) : std::nullopt;
  TELVO_READ(out.compact_mode, s.flag(8));
  TELVO_READ(out.show_completed_tasks, s.flag(9));
  TELVO_READ(out.show_week_progress_bar, s.flag(10));
  TELVO_READ(out.highlight_weekends, s.flag(11));
  TELVO_READ(out.use_24_hour_clock, s.flag(12));
  TELVO_READ(out.default_daily_capacity_m, s.i32(13));
  TELVO_READ(out.default_task_duration_m, s.i32(14));
  TELVO_READ(out.busy_day_capacity_m, s.i32(15));
  std::int32_t hour = 0;
  TELVO_READ(hour, s.i32(16));
  // Clamped before the narrowing for the same reason as the week start: a stored 24 becomes 23,
  // and -1 becomes 0 instead of 255.
  out.workday_start_hour = static_cast<std::uint8_t>(std::clamp(hour, 0, 23));
  TELVO_READ(out.reminder_lead_minutes, s.i32(17));
  TELVO_READ(out.notifications_enabled, s.flag(18));
  TELVO_READ(out.overload_warning_enabled, s.flag(19));
  TELVO_READ(out.onboarding_completed, s.flag(20));
  TELVO_READ(out.api_base_url, s.text(21));
#undef TELVO_READ
  return out;
}

// Builds what the op of a settings change carries. Display switches such as compact mode, the
// reminder and notification settings, the workday start, the default task duration and the API
// base URL are not in it, so changing one of them queues an op whose payload differs only in its
// time. There is no "version" key either, so rebase_later_ops moves just the base version of these
// ops.
nlohmann::ordered_json settings_payload(const models::UserSettings& st, std::int64_t updated_at) {
  using namespace models;
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", "singleton");
  put_enum_field(o, "languageCode", st.language_code);
  put_enum_field(o, "calendarSystem", st.calendar_system);
  put_enum_field(o, "numeralSystem", st.numeral_system);
  put_i32_field(o, "weekStartDay", st.week_start_day);
  put_enum_field(o, "themeMode", st.theme_mode);
  put_enum_field(o, "themeStyle", st.theme_style);
  put_enum_field(o, "accentPreset", st.accent_preset);
  // The key is given an empty optional when no use case is set; the enum's text is copied into a
  // string because the field takes an optional string.
  put_optional_string_field(
      o, "useCase", st.use_case ? std::optional<std::string>(std::string(as_str(*st.use_case))) : std::nullopt);
  put_i32_field(o, "defaultDailyCapacityMinutes", st.default_daily_capacity_m);
  put_i32_field(o, "busyDayCapacityMinutes", st.busy_day_capacity_m);
  put_bool_field(o, "onboardingCompleted", st.onboarding_completed);
  put_i64_field(o, "updatedAt", updated_at);
  return o;
}

// Writes all settings at once, not only the changed ones, so the caller must pass a full set,
// normally one that came from load_settings. The row is marked as pending even while sync is off,
// when enqueue_outbox_op queues nothing.
Result<void> save_settings(Connection& conn, const models::UserSettings& st) {
  return with_savepoint(conn, [&]() -> Result<void> {
    const std::int64_t now = util::now_ms();
    // The stored version; unreadable for any reason counts as 1.
    std::int64_t stored = 1;
    // The statement lives only inside this `if`, so the read is finished before the UPDATE of the
    // same row is prepared. Each failed step leaves the starting value in place.
    if (auto stmt = conn.prepare("SELECT version FROM user_settings WHERE id = 'singleton'")) {
      if (auto row = stmt->step(); row && *row) {
        if (auto v = stmt->i64(0)) stored = *v;
      }
    }
    auto stmt = conn.prepare(
        "UPDATE user_settings SET language_code = ?1, calendar_system = ?2, numeral_system = ?3, "
        "week_start_day = ?4, theme_mode = ?5, theme_style = ?6, accent_preset = ?7, use_case = ?8, "
        "compact_mode = ?9, show_completed_tasks = ?10, show_week_progress_bar = ?11, highlight_weekends = ?12, "
        "use_24_hour_clock = ?13, default_daily_capacity_m = ?14, default_task_duration_m = ?15, "
        "busy_day_capacity_m = ?16, workday_start_hour = ?17, reminder_lead_minutes = ?18, "
        "notifications_enabled = ?19, overload_warning_enabled = ?20, onboarding_completed = ?21, "
        "api_base_url = ?22, updated_at = ?23, version = ?24, sync_state = 'PENDING_PUSH' WHERE id = 'singleton'");
    if (!stmt) return fail(stmt.error());
    const std::optional<std::string> use_case =
        st.use_case ? std::optional<std::string>(std::string(models::as_str(*st.use_case))) : std::nullopt;
    // Values are bound by position, ?1 to ?24, in the order of the SET list above. A new column
    // needs its place in both, and in load_settings.
    auto r = stmt->bind_all(
        models::as_str(st.language_code), models::as_str(st.calendar_system), models::as_str(st.numeral_system),
        static_cast<std::int64_t>(st.week_start_day), models::as_str(st.theme_mode), models::as_str(st.theme_style),
        models::as_str(st.accent_preset), use_case, st.compact_mode, st.show_completed_tasks,
        st.show_week_progress_bar, st.highlight_weekends, st.use_24_hour_clock, st.default_daily_capacity_m,
        st.default_task_duration_m, st.busy_day_capacity_m, static_cast<std::int64_t>(st.workday_start_hour),
        st.reminder_lead_minutes, st.notifications_enabled, st.overload_warning_enabled, st.onboarding_completed,
        st.api_base_url, now, next_version(stored));
    if (!r) return r;
    if (auto run = stmt->run(); !run) return run;
    // The op is based on the version before this save, while the row already has the next one. Its
    // payload takes the same `now` as the row's updated_at, so the two agree on the time of the
    // change.
    return enqueue_outbox_op(conn, "user_settings", "singleton", models::as_str(models::OutboxOperation::Upsert),
                             settings_payload(st, now), stored);
  });
}

}  // namespace telvo::store
