/*
 * Checks how the user settings row is read and saved. Every test starts from a fresh TempDb, bends
 * the row with raw SQL where it needs a special state, then calls load_settings or save_settings
 * and compares the result with the row and the sync_outbox queue. Reading forces odd stored values
 * into range while saving writes them as given, so a saved value can read back changed. Whether a
 * save queues an op depends on set_sync having been called on the database beforehand.
 */
#include <gtest/gtest.h>

#include <functional>

#include <telvo/json/write.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/settings.hpp>

#include "temp_db.hpp"

using namespace telvo;
using models::UserSettings;
using telvo::testing::TempDb;

TEST(Settings, SeededRowReadsAsDefault) {
  TempDb db;
  auto s = store::load_settings(db.conn());
  ASSERT_TRUE(s) << s.error().to_string();
  // The row a new database starts with must equal a default-constructed UserSettings, so a default
  // changed in one place has to be changed in the other.
  EXPECT_EQ(*s, UserSettings{});
}

TEST(Settings, LenientReadsAndClamps) {
  struct Case {
    const char* update;
    std::function<bool(const UserSettings&)> check;
  };
  // Each entry is the SET part of an UPDATE and a check on what is read back. Enum words match in
  // any letter case, and an empty, unknown or NULL use case reads as no value. Numbers with a
  // range are clamped (day 0 gives 1, day 9 gives 7, hour 30 gives 23), but capacity and reminder
  // minutes come back untouched.
  const std::vector<Case> cases = {
      {"language_code = 'EN'", [](const UserSettings& s) { return s.language_code == models::Language::En; }},
      {"language_code = 'fa-IR'", [](const UserSettings& s) { return s.language_code == models::Language::Fa; }},
      {"calendar_system = 'Gregorian', numeral_system = 'LATIN'",
       [](const UserSettings& s) {
         return s.calendar_system == models::CalendarSystem::Gregorian && s.numeral_system == models::NumeralSystem::Latin;
       }},
      {"theme_mode = 'Dark', theme_style = 'bento', accent_preset = 'ROSE'",
       [](const UserSettings& s) {
         return s.theme_mode == models::ThemeMode::Dark && s.theme_style == models::ThemeStyle::Playful &&
                s.accent_preset == models::AccentPreset::Rose;
       }},
      {"use_case = ''", [](const UserSettings& s) { return !s.use_case; }},
      {"use_case = 'hobby'", [](const UserSettings& s) { return !s.use_case; }},
      {"use_case = NULL", [](const UserSettings& s) { return !s.use_case; }},
      {"use_case = 'General_Goals'", [](const UserSettings& s) { return s.use_case == models::UseCase::GeneralGoals; }},
      {"week_start_day = 0", [](const UserSettings& s) { return s.week_start_day == 1; }},
      {"week_start_day = 9", [](const UserSettings& s) { return s.week_start_day == 7; }},
      {"workday_start_hour = 30", [](const UserSettings& s) { return s.workday_start_hour == 23; }},
      {"workday_start_hour = -2", [](const UserSettings& s) { return s.workday_start_hour == 0; }},
      {"compact_mode = 5, show_completed_tasks = 0", [](const UserSettings& s) { return s.compact_mode && !s.show_completed_tasks; }},
      {"default_daily_capacity_m = -30, reminder_lead_minutes = 100000",
       [](const UserSettings& s) { return s.default_daily_capacity_m == -30 && s.reminder_lead_minutes == 100000; }},
  };
  for (const auto& c : cases) {
    // A new database for each case keeps one UPDATE from leaking into the next.
    TempDb db;
    db.exec(std::string("UPDATE user_settings SET ") + c.update);
    auto s = store::load_settings(db.conn());
    ASSERT_TRUE(s) << c.update;
    EXPECT_TRUE(c.check(*s)) << c.update;
  }
  TempDb db;
  // Leniency ends at the column's type: text where a number belongs fails the whole load with a Db
  // error.
  db.exec("UPDATE user_settings SET week_start_day = 'six'");
  auto bad = store::load_settings(db.conn());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ApiError::Kind::Db));
}

