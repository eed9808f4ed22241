// The week page's frame (render, layout, paint) with 2 000 items in the store,
// also with a title of a megabyte on the selected day, and opening the task
// editor on an item through to its first painted frame.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QPainter>
#include <chrono>
#include <filesystem>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/store/subtasks.hpp>

#include "desktop_bench_support.hpp"
#include "launch.hpp"
#include "ui/app_view.hpp"

using telvo::bench::TempDir;
using telvo::bench::paths_in;
using telvo::bench::open_root_view;
using telvo::bench::open_settled_database;
using telvo::bench::backing_store;
using telvo::bench::paint_into;

namespace {

namespace fs = std::filesystem;
using namespace telvo;

// A title of a megabyte, as a paste into quick capture or an imported SUMMARY can make.
std::string megabyte_title(bool english) {
  const std::string words =
      english ? "Review the chapter notes before the meeting " : "برنامه\u200cریزی هفته با همه\u200cچیز ";
  std::string title;
  while (title.size() < (1U << 20)) title += words;
  return title;
}

// 2 000 items over the eight weeks around today (about 35 a day), three
// subtasks on every tenth, working-day blocks and a pinned goal; and, when
// asked, one more item today whose title is a megabyte long.
fs::path make_database(const fs::path& dir, bool english, bool long_title = false) {
  const fs::path db_path = dir / "data" / "telvo" / "telvo.db";
  store::Connection conn = open_settled_database(db_path, english);
  const std::int32_t today = calendar::gregorian_to_day_number(calendar::today());
  conn.execute_batch("BEGIN");
  for (int i = 0; i < 2000; ++i) {
    models::PlannerItem item;
    item.id = "item-" + std::to_string(i);
    item.title = (i % 2 ? "Review chapter " : "برنامه\u200cریزی ") + std::to_string(i);
    item.scheduled_date = calendar::day_number_to_iso(today - 28 + i % 57);
    item.status = i % 3 == 0 ? models::PlannerItemStatus::Done : models::PlannerItemStatus::Todo;
    item.start_minute = (8 * 60 + i * 15) % (24 * 60);
    item.duration_minutes = 15 + (i % 6) * 15;
    item.is_pinned = i % 50 == 0;
    if (!store::upsert_planner_item(conn, item, true)) std::abort();
    if (i % 10 == 0) {
      for (int k = 0; k < 3; ++k) {
        models::ItemSubtask s;
        s.id = item.id + "-s" + std::to_string(k);
        s.item_id = item.id;
        s.title = "Step " + std::to_string(k);
        s.is_done = k == 0;
        s.sort_order = k;
        if (!store::upsert_item_subtask(conn, s, true)) std::abort();
      }
    }
  }
  telvo::bench::write_blocks_and_goal(conn, false);
  if (long_title) {
    models::PlannerItem item;
    item.id = "item-long";
    item.title = megabyte_title(english);
    item.scheduled_date = calendar::day_number_to_iso(today);
    if (!store::upsert_planner_item(conn, item, true)) std::abort();
  }
  conn.execute_batch("COMMIT");
  return db_path;
}

struct Opened {
  TempDir tmp;
  std::unique_ptr<engine::TestHarness> h;
  engine::Entity<TelvoAppView> view;
};

std::unique_ptr<Opened> open_view(bool english, bool long_title = false) {
  auto o = std::make_unique<Opened>();
  make_database(o->tmp.path(), english, long_title);
  const AppPaths paths = paths_in(o->tmp.path());
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (o->tmp.path() / "no-bus").string()).c_str(), 1);
  o->h = std::make_unique<engine::TestHarness>(1280, 840);
  o->view = open_root_view(*o->h, paths).view;
  return o;
}

void week_frame(benchmark::State& state, bool english, bool long_title = false) {
  auto o = open_view(english, long_title);
  const TelvoAppView& v = o->view.read(o->h->app());
  if (v.items.size() != (long_title ? 2001U : 2000U) || v.page != AppPage::Week) {
    state.SkipWithError("week page with 2 000 items not shown");
  }
  if (long_title && !o->h->exists("title-item-long")) state.SkipWithError("the long title is not on the page");
  if (!o->h->exists("week-page")) state.SkipWithError("no week page");
  QImage backing = backing_store(*o->h);
  for (auto _ : state) {
    o->h->window().refresh();  // the page renders again, then layout and paint
    paint_into(*o->h, backing);
    benchmark::DoNotOptimize(backing.bits());
  }
}

void BM_WeekPageFramePersian(benchmark::State& state) { week_frame(state, false); }
void BM_WeekPageFrameEnglish(benchmark::State& state) { week_frame(state, true); }
BENCHMARK(BM_WeekPageFramePersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekPageFrameEnglish)->Unit(benchmark::kMillisecond);

void BM_WeekPageFrameLongTitlePersian(benchmark::State& state) { week_frame(state, false, true); }
void BM_WeekPageFrameLongTitleEnglish(benchmark::State& state) { week_frame(state, true, true); }
BENCHMARK(BM_WeekPageFrameLongTitlePersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekPageFrameLongTitleEnglish)->Unit(benchmark::kMillisecond);

// From opening the window on a store with a megabyte title today to the first
// painted frame: nothing of it was shaped before.
void long_title_first_frame(benchmark::State& state, bool english) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tmp = std::make_unique<TempDir>();
    make_database(tmp->path(), english, true);
    const AppPaths paths = paths_in(tmp->path());
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp->path() / "no-bus").string()).c_str(), 1);
    auto h = std::make_unique<engine::TestHarness>(1280, 840);
    state.ResumeTiming();
    auto root = open_root_view(*h, paths);
    QImage backing = backing_store(*h);
    paint_into(*h, backing);
    benchmark::DoNotOptimize(backing.bits());
    state.PauseTiming();
    if (!h->exists("title-item-long")) state.SkipWithError("the long title is not on the page");
    root = {};
    h.reset();
    tmp.reset();
    state.ResumeTiming();
  }
}
void BM_WeekPageFirstFrameLongTitlePersian(benchmark::State& state) { long_title_first_frame(state, false); }
void BM_WeekPageFirstFrameLongTitleEnglish(benchmark::State& state) { long_title_first_frame(state, true); }
BENCHMARK(BM_WeekPageFirstFrameLongTitlePersian)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WeekPageFirstFrameLongTitleEnglish)->Unit(benchmark::kMillisecond)->Iterations(5);

// From the click's handler opening the editor on an item (with subtasks) to the
// first painted frame that shows it.
void BM_OpenEditorToFirstFrame(benchmark::State& state) {
  auto o = open_view(false);
  engine::TestHarness& h = *o->h;
  QImage backing = backing_store(h);
  paint_into(h, backing);
  int n = 0;
  for (auto _ : state) {
    const std::string id = "item-" + std::to_string((n++ % 20) * 10);
    const auto start = std::chrono::steady_clock::now();
    o->view.update(h.app(), [&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_edit_task_modal(id, cx); });
    paint_into(h, backing);
    benchmark::DoNotOptimize(backing.bits());
    const auto end = std::chrono::steady_clock::now();
    if (!h.exists("task-modal")) {
      state.SkipWithError("editor not drawn");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    o->view.update(h.app(), [](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_close_task_modal(cx); });
    paint_into(h, backing);
  }
}
BENCHMARK(BM_OpenEditorToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace


BENCHMARK_MAIN();
