// Store throughput: item upserts with sync on (row + full-text row + outbox
// op, each in its own savepoint), the commit floor they sit on, the batch
// write a calendar import uses, and the full list read of 10 000 items.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <telvo/ics.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "temp_db.hpp"

using namespace telvo;

namespace {

constexpr int kItems = 10'000;

std::vector<models::PlannerItem> make_items() {
  std::vector<models::PlannerItem> items;
  items.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    models::PlannerItem it;
    it.id = util::new_id();
    it.title = "Item " + std::to_string(i) + " — برنامه\u200cریزی هفته";
    if (i % 3 == 0) it.notes = "Some notes for item " + std::to_string(i);
    it.scheduled_date = "2024-06-" + std::to_string(10 + i % 20);
    if (i % 2 == 0) it.start_minute = (i * 7) % 1440;
    it.is_pinned = i % 50 == 0;
    it.priority = i % 4;
    it.sort_order = static_cast<double>(i % 97);
    items.push_back(std::move(it));
  }
  return items;
}

// Times `write` (all upserts of the run) on a fresh database with sync on, then
// checks that every upsert queued its outbox op.
template <class Write>
void run_upserts(benchmark::State& state, Write write) {
  const auto items = make_items();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<telvo::testing::TempDb>();
    db->set_sync(true, "account-1");
    state.ResumeTiming();
    if (auto r = write(db->conn(), items); !r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    state.PauseTiming();
    if (db->query_int("SELECT COUNT(*) FROM sync_outbox") != kItems) state.SkipWithError("outbox count");
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

Result<void> upsert_each(store::Connection& conn, const std::vector<models::PlannerItem>& items) {
  for (const auto& it : items) {
    if (auto r = store::upsert_planner_item(conn, it, true); !r) return fail(r.error());
  }
  return {};
}

void BM_UpsertPlannerItemsSyncOn(benchmark::State& state) { run_upserts(state, upsert_each); }
BENCHMARK(BM_UpsertPlannerItemsSyncOn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The same writes while the caller holds one transaction around the run (each
// upsert still its own savepoint inside it), as a bulk import would.
void BM_UpsertPlannerItemsSyncOnOneTransaction(benchmark::State& state) {
  run_upserts(state, [](store::Connection& conn, const std::vector<models::PlannerItem>& items) {
    return store::with_savepoint(conn, [&] { return upsert_each(conn, items); });
  });
}
BENCHMARK(BM_UpsertPlannerItemsSyncOnOneTransaction)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The I/O floor of a write that touches as many b-trees as an item upsert
// with sync on does (item row, its id index and three partial indexes; four
// full-text shadow tables; outbox row and its id index): one row into each of
// twelve tables per commit, on a database opened with the same pragmas.
void BM_FloorOneRowInTwelveTablesPerCommit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<telvo::testing::TempDb>();
    std::string create;
    std::vector<std::string> write = {"BEGIN"};
    for (int t = 0; t < 12; ++t) {
      create += "CREATE TABLE floor_" + std::to_string(t) + " (v INTEGER);";
      write.push_back("INSERT INTO floor_" + std::to_string(t) + " (v) VALUES (1)");
    }
    write.push_back("COMMIT");
    db->exec(create);
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      for (const auto& sql : write) {
        auto stmt = db->conn().prepare(sql);  // cached after the first use
        if (auto r = stmt ? stmt->run() : fail(stmt.error()); !r) {
          state.SkipWithError(r.error().to_string().c_str());
          return;
        }
      }
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_FloorOneRowInTwelveTablesPerCommit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A calendar import's store part: 20 000 events parsed from an .ics file and
// stored as new items through the batch write (one transaction). Argument:
// sync off (0) or on (1, one outbox op per item as well).
void BM_ImportBatch20kEvents(benchmark::State& state) {
  constexpr int kEvents = 20'000;
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < kEvents; ++i) {
    text += "BEGIN:VEVENT\r\nUID:ev-" + std::to_string(i) + "@bench\r\nSUMMARY:Event " + std::to_string(i) +
            " — جلسه\r\nDTSTART:202406" + std::to_string(10 + i % 20) + "T0900" + "00\r\nDTEND:202406" +
            std::to_string(10 + i % 20) + "T1030" + "00\r\n" + (i % 3 == 0 ? "DESCRIPTION:Notes\\nmore\r\n" : "") +
            "END:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  const auto events = ics::import_ics(text);
  if (events.size() != kEvents) {
    state.SkipWithError("parse");
    return;
  }
  const bool sync_on = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<models::PlannerItem> items;
    items.reserve(events.size());
    for (const auto& e : events) {
      models::PlannerItem it;
      it.id = util::new_id();
      it.title = e.title;
      it.notes = e.notes;
      it.kind = models::PlannerItemKind::Event;
      it.scheduled_date = e.date;
      it.start_minute = e.start_minute;
      it.duration_minutes = e.duration_minutes;
      items.push_back(std::move(it));
    }
    auto db = std::make_unique<telvo::testing::TempDb>();
    if (sync_on) db->set_sync(true, "account-1");
    state.ResumeTiming();
    auto report = store::upsert_planner_items_batch(db->conn(), items, true);
    state.PauseTiming();
    if (!report || report->stored != kEvents) state.SkipWithError("batch write");
    if (sync_on && db->query_int("SELECT COUNT(*) FROM sync_outbox") != kEvents) state.SkipWithError("outbox count");
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ImportBatch20kEvents)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_ListPlannerItems10k(benchmark::State& state) {
  telvo::testing::TempDb db;
  for (const auto& it : make_items()) {
    if (!store::upsert_planner_item(db.conn(), it, false)) {
      state.SkipWithError("seed failed");
      return;
    }
  }
  for (auto _ : state) {
    auto items = store::list_planner_items(db.conn());
    if (!items || items->size() != kItems) {
      state.SkipWithError("list failed");
      return;
    }
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_ListPlannerItems10k)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
