// The sync run, applying remote changes and enabling sync, with real database
// files and the stand-in planner service on loopback.
#include <telvo/sync.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/store/wrap_ups.hpp>
#include <telvo/util.hpp>

#include "records_of_every_kind.hpp"
#include "stand_in_service.hpp"
#include "temp_db.hpp"

namespace telvo::sync {
namespace {

using telvo::testing::Answer;
using telvo::testing::StandInService;
using telvo::testing::TempDb;
using telvo::testing::write_records_of_every_kind;
using Json = nlohmann::ordered_json;

// Unwraps a Result or stops the test. EXPECT_TRUE alone would record the failure and carry on, and
// ASSERT_* cannot be used in a function that returns a value, so the throw is what keeps a failed
// call from reaching the dereference below. GoogleTest reports the exception as a failure of the
// running test.
template <class T>
T ok(Result<T> r) {
  EXPECT_TRUE(r.has_value()) << r.error().to_string();
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}
// Result<void> has no value to move out, so it needs its own overload. Being a plain function it
// wins over the template when both could match, which lets callers write ok(...) around either
// sort of result.
inline void ok(Result<void> r) {
  EXPECT_TRUE(r.has_value()) << r.error().to_string();
  if (!r) throw std::runtime_error(r.error().to_string());
}

// Builds an item with a fresh id and a fixed date but no owner. The missing owner matters: the
// tests of enabling sync count on such items being adopted by the account, and the push test
// expects a null ownerId in the payload.
models::PlannerItem new_item(std::string title) {
  models::PlannerItem item;
  item.id = util::new_id();
  item.title = std::move(title);
  item.scheduled_date = "2030-03-02";
  return item;
}

std::string text_of(TempDb& db, const std::string& sql) { return db.query_text(sql); }

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user = svc.add_account("a@b.c", "pw");
    tokens = svc.issue_tokens(user);
  }
  // Goes straight to run_sync, so an unauthorized answer comes back as an error. Tests of the
  // refresh path call sync_with_refresh instead.
  Result<SyncReport> run() { return run_sync(db.conn(), client, tokens.access_token); }
  std::int64_t outbox() { return ok(store::count_outbox_ops(db.conn())); }

  StandInService svc;
  TempDb db;
  // Built from svc.base_url(), so svc must stay declared above it: members are initialized in
  // declaration order.
  api::ApiClient client{svc.base_url()};
  std::string user;
  StandInService::Tokens tokens;
};

// ---- the run ---------------------------------------------------------------------

TEST_F(SyncTest, EmptyOutboxOnlyPulls) {
  // The expected report holds the cursor "0", no refreshed access or refresh token, three zero
  // counts and no refused records. enable_sync was not called, so this also pins that a run works
  // without it and leaves sync_enabled true.
  auto report = ok(run());
  EXPECT_EQ(report, (SyncReport{"0", std::nullopt, std::nullopt, 0, 0, 0, {}}));
  EXPECT_TRUE(svc.requests("POST", "/v1/sync/push").empty());
  EXPECT_EQ(svc.requests("GET", "/v1/sync/pull").size(), 1u);
  const auto meta = ok(store::load_sync_meta(db.conn()));
  EXPECT_TRUE(meta.sync_enabled);
  EXPECT_TRUE(meta.last_pull_at.has_value());
  // last_push_at stays unset because no push request was made; a run with nothing queued must not
  // look like one that uploaded something.
  EXPECT_FALSE(meta.last_push_at.has_value());
  EXPECT_EQ(meta.pull_cursor, "0");
}

TEST_F(SyncTest, PushMarksRecordsSyncedAndEmptiesTheOutbox) {
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("Buy milk"), true));
  // Passing the stored item back makes this an edit of the same record, so its version steps from
  // 1 to 2 while the outbox gains a second op instead of replacing the first.
  ok(store::upsert_planner_item(db.conn(), item, true));  // a second edit: two ops for one record
  ASSERT_EQ(outbox(), 2);

  auto report = ok(run());
  // The count is of operations, not records: one item edited twice gives 2. The service numbers
  // the two changes 1 and 2, which is why the pull brings 2 changes and ends at cursor "2".
  EXPECT_EQ(report.pushed, 2);
  EXPECT_EQ(report.conflicts, 0);
  EXPECT_EQ(report.pulled, 2);  // the service echoes this device's changes
  EXPECT_EQ(report.next_cursor, "2");
  EXPECT_EQ(outbox(), 0);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "SYNCED");
  EXPECT_EQ(db.query_int("SELECT version FROM planner_items WHERE id = '" + item.id + "'"), 2);
  const auto meta = ok(store::load_sync_meta(db.conn()));
  EXPECT_TRUE(meta.last_push_at.has_value());
  EXPECT_EQ(meta.pull_cursor, "2");

  // The service has to end at the same version as the local row. If the two differed after a clean
  // push, the next local edit would start from a base the service does not hold.
  const auto stored = svc.record("planner_items", item.id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->version, 2);
  EXPECT_EQ(stored->payload["title"], "Buy milk");
  EXPECT_TRUE(stored->payload["ownerId"].is_null());  // the payload carries the record as written
  const auto push = svc.requests("POST", "/v1/sync/push");
  ASSERT_EQ(push.size(), 1u);
  EXPECT_EQ(push[0].json()["deviceId"], meta.device_id);
  EXPECT_EQ(push[0].header("Authorization"), "Bearer " + tokens.access_token);
}

// The boundary case: 100 ops fill one batch exactly. The push phase has to notice that the outbox
// is now empty and not send a second, empty request.
TEST_F(SyncTest, ExactlyOneFullBatchNeedsOnePush) {
  ok(enable_sync(db.conn(), user));
  for (int i = 0; i < 100; ++i) ok(store::upsert_planner_item(db.conn(), new_item("t" + std::to_string(i)), true));
  auto report = ok(run());
  EXPECT_EQ(report.pushed, 100);
  EXPECT_EQ(svc.requests("POST", "/v1/sync/push").size(), 1u);
  EXPECT_EQ(outbox(), 0);
}

TEST_F(SyncTest, PushesInBatchesOfAHundredOldestFirst) {
  ok(enable_sync(db.conn(), user));
  for (int i = 0; i < 250; ++i) ok(store::upsert_planner_item(db.conn(), new_item("t" + std::to_string(i)), true));
  // 250 ops go out as 100, 100 and 50. The first op of the first request is "t0", the earliest
  // edit, so the order of edits is kept on the way to the service.
  auto report = ok(run());
  EXPECT_EQ(report.pushed, 250);
  const auto push = svc.requests("POST", "/v1/sync/push");
  ASSERT_EQ(push.size(), 3u);
  EXPECT_EQ(push[0].json()["ops"].size(), 100u);
  EXPECT_EQ(push[0].json()["ops"][0]["payload"]["title"], "t0");
  EXPECT_EQ(push[2].json()["ops"].size(), 50u);
}

// Only what was stored counts as pushed.
TEST_F(SyncTest, AcceptedEntryOfNoQueuedOpIsNotCountedAndMarksNothing) {
  // The scripted answer accepts an op id this device never queued. The run must match accepted
  // entries against the ops it sent; trusting the length of the list would report 1 pushed and
  // could mark the wrong record synced.
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("x"), true));
  // A scripted answer takes the place of the service's own handling for one request, so the item
  // is not stored there and the pull that follows has nothing to echo.
  svc.script("POST", "/v1/sync/push",
             Answer::json(200, R"({"accepted":[{"opId":"elsewhere","entityId":"e","newVersion":9,"serverSeq":1}],)"
                               R"("conflicts":[],"serverCursor":"1"})"));
  auto report = ok(run());
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(outbox(), 1);  // neither accepted nor in conflict: stays queued
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "PENDING_PUSH");
}

TEST_F(SyncTest, PushPhaseEndsWhenAPassRemovesNothing) {
  ok(enable_sync(db.conn(), user));
  for (int i = 0; i < 150; ++i) ok(store::upsert_planner_item(db.conn(), new_item("t"), true));
  // With 150 ops there is more than one batch waiting, and the service answers without accepting
  // or refusing them. A loop that ran until the outbox was empty would send the same oldest 100
  // again and again.
  svc.set_ignore_pushes(true);
  auto report = ok(run());
  EXPECT_EQ(report.pushed, 0);
  EXPECT_EQ(svc.requests("POST", "/v1/sync/push").size(), 1u);
  // The pull still happens after a push phase that got nowhere, so a stuck upload does not block
  // changes coming from the service.
  EXPECT_EQ(svc.requests("GET", "/v1/sync/pull").size(), 1u);
  EXPECT_EQ(outbox(), 150);
}

TEST_F(SyncTest, ConflictRestoresALocallyDeletedRecordFromTheService) {
  // The service holds version 3 of a goal this device last saw at version 1.
  ok(enable_sync(db.conn(), user));
  const std::string id = util::new_id();
  Json payload = {{"id", id}, {"title", "Run 5k"}, {"periodType", "quarter"}};
  // The first put_record gives the goal version 1, and the run below brings it here. The two later
  // calls take the service to version 3 while this device still knows version 1.
  svc.put_record("goals", id, payload);
  ok(run());
  ASSERT_EQ(ok(store::list_goals(db.conn())).size(), 1u);
  payload["title"] = "Run 10k";
  svc.put_record("goals", id, payload);
  svc.put_record("goals", id, payload);

  // The deletion is queued against version 1, which the service has left behind, so the push
  // answers with a conflict instead of accepting it.
  ok(store::delete_goal(db.conn(), id, true));
  ASSERT_TRUE(ok(store::list_goals(db.conn())).empty());
  svc.clear_requests();

  auto report = ok(run());
  EXPECT_EQ(report.conflicts, 1);
  EXPECT_EQ(report.pushed, 0);
  // A conflict settles its op: the service's copy is written over the local deletion and the op
  // leaves the outbox. Left queued, the deletion would be sent again on the next run.
  EXPECT_EQ(outbox(), 0);
  const auto goals = ok(store::list_goals(db.conn()));
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_EQ(goals[0].title, "Run 10k");
  EXPECT_EQ(goals[0].period_type, models::GoalPeriod::Quarter);
  // The row takes the service's version 3, not a step up from the local number, so that the next
  // edit starts from what the service holds.
  EXPECT_EQ(db.query_int("SELECT version FROM goals WHERE id = '" + id + "'"), 3);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM goals WHERE id = '" + id + "'"), "SYNCED");
}

