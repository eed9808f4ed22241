// Sync from the view and device sessions, against the stand-in service on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <telvo/api/client.hpp>
#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/sync.hpp>

#include "job_helpers.hpp"
#include "records_of_every_kind.hpp"
#include "secrets.hpp"
#include "ui/i18n.hpp"
#include "ui/jobs/sync.hpp"
#include "stand_in_service.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
using namespace std::chrono_literals;

class SyncFromView : public ViewFixture {
 protected:
  StandInService service;
  std::string user_id;
  secrets::StoredAuthSession stored;

  // A signed-in account with sync on and its session stored on disk.
  void sign_in(bool english) {
    set_settings(english);
    service_url = service.base_url();
    edit_settings([&](models::UserSettings& s) { s.api_base_url = service_url; });  // before sync is on
    user_id = service.add_account("a@example.com", "secret-pass");
    auto answer = api::ApiClient(service.base_url()).login("a@example.com", "secret-pass", "linux-test");
    ASSERT_TRUE(answer);
    stored = write_session_file(session_file_of(db.dir()), answer->access_token, answer->refresh_token, user_id);
    db.set_sync(true, user_id);
    service.clear_requests();
  }
  // Sync runs so far: a failing run stops at its first request.
  std::size_t runs() {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.path.rfind("/v1/sync/", 0) == 0;
    return n;
  }
  // The toast of a run that pushed the queued operations and pulled them back.
  std::string synced_toast(bool english) {
    const auto queued = db.query_int("SELECT COUNT(*) FROM sync_outbox");
    return english ? fmt::format("Synced ({} pushed, {} pulled)", queued, queued)
                   : fmt::format("\u200fهمگام\u200cسازی انجام شد ({} ارسال، {} دریافت)", queued, queued);
  }
  void fail_every_sync() {
    Answer broken = Answer::json(500, R"({"error":{"code":"down","message":"maintenance"}})");
    broken.repeat = true;
    service.script("POST", "/v1/sync/push", broken);
    service.script("GET", "/v1/sync/pull", broken);
  }
};

TEST_F(SyncFromView, SignedOutOnlyAsksToSignIn) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    open();
    h->run_background_jobs();  // the start-up status request
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sync_now(cx); });
    EXPECT_EQ(h->text_of("toast"), english ? "Sign in via Settings to enable cloud sync"
                                           : "برای همگام\u200cسازی ابری ابتدا در تنظیمات وارد حساب شوید");
    EXPECT_FALSE(state().syncing);
    EXPECT_EQ(h->dispatcher().pending_background_jobs(), 0U);
    // The sidebar's button opens the account panel instead, without the toast.
    h->advance(4s);
    ASSERT_TRUE(h->click("sidebar-sync-btn"));
    EXPECT_EQ(state().page, AppPage::Settings);
    EXPECT_FALSE(h->exists("toast"));
  }
}

TEST_F(SyncFromView, StartUpSyncThenDevicesThenAssistantStatus) {
  sign_in(true);
  add_item("queued", "2026-05-13");
  const std::string toast = synced_toast(true);
  open();
  EXPECT_TRUE(state().syncing);
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "Syncing\u2026");
  h->run_background_jobs();
  const auto requests = service.requests();
  ASSERT_GE(requests.size(), 3U);
  EXPECT_EQ(requests.front().path, "/v1/sync/push");
  EXPECT_EQ(requests[requests.size() - 2].path, "/v1/auth/sessions");
  EXPECT_EQ(requests.back().path, "/v1/ai/assistant/status");
  EXPECT_FALSE(state().syncing);
  EXPECT_FALSE(state().connection_lost);
  EXPECT_EQ(state().outbox_pending, 0);
  EXPECT_EQ(h->text_of("toast"), toast);
  ASSERT_EQ(state().device_sessions.size(), 1U);
  EXPECT_EQ(state().device_sessions.front().device_id, "linux-test");
}

TEST_F(SyncFromView, PersianToastKeepsAsciiCountsAndStartLanguage) {
  sign_in(false);
  add_item("queued", "2026-05-13");
  open();
  // Switching the language during the run keeps the toast in the language of the start.
  h->click("quick-lang-toggle");
  ASSERT_TRUE(state().english());
  const std::string toast = synced_toast(false);
  h->run_background_jobs();
  EXPECT_EQ(h->text_of("toast"), toast);
  EXPECT_EQ(toast.rfind("\u200f", 0), 0U);
}

