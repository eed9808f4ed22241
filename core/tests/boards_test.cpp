/*
 * Checks how boards and their columns are written and listed, against a temporary database opened
 * by each test. One parameterised suite runs both tables through the write rule shared with other
 * repositories; the tests after it cover what is particular to them. Those write through the
 * store, then compare the returned record with the listed rows, the raw row and the outbox entry.
 * SQL run directly on the database sets up states the store doesn't produce, such as a deleted
 * board or an unknown view mode. A column needs its board's row to exist first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvo/store/boards.hpp>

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

// Sort order is a double, so a board can be placed between two others without renumbering them.
models::Board make_board(std::string id, double sort_order = 0.0) {
  models::Board b;
  b.id = std::move(id);
  b.title = "Home";
  b.sort_order = sort_order;
  return b;
}

models::BoardColumn make_column(std::string id, std::string board_id) {
  models::BoardColumn c;
  c.id = std::move(id);
  c.board_id = std::move(board_id);
  c.title = "To do";
  return c;
}

// Empty on purpose: each WriteRuleCase carries the callbacks for its table, so the fixture needs
// no state.
class BoardsWriteRule : public ::testing::TestWithParam<WriteRuleCase> {};

TEST_P(BoardsWriteRule, FollowsTheSharedWriteRule) { testing::run_write_rule_case(GetParam()); }

// Boards and columns have no delete: the store never removes either.
INSTANTIATE_TEST_SUITE_P(
    Repositories, BoardsWriteRule,
    ::testing::Values(
        WriteRuleCase{
            "boards", "boards", nullptr,
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              // The version comes from the shared rule, while the id must match the "b1" given at
              // the end of the case. The stored record is dropped, because the rule wants just
              // success or the error.
              auto b = make_board("b1");
              b.version = v;
              auto r = store::upsert_board(c, b, local);
              if (!r) return fail(r.error());
              return {};
            },
            nullptr,
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_boards(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "b1", {}},
        WriteRuleCase{
            "board_columns", "board_columns",
            [](TempDb& db) { ASSERT_TRUE(store::upsert_board(db.conn(), make_board("parent"), true)); },
            [](store::Connection& c, std::int64_t v, bool local) -> Result<void> {
              // The setup step above has already stored "parent"; without that row the foreign key
              // would refuse this column.
              auto col = make_column("c1", "parent");
              col.version = v;
              auto r = store::upsert_board_column(c, col, local);
              if (!r) return fail(r.error());
              return {};
            },
            nullptr,
            [](store::Connection& c) -> Result<std::vector<std::string>> {
              auto l = store::list_board_columns(c);
              if (!l) return fail(l.error());
              return ids_of(*l);
            },
            "c1", {}}),
    testing::WriteRuleCaseName{});

// "late" is inserted before "early" with the same sort order, so the expected result can't come
// from insertion order. The creation times are then set by hand, since two quick writes could
// share a clock reading.
TEST(Boards, ListBySortOrderThenOldestAndRevivesOnUpsert) {
  TempDb db;
  for (auto [id, order] : std::vector<std::pair<std::string, double>>{{"x", 2.5}, {"late", 1.0}, {"early", 1.0}}) {
    auto b = make_board(id, order);
    b.is_archived = id == "x";  // archived boards are listed like the others
    must(store::upsert_board(db.conn(), b, true));
  }
  db.exec("UPDATE boards SET created_at = 200 WHERE id = 'late'; UPDATE boards SET created_at = 100 WHERE id = 'early';");
  EXPECT_EQ(ids_of(must(store::list_boards(db.conn()))), (std::vector<std::string>{"early", "late", "x"}));

  // A row hidden by someone else's deleted_at comes back with the next upsert.
  db.exec("UPDATE boards SET deleted_at = 5 WHERE id = 'x'");
  EXPECT_EQ(ids_of(must(store::list_boards(db.conn()))), (std::vector<std::string>{"early", "late"}));
  // This write is not a local one (the last argument is false), yet it clears deleted_at as well.
  must(store::upsert_board(db.conn(), make_board("x", 2.5), false));
  EXPECT_EQ(ids_of(must(store::list_boards(db.conn()))).size(), 3u);
}

TEST(Boards, ViewModeReadsLeniently) {
  TempDb db;
  auto b = make_board("b");
  b.view_mode = models::BoardViewMode::List;
  b.description = "kitchen";
  b.icon_key = "home";
  b.color_token = "rose";
  // The upsert's return value must equal what a later list reads back, optional text fields
  // included.
  auto returned = must(store::upsert_board(db.conn(), b, true));
  EXPECT_EQ(db.query_text("SELECT view_mode FROM boards"), "list");
  auto listed = must(store::list_boards(db.conn()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], returned);

  struct Case {
    const char* stored;
    models::BoardViewMode want;
  };
  // The stored text is matched as a whole word without regard to case. "listing" merely starts
  // with the word, so it falls back to Kanban, as do unknown and empty values; none of them makes
  // the list fail.
  for (const Case& c : std::vector<Case>{{"LIST", models::BoardViewMode::List},
                                         {"List", models::BoardViewMode::List},
                                         {"listing", models::BoardViewMode::Kanban},
                                         {"grid", models::BoardViewMode::Kanban},
                                         {"", models::BoardViewMode::Kanban}}) {
    // Raw SQL is needed because the enum can't express these values.
    db.exec(std::string("UPDATE boards SET view_mode = '") + c.stored + "'");
    EXPECT_EQ(must(store::list_boards(db.conn())).at(0).view_mode, c.want) << c.stored;
  }
}

// The account of the sync row is written to the table's owner column and goes no further: the
// returned record and the outbox payload both keep a null owner.
TEST(Boards, OwnerComesFromTheSyncRowButNotIntoThePayload) {
  TempDb db;
  db.set_sync(true, "acct-A");
  auto returned = must(store::upsert_board(db.conn(), make_board("b"), true));
  EXPECT_FALSE(returned.owner_id);
  EXPECT_EQ(row_meta(db, "boards", "b").owner_id, std::optional<std::string>("acct-A"));
  auto ops = outbox(db);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].payload.at("ownerId").is_null());
  // The payload is the returned record as JSON, so the two can't disagree about the missing owner.
  EXPECT_EQ(ops[0].payload, returned.to_json());
}

// An absent limit is stored as SQL NULL and a limit of zero as 0. Reading NULL as a plain number
// would merge the two.
TEST(BoardColumns, WipLimitNullAndZeroAreKeptApart) {
  TempDb db;
  must(store::upsert_board(db.conn(), make_board("b"), true));
  auto none = make_column("none", "b");
  auto zero = make_column("zero", "b");
  zero.wip_limit = 0;
  // The higher sort order fixes the listing order, which the indexes below depend on.
  zero.sort_order = 1.0;
  must(store::upsert_board_column(db.conn(), none, true));
  must(store::upsert_board_column(db.conn(), zero, true));
  EXPECT_EQ(db.query_int("SELECT wip_limit IS NULL FROM board_columns WHERE id = 'none'"), 1);
  auto cols = must(store::list_board_columns(db.conn()));
  ASSERT_EQ(ids_of(cols), (std::vector<std::string>{"none", "zero"}));
  EXPECT_FALSE(cols[0].wip_limit);
  EXPECT_EQ(cols[1].wip_limit, std::optional<std::int32_t>(0));
}

TEST(BoardColumns, ParentMustExistButMayBeDeletedAndIsNeverChanged) {
  TempDb db;
  db.set_sync(true, "acct");
  // The foreign key refuses a column whose board was never stored. The failed write must leave
  // neither a row nor an outbox entry.
  auto missing = store::upsert_board_column(db.conn(), make_column("c", "no-such-board"), true);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is(ApiError::Kind::Db));
  EXPECT_NE(missing.error().to_string().find("FOREIGN KEY"), std::string::npos) << missing.error().to_string();
  EXPECT_FALSE(row_meta(db, "board_columns", "c").exists);
  EXPECT_TRUE(outbox(db).empty());

  must(store::upsert_board(db.conn(), make_board("b1"), true));
  must(store::upsert_board(db.conn(), make_board("b2"), true));
  db.exec("UPDATE boards SET deleted_at = 1 WHERE id = 'b1'");  // the store never does this itself
  // Marking a board deleted keeps its row, so the foreign key is still satisfied.
  must(store::upsert_board_column(db.conn(), make_column("c", "b1"), true));

  // An upsert on an existing column updates title, limit and sort order but ignores a different
  // board_id: the column stays in "b1" although "b2" exists.
  auto moved = make_column("c", "b2");
  moved.title = "Doing";
  moved.wip_limit = 3;
  moved.sort_order = 4.0;
  must(store::upsert_board_column(db.conn(), moved, true));
  auto cols = must(store::list_board_columns(db.conn()));
  // The column is listed even though its board is marked deleted.
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].board_id, "b1");
  EXPECT_EQ(cols[0].title, "Doing");
  EXPECT_EQ(cols[0].wip_limit, std::optional<std::int32_t>(3));
  EXPECT_EQ(cols[0].sort_order, 4.0);
}

}  // namespace
}  // namespace telvo
