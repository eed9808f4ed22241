// Unlinking the store at sign-out and linking it again: changes the service has
// not received wait for the same account and never reach another one.
#include <telvo/sync.hpp>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <telvo/store/boards.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/write.hpp>
#include <telvo/util.hpp>

#include "stand_in_service.hpp"
#include "temp_db.hpp"

namespace telvo::sync {
namespace {

using telvo::testing::StandInService;
using telvo::testing::TempDb;

models::PlannerItem new_item(std::string title) {
  models::PlannerItem item;
  item.id = util::new_id();
  item.title = std::move(title);
  item.scheduled_date = "2030-03-02";
  return item;
}

class UnlinkTest : public ::testing::Test {
 protected:
  std::int64_t outbox() { return store::count_outbox_ops(db.conn()).value_or(-1); }
  models::SyncStateMeta meta() { return *store::load_sync_meta(db.conn()); }

  TempDb db;
};

TEST_F(UnlinkTest, NothingQueuedForgetsTheAccount) {
  ASSERT_TRUE(enable_sync(db.conn(), "acct-a"));
  db.exec("DELETE FROM sync_outbox");
  db.exec("UPDATE sync_state_meta SET pull_cursor = '42' WHERE id = 1");
  EXPECT_EQ(disable_sync(db.conn()), 0);
  EXPECT_FALSE(meta().account_id.has_value());
  EXPECT_FALSE(meta().sync_enabled);
  EXPECT_EQ(meta().pull_cursor, "0");
}

TEST_F(UnlinkTest, QueuedChangesWaitWithTheirAccountAndNewRecordsOwnNothing) {
  ASSERT_TRUE(enable_sync(db.conn(), "acct-a"));
  const auto edited = store::upsert_planner_item(db.conn(), new_item("edited while signed in"), true);
  ASSERT_TRUE(edited);
  ASSERT_EQ(outbox(), 1);
  EXPECT_EQ(disable_sync(db.conn()), 1);
  EXPECT_EQ(meta().account_id, "acct-a");
  EXPECT_FALSE(meta().sync_enabled);
  EXPECT_EQ(meta().pull_cursor, "0");

  // Signed out: a new record is nobody's and queues nothing.
  const auto offline = store::upsert_planner_item(db.conn(), new_item("made signed out"), true);
  ASSERT_TRUE(offline);
  EXPECT_EQ(db.query_text("SELECT owner_id FROM planner_items WHERE id = '" + offline->id + "'"), "");
  EXPECT_EQ(outbox(), 1);
}

TEST_F(UnlinkTest, SignInToTheSameAccountKeepsWaitingChangesAnotherDropsThem) {
  struct Case {
    const char* account;
    bool kept;
  };
  for (const Case c : {Case{"acct-a", true}, Case{"acct-b", false}}) {
    SCOPED_TRACE(c.account);
    TempDb fresh;
    ASSERT_TRUE(enable_sync(fresh.conn(), "acct-a"));
    const auto item = store::upsert_planner_item(fresh.conn(), new_item("edit"), true);
    ASSERT_TRUE(item);
    ASSERT_EQ(disable_sync(fresh.conn()), 1);
    const auto seen = fresh.conn().table_version("sync_outbox");
    const auto queued = enable_sync(fresh.conn(), c.account);
    ASSERT_TRUE(queued);
    // A reader of the queue (the pending count) sees that it was emptied.
    EXPECT_EQ(fresh.conn().table_version("sync_outbox") != seen, !c.kept);
    const std::string edit_ops = "SELECT COUNT(*) FROM sync_outbox WHERE entity_id = '" + item->id +
                                 "' AND payload_json LIKE '%\"version\":1%'";
    EXPECT_EQ(fresh.query_int(edit_ops), c.kept ? 1 : 0);
    EXPECT_EQ(store::load_sync_meta(fresh.conn())->account_id, c.account);
  }
}

TEST_F(UnlinkTest, WaitingChangesReachTheServiceAfterSigningInAgain) {
  StandInService svc;
  const std::string user = svc.add_account("a@b.c", "pw");
  const auto tokens = svc.issue_tokens(user);
  const api::ApiClient client(svc.base_url());
  ASSERT_TRUE(enable_sync(db.conn(), user));
  ASSERT_TRUE(run_sync(db.conn(), client, tokens.access_token));
  auto item = store::upsert_planner_item(db.conn(), new_item("first"), true);
  ASSERT_TRUE(item);
  ASSERT_TRUE(run_sync(db.conn(), client, tokens.access_token));
  item->title = "edited offline";
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), *item, true));
  ASSERT_EQ(disable_sync(db.conn()), 1);  // the service could not be reached

  ASSERT_TRUE(enable_sync(db.conn(), user));
  ASSERT_TRUE(run_sync(db.conn(), client, tokens.access_token));
  const auto stored = svc.record("planner_items", item->id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->payload["title"], "edited offline");
  EXPECT_EQ(outbox(), 0);
}

