// Unlinking the store at sign-out and linking it again: changes the service has
// not received wait for the same account and never reach another one.
#include <telvo/sync.hpp>

#include <gtest/gtest.h>

#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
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

}  // namespace
}  // namespace telvo::sync