// A record whose version the client refuses stays queued: no run counts it
// as synced, and every run names it as an error.
TEST_F(SyncFromView, ARefusedRecordIsNamedOnEveryRunAndNotCountedAsSynced) {
  sign_in(true);
  const auto item = add_item("too new", "2026-05-13");
  const std::string op = db.query_text("SELECT op_id FROM sync_outbox WHERE entity_id = '" + item.id + "'");
  Answer refused = Answer::json(200, R"({"accepted":[{"opId":")" + op + R"(","entityId":")" + item.id +
                                         R"(","newVersion":9007199254740993,"serverSeq":1}],"conflicts":[],)"
                                         R"("serverCursor":"1"})");
  refused.repeat = true;
  service.script("POST", "/v1/sync/push", refused);
  open();
  for (int run = 0; run < 2; ++run) {
    if (run > 0) update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sync_now(cx); });
    h->run_background_jobs();
    EXPECT_EQ(h->text_of("toast"), "Not synced: the service's version of \"\u2068too new\u2069\" was refused") << run;
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_id = '" + item.id + "'"), 1);
    EXPECT_FALSE(state().connection_lost);
  }
}

// A long push meets the refused operations at the head of the outbox on every
// pass; the Persian toast names each record once, by its title or its kind,
// and counts the rest right.
TEST_F(SyncFromView, RefusedRecordsAreNamedOnceAcrossPassesInTheWindowsLanguage) {
  sign_in(false);
  add_item("too new", "2026-05-13");
  add_item("کار دور", "2026-05-13");
  models::BusyDay day;
  day.id = "busy-1";
  day.date = "2026-05-14";
  ASSERT_TRUE(store::upsert_busy_day(db.conn(), day, true));
  models::Goal goal;
  goal.id = "goal-1";
  goal.title = "Far";
  ASSERT_TRUE(store::upsert_goal(db.conn(), goal, true));
  for (int i = 0; i < 100; ++i) add_item("ok " + std::to_string(i), "2026-05-15");
  ASSERT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 104);
  std::vector<std::pair<std::string, std::string>> ops;  // op id, entity id; oldest first
  for (int i = 0; i < 104; ++i) {
    const std::string row = " FROM sync_outbox ORDER BY created_at, rowid LIMIT 1 OFFSET " + std::to_string(i);
    ops.emplace_back(db.query_text("SELECT op_id" + row), db.query_text("SELECT entity_id" + row));
  }
  // Two passes, each with the four records' ops refused and the rest accepted.
  std::size_t next = 4;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> accepted;
    for (std::size_t i = 0; i < 4; ++i) {
      accepted.push_back(fmt::format(R"({{"opId":"{}","entityId":"{}","newVersion":9007199254740993,"serverSeq":1}})",
                                     ops[i].first, ops[i].second));
    }
    for (std::size_t end = std::min<std::size_t>(next + 96, ops.size()); next < end; ++next) {
      accepted.push_back(fmt::format(R"({{"opId":"{}","entityId":"{}","newVersion":2,"serverSeq":1}})",
                                     ops[next].first, ops[next].second));
    }
    service.script("POST", "/v1/sync/push",
                   Answer::json(200, fmt::format(R"({{"accepted":[{}],"conflicts":[],"serverCursor":"1"}})",
                                                 fmt::join(accepted, ","))));
  }
  open();
  h->run_background_jobs();
  EXPECT_EQ(service.requests("POST", "/v1/sync/push").size(), 2U);
  EXPECT_EQ(h->text_of("toast"),
            "همگام\u200cسازی نشد: نسخهٔ سرویس برای «\u2068too new\u2069»\u060c «\u2068کار دور\u2069»\u060c "
            "روز شلوغ (+1) پذیرفته نشد");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 4);
}