TEST_F(SyncTest, ConflictRestoresEveryDeletableRecordType) {
  ok(enable_sync(db.conn(), user));
  // Parents for the subtask and the step, whose rows are dropped when the parent is missing. They
  // are not deleted in this test, which is why planner_items and goals are expected to have 2 live
  // rows and the other types 1.
  svc.put_record("goals", "g0", Json{{"title", "Parent goal"}});
  svc.put_record("planner_items", "i0", Json{{"title", "Parent item"}});
  // One record type with its two store calls: remove deletes the record locally and queues the
  // deletion, live counts the rows still listed. The lambdas capture nothing, so the ids and the
  // date written inside them must match the id and payload beside them.
  struct Case {
    std::string type;
    std::string id;
    Json payload;
    std::function<Result<void>(store::Connection&)> remove;
    std::function<std::size_t(store::Connection&)> live;
  };
  const std::vector<Case> cases = {
      {"planner_items", "i1", Json{{"title", "Item"}},
       [](auto& c) { return store::delete_planner_item(c, "i1", true); },
       [](auto& c) { return ok(store::list_planner_items(c)).size(); }},
      {"item_subtasks", "t1", Json{{"itemId", "i0"}, {"title", "Sub"}},
       [](auto& c) { return store::delete_item_subtask(c, "t1", true); },
       [](auto& c) { return ok(store::list_item_subtasks(c)).size(); }},
      {"goals", "g1", Json{{"title", "Goal"}}, [](auto& c) { return store::delete_goal(c, "g1", true); },
       [](auto& c) { return ok(store::list_goals(c)).size(); }},
      {"goal_steps", "s1", Json{{"goalId", "g0"}, {"title", "Step"}},
       [](auto& c) { return store::delete_goal_step(c, "s1", true); },
       [](auto& c) { return ok(store::list_goal_steps(c)).size(); }},
      {"daily_blocks", "d1", Json{{"title", "Block"}, {"weekdays", {1, 2}}},
       [](auto& c) { return store::delete_daily_block(c, "d1", true); },
       [](auto& c) { return ok(store::list_daily_blocks(c)).size(); }},
      {"busy_days", "y1", Json{{"date", "2030-03-04"}},
       [](auto& c) { return store::delete_busy_day_by_date(c, "2030-03-04", true); },
       [](auto& c) { return ok(store::list_busy_days(c)).size(); }},
  };
  // Three steps make a conflict for each case: version 1 is stored on the service, the run brings
  // it here, then the record is deleted locally while the service moves to version 2. The deletion
  // is therefore based on a version that is out of date when it is pushed.
  for (const auto& c : cases) svc.put_record(c.type, c.id, c.payload);
  ok(run());
  for (const auto& c : cases) {
    ASSERT_EQ(c.live(db.conn()), c.type == "planner_items" || c.type == "goals" ? 2u : 1u) << c.type;
    // Busy days are deleted by date and the others by id, but each queued deletion must be
    // recognized by the service as belonging to the record put there above, or no conflict would
    // come back for it.
    ok(c.remove(db.conn()));
    svc.put_record(c.type, c.id, c.payload);  // the service moves on to version 2
  }
  auto report = ok(run());
  EXPECT_EQ(report.conflicts, static_cast<std::int64_t>(cases.size()));
  for (const auto& c : cases) {
    EXPECT_EQ(c.live(db.conn()), c.type == "planner_items" || c.type == "goals" ? 2u : 1u) << c.type;
  }
  EXPECT_EQ(outbox(), 0);
}

TEST_F(SyncTest, PullAppliesEveryPageAndStoresTheLastCursor) {
  // Each put takes one sequence number, so the last cursor is "450". With a limit of 200 the run
  // asks three times, for 200, 200 and 50 changes.
  for (int i = 0; i < 450; ++i) {
    const std::string id = "item-" + std::to_string(i);
    svc.put_record("planner_items", id, Json{{"title", "t" + std::to_string(i)}, {"durationMinutes", 30}});
  }
  auto report = ok(run());
  EXPECT_EQ(report.pulled, 450);
  EXPECT_EQ(report.next_cursor, "450");
  EXPECT_EQ(svc.requests("GET", "/v1/sync/pull").size(), 3u);
  EXPECT_EQ(ok(store::list_planner_items(db.conn())).size(), 450u);
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, "450");
  EXPECT_EQ(outbox(), 0);  // remote writes queue nothing

  // The next run asks from the stored cursor.
  auto again = ok(run());
  EXPECT_EQ(again.pulled, 0);
  // The query shows that the stored cursor is sent back as it was received. Starting from "0"
  // again would bring the same 450 changes once more.
  EXPECT_EQ(svc.requests("GET", "/v1/sync/pull").back().query, "cursor=450&limit=200");
}

TEST_F(SyncTest, FailedApplyKeepsWhatWentBeforeAndTheCursor) {
  svc.put_record("planner_items", "ok-1", Json{{"title", "fine"}});
  ok(run());
  // Of the next page (applied parents first: the item, then the rest in the
  // service's order), the item is written; the daily block's write fails (its
  // table is gone) and ends the run before the cursor moves.
  db.exec("DROP TABLE daily_blocks");
  svc.put_record("busy_days", "y1", Json{{"date", "2030-03-04"}});
  svc.put_record("daily_blocks", "b1", Json{{"title", "Study"}});
  svc.put_record("planner_items", "ok-2", Json{{"title", "also fine"}});
  svc.put_record("busy_days", "after", Json{{"date", "2030-03-05"}});
  // The new page holds y1, b1, ok-2 and after, in the service's order. Items go first, so the
  // writes run ok-2, y1, b1; b1 fails and the change named after is not reached.
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Db);
  // The cursor is still "1" from the first run. Because it did not move, the next pull asks for
  // the same page again, and the changes that were not written are not lost.
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, "1");
  const auto items = ok(store::list_planner_items(db.conn()));
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  // Sorted because the test is about which items were kept, not the order in which the store lists
  // them.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"ok-1", "ok-2"}));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM busy_days WHERE id = 'y1'"), 1);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM busy_days WHERE id = 'after'"), 0);
}

TEST_F(SyncTest, UnknownParentReferenceIsDroppedNotFatal) {
  // An item can exist without a goal or a board, so links that lead nowhere are blanked and the
  // item is kept. A goal step has no meaning without its goal, so the step itself is left out.
  svc.put_record("planner_items", "i1",
                 Json{{"title", "Orphan"}, {"goalId", "no-such-goal"}, {"boardId", "no-such-board"},
                      {"boardColumnId", "no-such-column"}});
  svc.put_record("goal_steps", "s1", Json{{"goalId", "no-such-goal"}, {"title", "step"}});
  auto report = ok(run());
  // The count is of changes received, so the step that was left out is included. The cursor moves
  // past it as well: staying behind would make each later run stumble over the same orphan.
  EXPECT_EQ(report.pulled, 2);
  const auto items = ok(store::list_planner_items(db.conn()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].goal_id, std::nullopt);
  EXPECT_EQ(items[0].board_id, std::nullopt);
  EXPECT_EQ(items[0].board_column_id, std::nullopt);
  EXPECT_TRUE(ok(store::list_goal_steps(db.conn())).empty());
  EXPECT_EQ(report.next_cursor, "2");
}

TEST_F(SyncTest, PulledChildrenBeforeTheirParentsKeepTheirLinks) {
  // The service lists every child before its parent.
  svc.put_record("planner_items", "i1",
                 Json{{"title", "Child item"}, {"goalId", "g1"}, {"boardId", "b1"}, {"boardColumnId", "c1"}});
  svc.put_record("item_subtasks", "t1", Json{{"itemId", "i1"}, {"title", "Sub"}});
  svc.put_record("goal_steps", "s1", Json{{"goalId", "g1"}, {"title", "Step"}});
  svc.put_record("board_columns", "c1", Json{{"boardId", "b1"}, {"title", "Doing"}});
  svc.put_record("boards", "b1", Json{{"title", "Board"}});
  svc.put_record("goals", "g1", Json{{"title", "Goal"}});
  auto report = ok(run());
  EXPECT_EQ(report.pulled, 6);
  const auto items = ok(store::list_planner_items(db.conn()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].goal_id, "g1");
  EXPECT_EQ(items[0].board_id, "b1");
  EXPECT_EQ(items[0].board_column_id, "c1");
  EXPECT_EQ(ok(store::list_item_subtasks(db.conn())).size(), 1u);
  EXPECT_EQ(ok(store::list_goal_steps(db.conn())).size(), 1u);
  EXPECT_EQ(ok(store::list_board_columns(db.conn())).size(), 1u);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = 'i1'"), "SYNCED");
}

TEST_F(SyncTest, ConflictNamingAGoalThePullBringsKeepsTheLink) {
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("Local copy"), true));
  // The outbox holds a single op here, so the query needs no condition. The scripted conflict must
  // carry this id, or the run could not tie it to the queued edit.
  const auto op_id = text_of(db, "SELECT op_id FROM sync_outbox");
  // The service's copy names a goal that only the pull brings (after the push).
  svc.script("POST", "/v1/sync/push",
             Answer::json(200, Json{{"accepted", Json::array()},
                                    {"conflicts", Json::array({Json{{"opId", op_id},
                                                                    {"entityType", "planner_items"},
                                                                    {"entityId", item.id},
                                                                    {"serverVersion", 3},
                                                                    {"serverPayload",
                                                                     Json{{"title", "Server copy"}, {"goalId", "g9"}}}}})},
                                    {"serverCursor", "0"}}
                                   .dump()));
  svc.put_record("goals", "g9", Json{{"title", "Goal from elsewhere"}});
  auto report = ok(run());
  EXPECT_EQ(report.conflicts, 1);
  EXPECT_EQ(outbox(), 0);
  const auto items = ok(store::list_planner_items(db.conn()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Server copy");
  EXPECT_EQ(items[0].goal_id, "g9");
  // Version 3 comes from the scripted conflict; the service itself holds no record for this item,
  // since the script answered the push in its place.
  EXPECT_EQ(items[0].version, 3);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "SYNCED");
}