// Signing in and out of two accounts in turn, with the walk that queues a
// newly linked store's records cut short or not and with pushes that failed
// (nothing reaches the service unless a step pushes). Whatever the order, the
// records of the account signed in last that the service has not stored each
// have exactly one operation waiting, nothing else waits, and one push sends
// them all.
TEST(SignInSequences, EveryUnsentRecordOfTheLinkedAccountWaitsOnce) {
  enum class Do { SignIn, SignInCut, SignOut, Push, EditFirst };
  struct Step {
    Do what;
    char account = 0;  // 'A' or 'B'; for SignIn, SignInCut and Push
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t unsent;  // records of the last account waiting at the end
  };
  const Case cases[] = {
      // The first share of the walk queues 32 items.
      {"walk cut, other account, back",
       {{Do::SignInCut, 'A'}, {Do::SignOut}, {Do::SignIn, 'B'}, {Do::SignOut}, {Do::SignIn, 'A'}},
       32},
      {"offline, other account, back",
       {{Do::SignIn, 'A'}, {Do::SignOut}, {Do::SignIn, 'B'}, {Do::SignOut}, {Do::SignIn, 'A'}},
       102},
      {"the other account comes back too",
       {{Do::SignInCut, 'A'},
        {Do::SignOut},
        {Do::SignIn, 'B'},
        {Do::SignOut},
        {Do::SignIn, 'A'},
        {Do::SignOut},
        {Do::SignIn, 'B'}},
       70},
      // Pushed records are not sent again; the edit made offline is.
      {"pushed, edited offline, other account, back",
       {{Do::SignIn, 'A'},
        {Do::Push, 'A'},
        {Do::EditFirst},
        {Do::SignOut},
        {Do::SignIn, 'B'},
        {Do::SignOut},
        {Do::SignIn, 'A'}},
       1},
      {"same account again while the first walk's operations wait",
       {{Do::SignInCut, 'A'}, {Do::SignOut}, {Do::SignIn, 'A'}},
       102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInService svc;
    const std::map<char, std::string> users{{'A', svc.add_account("a@b.c", "pw")},
                                            {'B', svc.add_account("b@b.c", "pw")}};
    std::map<char, std::string> tokens;
    for (const auto& [name, user] : users) tokens[name] = svc.issue_tokens(user).access_token;
    const api::ApiClient client(svc.base_url());
    TempDb db;
    auto& conn = db.conn();
    // 100 items, a goal and a board, made before any sign-in: nobody's.
    ASSERT_TRUE(store::write_batch(conn, [&]() -> Result<void> {
      for (int i = 0; i < 100; ++i) {
        if (auto r = store::upsert_planner_item(conn, new_item("item " + std::to_string(i)), true); !r) {
          return fail(r.error());
        }
      }
      models::Goal goal;
      goal.id = "goal-1";
      goal.title = "Goal";
      if (auto r = store::upsert_goal(conn, goal, true); !r) return fail(r.error());
      models::Board board;
      board.id = "board-1";
      board.title = "Board";
      if (auto r = store::upsert_board(conn, board, true); !r) return fail(r.error());
      return {};
    }));

    char last = 0;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Do::SignIn:
        case Do::SignInCut: {
          last = step.account;
          const std::string& user = users.at(step.account);
          ASSERT_TRUE(link_account(conn, user));
          int holds = 0;
          const WithStore lend = [&](const StoreBody& body) -> Result<void> {
            // After the count and the first share: the user signs out.
            if (step.what == Do::SignInCut && ++holds == 3) (void)disable_sync(conn);
            return body(conn);
          };
          const auto queued = queue_linked_records(lend, user, nullptr);
          ASSERT_EQ(queued.has_value(), step.what == Do::SignIn);
          break;
        }
        case Do::SignOut:
          ASSERT_TRUE(disable_sync(conn));
          break;
        case Do::Push:
          ASSERT_TRUE(run_sync(conn, client, tokens.at(step.account)));
          ASSERT_EQ(store::count_outbox_ops(conn).value_or(-1), 0);
          break;
        case Do::EditFirst: {
          auto first = store::list_planner_items(conn)->at(0);
          first.title = "edited offline";
          ASSERT_TRUE(store::upsert_planner_item(conn, first, true));
          break;
        }
      }
    }

    const std::string& user = users.at(last);
    std::int64_t unsent = 0;
    for (const char* table : {"planner_items", "goals", "boards"}) {
      SCOPED_TRACE(table);
      const std::string mine = std::string(" FROM ") + table + " r WHERE r.deleted_at IS NULL AND r.owner_id = '" +
                               user + "' AND r.sync_state = 'PENDING_PUSH'";
      unsent += db.query_int("SELECT COUNT(*)" + mine);
      EXPECT_EQ(db.query_int("SELECT COUNT(*)" + mine +
                             " AND (SELECT COUNT(*) FROM sync_outbox o WHERE o.entity_type = '" + table +
                             "' AND o.entity_id = r.id) != 1"),
                0);
    }
    EXPECT_EQ(unsent, c.unsent);
    EXPECT_EQ(store::count_outbox_ops(conn).value_or(-1), unsent);

    svc.clear_requests();
    ASSERT_TRUE(run_sync(conn, client, tokens.at(last)));
    std::int64_t sent = 0;
    for (const auto& r : svc.requests("POST", "/v1/sync/push")) {
      sent += static_cast<std::int64_t>(r.json()["ops"].size());
    }
    EXPECT_EQ(sent, unsent);
    EXPECT_EQ(store::count_outbox_ops(conn).value_or(-1), 0);
    const auto items = store::list_planner_items(conn);
    ASSERT_TRUE(items);
    for (const auto& item : *items) {
      if (item.owner_id != user) continue;
      const auto stored = svc.record("planner_items", item.id);
      EXPECT_TRUE(stored.has_value()) << item.title;
      if (stored) {
        EXPECT_EQ(stored->payload["title"], item.title);
      }
    }
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items WHERE owner_id = '" + user +
                           "' AND sync_state = 'PENDING_PUSH'"),
              0);
  }
}

}  // namespace
}  // namespace telvo::sync
