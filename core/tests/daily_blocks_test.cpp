/*
 * Tests how daily time blocks are stored, listed and deleted, each test on its own temporary
 * database. Blocks go in through upsert_daily_block and come back through list_daily_blocks; where
 * a test needs a stored value the upsert would not write, it changes the column with plain SQL.
 * With sync set up, the tests also read the outbox to see which operation and payload a local
 * write queued. The shared write rule runs as a parameterised case next to the tests specific to
 * blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <telvo/store/daily_blocks.hpp>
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
using Days = std::vector<std::uint8_t>;

// The end follows the start by 60 minutes, so a test that passes only a start still gets a valid
// span: 540 gives 540 to 600. Times and version keep the model's defaults unless the caller sets
// them.
models::DailyTimeBlock make_block(std::string id, std::int32_t sort_order = 0, std::int32_t start = 540) {
  models::DailyTimeBlock b;
  b.id = std::move(id);
  b.title = "Deep work";
  b.kind = models::DailyBlockKind::Focus;
  b.weekdays = {1, 2, 3};
  b.start_minute = start;
  b.end_minute = start + 60;
  b.sort_order = sort_order;
  return b;
}

// Keeps the rows in the order given, since the sorting test compares the ids as a sequence.
std::vector<std::string> ids_of(const std::vector<models::DailyTimeBlock>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

class DailyBlocksWriteRule : public ::testing::TestWithParam<WriteRuleCase> {};

TEST_P(DailyBlocksWriteRule, FollowsTheSharedWriteRule) { testing::run_write_rule_case(GetParam()); }

// Hands the shared runner three callbacks that all work on id d1, so the upsert, the delete and
// the list meet the same row. The null stands where other cases create a parent row first; a block
// needs none.
INSTANTIATE_TEST_SUITE_P(
    Repositories, DailyBlocksWriteRule,
    ::testing::Values(WriteRuleCase{
        "daily_blocks", "daily_blocks", nullptr,
        [](store::Connection& c, std::int64_t v, bool local) {
          auto b = make_block("d1");
          b.version = v;
          return store::upsert_daily_block(c, b, local);
        },
        [](store::Connection& c, bool local) { return store::delete_daily_block(c, "d1", local); },
        [](store::Connection& c) -> Result<std::vector<std::string>> {
          auto l = store::list_daily_blocks(c);
          // Passes a failed read on to the runner as an error instead of dereferencing an empty
          // result.
          if (!l) return fail(l.error());
          return ids_of(*l);
        },
        "d1", {}}),
    testing::WriteRuleCaseName{});

TEST(DailyBlocks, WeekdayTextIsReadStrictly) {
  TempDb db;
  must(store::upsert_daily_block(db.conn(), make_block("b"), true));
  struct Case {
    std::string text;
    Days want;
  };
  // Reading is all or nothing: one bad element empties the whole list, so "[1,2,]" gives no days
  // rather than 1 and 2. Only plain integers from 0 to 255 count, which excludes 1.0, 1e0 and -0.
  // JSON white space is accepted, and repeats and order are kept.
  const std::vector<Case> cases{
      {"[6,7,1,2,3]", {6, 7, 1, 2, 3}},
      {"[]", {}},
      {" [ 6 , 7 ] ", {6, 7}},
      {"\t[\n0,\r255\n]\r\n", {0, 255}},
      {"[7,7,1]", {7, 7, 1}},
      {"[1,2,]", {}},
      {"[1.0]", {}},
      {"[1e0]", {}},
      {"[-1]", {}},
      {"[-0]", {}},
      {"[1, -0]", {}},
      {"[256]", {}},
      {"[01]", {}},
      {"null", {}},
      {"[\"1\"]", {}},
      {"[null]", {}},
      {"[true]", {}},
      {"[[1]]", {}},
      {"", {}},
      {"[1]x", {}},
      {"[1", {}},
      {"1", {}},
      {"[1 2]", {}},
      {"[99999999999999999999]", {}},
  };
  for (const Case& c : cases) {
    // Written past the upsert, which could only store well-formed text. There is no WHERE because
    // the table holds a single row.
    auto stmt = db.conn().prepare("UPDATE daily_blocks SET weekdays_json = ?1");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind(1, c.text));
    ASSERT_TRUE(stmt->run());
    auto blocks = store::list_daily_blocks(db.conn());
    // Bad weekday text must not make the listing fail; the block still comes back, just without
    // days.
    ASSERT_TRUE(blocks) << c.text;
    ASSERT_EQ(blocks->size(), 1u) << c.text;
    EXPECT_EQ((*blocks)[0].weekdays, c.want) << "weekday text: " << c.text;
  }
}

TEST(DailyBlocks, WeekdaysAreWrittenInListOrder) {
  TempDb db;
  struct Case {
    const char* id;
    Days days;
    const char* text;
  };
  // The values are 8-bit integers and must be written as numbers, not as characters. Nothing is
  // sorted or merged, and no days gives "[]" rather than null.
  const std::vector<Case> cases{{"repeat", {7, 7, 1}, "[7,7,1]"}, {"none", {}, "[]"}, {"wide", {0, 200, 255}, "[0,200,255]"}};
  for (const Case& c : cases) {
    auto b = make_block(c.id);
    b.weekdays = c.days;
    must(store::upsert_daily_block(db.conn(), b, true));
    EXPECT_EQ(db.query_text(std::string("SELECT weekdays_json FROM daily_blocks WHERE id = '") + c.id + "'"), c.text);
  }
  auto listed = must(store::list_daily_blocks(db.conn()));
  ASSERT_EQ(listed.size(), cases.size());
  for (const Case& c : cases) {
    // Looked up by id because the blocks share the same sort order and start minute, so their
    // listed order is not something to rely on.
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& b) { return b.id == c.id; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->weekdays, c.days) << c.id;
  }
}

TEST(DailyBlocks, RoundTripAndLenientKind) {
  TempDb db;
  auto b = make_block("b");
  b.goal_id = "goal-1";  // no foreign key on a block's goal
  b.is_fixed = true;
  b.is_enabled = false;
  b.color_token = "violet";
  b.created_at = 1234;
  must(store::upsert_daily_block(db.conn(), b, true));
  auto listed = must(store::list_daily_blocks(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  auto want = b;
  // The write stamps its own time, so this field is taken from the stored row before the whole
  // block is compared.
  want.updated_at = listed[0].updated_at;
  EXPECT_EQ(listed[0], want);

  // Kind names match in any letter case, and an unknown name reads as Study instead of failing the
  // list.
  db.exec("UPDATE daily_blocks SET kind = 'FIXED_WORK'");
  EXPECT_EQ(must(store::list_daily_blocks(db.conn()))[0].kind, models::DailyBlockKind::FixedWork);
  db.exec("UPDATE daily_blocks SET kind = 'nap'");
  EXPECT_EQ(must(store::list_daily_blocks(db.conn()))[0].kind, models::DailyBlockKind::Study);
}

TEST(DailyBlocks, CreationTimeIsTheBlocksOwnOrNowAndIsKept) {
  TempDb db;
  db.set_sync(true, "acct");
  const std::int64_t before = util::now_ms();
  auto fresh = make_block("fresh");
  // Zero means that no creation time was given, so the write uses the current time.
  fresh.created_at = 0;
  must(store::upsert_daily_block(db.conn(), fresh, true));
  EXPECT_GE(row_meta(db, "daily_blocks", "fresh").created_at, before);

  auto own = make_block("own");
  own.created_at = 777;
  // An old value on purpose: the payload checked below must carry the time of the write, not this
  // 5.
  own.updated_at = 5;
  must(store::upsert_daily_block(db.conn(), own, true));
  const auto meta = row_meta(db, "daily_blocks", "own");
  EXPECT_EQ(meta.created_at, 777);
  EXPECT_EQ(meta.version, 1);
  // The payload: the block's own creation time, the time of the write, version 1.
  auto op = outbox(db).back();
  EXPECT_EQ(op.operation, "UPSERT");
  // The row did not exist before, so the change is based on version 0 and produces version 1.
  EXPECT_EQ(op.base_version, 0);
  auto want = own;
  want.updated_at = meta.updated_at;
  want.version = 1;
  EXPECT_EQ(op.payload, want.to_json());

  own.created_at = 999;
  must(store::upsert_daily_block(db.conn(), own, true));
  EXPECT_EQ(row_meta(db, "daily_blocks", "own").created_at, 777);
  EXPECT_EQ(outbox(db).back().payload.at("createdAt"), 999);  // the payload carries the block as passed
}

TEST(DailyBlocks, ListBySortOrderThenStartMinute) {
  TempDb db;
  // Inserted so that neither insertion order nor start minute alone gives the expected list: by
  // start minute, s2-600 would come before s1-900.
  must(store::upsert_daily_block(db.conn(), make_block("s2-600", 2, 600), true));
  must(store::upsert_daily_block(db.conn(), make_block("s1-900", 1, 900), true));
  must(store::upsert_daily_block(db.conn(), make_block("s1-480", 1, 480), true));
  EXPECT_EQ(ids_of(must(store::list_daily_blocks(db.conn()))),
            (std::vector<std::string>{"s1-480", "s1-900", "s2-600"}));
}

TEST(DailyBlocks, DeleteOfAnUnknownIdStillTellsTheService) {
  TempDb db;
  db.set_sync(true, "acct");
  must(store::delete_daily_block(db.conn(), "ghost", true));
  // The delete does not create a marker row for an id that was never stored; only the outbox
  // records it, with base version 0.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM daily_blocks"), 0);
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].operation, "DELETE");
  EXPECT_EQ(ops[0].entity_id, "ghost");
  EXPECT_EQ(ops[0].base_version, 0);
}

}  // namespace
}  // namespace telvo