TEST_F(SyncTest, ConflictWaitingForThePullIsStillAppliedWhenThePullFails) {
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("Local copy"), true));
  const auto op_id = text_of(db, "SELECT op_id FROM sync_outbox");
  svc.script("POST", "/v1/sync/push",
             Answer::json(200, Json{{"accepted", Json::array()},
                                    {"conflicts", Json::array({Json{{"opId", op_id},
                                                                    {"entityType", "planner_items"},
                                                                    {"entityId", item.id},
                                                                    {"serverVersion", 3},
                                                                    {"serverPayload",
                                                                     Json{{"title", "Server copy"}, {"goalId", "g9"}}}}})},
                                    {"serverCursor", "0"}}
                                   .dump()));
  // The same conflict as in the test before, but now the pull that could bring goal g9 fails. The
  // copy that was held back must still be written before the error is returned, even though its
  // goal link cannot be kept.
  svc.script("GET", "/v1/sync/pull", Answer::json(500, "{}"));
  // The run reports the failed pull, yet the checks below expect changes in the store: an error
  // from run_sync does not mean that nothing was written.
  ASSERT_FALSE(run());
  const auto items = ok(store::list_planner_items(db.conn()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "Server copy");
  EXPECT_EQ(items[0].goal_id, std::nullopt);  // still missing: blanked as before
  EXPECT_EQ(outbox(), 0);
}

// ---- refresh ---------------------------------------------------------------------

TEST_F(SyncTest, RefreshesOnceAndReportsBothNewTokens) {
  // With rotation on, a refresh hands out a new refresh token and retires the old one. The report
  // must carry both tokens, since a caller that kept the old refresh token could not refresh
  // again.
  svc.set_rotate_refresh_tokens(true);
  svc.expire_access_tokens();
  auto report = ok(sync_with_refresh(db.conn(), client, tokens.access_token, tokens.refresh_token));
  ASSERT_TRUE(report.refreshed_access_token.has_value());
  ASSERT_TRUE(report.refreshed_refresh_token.has_value());
  EXPECT_NE(*report.refreshed_refresh_token, tokens.refresh_token);
  EXPECT_EQ(svc.requests("POST", "/v1/auth/refresh").size(), 1u);
  // Two pulls: the first is refused with the expired token, the second is the repeated run. Its
  // header must carry the new token; repeating with the old one would only be refused again.
  const auto pulls = svc.requests("GET", "/v1/sync/pull");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[1].header("Authorization"), "Bearer " + *report.refreshed_access_token);

  // The rotated token is what works from now on; the old one is refused.
  svc.expire_access_tokens();
  auto next = ok(sync_with_refresh(db.conn(), client, *report.refreshed_access_token, *report.refreshed_refresh_token));
  EXPECT_TRUE(next.refreshed_access_token.has_value());
  svc.expire_access_tokens();
  // The token handed in was replaced by the first refresh, so the refresh call itself fails, and
  // the caller gets that error, not the unauthorized answer that led to it.
  auto stale = sync_with_refresh(db.conn(), client, "old", tokens.refresh_token);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().get_if<ApiError::Api>()->code, "invalid_refresh_token");
}

TEST_F(SyncTest, NoRefreshWithoutAUnauthorizedAnswer) {
  auto report = ok(sync_with_refresh(db.conn(), client, tokens.access_token, tokens.refresh_token));
  EXPECT_EQ(report.refreshed_access_token, std::nullopt);
  EXPECT_EQ(report.refreshed_refresh_token, std::nullopt);
  // A 500 is a failure of the service, not of the session. It must come back as it is; spending a
  // refresh on it would change the tokens for no gain.
  svc.script("GET", "/v1/sync/pull", Answer::json(500, ""));
  auto failed = sync_with_refresh(db.conn(), client, tokens.access_token, tokens.refresh_token);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().get_if<ApiError::Api>()->status, 500);
  // The recorded requests cover both calls above, so the one check shows that neither the good run
  // nor the failed one asked for new tokens.
  EXPECT_TRUE(svc.requests("POST", "/v1/auth/refresh").empty());
}

TEST_F(SyncTest, UnauthorizedWithoutRefreshTokenIsSessionExpired) {
  // With no refresh token there is nothing left to try, and the unauthorized answer is turned into
  // SessionExpired. The caller can then tell "sign in again" from other errors of the service.
  auto r = sync_with_refresh(db.conn(), client, "bad", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::SessionExpired);
  EXPECT_EQ(r.error().to_string(), "session expired");
}

TEST_F(SyncTest, SecondUnauthorizedIsReturnedWithoutAnotherRefresh) {
  // Two scripted refusals are used up in order, one by the first run and one by the repeat after
  // the refresh. The message "again" is only in the second, so finding it in the error proves
  // which answer was returned.
  svc.script("GET", "/v1/sync/pull", Answer::json(401, R"({"error":"unauthorized"})"));
  svc.script("GET", "/v1/sync/pull", Answer::json(401, R"({"error":"unauthorized","message":"again"})"));
  auto r = sync_with_refresh(db.conn(), client, tokens.access_token, tokens.refresh_token);
  ASSERT_FALSE(r);
  const auto* api = r.error().get_if<ApiError::Api>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->status, 401);
  EXPECT_EQ(api->message, "again");
  EXPECT_EQ(svc.requests("POST", "/v1/auth/refresh").size(), 1u);
}

TEST_F(SyncTest, UnauthorizedPullAfterPushKeepsThePushedWork) {
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("x"), true));
  // Only the pull is refused; the push before it has already gone through and emptied the outbox.
  // The repeated run starts over from the push phase and finds nothing to send.
  svc.script("GET", "/v1/sync/pull", Answer::json(401, "{}"));
  auto report = ok(sync_with_refresh(db.conn(), client, tokens.access_token, tokens.refresh_token));
  // The report describes the repeated run alone, so work done before the refusal is not in its
  // counts. The row's sync state and the single push request show that the upload did happen.
  EXPECT_EQ(report.pushed, 0);  // the repeated run found the outbox empty
  EXPECT_EQ(svc.requests("POST", "/v1/sync/push").size(), 1u);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "SYNCED");
  EXPECT_TRUE(report.refreshed_access_token.has_value());
}

TEST_F(SyncTest, AnAnswerWithoutEndFailsTheRunLikeAnyNetworkFailure) {
  ok(enable_sync(db.conn(), user));
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("Pushed first"), true));
  // A body of opening brackets that is streamed without end never becomes a complete document, so
  // the client has to give up on its own. The failure must be of kind Http, like a broken
  // connection, and the run must not hang.
  Answer endless = Answer::json(200, std::string(64 * 1024, '['));
  endless.stream_bytes = Answer::kEndless;
  svc.script("GET", "/v1/sync/pull", endless);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Http) << r.error().to_string();
  // The push before it stays done; the cursor stays for the next pull.
  EXPECT_EQ(outbox(), 0);
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "SYNCED");
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, "0");
  // The next run works and reaches cursor "1", the change pushed before the failure. This shows
  // that the client can be used again after it abandoned an answer.
  EXPECT_EQ(ok(run()).next_cursor, "1");
}

// A version at the 64-bit limit would overflow at the record's next local
// edit; on each of its three ways in it is refused and nothing of it written.
// A refused push entry is not counted as pushed: the run names its record.
TEST_F(SyncTest, VersionsAboveTheServiceLimitAreRefused) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  ok(enable_sync(db.conn(), user));
  auto item = ok(store::upsert_planner_item(db.conn(), new_item("Local"), true));
  // Gets the new item onto the service and empties the outbox, so that each case below starts with
  // exactly one queued op: its own edit.
  ok(run());
  const std::string row = "FROM planner_items WHERE id = '" + item.id + "'";
  const std::string top = std::to_string(kTop);
  // One way for a version to arrive. method and path say which request gets the scripted answer,
  // and op_stays says whether the local edit is still queued afterwards; for the pulled case it is
  // taken out beforehand.
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::string answer;  // "OP" stands for the queued op's id
    bool op_stays;
  };
  const Case cases[] = {
      {"accepted", "POST", "/v1/sync/push",
       R"({"accepted":[{"opId":"OP","entityId":"ID","newVersion":)" + top +
           R"(,"serverSeq":7}],"conflicts":[],"serverCursor":"7"})",
       true},
      {"conflict", "POST", "/v1/sync/push",
       R"({"accepted":[],"conflicts":[{"opId":"OP","entityType":"planner_items","entityId":"ID","serverVersion":)" +
           top + R"(,"serverPayload":{"title":"From the far future"}}],"serverCursor":"7"})",
       true},
      {"pulled", "GET", "/v1/sync/pull",
       R"({"changes":[{"entityType":"planner_items","entityId":"ID","version":)" + top +
           R"(,"serverSeq":90,"payload":{"title":"From the far future"},"updatedAt":1}],"nextCursor":"90",)"
           R"("hasMore":false})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.title = std::string("Edited before the ") + c.name + " answer";
    ok(store::upsert_planner_item(db.conn(), item, true));
    const auto before = db.query_int("SELECT version " + row);
    std::string answer = c.answer;
    // The quotes are part of the search so that only the placeholder matches, and op + 1 with
    // length 2 replaces OP while keeping them. The pulled answer has no such placeholder and skips
    // this step.
    if (const auto op = answer.find("\"OP\""); op != std::string::npos) {
      answer.replace(op + 1, 2, text_of(db, "SELECT op_id FROM sync_outbox"));
    }
    answer.replace(answer.find("\"ID\"") + 1, 2, item.id);
    svc.script(c.method, c.path, Answer::json(200, answer));
    // Only the pulled change speaks for the record: its edit is not pushed.
    if (!c.op_stays) db.exec("DELETE FROM sync_outbox");
    const auto report = ok(run());
    EXPECT_EQ(report.pushed, 0);
    EXPECT_EQ(report.conflicts, 0);
    // The name in the report is the local title at the time of the run, not the one in the
    // service's payload. Only refusals in the push are named; the pulled change is refused without
    // an entry.
    const std::vector<RefusedRecord> named{{"planner_items", item.id, item.title}};
    EXPECT_EQ(report.refused, c.op_stays ? named : std::vector<RefusedRecord>{});
    // Version, title and outbox are checked together because a refusal must leave no half-written
    // record: taking the payload but not the version, for example, would pass a check of the
    // version alone.
    EXPECT_EQ(db.query_int("SELECT version " + row), before);
    EXPECT_EQ(text_of(db, "SELECT title " + row), item.title);
    EXPECT_EQ(outbox(), c.op_stays ? 1 : 0);
    // The next local edit steps the version as ever.
    ok(store::upsert_planner_item(db.conn(), item, true));
    EXPECT_EQ(db.query_int("SELECT version " + row), before + 1);
    // Clears the op that stayed and the one from the edit just made. The next case looks up "the"
    // op id without a condition and expects one op after its run, so leftovers would break both.
    db.exec("DELETE FROM sync_outbox");
  }
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, "90");  // a refused change still moves the cursor

  // The limit itself is taken, and edits go on from it.
  svc.script("GET", "/v1/sync/pull",
             Answer::json(200, R"({"changes":[{"entityType":"planner_items","entityId":")" + item.id +
                                   R"(","version":)" + std::to_string(kMaxServiceVersion) +
                                   R"(,"serverSeq":91,"payload":{"title":"At the limit"},"updatedAt":1}],)"
                                   R"("nextCursor":"91","hasMore":false})"));
  ok(run());
  // Together with the cases above this fixes the edge: kMaxServiceVersion is accepted. The local
  // edit then stores kMaxServiceVersion + 1, a value that would be refused from the service but
  // still fits in 64 bits.
  EXPECT_EQ(db.query_int("SELECT version " + row), kMaxServiceVersion);
  // Read back so that the edit below starts from the pulled record and not from the older copy
  // this test has been changing.
  item = ok(store::list_planner_items(db.conn())).at(0);
  EXPECT_EQ(item.title, "At the limit");
  ok(store::upsert_planner_item(db.conn(), item, true));
  EXPECT_EQ(db.query_int("SELECT version " + row), kMaxServiceVersion + 1);
}

