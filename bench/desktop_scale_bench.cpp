// The pages against large stores: a frame of the week, month and wrap-up pages
// with 10 000 items packed into eight weeks and with 50 000 at ten a day, a
// quick-capture keystroke and Enter with 50 000 items, a keystroke in the
// search field with 10 000 and 50 000 items, and with 370 000 items a page
// switch and the start to the first frame. The stores are written with plain
// SQL once per run and shared by the benchmarks that only read them.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <engine/test_harness.hpp>
#include <fmt/format.h>
#include <telvo/calendar.hpp>
#include <telvo/store/settings.hpp>

#include "desktop_bench_support.hpp"
#include "launch.hpp"
#include "ui/app_view.hpp"

using telvo::bench::TempDir;
using telvo::bench::backing_store;
using telvo::bench::open_root_view;
using telvo::bench::open_settled_database;
using telvo::bench::paint_into;
using telvo::bench::paths_in;
using telvo::bench::redraw_into;

namespace {

namespace fs = std::filesystem;
using namespace telvo;

constexpr const char* kToday = "2026-05-13";

reminders::LocalMoment fixed_now() { return reminders::LocalMoment{kToday, 9 * 60}; }

// `count` items over `days` days starting `days / 2` before today: a third
// done, one in fifty pinned, one in forty cancelled, three subtasks on every
// tenth; working-day blocks and a pinned goal. With `notes`, two items in
// three have notes (English or Persian); with `board`, one item in twenty is a
// card on one of the four columns of the one board.
struct Shape {
  int count;
  int days;
  bool notes = false;
  bool board = false;
};
constexpr Shape kPacked10k{10000, 56};
constexpr Shape kSpread50k{50000, 5000};
constexpr Shape kNotes10k{10000, 56, true};
constexpr Shape kNotes50k{50000, 5000, true};
constexpr Shape kStore370k{370000, 7400, false, true};

void fill(store::Connection& conn, Shape shape) {
  const std::string first =
      calendar::day_number_to_iso(calendar::gregorian_to_day_number(*calendar::parse_iso_date(kToday)) - shape.days / 2);
  auto run = [&](const std::string& sql) {
    if (!conn.execute_batch(sql)) std::abort();
  };
  run("BEGIN");
  if (shape.board) telvo::bench::add_board(conn);
  run(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {count} - 1) "
      "INSERT INTO planner_items (id, title, notes, kind, status, scheduled_date, start_minute, duration_minutes, "
      "is_pinned, priority, board_id, board_column_id, sort_order, completed_at, created_at, updated_at, version, "
      "sync_state, origin_device_id) "
      "SELECT 'item-' || i, CASE WHEN i % 2 THEN 'Review chapter ' || i ELSE 'برنامه\u200cریزی ' || i END, "
      "CASE WHEN NOT {notes} THEN NULL WHEN i % 3 = 0 THEN 'Call Sara about the report draft' "
      "WHEN i % 3 = 1 THEN 'خرید نان و شیر از فروشگاه محله' END, 'task', "
      "CASE WHEN i % 40 = 7 THEN 'cancelled' WHEN i % 3 = 0 THEN 'done' ELSE 'todo' END, "
      "date('{first}', (i % {days}) || ' days'), (480 + i * 15) % 1440, 15 + (i % 6) * 15, i % 50 = 0, 1, "
      "CASE WHEN {board} AND i % 20 = 0 THEN 'board-1' END, "
      "CASE WHEN {board} AND i % 20 = 0 THEN 'col-' || (i / 20 % 4) END, i, "
      "CASE WHEN i % 3 = 0 THEN 1700000000000 + i END, 1700000000000 + i, 1700000000000 + i, 1, 'LOCAL_ONLY', "
      "'bench' FROM n",
      fmt::arg("count", shape.count), fmt::arg("first", first), fmt::arg("days", shape.days),
      fmt::arg("notes", shape.notes ? 1 : 0), fmt::arg("board", shape.board ? 1 : 0)));
  run("INSERT INTO item_subtasks (id, item_id, title, is_done, sort_order, created_at, updated_at, version, "
      "sync_state, origin_device_id) "
      "SELECT p.id || '-s' || k.k, p.id, 'Step ' || k.k, k.k = 0, k.k, p.created_at, p.created_at, 1, 'LOCAL_ONLY', "
      "'bench' FROM planner_items p, (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2) k "
      "WHERE CAST(substr(p.id, 6) AS INTEGER) % 10 = 0");
  telvo::bench::write_blocks_and_goal(conn, true);
  run("COMMIT");
}

