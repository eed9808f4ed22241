/*
 * Checks the value layer that storage rests on: enum text and its stored names, the default
 * settings, and the helpers for blank text, UTF-8, ids and time. The enum tests first feed odd
 * input that must land on a default, then stored names that must come back unchanged. The id tests
 * share one shape check and compare ids as plain strings, within one thread and across eight. No
 * database is opened here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <telvo/models/records.hpp>
#include <telvo/util.hpp>

using namespace telvo;
using namespace telvo::models;

// Text that parse does not know becomes the type's default instead of an error, while
// parse_use_case answers nullopt, so callers of the latter must handle a missing value.
TEST(LenientParse, ReadsStoredNamesIgnoringAsciiCaseOnly) {
  EXPECT_EQ(parse<PlannerItemStatus>("DONE"), PlannerItemStatus::Done);
  EXPECT_EQ(parse<PlannerItemStatus>("Done"), PlannerItemStatus::Done);
  EXPECT_EQ(parse<PlannerItemStatus>("done"), PlannerItemStatus::Done);
  EXPECT_EQ(parse<PlannerItemStatus>(" done"), PlannerItemStatus::Todo);
  EXPECT_EQ(parse<PlannerItemStatus>("In_Progress"), PlannerItemStatus::InProgress);
  EXPECT_EQ(parse<PlannerItemStatus>("in-progress"), PlannerItemStatus::Todo);
  EXPECT_EQ(parse_use_case("General_Goals"), UseCase::GeneralGoals);
  EXPECT_EQ(parse_use_case(""), std::nullopt);
  EXPECT_EQ(parse_use_case("hobby"), std::nullopt);
  EXPECT_EQ(parse<BusyDayLevel>(""), BusyDayLevel::Busy);
  EXPECT_EQ(parse<DailyBlockKind>(""), DailyBlockKind::Study);
  EXPECT_EQ(parse<PlannerItemKind>(""), PlannerItemKind::Task);
  EXPECT_EQ(parse<Language>("EN"), Language::En);
  EXPECT_EQ(parse<Language>("en-US"), Language::Fa);
  EXPECT_EQ(parse<Language>("english"), Language::Fa);
  EXPECT_EQ(parse<CalendarSystem>("Gregorian"), CalendarSystem::Gregorian);
  EXPECT_EQ(parse<CalendarSystem>("GREGORIAN "), CalendarSystem::Jalali);
  EXPECT_EQ(parse<BoardViewMode>("LIST"), BoardViewMode::List);
  EXPECT_EQ(parse<WrapUpPeriod>("MONTH"), WrapUpPeriod::Month);
  EXPECT_EQ(parse<GoalPeriod>("MONTH"), GoalPeriod::Month);
  // WEEK does not name a goal period, so Month here is the fallback, the same value a real match
  // gives above.
  EXPECT_EQ(parse<GoalPeriod>("WEEK"), GoalPeriod::Month);
  // Non-ASCII letters are not folded.
  EXPECT_EQ(parse<ThemeStyle>("CLASSİC"), ThemeStyle::Playful);
}

template <StoredEnum E>
void expect_round_trip() {
  for (E v : all_values<E>()) {
    // The optional-returning parser is used because parse would hide a missing name behind the
    // default, and the default value itself would still pass.
    EXPECT_EQ(parse_lenient_or_none<E>(as_str(v)), v) << as_str(v);
    EXPECT_EQ(from_stored_name<E>(as_str(v)), v);
  }
}

TEST(LenientParse, EveryStoredNameReadsBack) {
  expect_round_trip<PlannerItemKind>();
  expect_round_trip<PlannerItemStatus>();
  expect_round_trip<GoalPeriod>();
  expect_round_trip<GoalStatus>();
  expect_round_trip<BoardViewMode>();
  expect_round_trip<BusyDayLevel>();
  expect_round_trip<DailyBlockKind>();
  expect_round_trip<WrapUpPeriod>();
  expect_round_trip<Language>();
  expect_round_trip<CalendarSystem>();
  expect_round_trip<NumeralSystem>();
  expect_round_trip<ThemeMode>();
  expect_round_trip<ThemeStyle>();
  expect_round_trip<AccentPreset>();
  expect_round_trip<UseCase>();
  // The round trip would still pass if a name changed on both sides, so these literals pin the
  // exact text.
  EXPECT_EQ(as_str(PlannerItemStatus::InProgress), "in_progress");
  EXPECT_EQ(value_name(PlannerItemStatus::InProgress), "InProgress");
  EXPECT_EQ(as_str(DailyBlockKind::FixedSchool), "fixed_school");
  EXPECT_EQ(as_str(SyncState::PendingPush), "PENDING_PUSH");
  EXPECT_EQ(as_str(OutboxOperation::Delete), "DELETE");
}

TEST(Records, SettingsDefaultsAreTheSeededValues) {
  const UserSettings s;
  EXPECT_EQ(s.language_code, Language::Fa);
  EXPECT_EQ(s.calendar_system, CalendarSystem::Jalali);
  EXPECT_EQ(s.numeral_system, NumeralSystem::Persian);
  EXPECT_EQ(s.week_start_day, 6);
  EXPECT_EQ(s.use_case, UseCase::Work);
  EXPECT_EQ(s.default_daily_capacity_m, 240);
  EXPECT_EQ(s.default_task_duration_m, 45);
  EXPECT_EQ(s.busy_day_capacity_m, 60);
  EXPECT_EQ(s.workday_start_hour, 9);
  EXPECT_EQ(s.reminder_lead_minutes, 15);
  EXPECT_FALSE(s.onboarding_completed);
  EXPECT_EQ(s.api_base_url.size(), 24u);
  EXPECT_EQ(s.api_base_url.rfind("https://", 0), 0u);
}

// The size check comes first and is an ASSERT, which leaves this helper before a short id is
// indexed past its end. It does not stop the calling test.
void expect_id_shape(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(id[8], '-');
  EXPECT_EQ(id[13], '-');
  EXPECT_EQ(id[18], '-');
  EXPECT_EQ(id[23], '-');
  EXPECT_EQ(id[14], '7');  // version
  EXPECT_TRUE(std::string("89ab").find(id[19]) != std::string::npos) << id;  // variant
  for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
}

TEST(BlankText, OnlyCharactersThatDrawNothing) {
  const std::vector<std::string> blank = {
      "",
      "   ",
      "\u200c",                                  // zero-width non-joiner
      "\u200b\u200d\u200e\u200f",                // zero-width space and joiner, direction marks
      " \u202b\u202c\u2066\u2069 ",              // embedding and isolates
      "\u00a0\u3000\u2060\ufeff\u00ad",          // no-break and ideographic spaces, word joiner, BOM, soft hyphen
      "\u061c\u180e\ufe0f\u034f",                // Arabic letter mark, vowel separator, selectors
      "\u3164\u115f\u2800",                      // fillers and the blank Braille pattern
      "\U000E0041\U000E007F",                     // tags
      "\t\x01\x7f",
  };
  for (const auto& text : blank) EXPECT_TRUE(util::is_blank(text)) << text;
  // Broken bytes, the replacement character, a lone combining accent and private-use characters
  // count as visible, so is_blank must not treat unreadable input as empty.
  const std::vector<std::string> visible = {
      "a", "\u200ca", "\u200f\u06f1", "\u200b.", "\xff", "\ufffd", "\u0301", "\U0001F600", "\ue000",
  };
  for (const auto& text : visible) EXPECT_FALSE(util::is_blank(text)) << text;
}

TEST(ValidUtf8, RefusesWhatIsNotStrictUtf8) {
  for (const std::string text : {"", "abc", "\u062e\u0631\u06cc\u062f", "\U0010FFFF", "\uFFFD", "a\u200cb"}) {
    EXPECT_TRUE(util::is_valid_utf8(text)) << text;
  }
  const std::vector<std::string> invalid = {
      "\xff",          // never in UTF-8
      "\xc0\xaf",      // overlong '/'
      "\xe0\x80\xaf",  // overlong, three bytes
      "\xed\xa0\x80",  // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "a\xd8",         // cut short at the end
      "\xd8" "a",      // a lead byte without its continuation
      "\x80",          // a lone continuation byte
  };
  for (const auto& text : invalid) EXPECT_FALSE(util::is_valid_utf8(text)) << text;
}

// Ids have one length and lowercase digits, so string order equals numeric order. A tight loop can
// make many ids in one millisecond, where the timestamp alone cannot order them.
TEST(NewId, IsVersion7AndIncreasesWithinOneMillisecond) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back(util::new_id());
  for (const auto& id : ids) expect_id_shape(id);
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);
  // The timestamp is the current time in milliseconds.
  const auto ms = std::stoull(ids.back().substr(0, 8) + ids.back().substr(9, 4), nullptr, 16);
  // The first 12 hex digits, taken around the hyphen at index 8, are 48 bits of time; five seconds
  // of slack allow for a slow run.
  EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(util::now_ms()), 5000.0);
}

TEST(NewId, IncreasesAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<std::string>> per_thread(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends to its own vector inside the presized outer one, so the threads share
    // nothing but the id generator and the test needs no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) per_thread[t].push_back(util::new_id());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& ids : per_thread) {
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);  // each thread sees creation order
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(NowMs, IsEpochMilliseconds) {
  const auto a = util::now_ms();
  const auto b = util::now_ms();
  // The bound lies in September 2020, so a value in seconds fails it. Equal readings are allowed
  // since both calls can fall in one millisecond.
  EXPECT_GT(a, 1'600'000'000'000);
  EXPECT_LE(a, b);
}
