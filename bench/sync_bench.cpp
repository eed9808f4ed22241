// One sync run against the stand-in planner service on loopback: 5 000 queued
// local edits pushed (50 passes of 100) and 10 000 changes pulled (50 pages of
// 200) and applied to a real database file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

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

struct Setup {
  std::unique_ptr<StandInService> svc = std::make_unique<StandInService>();
  std::unique_ptr<TempDb> db = std::make_unique<TempDb>();
  std::string token;

  Setup() {
    const auto user = svc->add_account("bench@example.org", "pw");
    token = svc->issue_tokens(user).access_token;
    for (int i = 0; i < kRemote; ++i) svc->put_record("planner_items", "remote-" + std::to_string(i), remote_item(i));
    must(telvo::sync::enable_sync(db->conn(), user));
    for (int i = 0; i < kQueued; ++i) {
      telvo::models::PlannerItem item;
      item.id = telvo::util::new_id();
      item.title = "Local task " + std::to_string(i);
      item.scheduled_date = "2030-03-02";
      item.duration_minutes = 45;
      must(telvo::store::upsert_planner_item(db->conn(), item, true));
    }
  }
};

void BM_SyncRun(benchmark::State& state) {
  std::int64_t pushed = 0;
  std::int64_t pulled = 0;
  double seconds = 0;
  for (auto _ : state) {
    Setup setup;
    const telvo::api::ApiClient client(setup.svc->base_url());
    const auto start = std::chrono::steady_clock::now();
    auto report = must(telvo::sync::run_sync(setup.db->conn(), client, setup.token));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    if (report.pushed != kQueued || report.pulled != kRemote) state.SkipWithError("unexpected counts");
    pushed += report.pushed;
    pulled += report.pulled;
    seconds += elapsed.count();
  }
  state.counters["pushed"] = static_cast<double>(pushed) / static_cast<double>(state.iterations());
  state.counters["pulled"] = static_cast<double>(pulled) / static_cast<double>(state.iterations());
  // Pulled changes per second of the whole run (push, pull and apply together).
  state.counters["pulled_per_s"] = static_cast<double>(pulled) / seconds;
}
BENCHMARK(BM_SyncRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