TEST(SyncToast, NamesTheFirstThreeRefusedRecordsByTitleOrKindAndCountsTheRest) {
  const sync::RefusedRecord read{"planner_items", "i1", "Read"};
  const sync::RefusedRecord day{"busy_days", "d1", std::nullopt};
  const sync::RefusedRecord step{"goal_steps", "s1", std::nullopt};
  const sync::RefusedRecord plan{"goals", "g1", "برنامه"};
  const sync::RefusedRecord other{"notes", "n1", std::nullopt};
  struct Case {
    std::vector<sync::RefusedRecord> refused;
    bool english;
    std::string toast;
  };
  const Case cases[] = {
      {{read}, true, "Not synced: the service's version of \"\u2068Read\u2069\" was refused"},
      {{read}, false, "همگام\u200cسازی نشد: نسخهٔ سرویس برای «\u2068Read\u2069» پذیرفته نشد"},
      {{day, step}, true, "Not synced: the service's version of a busy day, a goal step was refused"},
      {{day, step}, false, "همگام\u200cسازی نشد: نسخهٔ سرویس برای روز شلوغ\u060c گام هدف پذیرفته نشد"},
      {{plan, read, day, step, other},
       true,
       "Not synced: the service's version of \"\u2068برنامه\u2069\", \"\u2068Read\u2069\", a busy day (+2) was refused"},
      {{plan, read, day, step, other},
       false,
       "همگام\u200cسازی نشد: نسخهٔ سرویس برای «\u2068برنامه\u2069»\u060c «\u2068Read\u2069»\u060c روز شلوغ (+2) "
       "پذیرفته نشد"},
      {{other, day, step, read},
       true,
       "Not synced: the service's version of a record, a busy day, a goal step (+1) was refused"},
  };
  for (const Case& c : cases) {
    sync::SyncReport report;
    report.pushed = 4;
    report.pulled = 2;
    report.refused = c.refused;
    EXPECT_EQ(jobs::sync_toast(report, c.english), c.toast);
  }
}

TEST_F(SyncFromView, NothingMovedNoToastAndOneRunAtATime) {
  sign_in(true);
  open();
  h->run_background_jobs();
  EXPECT_FALSE(h->exists("toast")) << h->text_of("toast");
  EXPECT_FALSE(state().connection_lost);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.sync_now(cx);
    v.sync_now(cx);
  });
  EXPECT_EQ(h->dispatcher().pending_background_jobs(), 1U);
  h->run_background_jobs();
  EXPECT_FALSE(h->exists("toast"));
}

TEST_F(SyncFromView, FailedRunShowsThePillAndRetriesOnceEvery15Seconds) {
  sign_in(true);
  fail_every_sync();
  open();
  h->run_background_jobs();
  EXPECT_TRUE(state().connection_lost);
  EXPECT_TRUE(h->exists("header-connection-lost"));
  EXPECT_FALSE(h->exists("toast"));
  EXPECT_EQ(runs(), 1U);
  // A manual sync that fails while the retry waits starts no second chain.
  h->advance(5s);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sync_now(cx); });
  h->run_background_jobs();
  EXPECT_EQ(runs(), 2U);
  h->advance(10s);  // the first failure's retry
  h->run_background_jobs();
  EXPECT_EQ(runs(), 3U);
  h->advance(15s);
  h->run_background_jobs();
  EXPECT_EQ(runs(), 4U);
  h->advance(14s);
  h->run_background_jobs();
  EXPECT_EQ(runs(), 4U);
  // Signed out while a retry waits: nothing more runs and the pill stays.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.session.reset(); });
  h->advance(30s);
  h->run_background_jobs();
  EXPECT_EQ(runs(), 4U);
  EXPECT_TRUE(state().connection_lost);
}

TEST_F(SyncFromView, TrayAndSidebarRunIt) {
  sign_in(true);
  add_item("queued", "2026-05-13");
  open();
  h->run_background_jobs();
  ASSERT_FALSE(state().syncing);
  ASSERT_TRUE(sender.send(tray::TrayCommand::SyncNow));
  h->advance(250ms);
  EXPECT_TRUE(state().syncing);
  EXPECT_EQ(h->platform().activations(), 0);  // the window is not raised
  h->run_background_jobs();
  ASSERT_FALSE(state().syncing);
  h->advance(4s);  // the toast sits over the sidebar's foot
  ASSERT_TRUE(h->click("sidebar-sync-btn"));
  EXPECT_TRUE(state().syncing);
  EXPECT_EQ(state().page, AppPage::Week);
}

TEST_F(SyncFromView, RecoversWhenTheServiceComesBack) {
  sign_in(true);
  Answer broken = Answer::json(500, R"({"error":{"code":"down","message":"maintenance"}})");
  service.script("POST", "/v1/sync/push", broken);
  add_item("queued", "2026-05-13");
  const std::string toast = synced_toast(true);
  open();
  h->run_background_jobs();
  ASSERT_TRUE(state().connection_lost);
  h->advance(15s);
  h->run_background_jobs();
  EXPECT_FALSE(state().connection_lost);
  EXPECT_FALSE(h->exists("header-connection-lost"));
  EXPECT_EQ(h->text_of("toast"), toast);
}

