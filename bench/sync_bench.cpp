// Sync runs against the stand-in planner service on loopback, with the store
// lent per visit behind a mutex as the program lends it:
// - one run: 5 000 queued local edits pushed (50 passes of 100) and 10 000
//   changes pulled (50 pages of 200) and applied to a real database file;
// - the push of 25 000 and of 50 000 queued operations, whose cost per
//   operation must not grow with the queue;
// - the queueing a sign-in does before its first sync: 10 000 and 50 000
//   local items, written while signed out, given the account and queued.
// Each reports the longest single hold of the store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/sync.hpp>
#include <telvo/util.hpp>

#include "stand_in_service.hpp"
#include "temp_db.hpp"

namespace {

using telvo::testing::StandInService;
using telvo::testing::TempDb;
using Json = nlohmann::ordered_json;

constexpr int kQueued = 5000;
constexpr int kRemote = 10000;

template <class T>
T must(telvo::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}

Json remote_item(int i) {
  Json p;
  p["id"] = "remote-" + std::to_string(i);
  p["ownerId"] = "user-1";
  p["title"] = "Remote task " + std::to_string(i);
  p["notes"] = i % 3 == 0 ? Json("Some notes for the task") : Json(nullptr);
  p["kind"] = "task";
  p["status"] = i % 4 == 0 ? "done" : "todo";
  p["scheduledDate"] = "2030-03-0" + std::to_string(1 + i % 7);
  p["startMinute"] = 480 + (i % 20) * 30;
  p["durationMinutes"] = 30 + i % 90;
  p["isPinned"] = i % 10 == 0;
  p["priority"] = i % 4;
  p["sortOrder"] = static_cast<double>(i);
  p["createdAt"] = 1700000000000LL + i;
  p["updatedAt"] = 1700000000000LL + i;
  p["version"] = 1;
  return p;
}

// This thread's CPU time, in milliseconds.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Lends the store as the program does (one lock, taken per visit) and keeps
// the longest visit, by the clock and by the CPU time the run spent in it (on
// a busy machine the clock also counts the time the thread waited for a core
// or the disk).
class TimedStore {
 public:
  explicit TimedStore(telvo::store::Connection& conn) : conn_(conn) {}
  telvo::sync::WithStore lender() {
    return [this](const telvo::sync::StoreBody& body) {
      std::lock_guard lock(mutex_);
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_cpu_ms();
      auto r = body(conn_);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      longest_ms_ = std::max(longest_ms_, ms);
      longest_cpu_ms_ = std::max(longest_cpu_ms_, thread_cpu_ms() - cpu_start);
      over_50_ms_ += ms > 50 ? 1 : 0;
      ++visits_;
      return r;
    };
  }
  void report(benchmark::State& state) const {
    state.counters["longest_hold_ms"] = longest_ms_;
    state.counters["longest_hold_cpu_ms"] = longest_cpu_ms_;
    state.counters["holds_over_50ms"] = over_50_ms_;
    state.counters["holds"] = visits_;
  }

 private:
  telvo::store::Connection& conn_;
  std::mutex mutex_;
  double longest_ms_ = 0;
  double longest_cpu_ms_ = 0;
  double over_50_ms_ = 0;
  double visits_ = 0;
};

telvo::models::PlannerItem local_item(int i) {
  telvo::models::PlannerItem item;
  item.id = telvo::util::new_id();
  item.title = "Local task " + std::to_string(i);
  item.scheduled_date = "2030-03-02";
  item.duration_minutes = 45;
  return item;
}

struct Setup {
  std::unique_ptr<StandInService> svc = std::make_unique<StandInService>();
  std::unique_ptr<TempDb> db = std::make_unique<TempDb>();
  std::string token;

