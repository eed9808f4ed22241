// The shell's frame with 2 000 items in the store, and the program's start to
// its first painted frame.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>

#include "desktop_bench_support.hpp"
#include "launch.hpp"
#include "ui/app_view.hpp"

using telvo::bench::TempDir;
using telvo::bench::paths_in;
using telvo::bench::open_root_view;
using telvo::bench::open_settled_database;

namespace {

namespace fs = std::filesystem;
using namespace telvo;

// A database with `count` items spread over the weeks around today.
fs::path make_database(const fs::path& dir, int count, bool english) {
  const fs::path db_path = dir / "data" / "telvo" / "telvo.db";
  store::Connection conn = open_settled_database(db_path, english);
  const std::int32_t today = calendar::gregorian_to_day_number(calendar::today());
  conn.execute_batch("BEGIN");
  for (int i = 0; i < count; ++i) {
    models::PlannerItem item;
    item.id = "item-" + std::to_string(i);
    item.title = (i % 2 ? "Review chapter " : "برنامه\u200cریزی ") +
                 std::to_string(i);
    item.scheduled_date = calendar::day_number_to_iso(today - 30 + i % 60);
    item.status = i % 3 == 0 ? models::PlannerItemStatus::Done : models::PlannerItemStatus::Todo;
    item.start_minute = (8 * 60 + i * 15) % (24 * 60);
    if (!store::upsert_planner_item(conn, item, true)) std::abort();
  }
  conn.execute_batch("COMMIT");
  return db_path;
}

void shell_frame(benchmark::State& state, bool english, bool search) {
  TempDir tmp;
  make_database(tmp.path(), 2000, english);
  const AppPaths paths = paths_in(tmp.path());
  engine::TestHarness h(1280, 840);
  auto [view, sender] = open_root_view(h, paths);
  if (search) {
    h.click("hdr-search-toggle");
    h.type("chapter 1");
  }
  if (view.read(h.app()).items.size() != 2000) state.SkipWithError("items not loaded");
  QImage backing = telvo::bench::backing_store(h);
  for (auto _ : state) {
    h.window().refresh();  // every view renders again, then layout and paint
    telvo::bench::paint_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}

void BM_ShellFramePersian(benchmark::State& state) { shell_frame(state, false, false); }
void BM_ShellFrameEnglish(benchmark::State& state) { shell_frame(state, true, false); }
void BM_ShellFrameWithSearch(benchmark::State& state) { shell_frame(state, true, true); }
BENCHMARK(BM_ShellFramePersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFrameEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFrameWithSearch)->Unit(benchmark::kMillisecond);

// From the first start-up step (the database) through the Qt application, the
// fonts, the window and the root view to the first painted frame, with the
// real application on Qt's offscreen platform.
void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    TempDir tmp;
    make_database(tmp.path(), 2000, false);
    const auto took = telvo::bench::start_to_first_frame(paths_in(tmp.path()));
    if (!took) {
      state.SkipWithError("no frame painted");
      break;
    }
    state.SetIterationTime(took->count());
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