TEST_F(SyncFromView, RotatedRefreshTokenIsKept) {
  sign_in(true);
  service.set_rotate_refresh_tokens(true);
  service.expire_access_tokens();
  open();
  h->run_background_jobs();
  ASSERT_FALSE(state().connection_lost);
  ASSERT_TRUE(state().session);
  EXPECT_NE(state().session->access_token, stored.access_token);
  EXPECT_NE(state().session->refresh_token, stored.refresh_token);
  EXPECT_EQ(state().session->user.id, user_id);
  const auto on_disk = secrets::load_session(session_file_of(db.dir()));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, *state().session);
  // The next refresh works with what was kept.
  service.expire_access_tokens();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sync_now(cx); });
  h->run_background_jobs();
  EXPECT_FALSE(state().connection_lost);
}

TEST_F(SyncFromView, RefreshedTokenAfterSignOutIsDropped) {
  sign_in(true);
  service.expire_access_tokens();
  open();
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.session.reset(); });
  std::filesystem::remove(session_file_of(db.dir()));
  h->run_background_jobs();
  EXPECT_FALSE(state().session);
  EXPECT_FALSE(std::filesystem::exists(session_file_of(db.dir())));
}

TEST_F(SyncFromView, WindowKeepsDrawingWhileTheServiceIsSlow) {
  sign_in(true);
  add_item("queued", "2026-05-13");
  open();
  h->run_background_jobs();  // the start-up run, devices and status
  std::atomic<bool> slow{true};
  service.set_on_request([&](const RecordedRequest& r) {
    if (slow && r.path == "/v1/sync/pull") std::this_thread::sleep_for(3000ms);
  });
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sync_now(cx); });
  auto jobs = h->dispatcher().take_background_jobs();
  ASSERT_EQ(jobs.size(), 1U);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (auto& job : jobs) job();
    done = true;
  });
  // The UI thread keeps writing to the store and drawing while the run waits on the service.
  int frames = 0;
  auto slowest = std::chrono::steady_clock::duration::zero();
  const auto start = std::chrono::steady_clock::now();
  while (!done) {
    const auto t0 = std::chrono::steady_clock::now();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.cycle_busy_level("2026-05-20", cx); });
    (void)h->paint();
    slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
    ++frames;
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  worker.join();
  slow = false;
  h->settle();
  EXPECT_GE(waited, 2500ms);
  EXPECT_GE(frames, 5);
  EXPECT_LT(slowest, 1500ms) << frames << " frames";
  EXPECT_FALSE(state().syncing);
  EXPECT_FALSE(state().connection_lost);
}

// A session kept over a store that is not linked to its account (the data
// folder was reset, the link failed at sign-in, a sign-out could not forget
// the session): the start-up sync links it as a sign-in would, and syncs.
class SessionOverUnlinkedStore : public SyncFromView {
 protected:
  void open_and_expect_linked_and_synced() {
    open();
    h->run_background_jobs();
    EXPECT_FALSE(state().connection_lost);
    auto meta = store::load_sync_meta(db.conn());
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->sync_enabled);
    EXPECT_EQ(meta->account_id, user_id);
    EXPECT_EQ(service.requests("GET", "/v1/sync/pull").size(), 1U);
    EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 0);
    EXPECT_EQ(state().outbox_pending, 0);
  }
  std::optional<std::string> title_on_service(const models::PlannerItem& item) {
    auto record = service.record("planner_items", item.id);
    if (!record) return std::nullopt;
    return record->payload["title"].get<std::string>();
  }
  // A subtask of the item, a goal with a step, a board with a column, a daily
  // block and a busy day, each written as a local edit.
  void add_records_of_every_kind(const models::PlannerItem& item) {
    telvo::testing::write_records_of_every_kind(db.conn(), item.id, "1", "2026-05-16");
  }
  // How often each record was pushed, by entity type and id.
  std::map<std::string, int> pushes_per_record() {
    std::map<std::string, int> pushes;
    for (const auto& request : service.requests("POST", "/v1/sync/push")) {
      const auto body = request.json();
      for (const auto& op : body["ops"]) {
        ++pushes[op["entityType"].get<std::string>() + " " + op["entityId"].get<std::string>()];
      }
    }
    return pushes;
  }
  // Every record of add_records_of_every_kind and the item pushed once.
  void expect_every_record_pushed_once(const models::PlannerItem& item) {
    const std::map<std::string, int> once = {
        {"planner_items " + item.id, 1}, {"item_subtasks sub-1", 1}, {"goals goal-1", 1},
        {"goal_steps step-1", 1},        {"boards board-1", 1},     {"board_columns column-1", 1},
        {"daily_blocks block-1", 1},     {"busy_days busy-1", 1},
    };
    EXPECT_EQ(pushes_per_record(), once);
  }
};