  Setup() {
    const auto user = svc->add_account("bench@example.org", "pw");
    token = svc->issue_tokens(user).access_token;
    for (int i = 0; i < kRemote; ++i) svc->put_record("planner_items", "remote-" + std::to_string(i), remote_item(i));
    must(telvo::sync::enable_sync(db->conn(), user));
    for (int i = 0; i < kQueued; ++i) must(telvo::store::upsert_planner_item(db->conn(), local_item(i), true));
  }
};

void BM_SyncRun(benchmark::State& state) {
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  double seconds = 0;
  for (auto _ : state) {
    Setup setup;
    const telvo::api::ApiClient client(setup.svc->base_url());
    TimedStore store(setup.db->conn());
    const auto start = std::chrono::steady_clock::now();
    auto report = must(telvo::sync::run_sync(store.lender(), client, setup.token));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (report.pushed != kQueued || report.pulled != kRemote) state.SkipWithError("unexpected counts");
    pushed += report.pushed;
    pulled += report.pulled;
    seconds += elapsed.count();
    store.report(state);
  }
  state.counters["pushed"] = static_cast<double>(pushed) / static_cast<double>(state.iterations());
  state.counters["pulled"] = static_cast<double>(pulled) / static_cast<double>(state.iterations());
  // Pulled changes per second of the whole run (push, pull and apply together).
  state.counters["pulled_per_s"] = static_cast<double>(pulled) / seconds;
}
BENCHMARK(BM_SyncRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

// The push phase of one run over a queue of state.range(0) operations, one
// per local item written while signed in, timed up to the run's pull request.
// The queueing a sign-in does over a store of local items is BM_QueueOnSignIn.
void BM_PushQueued(benchmark::State& state) {
  const int queued = static_cast<int>(state.range(0));
  double us_per_op = 0;
  for (auto _ : state) {
    StandInService svc;
    TempDb db;
    const auto user = svc.add_account("bench@example.org", "pw");
    const auto token = svc.issue_tokens(user).access_token;
    must(telvo::sync::enable_sync(db.conn(), user));
    std::vector<telvo::models::PlannerItem> items;
    items.reserve(static_cast<std::size_t>(queued));
    for (int i = 0; i < queued; ++i) items.push_back(local_item(i));
    must(telvo::store::upsert_planner_items_batch(db.conn(), items, true));
    if (must(telvo::store::count_outbox_ops(db.conn())) != queued) state.SkipWithError("unexpected queue");

    std::atomic<std::int64_t> pull_at{0};
    svc.set_on_request([&](const telvo::testing::RecordedRequest& r) {
      if (r.path == "/v1/sync/pull" && pull_at == 0) {
        pull_at = std::chrono::steady_clock::now().time_since_epoch().count();
      }
    });
    const telvo::api::ApiClient client(svc.base_url());
    TimedStore store(db.conn());
    const auto start = std::chrono::steady_clock::now();
    auto report = must(telvo::sync::run_sync(store.lender(), client, token));
    svc.set_on_request(nullptr);
    const std::chrono::duration<double> pushing =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(pull_at.load())) - start;
    state.SetIterationTime(pushing.count());
    if (report.pushed != queued) state.SkipWithError("unexpected counts");
    store.report(state);
    us_per_op = pushing.count() * 1e6 / queued;
  }
  state.counters["us_per_op"] = us_per_op;
}
BENCHMARK(BM_PushQueued)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// Signing in over a store of state.range(0) local items written while signed
// out: the store is linked on the UI thread, then the sync job queues the
// items (each given the account and written as a local edit) in short holds
// of the store, as the program does before its first run. Timed from the
// link to the last item queued.
void BM_QueueOnSignIn(benchmark::State& state) {
  const int items_count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TempDb db;
    std::vector<telvo::models::PlannerItem> items;
    items.reserve(static_cast<std::size_t>(items_count));
    for (int i = 0; i < items_count; ++i) items.push_back(local_item(i));
    must(telvo::store::upsert_planner_items_batch(db.conn(), items, true));
    if (must(telvo::store::count_outbox_ops(db.conn())) != 0) state.SkipWithError("queued while signed out");

    TimedStore store(db.conn());
    const auto lend = store.lender();
    const auto start = std::chrono::steady_clock::now();
    if (auto linked = lend([](telvo::store::Connection& conn) { return telvo::sync::link_account(conn, "user-1"); });
        !linked) {
      throw std::runtime_error(linked.error().to_string());
    }
    const auto queued = must(telvo::sync::queue_linked_records(lend, "user-1", nullptr));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (queued != items_count || must(telvo::store::count_outbox_ops(db.conn())) != items_count) {
      state.SkipWithError("unexpected queue");
    }
    store.report(state);
  }
}
BENCHMARK(BM_QueueOnSignIn)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
