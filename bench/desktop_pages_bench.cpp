// Render, layout and paint of the month page with 2 000 items in the shown
// month, and of the boards page with 500 cards on the shown board; the boards
// page and a switch to it in large stores, one item in twenty on the board.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/boards.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>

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

constexpr const char* kToday = "2026-05-13";

// A settled database: settings, then `fill` writes the records in one transaction.
template <class F>
void make_database(const fs::path& db_path, bool english, F&& fill) {
  store::Connection conn = open_settled_database(db_path, english);
  conn.execute_batch("BEGIN");
  fill(conn);
  conn.execute_batch("COMMIT");
}

models::PlannerItem item(int i) {
  models::PlannerItem it;
  it.id = "item-" + std::to_string(i);
  it.title = (i % 2 ? "Review chapter " : "برنامه\u200cریزی ") + std::to_string(i);
  it.status = i % 3 == 0 ? models::PlannerItemStatus::Done : models::PlannerItemStatus::Todo;
  it.duration_minutes = 15 + (i % 8) * 15;
  return it;
}

void page_frame(benchmark::State& state, AppPage page, bool english) {
  TempDir tmp;
  const AppPaths paths = paths_in(tmp.path());
  std::size_t expected = 0;
  make_database(paths.db_path, english, [&](store::Connection& conn) {
    if (page == AppPage::Month) {
      // 2 000 items over the days of May 2026 (Jalali: Ordibehesht and Khordad both hold the anchor's month).
      const std::int32_t first = calendar::gregorian_to_day_number(2026, 5, 1);
      for (int i = 0; i < 2000; ++i) {
        models::PlannerItem it = item(i);
        it.scheduled_date = calendar::day_number_to_iso(first + i % 21);  // 1..21 May: inside both calendars' month
        if (!store::upsert_planner_item(conn, it, true)) std::abort();
      }
      expected = 2000;
    } else {
      const models::Board b = bench::add_board(conn);
      for (int i = 0; i < 500; ++i) {
        models::PlannerItem it = item(i);
        it.scheduled_date = kToday;
        it.board_id = b.id;
        it.board_column_id = "col-" + std::to_string(i % 4);
        if (!store::upsert_planner_item(conn, it, true)) std::abort();
      }
      expected = 500;
    }
  });

  engine::TestHarness h(1280, 840);
  auto [view, sender] = open_root_view(h, paths, [] { return reminders::LocalMoment{kToday, 9 * 60}; });
  view.update(h.app(), [page](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.page = page;
    cx.notify();
  });
  h.settle();
  if (view.read(h.app()).items.size() != expected) {
    state.SkipWithError(("items not loaded: " + std::to_string(view.read(h.app()).items.size())).c_str());
    return;
  }
  QImage backing = backing_store(h);
  for (auto _ : state) {
    h.window().refresh();  // every view renders again, then layout and paint
    paint_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}

void BM_MonthPage2000ItemsPersian(benchmark::State& state) { page_frame(state, AppPage::Month, false); }
void BM_MonthPage2000ItemsEnglish(benchmark::State& state) { page_frame(state, AppPage::Month, true); }
void BM_BoardsPage500CardsPersian(benchmark::State& state) { page_frame(state, AppPage::Boards, false); }
void BM_BoardsPage500CardsEnglish(benchmark::State& state) { page_frame(state, AppPage::Boards, true); }
BENCHMARK(BM_MonthPage2000ItemsPersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthPage2000ItemsEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsPage500CardsPersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsPage500CardsEnglish)->Unit(benchmark::kMillisecond);

// A store of `count` items, `per_day` a day on the days around today, every
// twentieth on one of the four columns of the one board.
void make_boards_store(const fs::path& db_path, int count, int per_day) {
  make_database(db_path, false, [&](store::Connection& conn) {
    const models::Board b = bench::add_board(conn);
    const int days = (count + per_day - 1) / per_day;
    const std::int32_t today = calendar::gregorian_to_day_number(2026, 5, 13);
    for (int i = 0; i < count; ++i) {
      models::PlannerItem it = item(i);
      it.scheduled_date = calendar::day_number_to_iso(today - days / 2 + i / per_day);
      if (i % 20 == 0) {
        it.board_id = b.id;
        it.board_column_id = "col-" + std::to_string(i / 20 % 4);
      }
      if (!store::upsert_planner_item(conn, it, true)) std::abort();
    }
  });
}

// The boards page of such a store on a Persian root view at 1280x840.
struct BoardsStore {
  TempDir tmp;
  engine::TestHarness h{1280, 840};
  std::optional<bench::RootView> root;

  BoardsStore(benchmark::State& state, int count, int per_day) {
    const AppPaths paths = paths_in(tmp.path());
    make_boards_store(paths.db_path, count, per_day);
    root.emplace(open_root_view(h, paths, [] { return reminders::LocalMoment{kToday, 9 * 60}; }));
    show(AppPage::Boards);
    if (root->view.read(h.app()).items.size() != static_cast<std::size_t>(count)) {
      state.SkipWithError("items not loaded");
    }
  }
  void show(AppPage page) {
    root->view.update(h.app(), [page](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = page;
      cx.notify();
    });
  }
};

void boards_frame(benchmark::State& state, int count, int per_day) {
  BoardsStore s(state, count, per_day);
  QImage backing = backing_store(s.h);
  paint_into(s.h, backing);
  for (auto _ : state) {
    s.h.window().refresh();
    paint_into(s.h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}

// From the week page to the boards page's first painted frame.
void boards_switch(benchmark::State& state, int count, int per_day) {
  BoardsStore s(state, count, per_day);
  QImage backing = backing_store(s.h);
  for (auto _ : state) {
    state.PauseTiming();
    s.show(AppPage::Week);
    paint_into(s.h, backing);
    state.ResumeTiming();
    s.show(AppPage::Boards);
    paint_into(s.h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}

// From a change of the window's width to the boards page painted at it, with
// every frame that takes (the second width takes turns with the first).
void boards_width_change(benchmark::State& state, int count, int per_day) {
  BoardsStore s(state, count, per_day);
  QImage backing = backing_store(s.h);
  paint_into(s.h, backing);
  float width = s.h.window().width();
  for (auto _ : state) {
    width = width == 1280 ? 1200 : 1280;
    s.h.window().set_viewport(width, 840);
    paint_into(s.h, backing);
    while (s.h.dispatcher().pending_tasks() > 0) {
      s.h.dispatcher().run_until_parked();
      paint_into(s.h, backing);
    }
    benchmark::DoNotOptimize(backing.constBits());
  }
}

void BM_BoardsPage10kPacked(benchmark::State& state) { boards_frame(state, 10000, 10000 / 56 + 1); }
void BM_BoardsPage50kTenADay(benchmark::State& state) { boards_frame(state, 50000, 10); }
void BM_BoardsSwitch10kPacked(benchmark::State& state) { boards_switch(state, 10000, 10000 / 56 + 1); }
void BM_BoardsSwitch50kTenADay(benchmark::State& state) { boards_switch(state, 50000, 10); }
void BM_BoardsWidthChange50kTenADay(benchmark::State& state) { boards_width_change(state, 50000, 10); }
BENCHMARK(BM_BoardsWidthChange50kTenADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsPage10kPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsPage50kTenADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsSwitch10kPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardsSwitch50kTenADay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