TEST_F(SessionOverUnlinkedStore, NeverLinked) {
  sign_in(true);
  db.set_sync(false, "");
  const auto item = add_item("made before the link", "2026-05-13");
  add_records_of_every_kind(item);
  open_and_expect_linked_and_synced();
  EXPECT_EQ(title_on_service(item), item.title);
  expect_every_record_pushed_once(item);
}

// Every record has its change waiting: linking again queues none of them twice.
TEST_F(SessionOverUnlinkedStore, UnlinkedByASignOutWithAChangeWaiting) {
  sign_in(true);
  const auto item = add_item("waits for this account", "2026-05-13");
  add_records_of_every_kind(item);
  {
    auto kept = sync::disable_sync(db.conn());
    ASSERT_TRUE(kept);
    ASSERT_EQ(*kept, 8);
  }
  open_and_expect_linked_and_synced();
  EXPECT_EQ(title_on_service(item), item.title);
  expect_every_record_pushed_once(item);
}

// A large store's records are queued by the sync job off the window's
// thread, in short holds of the store lock: the window keeps drawing and
// writing meanwhile, and the sync button shows how far the queueing got.
TEST_F(SessionOverUnlinkedStore, ALargeStoreIsQueuedOffTheWindowsThreadWithProgress) {
  sign_in(true);
  db.set_sync(false, "");
  constexpr int kItems = 1000;
  ASSERT_TRUE(store::write_batch(db.conn(), [&]() -> Result<void> {
    for (int i = 0; i < kItems; ++i) add_item(fmt::format("item {}", i), "2026-05-13");
    return {};
  }));
  open();  // the start-up sync links the store
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), 0);  // nothing queued on this thread
  auto jobs = h->dispatcher().take_background_jobs();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (auto& job : jobs) job();
    done = true;
  });
  // Each frame waits for what the job posts (its progress first), then writes.
  std::set<std::string> labels;
  int frames = 0;
  while (!done) {
    while (!done && h->dispatcher().pending_tasks() == 0) std::this_thread::yield();
    h->settle();
    labels.insert(h->text_of("sidebar-sync-btn"));
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.cycle_busy_level("2026-05-20", cx); });
    (void)h->paint();
    ++frames;
  }
  worker.join();
  h->settle();
  EXPECT_GE(frames, 2);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const std::string& l) { return l.starts_with("Syncing\u2026 ") && l.ends_with("%"); }))
      << fmt::format("{}", fmt::join(labels, " | "));
  EXPECT_FALSE(state().syncing);
  EXPECT_FALSE(state().connection_lost);
  EXPECT_FALSE(state().sync_progress);
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "Sync Now");
  EXPECT_EQ(pushes_per_record().size(), static_cast<std::size_t>(kItems) + 1);  // the items and the busy day
}

// The change queued for the other account is dropped, and the pending count
// shows the emptied queue.
TEST_F(SessionOverUnlinkedStore, LinkedToAnotherAccount) {
  sign_in(true);
  db.set_sync(true, "user-elsewhere");
  const auto item = add_item("queued for the other account", "2026-05-13");
  open_and_expect_linked_and_synced();
  EXPECT_EQ(title_on_service(item), std::nullopt);
}