// Refused operations stay at the head of the outbox, so every pass of a long
// push meets them again: the report names each record once, with its title
// where it has one, and counts every other op that went through.
TEST_F(SyncTest, EachRefusedRecordIsNamedOnceAcrossPasses) {
  ok(enable_sync(db.conn(), user));
  // These three records are queued first on purpose. As the oldest ops they head each batch, and
  // with their ops refused they stay there while the 250 others pass behind them.
  const auto item = ok(store::upsert_planner_item(db.conn(), new_item("Too new"), true));
  models::BusyDay day;  // no label: nothing to name it by
  day.id = "busy-1";
  day.date = "2030-03-04";
  ok(store::upsert_busy_day(db.conn(), day, true));
  models::Goal goal;
  goal.id = "goal-1";
  goal.title = "Far goal";
  ok(store::upsert_goal(db.conn(), goal, true));
  ok(store::write_batch(db.conn(), [&]() -> Result<void> {
    for (int i = 0; i < 250; ++i) ok(store::upsert_planner_item(db.conn(), new_item("ok " + std::to_string(i)), true));
    return {};
  }));
  const auto ops = ok(store::read_outbox_batch(db.conn(), 1000));
  ASSERT_EQ(ops.size(), 253U);

  // Each pass: the item's and the busy day's ops accepted with a version past
  // the limit, the goal's in conflict with one, the rest of the batch accepted.
  std::size_t next = 3;
  for (int pass = 0; pass < 3; ++pass) {
    Json accepted = Json::array();
    for (std::size_t i : {0U, 1U}) {
      accepted.push_back(Json{{"opId", ops[i].op_id}, {"entityId", ops[i].entity_id},
                              {"newVersion", kMaxServiceVersion + 1}, {"serverSeq", 1}});
    }
    // A batch is 100 ops and three of them are the refused ones, which leaves room for 97 new
    // ones. The passes accept 97, 97 and 56, together 250; std::min stops the last one at the end
    // of the list, where next + 97 would be 294.
    for (std::size_t end = std::min(next + 97, ops.size()); next < end; ++next) {
      accepted.push_back(
          Json{{"opId", ops[next].op_id}, {"entityId", ops[next].entity_id}, {"newVersion", 2}, {"serverSeq", 1}});
    }
    const Json conflicts = Json::array({Json{{"opId", ops[2].op_id},
                                             {"entityType", "goals"},
                                             {"entityId", goal.id},
                                             {"serverVersion", kMaxServiceVersion + 1},
                                             {"serverPayload", Json{{"title", "From the far future"}}}}});
    svc.script("POST", "/v1/sync/push",
               Answer::json(200, Json{{"accepted", accepted}, {"conflicts", conflicts}, {"serverCursor", "1"}}.dump()));
  }

  const auto report = ok(run());
  // Each pass removed something, so the push phase went on, and it ended after the third, short
  // batch of 59. The refused ops alone do not cause a fourth request.
  EXPECT_EQ(svc.requests("POST", "/v1/sync/push").size(), 3U);
  EXPECT_EQ(report.pushed, 250);
  // The refusals are met three times but listed once, in outbox order. The goal is refused through
  // a conflict and still takes its name from the local title, not from the payload that came with
  // it.
  EXPECT_EQ(report.refused, (std::vector<RefusedRecord>{{"planner_items", item.id, "Too new"},
                                                        {"busy_days", day.id, std::nullopt},
                                                        {"goals", goal.id, "Far goal"}}));
  EXPECT_EQ(outbox(), 3);
}

// ---- the store lent per visit ---------------------------------------------------

// Plays the desktop: the store sits behind a mutex, the run borrows it through
// a WithStore, and the service's handler stands in for the UI thread, which
// must find the store free whenever a request is in flight.
class LentStoreTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    // The handler runs while a request is being answered. It only tries the lock: if the run held
    // the store across a request, waiting for it would block the answer the run itself waits for,
    // so the clash is counted and the request goes on.
    svc.set_on_request([this](const testing::RecordedRequest& r) {
      std::unique_lock lock(store_mutex, std::try_to_lock);
      if (!lock.owns_lock()) {
        ++requests_while_lent;
        return;
      }
      ++requests_while_free;
      // The edit is taken out of during before it is called, so it runs for the first matching
      // request and not for later ones, such as the next page or the next run. It runs with the
      // mutex held, as a real borrower would.
      if (during && r.method == during_method && r.path == during_path) std::exchange(during, nullptr)(db.conn());
    });
  }
  // The handler captures this and uses the mutex and the counters of the derived fixture, which
  // are destroyed before svc in the base class. It has to be taken off while they still exist.
  void TearDown() override { svc.set_on_request(nullptr); }

  Result<SyncReport> lent_run(std::optional<std::string_view> refresh = std::nullopt) {
    // Lends the connection for the length of one body and counts the visit. The mutex is not
    // recursive, so a body must not borrow the store again from inside.
    const WithStore with_store = [this](const StoreBody& body) {
      std::lock_guard lock(store_mutex);
      ++visits;
      return body(db.conn());
    };
    return sync_with_refresh(with_store, client, tokens.access_token, refresh);
  }
  // Runs `edit` on the store (as the UI thread would) while this request waits.
  void while_waiting_on(std::string method, std::string path, std::function<void(store::Connection&)> edit) {
    during_method = std::move(method);
    during_path = std::move(path);
    during = std::move(edit);
  }
  std::string title_of(const std::string& table, const std::string& id) {
    return text_of(db, "SELECT title FROM " + table + " WHERE id = '" + id + "'");
  }

  std::mutex store_mutex;
  int visits = 0;
  // These two are changed by the service's handler and read by the test, hence atomic. visits is a
  // plain int because it is changed under store_mutex.
  std::atomic<int> requests_while_lent{0};
  std::atomic<int> requests_while_free{0};
  std::string during_method;
  std::string during_path;
  std::function<void(store::Connection&)> during;
};

TEST_F(LentStoreTest, NoRequestIsMadeWhileTheStoreIsLent) {
  ok(enable_sync(db.conn(), user));
  for (int i = 0; i < 150; ++i) ok(store::upsert_planner_item(db.conn(), new_item("t" + std::to_string(i)), true));
  svc.put_record("goals", "g1", Json{{"title", "From the service"}});
  svc.expire_access_tokens();  // a refresh and a second run as well

  // The expired token makes the first push fail, so this one call covers a refused run, a refresh,
  // two batches of 100 and 50, and a pull. The handler sees each of those requests.
  auto report = ok(lent_run(tokens.refresh_token));
  EXPECT_EQ(report.pushed, 150);
  EXPECT_TRUE(report.refreshed_access_token.has_value());
  EXPECT_EQ(requests_while_lent.load(), 0);
  // The number of free sightings must equal the number of recorded requests. Checking only that
  // the other counter is 0 would also pass if the handler were not called at all.
  EXPECT_EQ(static_cast<std::size_t>(requests_while_free.load()), svc.requests().size());
  EXPECT_EQ(svc.requests("POST", "/v1/auth/refresh").size(), 1u);
  // A lower bound only: how the run divides its work into visits may change, but one long hold for
  // the whole run would fail here.
  EXPECT_GE(visits, 4);
  EXPECT_EQ(outbox(), 0);
  EXPECT_EQ(ok(store::list_goals(db.conn())).size(), 1u);
}