// One store file per shape, made at first use and kept for the run.
const fs::path& store_file(Shape shape) {
  static TempDir dir;
  static std::map<std::string, fs::path> made;
  const std::string name = fmt::format("store-{}{}{}.db", shape.count, shape.notes ? "-notes" : "", shape.board ? "-board" : "");
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  const fs::path path = dir.path() / name;
  {
    store::Connection conn = open_settled_database(path, false);
    // No desktop notifications: there is no bus here, and a failed dispatch is not the store's cost.
    auto settings = store::load_settings(conn);
    if (!settings) std::abort();
    settings->notifications_enabled = false;
    if (!store::save_settings(conn, *settings)) std::abort();
    fill(conn, shape);
  }
  return made.emplace(name, path).first->second;
}

// A program folder whose database is a copy of the shape's store.
struct Rig {
  TempDir tmp;
  AppPaths paths;
  std::unique_ptr<engine::TestHarness> h;
  engine::Entity<TelvoAppView> view;
  tray::CommandSender sender;

  explicit Rig(Shape shape) : paths(paths_in(tmp.path())) {
    fs::create_directories(paths.db_path.parent_path());
    fs::copy_file(store_file(shape), paths.db_path);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp.path() / "no-bus").string()).c_str(), 1);
    h = std::make_unique<engine::TestHarness>(1280, 840);
    auto root = open_root_view(*h, paths, fixed_now);
    view = root.view;
    sender = root.sender;
    h->run_background_jobs();
  }
  const TelvoAppView& state() { return view.read(h->app()); }
  void show(AppPage page) {
    view.update(h->app(), [&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.on_navigate(page, h->window(), cx);
    });
    h->settle();
  }
};

void page_frame(benchmark::State& state, AppPage page, Shape shape) {
  Rig rig(shape);
  rig.show(page);
  if (rig.state().items.size() + shape.count / 40 < static_cast<std::size_t>(shape.count)) {
    state.SkipWithError("items not loaded");
    return;
  }
  QImage backing = backing_store(*rig.h);
  for (auto _ : state) {
    rig.h->window().refresh();  // every view renders again, then layout and paint
    paint_into(*rig.h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}

void BM_WeekFrame10kPacked(benchmark::State& s) { page_frame(s, AppPage::Week, kPacked10k); }
void BM_WeekFrame50kSpread(benchmark::State& s) { page_frame(s, AppPage::Week, kSpread50k); }
void BM_MonthFrame10kPacked(benchmark::State& s) { page_frame(s, AppPage::Month, kPacked10k); }
void BM_MonthFrame50kSpread(benchmark::State& s) { page_frame(s, AppPage::Month, kSpread50k); }
void BM_WrapUpFrame10kPacked(benchmark::State& s) { page_frame(s, AppPage::WrapUps, kPacked10k); }
void BM_WrapUpFrame50kSpread(benchmark::State& s) { page_frame(s, AppPage::WrapUps, kSpread50k); }
BENCHMARK(BM_WeekFrame10kPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekFrame50kSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthFrame10kPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthFrame50kSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapUpFrame10kPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapUpFrame50kSpread)->Unit(benchmark::kMillisecond);

// One typed character in the quick-capture field through to the repainted frame.
void BM_QuickCaptureKeystroke50k(benchmark::State& state) {
  Rig rig(kSpread50k);
  engine::TestHarness& h = *rig.h;
  QImage backing = backing_store(h);
  paint_into(h, backing);
  if (!h.click("quick-capture-input")) state.SkipWithError("no quick-capture field");
  redraw_into(h, backing);
  const std::string line = "Design review tomorrow 16:00 2h urgent ";
  std::size_t n = 0;
  for (auto _ : state) {
    if (n == line.size()) {
      state.PauseTiming();
      h.key("a", {.control = true});
      h.key("backspace");
      redraw_into(h, backing);
      n = 0;
      state.ResumeTiming();
    }
    const std::string ch(1, line[n++]);
    h.key(ch, {}, ch);
    redraw_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
  if (!h.exists("quick-capture-preview")) state.SkipWithError("no preview drawn");
}
BENCHMARK(BM_QuickCaptureKeystroke50k)->Unit(benchmark::kMillisecond);

// Enter in the quick-capture field through to the repainted frame that shows the new item.
void BM_QuickCaptureEnter50k(benchmark::State& state) {
  Rig rig(kSpread50k);
  engine::TestHarness& h = *rig.h;
  const std::size_t before = rig.state().items.size();
  const auto& field = rig.state().quick_capture_input;
  QImage backing = backing_store(h);
  paint_into(h, backing);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    field.update(h.app(), [&](text_field::TextField& f, auto& cx) {
      f.set_text("Design review tomorrow 16:00 2h urgent " + std::to_string(n++), cx);
    });
    redraw_into(h, backing);
    state.ResumeTiming();
    field.update(h.app(), [&](text_field::TextField& f, auto& cx) {
      f.on_key_down(engine::KeyDownEvent{"enter", {}, std::nullopt, false}, h.window(), cx);
    });
    redraw_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
  if (rig.state().items.size() <= before) state.SkipWithError("nothing captured");
}
BENCHMARK(BM_QuickCaptureEnter50k)->Unit(benchmark::kMillisecond);

// One typed character in the open search card through to the repainted frame
// that shows its hits: the query grows from 1 to `chars` characters of the
// word, one benchmark per length. A prefix is set up untimed; the timed part is
// the key of the next character.
void search_keystroke(benchmark::State& state, Shape shape, std::string_view word) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t n = 1;
    while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
    chars.emplace_back(word.substr(i, n));
    i += n;
  }
  if (length == 0 || length > chars.size()) {
    state.SkipWithError("no such prefix");
    return;
  }
  std::string prefix;
  for (std::size_t i = 0; i + 1 < length; ++i) prefix += chars[i];
  Rig rig(shape);
  engine::TestHarness& h = *rig.h;
  QImage backing = backing_store(h);
  paint_into(h, backing);
  if (!h.click("hdr-search-toggle")) state.SkipWithError("no search button");
  redraw_into(h, backing);
  const auto& field = rig.state().search_input;
  for (auto _ : state) {
    state.PauseTiming();
    field.update(h.app(), [&](text_field::TextField& f, auto& cx) { f.set_text(prefix, cx); });
    h.window().refresh();  // the card shows the prefix's hits, as after its own key
    redraw_into(h, backing);
    state.ResumeTiming();
    h.type(chars[length - 1]);
    redraw_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
  if (!h.exists("search-card")) state.SkipWithError("no search card");
}
// A word of the items' titles or notes, one that only older items hold, and
// one that none does, in each language; and a word of the notes that a third
// of the items hold.
void BM_SearchKeystroke10kEnglish(benchmark::State& s) { search_keystroke(s, kNotes10k, "Review"); }
void BM_SearchKeystroke10kPersian(benchmark::State& s) { search_keystroke(s, kNotes10k, "خرید نان"); }
void BM_SearchKeystroke10kOlder(benchmark::State& s) { search_keystroke(s, kNotes10k, "ter 12"); }
void BM_SearchKeystroke10kNoneEnglish(benchmark::State& s) { search_keystroke(s, kNotes10k, "zqxjvk"); }
void BM_SearchKeystroke10kNonePersian(benchmark::State& s) { search_keystroke(s, kNotes10k, "ژپچگذظ"); }
void BM_SearchKeystroke50kEnglish(benchmark::State& s) { search_keystroke(s, kNotes50k, "Review"); }
void BM_SearchKeystroke50kPersian(benchmark::State& s) { search_keystroke(s, kNotes50k, "خرید نان"); }
void BM_SearchKeystroke50kOlder(benchmark::State& s) { search_keystroke(s, kNotes50k, "ter 12"); }
void BM_SearchKeystroke50kNoneEnglish(benchmark::State& s) { search_keystroke(s, kNotes50k, "zqxjvk"); }
void BM_SearchKeystroke50kNonePersian(benchmark::State& s) { search_keystroke(s, kNotes50k, "ژپچگذظ"); }
void BM_SearchKeystroke50kNotes(benchmark::State& s) { search_keystroke(s, kNotes50k, "report"); }
BENCHMARK(BM_SearchKeystroke10kEnglish)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke10kPersian)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke10kOlder)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke10kNoneEnglish)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke10kNonePersian)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kEnglish)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kPersian)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kOlder)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kNoneEnglish)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kNonePersian)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke50kNotes)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

