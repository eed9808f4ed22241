// The settings saver against a real SQLite file: the prefs file byte for byte,
// and the row re-read so only the user's change reaches the store.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <telvo/store/db.hpp>
#include <telvo/store/settings.hpp>

#include "settings_saver.hpp"
#include "temp_db.hpp"

namespace telvo::settings_saver {
namespace {

using models::Language;
using models::UserSettings;

// Compares what the saver writes with exact text and with rows read back from the database. This
// constant is the whole prefs file for default settings: key order, the two-space indent and the
// missing final newline all count. The fixture opens a database and creates the config folder
// under one temporary directory. The tests change a copy of the stored settings, pass it to
// save_settings and then look at the row and the file separately, since either can be skipped
// while the other is written.
const std::string kDefaultPrefs = R"({
  "locale": "fa",
  "calendarSystem": "jalali",
  "numeralSystem": "persian",
  "weekStartDay": 6,
  "themeMode": "system",
  "themeStyle": "playful",
  "accentPreset": "coral",
  "useCase": "work",
  "compactMode": false,
  "showCompletedTasks": true,
  "showWeekProgressBar": true,
  "highlightWeekends": true,
  "use24HourClock": true,
  "defaultDailyCapacityMinutes": 240,
  "defaultTaskDurationMinutes": 45,
  "busyDayCapacityMinutes": 60,
  "workdayStartHour": 9,
  "defaultReminderLeadMinutes": 15,
  "notificationsEnabled": true,
  "overloadWarningEnabled": true,
  "onboardingCompleted": false,
  "apiBaseUrl": "https://api.telvoplan.ir"
})";

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, which the exact comparisons need. A file that cannot
  // be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PrefsText, DefaultSettingsByteForByte) { EXPECT_EQ(prefs_text(UserSettings{}), kDefaultPrefs); }

TEST(PrefsText, ValuesOfEveryKind) {
  UserSettings s;
  s.language_code = Language::En;
  s.calendar_system = models::CalendarSystem::Gregorian;
  s.numeral_system = models::NumeralSystem::Latin;
  s.week_start_day = 1;
  s.theme_mode = models::ThemeMode::Dark;
  s.theme_style = models::ThemeStyle::Pinterest;
  s.accent_preset = models::AccentPreset::Emerald;
  // An unset use case must appear as null; the key is not left out.
  s.use_case.reset();
  s.compact_mode = true;
  s.reminder_lead_minutes = -5;
  // The value holds quotes, Persian letters and a closing backslash. The quotes and the backslash
  // must come out escaped, while the letters stay plain UTF-8.
  s.api_base_url = "https://planner.example/\"تست\"\\";
  const std::string text = prefs_text(s);
  // Each piece includes the line breaks around it, so a match proves a whole line and not just
  // part of one. apiBaseUrl is the last key: no comma follows it, and the closing brace comes
  // next.
  for (const char* line : {"\n  \"locale\": \"en\",\n", "\n  \"calendarSystem\": \"gregorian\",\n",
                           "\n  \"numeralSystem\": \"latin\",\n", "\n  \"weekStartDay\": 1,\n",
                           "\n  \"themeMode\": \"dark\",\n", "\n  \"themeStyle\": \"pinterest\",\n",
                           "\n  \"accentPreset\": \"emerald\",\n", "\n  \"useCase\": null,\n",
                           "\n  \"compactMode\": true,\n", "\n  \"defaultReminderLeadMinutes\": -5,\n",
                           "\n  \"apiBaseUrl\": \"https://planner.example/\\\"تست\\\"\\\\\"\n}"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(text.back(), '}');
}

// The order of the members matters: prefs_ is built from dir_, and db_ comes last so that the
// database handle is destroyed before the directory object.
class SettingsSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = store::open_database(dir_ / "data" / "telvo.db");
    ASSERT_TRUE(conn) << conn.error().to_string();
    db_ = std::make_unique<DbHandle>(std::move(*conn));
    // The saver does not create this folder itself, so without this line no test would get a prefs
    // file.
    std::filesystem::create_directories(prefs_.parent_path());
  }

  UserSettings stored() {
    auto lock = db_->lock();
    return store::load_settings(lock->conn()).value();
  }
  // Reads the version column straight from the single settings row; -1 stands for a value that
  // could not be read.
  std::int64_t row_version() {
    auto lock = db_->lock();
    auto statement = lock->conn().prepare("SELECT version FROM user_settings WHERE id = 'singleton'");
    EXPECT_TRUE(statement && statement->step().value_or(false));
    return statement->i64(0).value_or(-1);
  }
  // Goes through the store alone, so a test can prepare the row without writing a prefs file.
  void store_row(const UserSettings& s) {
    auto lock = db_->lock();
    ASSERT_TRUE(store::save_settings(lock->conn(), s));
  }

  telvo::testing::TempDir dir_;
  std::filesystem::path prefs_ = dir_ / "config" / "telvo" / "prefs.json";
  std::unique_ptr<DbHandle> db_;
};