TEST_F(LentStoreTest, AnEditMadeWhileThePushWaitsIsKeptAndPushedNext) {
  ok(enable_sync(db.conn(), user));
  auto item = ok(store::upsert_planner_item(db.conn(), new_item("Draft"), true));
  // The edit lands after the batch was read from the outbox and before its answer is handled. The
  // accepted entry therefore speaks for version 1 while the row is already at version 2.
  while_waiting_on("POST", "/v1/sync/push", [&](store::Connection& c) {
    auto edited = item;
    edited.title = "Edited meanwhile";
    ok(store::upsert_planner_item(c, edited, true));
  });
  ok(lent_run());
  // The accepted push did not mark the newer edit synced or overwrite it.
  EXPECT_EQ(title_of("planner_items", item.id), "Edited meanwhile");
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "PENDING_PUSH");
  ASSERT_EQ(outbox(), 1);
  // The waiting edit must be based on the version the service just gave the accepted op. With any
  // other base, the next push would come back as a conflict with this device's own earlier upload.
  EXPECT_EQ(db.query_int("SELECT base_version FROM sync_outbox"), 1);  // the service's version
  EXPECT_EQ(db.query_int("SELECT version FROM planner_items WHERE id = '" + item.id + "'"), 2);

  auto next = ok(lent_run());
  EXPECT_EQ(next.pushed, 1);
  EXPECT_EQ(next.conflicts, 0);
  EXPECT_EQ(outbox(), 0);
  EXPECT_EQ(svc.record("planner_items", item.id)->payload["title"], "Edited meanwhile");
  // The service stores the payload as it was sent, so the version inside it is the local version 2
  // of the newer edit.
  EXPECT_EQ(svc.record("planner_items", item.id)->payload["version"], 2);
  EXPECT_EQ(title_of("planner_items", item.id), "Edited meanwhile");
  EXPECT_EQ(text_of(db, "SELECT sync_state FROM planner_items WHERE id = '" + item.id + "'"), "SYNCED");
}

TEST_F(LentStoreTest, AnEditMadeWhileAConflictWaitsWinsOverTheServiceCopy) {
  // The service moved the goal on to version 3; this device edits it from
  // version 1, and edits it again while the push is under way.
  ok(enable_sync(db.conn(), user));
  svc.put_record("goals", "g1", Json{{"title", "v1"}});
  ok(lent_run());
  svc.put_record("goals", "g1", Json{{"title", "service v2"}});
  svc.put_record("goals", "g1", Json{{"title", "service v3"}});
  auto goal = ok(store::list_goals(db.conn())).at(0);
  goal.title = "local edit";
  ok(store::upsert_goal(db.conn(), goal, true));
  // goal is captured by reference and changed inside the handler while lent_run waits, so after
  // the run it holds the newer title.
  while_waiting_on("POST", "/v1/sync/push", [&](store::Connection& c) {
    goal.title = "local edit, newer";
    ok(store::upsert_goal(c, goal, true));
  });
  auto report = ok(lent_run());
  // The conflict is counted although the service's copy is not written: the older edit lost, but
  // the newer one, which is still queued, takes its place.
  EXPECT_EQ(report.conflicts, 1);
  ASSERT_EQ(outbox(), 1);
  // The newer edit is moved onto version 3, the version named in the conflict. That is what lets
  // the next push succeed; still based on an older version it would conflict again and the user's
  // text could be lost.
  EXPECT_EQ(db.query_int("SELECT base_version FROM sync_outbox"), 3);
  ok(lent_run());
  EXPECT_EQ(svc.record("goals", "g1")->payload["title"], "local edit, newer");
  EXPECT_EQ(ok(store::list_goals(db.conn())).at(0).title, "local edit, newer");
  EXPECT_EQ(outbox(), 0);
}

TEST_F(LentStoreTest, AnEditMadeWhileThePullWaitsIsNotOverwritten) {
  ok(enable_sync(db.conn(), user));
  svc.put_record("planner_items", "i1", Json{{"title", "v1"}});
  ok(lent_run());
  svc.put_record("planner_items", "i1", Json{{"title", "service v2"}});
  // The outbox is empty, so the first request is this pull. The edit is made on the copy of
  // version 1 before the answer with "service v2" can be stored.
  while_waiting_on("GET", "/v1/sync/pull", [&](store::Connection& c) {
    auto item = ok(store::list_planner_items(c)).at(0);
    item.title = "local, during the pull";
    ok(store::upsert_planner_item(c, item, true));
  });
  auto report = ok(lent_run());
  // The change counts as pulled and the cursor moves to "2" although the row was left alone. The
  // service's version is still remembered as the base of the queued edit, so the next push
  // replaces version 2 without a conflict.
  EXPECT_EQ(report.pulled, 1);
  EXPECT_EQ(report.next_cursor, "2");
  EXPECT_EQ(title_of("planner_items", "i1"), "local, during the pull");
  EXPECT_EQ(db.query_int("SELECT base_version FROM sync_outbox"), 2);
  ok(lent_run());
  EXPECT_EQ(svc.record("planner_items", "i1")->payload["title"], "local, during the pull");
  EXPECT_EQ(outbox(), 0);
}

TEST_F(LentStoreTest, ASignOutWhileARequestWaitsEndsTheRunWithoutWriting) {
  ok(enable_sync(db.conn(), user));
  svc.put_record("planner_items", "i1", Json{{"title", "not applied"}});
  while_waiting_on("GET", "/v1/sync/pull", [&](store::Connection& c) {
    // Makes the changes of a sign-out directly on the store: no account, sync off, the cursor back
    // at "0" and the outbox empty. The run began with an account and must notice at its next visit
    // that it is gone.
    ok(c.execute_batch("UPDATE sync_state_meta SET account_id = NULL, sync_enabled = 0, pull_cursor = '0' "
                       "WHERE id = 1; DELETE FROM sync_outbox"));
  });
  auto r = lent_run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::AuthRequired);
  const auto meta = ok(store::load_sync_meta(db.conn()));
  EXPECT_FALSE(meta.sync_enabled);
  EXPECT_EQ(meta.pull_cursor, "0");
  // If the run had gone on, it would have stamped the time of the pull, moved the cursor and added
  // the item to a store that no longer belongs to the account.
  EXPECT_FALSE(meta.last_pull_at.has_value());
  EXPECT_TRUE(ok(store::list_planner_items(db.conn())).empty());
}

// The service sends a record early and again last; the UI edits it between
// two of the run's borrowings while the pulled changes are being stored.
TEST_F(LentStoreTest, PulledChangesAreStoredInShortHoldsAndTheCursorMovesLast) {
  constexpr int kChanges = 3000;
  // 3000 items and one repeated change make 3001 changes. That is enough for the run to need
  // several visits to store them, which gives the edit below a gap to fall into.
  for (int i = 0; i < kChanges; ++i) svc.put_record("planner_items", "i" + std::to_string(i), Json{{"title", "v1"}});
  svc.put_record("planner_items", "i0", Json{{"title", "service v2"}});
  std::atomic<bool> pulled{false};
  // Does not edit the store; it only marks that the pull has begun, so that the visits before it
  // are left out of the list of cursors.
  while_waiting_on("GET", "/v1/sync/pull", [&](store::Connection&) { pulled = true; });
  std::vector<std::string> cursors;  // as each borrowing after the pull found it
  const WithStore with_store = [&](const StoreBody& body) {
    std::lock_guard lock(store_mutex);
    if (pulled) {
      cursors.push_back(ok(store::load_sync_meta(db.conn())).pull_cursor);
      // The second visit after the pull comes when the first share of changes is stored. i0 is
      // already in it as "v1", while its later change to "service v2" has not been reached yet.
      if (cursors.size() == 2) {
        const auto items = ok(store::list_planner_items(db.conn()));
        auto item = *std::find_if(items.begin(), items.end(), [](const auto& i) { return i.id == "i0"; });
        item.title = "edited between two holds";
        ok(store::upsert_planner_item(db.conn(), item, true));
      }
    }
    return body(db.conn());
  };
  ok(enable_sync(db.conn(), user));
  auto report = ok(run_sync(with_store, client, tokens.access_token));
  EXPECT_EQ(report.pulled, kChanges + 1);
  ASSERT_GE(cursors.size(), 3u);
  // Each cursor is read before that visit's body runs, so even the last visit sees "0" although
  // its own body then moves the cursor. A cursor saved earlier would let a stopped run skip
  // changes it had not stored.
  EXPECT_THAT(cursors, ::testing::Each("0"));
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, std::to_string(kChanges + 1));
  EXPECT_EQ(ok(store::list_planner_items(db.conn())).size(), static_cast<std::size_t>(kChanges));
  // The late change to i0 must give way to the edit made between the visits, so the check for a
  // pending edit has to be made when a change is written, not once at the start.
  EXPECT_EQ(title_of("planner_items", "i0"), "edited between two holds");
  EXPECT_EQ(outbox(), 1);
}

TEST_F(LentStoreTest, AFailureBetweenHoldsKeepsTheCursorAndTheNextPullStoresThePageAgain) {
  constexpr int kChanges = 1000;
  for (int i = 0; i < kChanges; ++i) svc.put_record("planner_items", "i" + std::to_string(i), Json{{"title", "v1"}});
  std::atomic<bool> pulled{false};
  while_waiting_on("GET", "/v1/sync/pull", [&](store::Connection&) { pulled = true; });
  int holds = 0;
  const WithStore failing = [&](const StoreBody& body) -> Result<void> {
    std::lock_guard lock(store_mutex);
    // The short circuit keeps holds at 0 until the pull has begun, so 2 means the second visit
    // after it. That visit fails without running its body, as if the program had stopped between
    // the two.
    if (pulled && ++holds == 2) return fail(ApiError::db(-1, "the program ended here"));
    return body(db.conn());
  };
  auto r = run_sync(failing, client, tokens.access_token);
  ASSERT_FALSE(r);
  const auto stored = ok(store::list_planner_items(db.conn())).size();
  // More than none and fewer than 1000: the first visit was committed on its own and the rest was
  // not written. The exact share is left open so that its size can change.
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, static_cast<std::size_t>(kChanges));
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, "0");

  // The cursor is still "0", so the whole page comes again. The items already stored are written a
  // second time under the same ids, which leaves 1000 rows and no duplicates.
  auto again = ok(run());
  EXPECT_EQ(again.pulled, kChanges);
  EXPECT_EQ(ok(store::list_planner_items(db.conn())).size(), static_cast<std::size_t>(kChanges));
  EXPECT_EQ(ok(store::load_sync_meta(db.conn())).pull_cursor, std::to_string(kChanges));
}

// ---- payload readers -------------------------------------------------------------