// A sidebar click to the painted frame of the page it opens, round every page
// with 370 000 items, one in twenty a card on the board.
void BM_PageSwitch370k(benchmark::State& state) {
  Rig rig(kStore370k);
  engine::TestHarness& h = *rig.h;
  QImage backing = backing_store(h);
  paint_into(h, backing);
  constexpr std::array<std::string_view, 7> kNav{"nav-Month", "nav-WrapUps", "nav-Goals", "nav-Boards",
                                                 "nav-Assistant", "nav-Settings", "nav-Week"};
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto info = h.find(kNav[n++ % kNav.size()]);
    state.ResumeTiming();
    if (!info) {
      state.SkipWithError("no sidebar entry");
      break;
    }
    h.click_at(info->visible.center());
    paint_into(h, backing);
    benchmark::DoNotOptimize(backing.constBits());
  }
}
BENCHMARK(BM_PageSwitch370k)->Unit(benchmark::kMillisecond);

// The program's start with 370 000 items: the database, the Qt application,
// the fonts, the window and the root view to the first painted frame.
void BM_StartToFirstFrame370k(benchmark::State& state) {
  for (auto _ : state) {
    TempDir tmp;
    const AppPaths paths = paths_in(tmp.path());
    fs::create_directories(paths.db_path.parent_path());
    fs::copy_file(store_file(kStore370k), paths.db_path);
    const auto took = telvo::bench::start_to_first_frame(paths);
    if (!took) {
      state.SkipWithError("no frame painted");
      break;
    }
    state.SetIterationTime(took->count());
  }
}
BENCHMARK(BM_StartToFirstFrame370k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