TEST(Settings, SaveRaisesVersionAndQueuesThePayload) {
  TempDb db;
  db.set_sync(true);
  // Starting at 3 tells a real increment (row 4, base version 3) from the values a fresh row would
  // give.
  db.exec("UPDATE user_settings SET version = 3");
  // Both columns are joined into one text, since a save must leave the two of them as they were.
  const std::string origin = db.query_text("SELECT origin_device_id || created_at FROM user_settings");
  UserSettings s;
  s.language_code = models::Language::En;
  s.calendar_system = models::CalendarSystem::Gregorian;
  s.numeral_system = models::NumeralSystem::Latin;
  s.week_start_day = 1;
  s.theme_mode = models::ThemeMode::Dark;
  s.theme_style = models::ThemeStyle::Classic;
  s.accent_preset = models::AccentPreset::Indigo;
  s.use_case = std::nullopt;
  s.compact_mode = true;
  s.default_daily_capacity_m = -10;
  s.busy_day_capacity_m = 30;
  s.workday_start_hour = 30;  // stored as given, clamped on reading
  s.onboarding_completed = true;
  s.api_base_url = "https://example.invalid";
  ASSERT_TRUE(store::save_settings(db.conn(), s));

  EXPECT_EQ(db.query_text("SELECT version || '|' || sync_state || '|' || COALESCE(use_case, 'NULL') || '|' || "
                          "workday_start_hour FROM user_settings"),
            "4|PENDING_PUSH|NULL|30");
  EXPECT_EQ(db.query_text("SELECT origin_device_id || created_at FROM user_settings"), origin);
  auto back = store::load_settings(db.conn());
  ASSERT_TRUE(back);
  UserSettings expected = s;
  expected.workday_start_hour = 23;
  EXPECT_EQ(*back, expected);

  // The save takes its own clock reading, so the expected payload is built from the time found in
  // the row.
  const std::int64_t updated_at = db.query_int("SELECT updated_at FROM user_settings");
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(ops->front().entity_type, "user_settings");
  EXPECT_EQ(ops->front().entity_id, "singleton");
  EXPECT_EQ(ops->front().operation, "UPSERT");
  EXPECT_EQ(ops->front().base_version, 3);
  // Compared as text, so the key order counts too. The workday hour, compact mode and base URL set
  // above do not appear in the payload, and the missing use case is an explicit null.
  EXPECT_EQ(db.query_text("SELECT payload_json FROM sync_outbox"),
            R"({"id":"singleton","languageCode":"en","calendarSystem":"gregorian","numeralSystem":"latin",)"
            R"("weekStartDay":1,"themeMode":"dark","themeStyle":"classic","accentPreset":"indigo","useCase":null,)"
            R"("defaultDailyCapacityMinutes":-10,"busyDayCapacityMinutes":30,"onboardingCompleted":true,"updatedAt":)" +
                std::to_string(updated_at) + "}");
}

TEST(Settings, SaveWithSyncOffQueuesNothing) {
  TempDb db;
  ASSERT_TRUE(store::save_settings(db.conn(), UserSettings{}));
  // The version rises from 1 to 2 and the row is marked as pending even though no op is queued.
  EXPECT_EQ(db.query_text("SELECT version || sync_state FROM user_settings"), "2PENDING_PUSH");
  EXPECT_EQ(*store::count_outbox_ops(db.conn()), 0);
}

TEST(Settings, SaveWithoutRowStillQueuesWithBaseVersionOne) {
  TempDb db;
  db.set_sync(true);
  db.exec("DELETE FROM user_settings");
  ASSERT_TRUE(store::save_settings(db.conn(), UserSettings{}));
  // The save does not create the missing row, yet it succeeds and queues an op.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM user_settings"), 0);
  auto ops = store::read_outbox_batch(db.conn(), 10);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(ops->front().base_version, 1);
  EXPECT_FALSE(store::load_settings(db.conn()));
}

TEST(Settings, SaveIsAllOrNothing) {
  TempDb db;
  db.set_sync(true);
  // The trigger makes the queue insert fail, which must also undo the change to the settings row.
  db.exec("CREATE TRIGGER outbox_full BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'outbox full'); END");
  UserSettings s;
  s.language_code = models::Language::En;
  auto r = store::save_settings(db.conn(), s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "database error: outbox full");
  // These are the seeded values: the language, version and sync state all stay as before the
  // failed save.
  EXPECT_EQ(db.query_text("SELECT language_code || version || sync_state FROM user_settings"), "fa1LOCAL_ONLY");
}