TEST(PayloadReaders, Kinds) {
  const Json p = Json::parse(R"({"a":"  x ","b":"   ","c":7,"d":7.0,"e":1e3,"f":true,"g":0,"h":null,
                                 "i":18446744073709551615,"j":2.5,"k":[0,8,"3",5,1]})");
  // The keys are tried in the order given. "b" holds only spaces and counts as missing, so the
  // reader goes on to "a" and returns it trimmed. Below, a blank, a number and a null are all
  // passed over.
  EXPECT_EQ(payload_string(p, {"b", "a"}), "x");
  EXPECT_EQ(payload_string(p, {"b", "c", "h"}), std::nullopt);
  // Only true integers count: 7.0 and 1e3 are parsed as floating point, and "i" is larger than a
  // signed 64-bit value can hold, so the reader falls through to "c".
  EXPECT_EQ(payload_i64(p, {"d", "e", "i", "c"}), 7);
  EXPECT_EQ(payload_i64(p, {"d"}), std::nullopt);
  EXPECT_EQ(payload_bool(p, "h", "f"), true);
  // The number 0 is a usable false, so the first key decides and the true under "f" is not looked
  // at. Null, by contrast, is skipped in the line above, and 2.5 and a string do not count as
  // booleans.
  EXPECT_EQ(payload_bool(p, "g", "f"), false);
  EXPECT_EQ(payload_bool(p, "j", "a"), std::nullopt);
  EXPECT_EQ(payload_sort_order(Json::parse(R"({"sortOrder":null,"sort_order":4})")), 4.0);
  EXPECT_EQ(payload_sort_order(Json::parse(R"({"sortOrder":2.5})")), 2.5);
  EXPECT_EQ(payload_reviewed_at(Json::parse(R"({"reviewed_at":12})")), 12);
  // Weekdays run from 1 to 7, so 0 and 8 are dropped, as is the string "3". The rest keep the
  // order they came in: 5, then 1.
  EXPECT_EQ(payload_weekdays(Json::parse(R"({"weekdays":[0,8,"3",5,1]})")), (std::vector<std::uint8_t>{5, 1}));
  EXPECT_EQ(payload_weekdays(Json::parse(R"({"weekdays":"1,2"})")), std::nullopt);
  // A payload that is not an object has no keys, so the readers must return nothing for it instead
  // of failing on the lookup.
  EXPECT_EQ(payload_string(Json::parse("[1]"), {"0"}), std::nullopt);
}

TEST(PayloadReaders, PlannerItemFields) {
  struct Case {
    std::string payload;
    models::PlannerItemStatus status;
    std::int32_t duration;
    std::int32_t priority;
  };
  const std::vector<Case> cases = {
      {R"({"done":true})", models::PlannerItemStatus::Done, 60, 0},
      {R"({"isDone":1,"status":"   "})", models::PlannerItemStatus::Done, 60, 0},
      {R"({"status":"cancelled","done":true})", models::PlannerItemStatus::Cancelled, 60, 0},
      {R"({"status":"later"})", models::PlannerItemStatus::Todo, 60, 0},
      {R"({"status":"IN_PROGRESS","durationMinutes":2,"priority":7})", models::PlannerItemStatus::InProgress, 5, 3},
      {R"({"duration_minutes":900,"priority":-1})", models::PlannerItemStatus::Todo, 720, 0},
      {R"({"durationMinutes":30.5,"duration_minutes":45})", models::PlannerItemStatus::Todo, 45, 0},
  };
  for (const auto& c : cases) {
    const auto item = planner_item_from_payload("id1", Json::parse(c.payload), 4, 1000);
    EXPECT_EQ(item.status, c.status) << c.payload;
    EXPECT_EQ(item.duration_minutes, c.duration) << c.payload;
    EXPECT_EQ(item.priority, c.priority) << c.payload;
  }
  // The id, the version and the time of the change are passed in and win over what the payload
  // says about them: "other", 99 and 6 are ignored. createdAt is taken from the payload, since the
  // change itself has no such time.
  const auto item = planner_item_from_payload(
      "id1",
      Json::parse(R"({"id":"other","version":99,"title":"   ","kind":"Event","owner_id":"u","scheduledDate":" 2030-01-02 ",)"
                  R"("start_minute":600,"isPinned":true,"sortOrder":1.5,"createdAt":5,"updatedAt":6})"),
      4, 1000);
  EXPECT_EQ(item.id, "id1");
  EXPECT_EQ(item.version, 4);
  EXPECT_EQ(item.title, "Untitled");
  EXPECT_EQ(item.kind, models::PlannerItemKind::Event);
  EXPECT_EQ(item.owner_id, "u");
  EXPECT_EQ(item.scheduled_date, "2030-01-02");
  EXPECT_EQ(item.start_minute, 600);
  EXPECT_TRUE(item.is_pinned);
  EXPECT_EQ(item.sort_order, 1.5);
  EXPECT_EQ(item.created_at, 5);
  EXPECT_EQ(item.updated_at, 1000);
  // Without a createdAt the time of the change stands in, and a null payload still gives an item
  // instead of an error.
  EXPECT_EQ(planner_item_from_payload("x", Json(nullptr), 1, 77).created_at, 77);
}

// ---- applying one change ---------------------------------------------------------

class ApplyTest : public ::testing::Test {
 protected:
  // Applies one change directly, without the service or a sync run. deleted_at alone makes it a
  // deletion; the payload is parsed in both cases and has to be valid JSON.
  Result<void> apply(std::string type, std::string id, std::string payload, bool deletion = false,
                     std::int64_t version = 3) {
    api::SyncChangeItem c;
    c.entity_type = std::move(type);
    c.entity_id = std::move(id);
    c.version = version;
    c.payload = Json::parse(payload);
    c.updated_at = 5000;
    if (deletion) c.deleted_at = 6000;
    return apply_remote_change(db.conn(), c);
  }
  TempDb db;
};

TEST_F(ApplyTest, DefaultsPerRecordType) {
  // Changes are applied here one at a time with no sorting, so each parent stands before its
  // child: g1 before s1, b1 before c1, i1 before t1. Otherwise the children would be skipped.
  ok(apply("goals", "g1", R"({"title":" ","period":"year"})"));
  ok(apply("goal_steps", "s1", R"({"goal_id":"g1","title":"  "})"));
  ok(apply("boards", "b1", R"({"title":"","viewMode":"LIST"})"));
  ok(apply("board_columns", "c1", R"({"boardId":"b1","wip_limit":3})"));
  ok(apply("planner_items", "i1", R"({"title":"Item"})"));
  ok(apply("item_subtasks", "t1", R"({"itemId":"i1"})"));
  ok(apply("daily_blocks", "d1", R"({"kind":"fixed_school"})"));
  ok(apply("busy_days", "y1", R"({"date":"2030-03-02","level":"reduced"})"));
  ok(apply("wrap_ups", "w1", R"({"periodStartDate":"2030-03-01","periodEndDate":"2030-03-07","tasksDone":2})"));

  const auto goal = ok(store::list_goals(db.conn())).at(0);
  EXPECT_EQ(goal.title, "Goal");
  EXPECT_EQ(goal.period_type, models::GoalPeriod::Year);
  EXPECT_TRUE(goal.is_pinned_to_week);
  EXPECT_EQ(goal.color_token, "jade");
  EXPECT_EQ(goal.version, 3);
  EXPECT_EQ(ok(store::list_goal_steps(db.conn())).at(0).title, "");
  const auto board = ok(store::list_boards(db.conn())).at(0);
  EXPECT_EQ(board.title, "Board");
  EXPECT_EQ(board.view_mode, models::BoardViewMode::List);
  EXPECT_EQ(board.icon_key, "layers");
  const auto column = ok(store::list_board_columns(db.conn())).at(0);
  EXPECT_EQ(column.title, "Column");
  EXPECT_EQ(column.wip_limit, 3);
  EXPECT_EQ(ok(store::list_item_subtasks(db.conn())).at(0).title, "Subtask");
  const auto block = ok(store::list_daily_blocks(db.conn())).at(0);
  EXPECT_EQ(block.title, "Block");
  // The kind "fixed_school" alone makes the block fixed. Weekdays, times and colour are not in the
  // payload, so the defaults below apply: days 6, 7, 1, 2, 3 from minute 540 to 600.
  EXPECT_TRUE(block.is_fixed);
  EXPECT_EQ(block.color_token, "mango");
  EXPECT_EQ(block.weekdays, (std::vector<std::uint8_t>{6, 7, 1, 2, 3}));
  EXPECT_EQ(block.start_minute, 540);
  EXPECT_EQ(block.end_minute, 600);
  EXPECT_TRUE(block.is_enabled);
  const auto day = ok(store::list_busy_days(db.conn())).at(0);
  // No minutes were sent; the 120 follows from the level "reduced".
  EXPECT_EQ(day.available_minutes, 120);
  EXPECT_EQ(ok(store::list_wrap_ups(db.conn())).at(0).tasks_done, 2);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM goals WHERE sync_state = 'SYNCED'"), 1);
}

