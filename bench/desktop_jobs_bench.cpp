// App actions end to end: a 20 000-event calendar import (read, parse, store,
// reload) and a quick capture from Enter to the redrawn frame with 2 000 items.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <fmt/format.h>
#include <telvo/calendar.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>

#include "desktop_bench_support.hpp"
#include "launch.hpp"
#include "ui/app_view.hpp"

using telvo::bench::TempDir;
using telvo::bench::paths_in;
using telvo::bench::open_root_view;
using telvo::bench::RootView;

namespace {

namespace fs = std::filesystem;
using namespace telvo;

// A settled database: English, onboarded, no desktop notifications (no bus
// here), `count` items over the weeks around today.
void make_database(const AppPaths& paths, int count) {
  auto conn = store::open_database(paths.db_path);
  if (!conn) std::abort();
  auto settings = store::load_settings(*conn);
  settings->onboarding_completed = true;
  settings->language_code = models::Language::En;
  settings->calendar_system = models::CalendarSystem::Gregorian;
  settings->numeral_system = models::NumeralSystem::Latin;
  settings->notifications_enabled = false;
  settings->api_base_url = "http://127.0.0.1:9";
  if (!store::save_settings(*conn, *settings)) std::abort();
  const std::int32_t today = calendar::gregorian_to_day_number(calendar::today());
  (void)conn->execute_batch("BEGIN");
  for (int i = 0; i < count; ++i) {
    models::PlannerItem item;
    item.id = "item-" + std::to_string(i);
    item.title = "Review chapter " + std::to_string(i);
    item.scheduled_date = calendar::day_number_to_iso(today - 30 + i % 60);
    item.start_minute = (8 * 60 + i * 15) % (24 * 60);
    if (!store::upsert_planner_item(*conn, item, true)) std::abort();
  }
  (void)conn->execute_batch("COMMIT");
}

struct ViewRig {
  explicit ViewRig(const AppPaths& paths) : h(1280, 840) {
    RootView root = open_root_view(h, paths);
    view = root.view;
    sender = root.sender;
    h.run_background_jobs();  // the assistant status request fails at once on loopback
  }
  TelvoAppView& state() { return const_cast<TelvoAppView&>(view.read(h.app())); }
  engine::TestHarness h;
  tray::CommandSender sender;
  engine::Entity<TelvoAppView> view;
};

std::string calendar_text(int events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
  const std::int32_t today = calendar::gregorian_to_day_number(calendar::today());
  for (int i = 0; i < events; ++i) {
    const std::string day = calendar::day_number_to_iso(today + i % 90);
    const std::string compact = day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
    const int hour = 8 + i % 10;
    text += fmt::format(
        "BEGIN:VEVENT\r\nUID:ev-{}@bench\r\nSUMMARY:Meeting number {}\r\nDESCRIPTION:Agenda\\, notes and links {}\r\n"
        "DTSTART:{}T{:02}0000\r\nDTEND:{}T{:02}3000\r\nEND:VEVENT\r\n",
        i, i, i, compact, hour, compact, hour);
  }
  return text + "END:VCALENDAR\r\n";
}

// Read, parse and store in one transaction (the background job), then the
// view's reload and its toast, as the import runs in the program.
void BM_ImportIcs20000Events(benchmark::State& state) {
  constexpr int kEvents = 20000;
  TempDir tmp;
  const fs::path file = tmp.path() / "big.ics";
  std::ofstream(file, std::ios::binary) << calendar_text(kEvents);
  int run = 0;
  for (auto _ : state) {
    const fs::path dir = tmp.path() / ("run-" + std::to_string(run++));
    const AppPaths paths = paths_in(dir);
    make_database(paths, 0);
    ViewRig rig(paths);
    const auto start = std::chrono::steady_clock::now();
    rig.view.update(rig.h.app(), [&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.import_ics_from_path(file.string(), true, cx);
    });
    rig.h.run_background_jobs();
    const auto end = std::chrono::steady_clock::now();
    if (rig.state().items.size() != kEvents) state.SkipWithError("events not imported");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["events_per_s"] = benchmark::Counter(kEvents, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportIcs20000Events)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Enter in the quick-capture field through to the painted frame that shows the
// result; the window keeps its pixels and repaints what changed, as the program's does.
void BM_QuickCaptureEnterToFrame(benchmark::State& state) {
  TempDir tmp;
  const AppPaths paths = paths_in(tmp.path());
  make_database(paths, 2000);
  ViewRig rig(paths);
  if (rig.state().items.size() != 2000) state.SkipWithError("items not loaded");
  const auto& field = rig.state().quick_capture_input;
  QImage backing = telvo::bench::backing_store(rig.h);
  telvo::bench::redraw_into(rig.h, backing);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    field.update(rig.h.app(), [&](text_field::TextField& f, auto& cx) {
      f.set_text("Design review tomorrow 16:00 2h urgent " + std::to_string(n++), cx);
    });
    telvo::bench::redraw_into(rig.h, backing);  // the typed text is on screen
    state.ResumeTiming();
    field.update(rig.h.app(), [&](text_field::TextField& f, auto& cx) {
      f.on_key_down(engine::KeyDownEvent{"enter", {}, std::nullopt, false}, rig.h.window(), cx);
    });
    telvo::bench::redraw_into(rig.h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
  if (rig.state().items.size() < 2001) state.SkipWithError("nothing captured");
}
BENCHMARK(BM_QuickCaptureEnterToFrame)->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
