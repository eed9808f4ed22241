/*
 * Checks two tables whose rows are identified by what they describe: a busy day by its date, a
 * wrap-up by its period type and start date. Both go through the shared write rule first. The
 * tests after it write the same key under different ids and compare the returned record, the
 * listing and the outbox, which must agree on the id that was kept. Other tests cover deletion and
 * revival, clamped or missing values, sort order and lenient reading of stored words, the last by
 * changing rows with direct SQL.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvo/store/busy_days.hpp>
#include <telvo/store/wrap_ups.hpp>
#include <telvo/util.hpp>

#include "result_helpers.hpp"
#include "temp_db.hpp"
#include "write_rule_cases.hpp"

namespace telvo {
namespace {

using testing::ids_of;
using testing::must;

using testing::outbox;
using testing::row_meta;
using testing::TempDb;
using testing::WriteRuleCase;

// The id and the date are passed separately because the tests vary one while keeping the other, to
// show which of them identifies the row.
models::BusyDay make_day(std::string id, std::string date, std::int32_t minutes = 90) {
  models::BusyDay d;
  d.id = std::move(id);
  d.date = std::move(date);
  d.level = models::BusyDayLevel::Reduced;
  d.available_minutes = minutes;
  return d;
}

// The end date is fixed and closes the seven-day week that starts on 2026-01-10; with other start
// dates it is just a filler that no test here checks. reviewed_at is set, so a test of the missing
// value has to reset it.
models::WrapUp make_wrap_up(std::string id, std::string start, models::WrapUpPeriod period = models::WrapUpPeriod::Week) {
  models::WrapUp w;
  w.id = std::move(id);
  w.period_type = period;
  w.period_start_date = std::move(start);
  w.period_end_date = "2026-01-16";
  w.planned_minutes = 600;
  w.completed_minutes = 420;
  w.tasks_total = 10;
  w.tasks_done = 7;
  w.wins_note = "Shipped";
  w.mood_score = 4;
  w.reviewed_at = 1000;
  return w;
}

// Empty on purpose: the callbacks in each WriteRuleCase do the table-specific work.
class NaturalKeyWriteRule : public ::testing::TestWithParam<WriteRuleCase> {};

TEST_P(NaturalKeyWriteRule, FollowsTheSharedWriteRule) { testing::run_write_rule_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Repositories, NaturalKeyWriteRule,
    ::testing::Values(
        WriteRuleCase{
            "busy_days", "busy_days", nullptr,
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              // Each call uses the same id and date, so repeated writes hit one row and the
              // version is all that changes.
              auto d = make_day("bd1", "2026-01-10");
              d.version = v;
              auto r = store::upsert_busy_day(c, d, local);
              if (!r) return fail(r.error());
              return {};
            },
            [](store::Connection& c, bool local) { return store::delete_busy_day_by_date(c, "2026-01-10", local); },
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_busy_days(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "bd1", {"date"}},
        WriteRuleCase{
            "wrap_ups", "wrap_ups", nullptr,
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              // As with busy days, id and key stay the same between calls.
              auto w = make_wrap_up("w1", "2026-01-10");
              w.version = v;
              auto r = store::upsert_wrap_up(c, w, local);
              if (!r) return fail(r.error());
              return {};
            },
            nullptr,  // wrap-ups are never deleted
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_wrap_ups(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "w1", {}}),
    testing::WriteRuleCaseName{});

// A second write for the same date updates the existing row and discards the new id. The caller
// must therefore go on with the returned record, not the one it passed in.
TEST(BusyDays, OneRowPerDateKeepsTheFirstId) {
  TempDb db;
  db.set_sync(true, "acct");
  auto first = must(store::upsert_busy_day(db.conn(), make_day("first", "2026-02-01"), true));
  EXPECT_EQ(first.id, "first");
  auto second_in = make_day("second", "2026-02-01", 30);
  second_in.level = models::BusyDayLevel::Unavailable;
  second_in.label = "Wedding";
  auto second = must(store::upsert_busy_day(db.conn(), second_in, true));
  EXPECT_EQ(second.id, "first");
  // The insert gives version 1 and the merge version 2.
  EXPECT_EQ(second.version, 2);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM busy_days"), 1);

  auto listed = must(store::list_busy_days(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], second);
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 2u);
  // The outbox entry names the kept id and the version the change was based on, 1. Sending
  // "second" would refer to a row that doesn't exist here.
  EXPECT_EQ(ops[1].entity_id, "first");
  EXPECT_EQ(ops[1].base_version, 1);
  EXPECT_EQ(ops[1].payload, second.to_json());
}

// Deleting leaves the row in place with deleted_at set, so the date stays taken and a new write
// revives that row. Each step raises the version: 1 on insert, 2 on delete, 3 on revival.
TEST(BusyDays, ADeletedDateComesBackUnderItsOldId) {
  TempDb db;
  must(store::upsert_busy_day(db.conn(), make_day("old", "2026-02-01"), true));
  must(store::delete_busy_day_by_date(db.conn(), "2026-02-01", true));
  EXPECT_TRUE(must(store::list_busy_days(db.conn())).empty());
  auto back = must(store::upsert_busy_day(db.conn(), make_day("new", "2026-02-01"), true));
  EXPECT_EQ(back.id, "old");
  EXPECT_EQ(back.version, 3);
  EXPECT_FALSE(row_meta(db, "busy_days", "old").deleted_at);
  EXPECT_EQ(row_meta(db, "busy_days", "old").version, 3);
  EXPECT_FALSE(row_meta(db, "busy_days", "new").exists);
}

// The clamp from -30 to 0 has to happen before the row, the return value and the payload are made,
// or they would differ.
TEST(BusyDays, NegativeAvailableMinutesBecomeZero) {
  TempDb db;
  db.set_sync(true, "acct");
  auto stored = must(store::upsert_busy_day(db.conn(), make_day("d", "2026-02-01", -30), true));
  EXPECT_EQ(stored.available_minutes, 0);
  EXPECT_EQ(db.query_int("SELECT available_minutes FROM busy_days"), 0);
  EXPECT_EQ(outbox(db).back().payload.at("availableMinutes"), 0);
}

TEST(BusyDays, DeleteByDateTouchesOnlyALiveRow) {
  TempDb db;
  db.set_sync(true, "acct");
  // Deleting a date that has no row succeeds and queues nothing.
  must(store::delete_busy_day_by_date(db.conn(), "2026-03-03", true));
  EXPECT_TRUE(outbox(db).empty());

  must(store::upsert_busy_day(db.conn(), make_day("d", "2026-03-03"), true));
  must(store::delete_busy_day_by_date(db.conn(), "2026-03-03", true));
  // The second delete finds no live row. It adds no outbox entry and leaves the version at 2, one
  // for the insert and one for the first delete.
  must(store::delete_busy_day_by_date(db.conn(), "2026-03-03", true));
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].operation, "DELETE");
  EXPECT_EQ(ops[1].entity_id, "d");
  // The delete's payload carries the date, the key the row was found by, besides the id.
  EXPECT_EQ(ops[1].payload.at("date"), "2026-03-03");
  EXPECT_EQ(row_meta(db, "busy_days", "d").version, 2);
}

// A record whose id names a row of another natural key is refused, and the
// table stays as it was.
TEST(NaturalKeys, AnIdOfAnotherKeyIsNotMoved) {
  TempDb db;
  db.set_sync(true, "acct");
  must(store::upsert_busy_day(db.conn(), make_day("d", "2026-03-03"), true));
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("w", "2026-03-07"), true));
  const auto ops_before = outbox(db);

  // The new date matches no row, so this is an insert, and it collides with the id already used
  // for 2026-03-03. The wrap-up below fails the same way.
  auto day = store::upsert_busy_day(db.conn(), make_day("d", "2026-03-04"), true);
  auto wrap = store::upsert_wrap_up(db.conn(), make_wrap_up("w", "2026-03-14"), true);
  // A write that succeeded puts a null in the list, which the ASSERT reports. The pointers refer
  // into day and wrap, which outlive the loop.
  for (const ApiError* e : {day ? nullptr : &day.error(), wrap ? nullptr : &wrap.error()}) {
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->is(ApiError::Kind::Db));
    EXPECT_NE(e->to_string().find("UNIQUE"), std::string::npos) << e->to_string();
  }
  auto days = must(store::list_busy_days(db.conn()));
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].date, "2026-03-03");
  EXPECT_EQ(days[0].version, 1);
  auto wraps = must(store::list_wrap_ups(db.conn()));
  ASSERT_EQ(wraps.size(), 1u);
  EXPECT_EQ(wraps[0].period_start_date, "2026-03-07");
  // The refused writes must not queue anything, so the outbox equals the copy taken before them.
  EXPECT_EQ(outbox(db), ops_before);
}

TEST(BusyDays, ListInDateOrderWithLenientLevels) {
  TempDb db;
  // Inserted out of order and across a year boundary. Dates in year-month-day form sort correctly
  // as plain text.
  must(store::upsert_busy_day(db.conn(), make_day("c", "2026-03-10"), true));
  must(store::upsert_busy_day(db.conn(), make_day("a", "2025-12-31"), true));
  must(store::upsert_busy_day(db.conn(), make_day("b", "2026-01-02"), true));
  must(store::upsert_busy_day(db.conn(), make_day("gone", "2026-01-01"), true));
  must(store::delete_busy_day_by_date(db.conn(), "2026-01-01", true));
  EXPECT_EQ(ids_of(must(store::list_busy_days(db.conn()))), (std::vector<std::string>{"a", "b", "c"}));

  struct Case {
    const char* stored;
    models::BusyDayLevel want;
  };
  // Known words are matched without regard to case. Anything else, the empty string included,
  // reads as Busy and not as Normal.
  for (const Case& c : std::vector<Case>{{"UNAVAILABLE", models::BusyDayLevel::Unavailable},
                                         {"Normal", models::BusyDayLevel::Normal},
                                         {"", models::BusyDayLevel::Busy},
                                         {"swamped", models::BusyDayLevel::Busy}}) {
    db.exec(std::string("UPDATE busy_days SET level = '") + c.stored + "' WHERE id = 'a'");
    // Index 0 is row "a", the earliest date and the one changed above.
    EXPECT_EQ(must(store::list_busy_days(db.conn())).at(0).level, c.want) << c.stored;
  }
}

TEST(WrapUps, OneRowPerPeriodAndStartKeepsTheFirstId) {
  TempDb db;
  db.set_sync(true, "acct");
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("first", "2026-01-10"), true));
  auto again_in = make_wrap_up("second", "2026-01-10");
  again_in.blockers_note = "Flu";
  again_in.next_focus_note = "Rest";
  again_in.tasks_done = 9;
  // The type and start date match the first wrap-up, so its row takes the new notes and the count
  // of 9 while keeping its id.
  auto again = must(store::upsert_wrap_up(db.conn(), again_in, true));
  EXPECT_EQ(again.id, "first");
  EXPECT_EQ(again.version, 2);
  auto listed = must(store::list_wrap_ups(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], again);
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].entity_id, "first");
  EXPECT_EQ(ops[1].base_version, 1);
  EXPECT_EQ(ops[1].payload, again.to_json());

  // A month starting on the same date is its own row.
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("month", "2026-01-10", models::WrapUpPeriod::Month), true));
  // The type is part of the key. If the date alone were, the month would have overwritten the week
  // and the count would still be 1.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM wrap_ups"), 2);
}

// A wrap-up without a review time gets the time of the write in its row, while the returned record
// and the payload keep it empty. This is a case where the returned record differs from what the
// list shows.
TEST(WrapUps, MissingReviewTimeIsStoredButNotReturned) {
  TempDb db;
  db.set_sync(true, "acct");
  auto w = make_wrap_up("w", "2026-01-10");
  w.reviewed_at.reset();
  // Taken before the write as a lower bound for the time filled in.
  const std::int64_t before = util::now_ms();
  auto stored = must(store::upsert_wrap_up(db.conn(), w, true));
  EXPECT_FALSE(stored.reviewed_at);
  EXPECT_TRUE(outbox(db).back().payload.at("reviewedAt").is_null());
  const auto meta = row_meta(db, "wrap_ups", "w");
  auto listed = must(store::list_wrap_ups(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed[0].reviewed_at);
  EXPECT_GE(*listed[0].reviewed_at, before);
  EXPECT_EQ(*listed[0].reviewed_at, meta.updated_at);  // the write's one clock reading
}

// Wrap-ups are listed by start date in descending order, the reverse of busy days.
TEST(WrapUps, ListNewestFirstWithoutDeletedRows) {
  TempDb db;
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("jan", "2026-01-03"), true));
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("mar", "2026-03-07"), true));
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("feb", "2026-02-07"), true));
  must(store::upsert_wrap_up(db.conn(), make_wrap_up("gone", "2026-04-04"), true));
  // Set by SQL because the store has no delete for wrap-ups; the list still has to leave such a
  // row out.
  db.exec("UPDATE wrap_ups SET deleted_at = 1 WHERE id = 'gone'");
  EXPECT_EQ(ids_of(must(store::list_wrap_ups(db.conn()))), (std::vector<std::string>{"mar", "feb", "jan"}));

  // An uppercase word is still recognised as Month, and the unknown "year" below falls back to
  // Week. The order stays mar, feb, jan, so index 1 is feb and index 2 is jan.
  db.exec("UPDATE wrap_ups SET period_type = 'MONTH' WHERE id = 'jan'");
  db.exec("UPDATE wrap_ups SET period_type = 'year' WHERE id = 'feb'");
  auto listed = must(store::list_wrap_ups(db.conn()));
  EXPECT_EQ(listed[1].period_type, models::WrapUpPeriod::Week);
  EXPECT_EQ(listed[2].period_type, models::WrapUpPeriod::Month);
}

}  // namespace
}  // namespace telvo