TEST_F(ApplyTest, SkippedChangesSucceedAndChangeNothing) {
  ok(apply("boards", "b1", R"({"title":"B"})"));
  ok(apply("board_columns", "c1", R"({"boardId":"b1"})"));
  ok(apply("wrap_ups", "w1", R"({"periodStartDate":"2030-03-01","periodEndDate":"2030-03-07"})"));
  ok(apply("busy_days", "y1", R"({"date":"2030-03-02"})"));

  // Deletions of boards, columns and wrap-ups are ignored, and a busy day can be deleted only by
  // its date, so a payload with just the id has no effect. ok() around each call matters: a
  // skipped change must not end the run.
  ok(apply("boards", "b1", "{}", true));
  ok(apply("board_columns", "c1", "{}", true));
  ok(apply("wrap_ups", "w1", "{}", true));
  ok(apply("busy_days", "y1", R"({"id":"y1"})", true));
  ok(apply("user_settings", "singleton", R"({"languageCode":"en"})"));
  // Type names are matched with their case, so this one is unknown and is passed over like any
  // type this store does not take from the service.
  ok(apply("Planner_Items", "i1", R"({"title":"x"})"));
  ok(apply("wrap_ups", "w2", R"({"periodStartDate":"2030-04-01"})"));
  ok(apply("daily_blocks", "d1", R"({"startMinute":600,"endMinute":600})"));
  // Weekdays that are present but hold no usable day skip the block, while missing weekdays get
  // the default set. Equal start and end times, as in d1, skip it too.
  ok(apply("daily_blocks", "d2", R"({"weekdays":[0,8,"3"]})"));
  // This one is written. A sort order of 2.0 is not an integer for a block, so only that field
  // falls back, to 0, and the block is kept.
  ok(apply("daily_blocks", "d3", R"({"sortOrder":2.0})"));
  ok(apply("item_subtasks", "t1", R"({"title":"no parent id"})"));
  ok(apply("item_subtasks", "t2", R"({"itemId":"missing-item"})"));
  ok(apply("board_columns", "c2", R"({"boardId":"missing-board"})"));

  EXPECT_EQ(ok(store::list_boards(db.conn())).size(), 1u);
  EXPECT_EQ(ok(store::list_board_columns(db.conn())).size(), 1u);
  EXPECT_EQ(ok(store::list_wrap_ups(db.conn())).size(), 1u);
  EXPECT_EQ(ok(store::list_busy_days(db.conn())).size(), 1u);
  EXPECT_TRUE(ok(store::list_planner_items(db.conn())).empty());
  EXPECT_TRUE(ok(store::list_item_subtasks(db.conn())).empty());
  const auto blocks = ok(store::list_daily_blocks(db.conn()));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].id, "d3");
  EXPECT_EQ(blocks[0].sort_order, 0);
  EXPECT_EQ(db.query_text("SELECT language_code FROM user_settings"), "fa");
}

TEST_F(ApplyTest, DeletionsAndRevival) {
  ok(apply("planner_items", "i1", R"({"title":"x"})", false, 7));
  ok(apply("goals", "g1", R"({"title":"g"})"));
  ok(apply("goal_steps", "s1", R"({"goalId":"g1"})"));
  ok(apply("busy_days", "y1", R"({"date":"2030-03-02"})"));

  ok(apply("planner_items", "i1", "{}", true));
  // The row was at 7 and the change carried 3. A remote deletion steps the local version to 8
  // instead of taking the change's number, so the version does not go backwards.
  EXPECT_EQ(db.query_int("SELECT version FROM planner_items WHERE id = 'i1'"), 8);
  EXPECT_TRUE(ok(store::list_planner_items(db.conn())).empty());
  ok(apply("goals", "g1", "{}", true));
  EXPECT_TRUE(ok(store::list_goals(db.conn())).empty());
  EXPECT_EQ(ok(store::list_goal_steps(db.conn())).size(), 1u);  // a deleted goal keeps its steps
  // The id differs from the stored "y1" and the date has spaces around it; the row is still found,
  // because busy days are matched by their trimmed date.
  ok(apply("busy_days", "other-id", R"({"date":" 2030-03-02 "})", true));
  EXPECT_TRUE(ok(store::list_busy_days(db.conn())).empty());

  // A change whose deletedAt was null is a write: the item comes back.
  ok(apply("planner_items", "i1", R"({"title":"back"})", false, 9));
  const auto items = ok(store::list_planner_items(db.conn()));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "back");
  EXPECT_EQ(items[0].version, 9);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 0);
}

// ---- enabling sync ---------------------------------------------------------------

TEST(EnableSync, EmptyStore) {
  TempDb db;
  EXPECT_EQ(ok(enable_sync(db.conn(), "acct")), 0);
  const auto meta = ok(store::load_sync_meta(db.conn()));
  EXPECT_TRUE(meta.sync_enabled);
  EXPECT_EQ(meta.account_id, "acct");
}

// The account becomes the owner of the rows too, so a second sign-in finds
// nothing owner-less; the busy day's operation still waits, so it is not
// queued twice.
TEST(EnableSync, SecondSignInDoesNotQueueAdoptedRecordsAgain) {
  TempDb db;
  auto& c = db.conn();
  const auto item = ok(store::upsert_planner_item(c, new_item("mine"), true));
  models::Goal goal;
  goal.id = "g1";
  goal.title = "Goal";
  ok(store::upsert_goal(c, goal, true));
  models::Board board;
  board.id = "b1";
  board.title = "Board";
  ok(store::upsert_board(c, board, true));
  models::BusyDay day;
  day.id = "y1";
  day.date = "2030-03-02";
  ok(store::upsert_busy_day(c, day, true));

  // Nothing was queued while sync was off, so all four records are queued now. The item, the goal
  // and the board gain an owner, which is an edit and takes them from version 1 to 2; a busy day
  // has no owner and is queued as it stands.
  EXPECT_EQ(ok(enable_sync(c, "acct")), 4);
  for (const char* table : {"planner_items", "goals", "boards"}) {
    EXPECT_EQ(db.query_text(std::string("SELECT owner_id FROM ") + table), "acct") << table;
    EXPECT_EQ(db.query_int(std::string("SELECT version FROM ") + table), 2) << table;
  }
  EXPECT_EQ(ok(store::list_planner_items(c)).at(0).owner_id, "acct");
  EXPECT_EQ(ok(enable_sync(c, "acct")), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_type = 'busy_days'"), 1);
  EXPECT_EQ(db.query_int("SELECT version FROM planner_items WHERE id = '" + item.id + "'"), 2);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_type = 'planner_items'"), 1);
}

TEST(EnableSync, AdoptsOwnerlessRecordsAndQueuesTheRest) {
  TempDb db;
  auto& c = db.conn();
  const auto item = ok(store::upsert_planner_item(c, new_item("mine"), true));
  auto owned = new_item("owned");
  owned.owner_id = "someone";
  // Written with false and already owned, so it is neither adopted nor queued. The board below is
  // set up the same way, while its column, which has no owner of its own, is queued all the same.
  ok(store::upsert_planner_item(c, owned, false));
  auto gone = ok(store::upsert_planner_item(c, new_item("gone"), true));
  ok(store::delete_planner_item(c, gone.id, true));

  models::Goal goal;
  goal.id = "g1";
  goal.title = "Goal";
  ok(store::upsert_goal(c, goal, true));
  models::GoalStep step;
  step.id = "s1";
  step.goal_id = "g1";
  step.title = "Step";
  ok(store::upsert_goal_step(c, step, true));
  models::Board board;
  board.id = "b1";
  board.title = "Board";
  board.owner_id = "someone";
  ok(store::upsert_board(c, board, false));
  models::BoardColumn column;
  column.id = "c1";
  column.board_id = "b1";
  column.title = "Col";
  ok(store::upsert_board_column(c, column, false));
  models::ItemSubtask sub;
  sub.id = "t1";
  sub.item_id = item.id;
  sub.title = "Sub";
  ok(store::upsert_item_subtask(c, sub, true));
  models::DailyTimeBlock block;
  block.id = "d1";
  block.title = "Work";
  block.weekdays = {1};
  block.start_minute = 540;
  block.end_minute = 600;
  ok(store::upsert_daily_block(c, block, true));
  models::BusyDay day;
  day.id = "y1";
  day.date = "2030-03-02";
  ok(store::upsert_busy_day(c, day, true));
  models::WrapUp wrap;
  wrap.id = "w1";
  wrap.period_start_date = "2030-03-01";
  wrap.period_end_date = "2030-03-07";
  ok(store::upsert_wrap_up(c, wrap, true));
  // The starting point for the count below: writes made with true while sync is off leave no op
  // behind, so the 7 found later come from enable_sync alone.
  ASSERT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 0);

  // item, subtask, goal, step, column, block, busy day
  EXPECT_EQ(ok(enable_sync(c, "acct")), 7);
  EXPECT_EQ(db.query_int("SELECT version FROM planner_items WHERE id = '" + item.id + "'"), 2);
  EXPECT_EQ(db.query_text("SELECT owner_id FROM planner_items WHERE id = '" + owned.id + "'"), "someone");

  const auto ops = ok(store::read_outbox_batch(c, 100));
  std::vector<std::string> kinds;
  for (const auto& op : ops) {
    kinds.push_back(op.entity_type);
    EXPECT_EQ(op.operation, "UPSERT");
  }
  // The ops are queued by type in a fixed order, with items before their subtasks and goals before
  // their steps. The deleted item, the records owned by someone else and the wrap-up do not
  // appear.
  EXPECT_EQ(kinds, (std::vector<std::string>{"planner_items", "item_subtasks", "goals", "goal_steps",
                                             "board_columns", "daily_blocks", "busy_days"}));
  EXPECT_EQ(ops[0].base_version, 1);
  EXPECT_EQ(ops[0].payload["ownerId"], "acct");
  EXPECT_EQ(ops[2].payload["ownerId"], "acct");
  // These records have no owner to fill in and are queued without an edit, with base 0: the
  // service has not seen them. The item's base is 1 because adopting it moved it from version 1 to
  // 2.
  for (std::size_t i : {1u, 3u, 4u, 5u, 6u}) EXPECT_EQ(ops[i].base_version, 0) << ops[i].entity_type;
  EXPECT_EQ(ops[4].payload["boardId"], "b1");
  // Rows queued directly are left as they were.
  EXPECT_EQ(db.query_text("SELECT sync_state FROM board_columns WHERE id = 'c1'"), "SYNCED");
  EXPECT_EQ(db.query_int("SELECT version FROM item_subtasks WHERE id = 't1'"), 1);
}

// One live record of every kind that signing in queues, owner-less, written
// while sync is off; a wrap-up, which is never queued; a deleted item.
void add_one_of_each(store::Connection& c, int n) {
  // n goes into the ids and the year, so repeated calls do not collide: n = 0 uses 2030 and n =
  // 119 uses 2149. Busy days and wrap-ups depend on this, as their dates would otherwise be the
  // same.
  const std::string tag = std::to_string(n);
  const std::string year = std::to_string(2030 + n);
  const auto item = ok(store::upsert_planner_item(c, new_item("item " + tag), true));
  ok(store::delete_planner_item(c, ok(store::upsert_planner_item(c, new_item("gone " + tag), true)).id, true));
  write_records_of_every_kind(c, item.id, tag, year + "-03-02");
  models::WrapUp wrap;
  wrap.id = "w-" + tag;
  wrap.period_start_date = year + "-03-01";
  wrap.period_end_date = year + "-03-07";
  ok(store::upsert_wrap_up(c, wrap, true));
}