TEST_F(SettingsSaver, WritesTheRowAndThePrefsFile) {
  UserSettings view = stored();
  view.language_code = Language::En;
  save_settings(*db_, prefs_, view);
  EXPECT_EQ(stored(), view);
  EXPECT_EQ(read_file(prefs_), prefs_text(view));
  EXPECT_NE(read_file(prefs_).find("\n  \"locale\": \"en\",\n"), std::string::npos);
}

TEST_F(SettingsSaver, TheWholeRowOfTheViewIsStoredTheClearedOnboardingFlagIncluded) {
  UserSettings done = stored();
  done.onboarding_completed = true;
  store_row(done);

  // A re-run of the onboarding clears the flag in the view's copy only; the
  // wizard's first save must store it cleared, or the wizard would vanish.
  UserSettings view = done;
  view.onboarding_completed = false;
  view.theme_style = models::ThemeStyle::Classic;
  save_settings(*db_, prefs_, view);
  EXPECT_EQ(stored(), view);
  EXPECT_FALSE(stored().onboarding_completed);
  EXPECT_NE(read_file(prefs_).find("\"onboardingCompleted\": false"), std::string::npos);
}

TEST_F(SettingsSaver, IdenticalSavesWriteIdenticalFilesAndStillRaiseTheVersion) {
  const UserSettings view = stored();
  const std::int64_t before = row_version();
  save_settings(*db_, prefs_, view);
  const std::string first = read_file(prefs_);
  save_settings(*db_, prefs_, view);
  EXPECT_EQ(read_file(prefs_), first);
  // Each save raises the version by one even when nothing changed, so two saves add 2. The prefs
  // text does not carry the version, which is why the file can stay identical.
  EXPECT_EQ(row_version(), before + 2);
}

TEST_F(SettingsSaver, AMissingConfigDirectoryStillStoresTheRow) {
  std::filesystem::remove_all(prefs_.parent_path());
  UserSettings view = stored();
  view.use_case = models::UseCase::Study;
  save_settings(*db_, prefs_, view);
  EXPECT_EQ(stored().use_case, models::UseCase::Study);
  // The missing folder is not created on the way, and the row is stored all the same.
  EXPECT_FALSE(std::filesystem::exists(prefs_));
}

TEST_F(SettingsSaver, AnUnusableLockSkipsOnlyTheStore) {
  UserSettings view = stored();
  // From here on the fixture's own helpers are of no use, because they go through the same handle.
  // That is why the view is loaded before this line.
  db_->lock()->poison();
  view.accent_preset = models::AccentPreset::Rose;
  save_settings(*db_, prefs_, view);
  EXPECT_NE(read_file(prefs_).find("\"accentPreset\": \"rose\""), std::string::npos);
  // Read past the poisoned handle with a second connection to the same file.
  auto other = store::open_database(dir_ / "data" / "telvo.db");
  ASSERT_TRUE(other);
  // Coral is the default accent: the choice of rose reached the file but not the row.
  EXPECT_EQ(store::load_settings(*other)->accent_preset, models::AccentPreset::Coral);
}

}  // namespace
}  // namespace telvo::settings_saver