// A sign-out whose last push is still under way when the user signs in again
// does not announce "Signed out" nor unlink the store; of two such sign-outs
// the later one ends the sign-out.
TEST_F(SyncFromView, SigningInAgainDuringTheSignOutsLastPushKeepsTheSession) {
  sign_in(true);
  open();
  h->run_background_jobs();
  auto sign_out_holding_its_push = [&] {
    add_item("waits for the sign-out's push", "2026-05-13");
    reload();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.sign_out(cx); });
    EXPECT_FALSE(state().session);
    return h->dispatcher().take_background_jobs();
  };
  auto sign_in_again = [&] {
    auto answer = api::ApiClient(service.base_url()).login("a@example.com", "secret-pass", "linux-test");
    ASSERT_TRUE(answer);
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_signed_in(*answer, cx); });
    h->run_background_jobs();
  };
  auto toast = [&] { return h->exists("toast") ? h->text_of("toast") : std::string(); };
  auto linked = [&] {
    auto meta = store::load_sync_meta(db.conn());
    return meta && meta->sync_enabled && meta->account_id == user_id;
  };

  auto first = sign_out_holding_its_push();
  ASSERT_EQ(first.size(), 1U);
  sign_in_again();
  for (auto& job : first) job();
  h->settle();
  EXPECT_TRUE(state().session);
  EXPECT_TRUE(linked());
  EXPECT_EQ(toast().find("Signed out"), std::string::npos) << toast();

  // Signed out again while the first push still ran: the first to end says nothing.
  sign_in_again();
  first = sign_out_holding_its_push();
  sign_in_again();
  auto second = sign_out_holding_its_push();
  ASSERT_EQ(first.size(), 1U);
  ASSERT_EQ(second.size(), 1U);
  for (auto& job : first) job();
  h->settle();
  EXPECT_EQ(toast().find("Signed out"), std::string::npos) << toast();
  for (auto& job : second) job();
  h->settle();
  EXPECT_FALSE(state().session);
  EXPECT_FALSE(linked());
  EXPECT_EQ(toast(), "Signed out");
}

class DeviceSessions : public SyncFromView {
 protected:
  void open_signed_in(bool english) {
    sign_in(english);
    // A second device of the same account.
    ASSERT_TRUE(api::ApiClient(service.base_url()).login("a@example.com", "secret-pass", "phone"));
    open();
    h->run_background_jobs();
    ASSERT_GE(state().device_sessions.size(), 2U);
  }
};

TEST_F(DeviceSessions, RevokeShowsTheNewListInTheLanguageOfTheClick) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    open_signed_in(english);
    const std::size_t before = state().device_sessions.size();
    const std::string phone = state().device_sessions.back().id;
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.revoke_device_session(phone, cx); });
    h->click("quick-lang-toggle");
    h->run_background_jobs();
    ASSERT_EQ(state().device_sessions.size(), before - 1);
    for (const auto& s : state().device_sessions) EXPECT_NE(s.id, phone);
    // The message is in the language of the click (drawn in the language now shown).
    EXPECT_EQ(state().toast, english ? "Device session revoked" : "نشست دستگاه با موفقیت لغو شد");
  }
}

TEST_F(DeviceSessions, RefusedRevokeShowsTheErrorAndKeepsTheList) {
  open_signed_in(true);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.revoke_device_session("no-such", cx); });
  h->run_background_jobs();
  EXPECT_EQ(state().device_sessions.size(), 2U);
  EXPECT_NE(h->text_of("toast").find("No such session"), std::string::npos) << h->text_of("toast");
}

TEST_F(DeviceSessions, RevokeWhoseListFailsKeepsTheOldList) {
  open_signed_in(true);
  service.script("GET", "/v1/auth/sessions", Answer::json(500, R"({"message":"list broke"})"));
  const std::string phone = state().device_sessions.back().id;
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.revoke_device_session(phone, cx); });
  h->run_background_jobs();
  EXPECT_EQ(state().device_sessions.size(), 2U);
  EXPECT_EQ(h->text_of("toast").rfind("api error (500)", 0), 0U) << h->text_of("toast");
}

TEST_F(DeviceSessions, FailedLoadKeepsTheListSilently) {
  open_signed_in(true);
  h->advance(5s);
  service.script("GET", "/v1/auth/sessions", Answer::json(500, "{}"));
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.load_device_sessions(cx); });
  h->run_background_jobs();
  EXPECT_EQ(state().device_sessions.size(), 2U);
  EXPECT_FALSE(h->exists("toast"));
}

TEST_F(DeviceSessions, ListArrivingAfterSignOutIsDropped) {
  sign_in(true);
  open();
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.session.reset(); });
  h->run_background_jobs();
  EXPECT_TRUE(state().device_sessions.empty());
  // Signed out, neither a load nor a revoke asks the service.
  service.clear_requests();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.load_device_sessions(cx);
    v.revoke_device_session("x", cx);
  });
  h->run_background_jobs();
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(h->exists("toast"));
}

}  // namespace