// Groups the outbox by record and counts the groups with more than one op, so 0 means that no
// record waits twice.
constexpr const char* kQueuedTwice =
    "SELECT COUNT(*) FROM (SELECT 1 FROM sync_outbox GROUP BY entity_type, entity_id HAVING COUNT(*) > 1)";

// Linking to the same account again, with the first upload still waiting,
// queues no second operation of any record.
TEST(EnableSync, LinkingAgainQueuesNoRecordTwice) {
  TempDb db;
  auto& c = db.conn();
  add_one_of_each(c, 1);
  EXPECT_EQ(ok(enable_sync(c, "acct")), 8);
  EXPECT_EQ(ok(enable_sync(c, "acct")), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 8);
  EXPECT_EQ(db.query_int(kQueuedTwice), 0);
  // Eight ops of eight different types, together with no record queued twice, means exactly one op
  // for each kind.
  EXPECT_EQ(db.query_int("SELECT COUNT(DISTINCT entity_type) FROM sync_outbox"), 8);
}

// The records are queued in many short holds of the store, each one commit
// that stores how far it got: a stop between two holds (a crash, the program
// closed) leaves what was queued, and the next start queues the rest, each
// record once, as a user's edit meanwhile is not queued twice either.
TEST(EnableSync, QueuesInShortHoldsAndTheNextStartQueuesTheRest) {
  TempDb db;
  constexpr int kKinds = 8;
  constexpr int kEach = 120;
  ok(store::write_batch(db.conn(), [&]() -> Result<void> {
    for (int i = 0; i < kEach; ++i) add_one_of_each(db.conn(), i);
    return {};
  }));
  // Links the account without going through enable_sync, so that the test can hand
  // queue_linked_records a store of its own and stop it halfway.
  ok(link_account(db.conn(), "acct"));

  int holds = 0;
  const WithStore stops_at_the_fourth = [&](const StoreBody& body) -> Result<void> {
    // Fails before the body runs, so the work of the first three holds stands and the fourth
    // leaves no trace. The stored position checked below is what the next start continues from.
    if (++holds == 4) return fail(ApiError::io(0, "closed"));
    return body(db.conn());
  };
  const auto stopped = queue_linked_records(stops_at_the_fourth, "acct", nullptr);
  ASSERT_FALSE(stopped);
  const auto first_part = db.query_int("SELECT COUNT(*) FROM sync_outbox");
  EXPECT_GT(first_part, 0);
  EXPECT_LT(first_part, kKinds * kEach);
  ASSERT_TRUE(ok(store::load_link_queue(db.conn())).has_value());
  // A record not reached yet is edited meanwhile: its edit is its operation.
  ok(store::upsert_busy_day(db.conn(), ok(store::list_busy_days(db.conn())).back(), true));

  // The next start, on a connection of its own.
  auto restarted = ok(store::open_database(db.db_path()));
  holds = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const WithStore lend = [&](const StoreBody& body) {
    ++holds;
    return body(restarted);
  };
  const auto queued =
      ok(queue_linked_records(lend, "acct", [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));
  // The three parts must add up to 8 kinds times 120, or 960: what was queued before the stop,
  // what the second start queued, and the one op from the user's edit.
  EXPECT_EQ(first_part + queued + 1, kKinds * kEach);
  EXPECT_GT(holds, 4);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), kKinds * kEach);
  EXPECT_EQ(db.query_int(kQueuedTwice), 0);
  EXPECT_FALSE(ok(store::load_link_queue(db.conn())).has_value());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The last report must have done equal to total, even though part of the work was done before
  // the restart and one record was queued by an edit.
  EXPECT_EQ(progress.back().first, progress.back().second);
  // Done: linking again for the same account only walks the records.
  EXPECT_EQ(ok(queue_linked_records(lend, "acct", nullptr)), 0);
}

// A sign-out between two holds ends the queueing; nothing more is written.
TEST(EnableSync, ASignOutBetweenHoldsEndsTheQueueing) {
  TempDb db;
  ok(store::write_batch(db.conn(), [&]() -> Result<void> {
    for (int i = 0; i < 60; ++i) add_one_of_each(db.conn(), i);
    return {};
  }));
  ok(link_account(db.conn(), "acct"));
  int holds = 0;
  std::int64_t at_sign_out = 0;
  const WithStore lend = [&](const StoreBody& body) -> Result<void> {
    if (++holds == 3) {  // after the count and the first share
      // Signs out inside the third hold, just before its body runs, and keeps the number that
      // disable_sync returns. The body must look at the account again before it queues anything.
      at_sign_out = ok(disable_sync(db.conn()));
    }
    return body(db.conn());
  };
  const auto r = queue_linked_records(lend, "acct", nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ApiError::Kind::AuthRequired));
  EXPECT_GT(at_sign_out, 0);
  // The outbox still holds exactly the ops counted at the sign-out, so the hold that found the
  // account gone added none.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), at_sign_out);
}

// ---- two devices -----------------------------------------------------------------

struct Device {
  TempDb db;
  Result<SyncReport> sync(const api::ApiClient& client, const std::string& token) {
    return sync_with_refresh(db.conn(), client, token, std::nullopt);
  }
};

// Reduces records to sorted pairs of id and title, so two devices can be compared without
// depending on the order in which each store lists its rows.
template <class T>
std::vector<std::pair<std::string, std::string>> titles(const std::vector<T>& records) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : records) out.emplace_back(r.id, r.title);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TwoDevices, ConvergeThroughTheService) {
  StandInService svc;
  const auto user = svc.add_account("a@b.c", "pw");
  const auto token = svc.issue_tokens(user).access_token;
  api::ApiClient client(svc.base_url());
  Device a;
  Device b;
  ok(enable_sync(a.db.conn(), user));
  ok(enable_sync(b.db.conn(), user));

  // Device A plans a goal with a step, an item with a subtask, a block and a busy day.
  models::Goal goal;
  goal.id = util::new_id();
  goal.title = "Learn Go";
  ok(store::upsert_goal(a.db.conn(), goal, true));
  models::GoalStep step;
  step.id = util::new_id();
  step.goal_id = goal.id;
  step.title = "Tour";
  ok(store::upsert_goal_step(a.db.conn(), step, true));
  auto item = new_item("Read chapter 1");
  item.goal_id = goal.id;
  item = ok(store::upsert_planner_item(a.db.conn(), item, true));
  auto other = ok(store::upsert_planner_item(a.db.conn(), new_item("Call mom"), true));
  models::ItemSubtask sub;
  sub.id = util::new_id();
  sub.item_id = item.id;
  sub.title = "Skim";
  ok(store::upsert_item_subtask(a.db.conn(), sub, true));
  models::DailyTimeBlock block;
  block.id = util::new_id();
  block.title = "Study";
  block.weekdays = {6, 7};
  block.start_minute = 600;
  block.end_minute = 660;
  ok(store::upsert_daily_block(a.db.conn(), block, true));
  models::BusyDay day;
  day.id = util::new_id();
  day.date = "2030-03-04";
  ok(store::upsert_busy_day(a.db.conn(), day, true));

  // A goes first so that its records are on the service when B pulls; the other way round B would
  // find nothing and the steps below would have no item to edit.
  ok(a.sync(client, token));
  ok(b.sync(client, token));

  // B edits the item and deletes the subtask; A deletes the other item and edits the goal.
  auto b_items = ok(store::list_planner_items(b.db.conn()));
  ASSERT_EQ(b_items.size(), 2u);
  // Found by id, since the list holds two items and its order is not part of this test.
  auto b_item = *std::find_if(b_items.begin(), b_items.end(), [&](const auto& i) { return i.id == item.id; });
  EXPECT_EQ(b_item.goal_id, goal.id);
  b_item.title = "Read chapters 1-2";
  ok(store::upsert_planner_item(b.db.conn(), b_item, true));
  ok(store::delete_item_subtask(b.db.conn(), sub.id, true));
  ok(store::delete_planner_item(a.db.conn(), other.id, true));
  goal.title = "Learn Go well";
  ok(store::upsert_goal(a.db.conn(), goal, true));

  // Three syncs are needed. B uploads its edits, A uploads its own and receives B's, and B then
  // has to ask once more to receive what A sent after B's first turn.
  ok(b.sync(client, token));
  ok(a.sync(client, token));
  ok(b.sync(client, token));

  for (auto* d : {&a, &b}) {
    auto& c = d->db.conn();
    EXPECT_EQ(ok(store::count_outbox_ops(c)), 0);
  }
  const auto items_a = ok(store::list_planner_items(a.db.conn()));
  const auto items_b = ok(store::list_planner_items(b.db.conn()));
  EXPECT_EQ(titles(items_a), titles(items_b));
  // Compared with a fixed value as well as with each other: two devices that had both lost the
  // edit, or both kept the deleted item, would still be equal.
  EXPECT_EQ(titles(items_a), (std::vector<std::pair<std::string, std::string>>{{item.id, "Read chapters 1-2"}}));
  EXPECT_EQ(titles(ok(store::list_goals(a.db.conn()))), titles(ok(store::list_goals(b.db.conn()))));
  EXPECT_EQ(ok(store::list_goals(b.db.conn())).at(0).title, "Learn Go well");
  EXPECT_EQ(titles(ok(store::list_goal_steps(a.db.conn()))), titles(ok(store::list_goal_steps(b.db.conn()))));
  EXPECT_TRUE(ok(store::list_item_subtasks(a.db.conn())).empty());
  EXPECT_TRUE(ok(store::list_item_subtasks(b.db.conn())).empty());
  EXPECT_EQ(titles(ok(store::list_daily_blocks(a.db.conn()))), titles(ok(store::list_daily_blocks(b.db.conn()))));
  EXPECT_EQ(ok(store::list_busy_days(b.db.conn())).at(0).date, "2030-03-04");
  // Equal titles are not enough. Both devices must also hold the same version, or the next edit
  // from one of them would be based on a number the service does not have.
  EXPECT_EQ(ok(store::list_planner_items(a.db.conn())).at(0).version,
            ok(store::list_planner_items(b.db.conn())).at(0).version);
}

}  // namespace
}  // namespace telvo::sync
