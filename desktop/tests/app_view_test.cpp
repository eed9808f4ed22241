/*
 * Drives the complete app view through a test harness with a hand-moved clock: it clicks, types
 * and advances time, then reads back drawn elements, view state and stored rows. Settings and
 * items are mostly written before open(), because the view loads them while it is built; later
 * rows need a reload. Tests that change the view's fields directly call notify for a redraw. The
 * fixture's clock, now, decides which day counts as today. A few tests paint the window and
 * examine or save the pixels.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/util.hpp>

#include "job_helpers.hpp"
#include "launch.hpp"
#include "tray.hpp"
#include "view_fixture.hpp"
#include "ui/app_view.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace telvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using models::PlannerItemStatus;
using models::ThemeStyle;

// The zero-width non-joiner cannot be seen in an editor, so expected Persian texts splice it in by
// name; a label that lost it would look nearly the same but fail the comparison.
const std::string kZwnj = "\u200c";

// The shared view fixture, plus items with notes.
class Shell : public telvo::testing::ViewFixture {
 protected:
  using ViewFixture::add_item;
  // Declaring this overload would hide the base class's versions, hence the using line above. An
  // empty notes string leaves the item's notes unset instead of storing an empty note.
  models::PlannerItem add_item(const std::string& title, std::optional<std::string> date,
                               PlannerItemStatus status, std::string notes) {
    models::PlannerItem item;
    item.title = title;
    item.scheduled_date = std::move(date);
    item.status = status;
    if (!notes.empty()) item.notes = notes;
    return ViewFixture::add_item(std::move(item));
  }
};

// open(false) leaves the splash standing, where a plain open() goes on to the page behind it. The
// shell must not exist underneath the splash, only after it.
TEST_F(Shell, SplashThenShell) {
  set_settings(true, ThemeStyle::Playful);
  open(false);
  EXPECT_TRUE(h->exists("splash"));
  EXPECT_FALSE(h->exists("shell-root"));
  EXPECT_EQ(h->get("splash-logo").asset, "icons/telvo-logo-128.png");
  EXPECT_EQ(h->text_of("splash-footer").substr(0, 4), "from");
  // The splash lasts 950 ms: 949 still shows it and one more millisecond swaps it for the shell,
  // so the two steps pin the limit exactly.
  h->advance(949ms);
  EXPECT_TRUE(h->exists("splash"));
  h->advance(1ms);
  EXPECT_FALSE(h->exists("splash"));
  EXPECT_TRUE(h->exists("shell-root"));
}

TEST_F(Shell, SplashBeforeOnboardingThenTheWizardShowsTheToast) {
  set_settings(false, ThemeStyle::Playful, /*onboarded=*/false);
  open(false);
  // The toast is raised at 0 ms, while the splash hides it. It lives for 4 seconds, so it is still
  // up when the wizard appears at 950 ms.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.show_toast("hello", cx); });
  EXPECT_TRUE(h->exists("splash"));
  EXPECT_FALSE(h->exists("onboarding"));
  EXPECT_FALSE(h->exists("toast"));
  h->advance(950ms);
  EXPECT_TRUE(h->exists("onboarding"));
  EXPECT_FALSE(h->exists("shell-root"));
  // The wizard's sign-in step reports through toasts, so it draws them too
  // (in Persian as a right-to-left paragraph keeping the Latin word's order).
  EXPECT_EQ(h->text_of("toast"), "\u200f\u2066hello\u2069");
}

// The window is 1280 wide, so in Persian the 236-wide sidebar starts at x = 1044 and ends at the
// right edge; in English it starts at 0.
TEST_F(Shell, SidebarSideFollowsLanguage) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english, ThemeStyle::Playful);
    open();
    const engine::Bounds sidebar = h->bounds_of("sidebar");
    EXPECT_FLOAT_EQ(sidebar.width, 236);
    if (english) {
      EXPECT_FLOAT_EQ(sidebar.x, 0);
    } else {
      EXPECT_FLOAT_EQ(sidebar.right(), 1280);
      EXPECT_EQ(h->get("shell-root").text_style.align, engine::TextAlign::Right);
    }
    // Decorations keep their place in both languages.
    EXPECT_FLOAT_EQ(h->bounds_of("decor-1").x, -120);
    EXPECT_FLOAT_EQ(h->bounds_of("decor-1").y, -140);
  }
}

// Playful and Pinterest draw the three background shapes, Classic draws none. Existence is checked
// first because colours and bounds can only be read from elements that were drawn.
TEST_F(Shell, DecorationsByStyle) {
  struct Case {
    ThemeStyle style;
    bool drawn;
  };
  for (const Case c : {Case{ThemeStyle::Playful, true}, Case{ThemeStyle::Pinterest, true},
                       Case{ThemeStyle::Classic, false}}) {
    set_settings(true, c.style);
    open();
    // The expected colours come from a palette built here with the same mode, style and accent, so
    // a change of the palette's values does not break the test.
    const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, c.style,
                                                             models::AccentPreset::Coral, theme::WindowAppearance::Light);
    EXPECT_EQ(h->exists("decor-1"), c.drawn);
    EXPECT_EQ(h->exists("decor-2"), c.drawn);
    EXPECT_EQ(h->exists("decor-3"), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(h->get("decor-1").box.background, widgets::color(p.decor_1));
      EXPECT_EQ(h->get("decor-3").box.background, widgets::color(p.decor_3));
      const engine::Bounds d2 = h->bounds_of("decor-2");
      // The shapes hang over the window's edges on purpose: this one ends 110 past the right edge
      // at 1390, and decor-3 ends 140 below the bottom at 980.
      EXPECT_FLOAT_EQ(d2.right(), 1280 + 110);
      const engine::Bounds d3 = h->bounds_of("decor-3");
      EXPECT_FLOAT_EQ(d3.bottom(), 840 + 140);
      EXPECT_FLOAT_EQ(d3.width, 360);
    }
  }
}

TEST_F(Shell, PagesTitlesAndUnknownValue) {
  set_settings(true, ThemeStyle::Playful);
  open();
  EXPECT_EQ(h->text_of("header-title"), "Weekly Planner");
  ASSERT_TRUE(h->click("nav-Boards"));
  EXPECT_EQ(h->text_of("header-title"), "Kanban Boards");
  EXPECT_TRUE(h->exists("page-Boards"));
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // A page value without a page of its own must fall back to Week in both the title and the
    // body, so that the two cannot disagree.
    v.page = static_cast<AppPage>(7);
    cx.notify();
  });
  EXPECT_EQ(h->text_of("header-title"), "Weekly Planner");
  EXPECT_TRUE(h->exists("page-Week"));
}

// Text read from an element joins its children without a separator, which is why the nav entry's
// glyph stands directly before its label.
TEST_F(Shell, PersianLabelsKeepZwnj) {
  set_settings(false, ThemeStyle::Playful);
  open();
  EXPECT_EQ(h->text_of("nav-WrapUps"), "\u25c8جمع" + kZwnj + "بندی");
  ASSERT_TRUE(h->click("nav-Goals"));
  EXPECT_EQ(h->text_of("header-title"), "اهداف و گام" + kZwnj + "ها");
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "ورود به حساب");
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // Only the flag is set, no sync is started. The busy label wins even though no account is
    // signed in, as the label before it shows.
    v.syncing = true;
    cx.notify();
  });
  EXPECT_EQ(h->text_of("sidebar-sync-btn"),
            "در حال همگام" + kZwnj + "سازی…");
}

// Week is the page shown after opening, so nav-Week is the selected entry and nav-Month serves as
// the unselected one to compare with.
TEST_F(Shell, SelectedNavEntryPerStyle) {
  for (ThemeStyle style : {ThemeStyle::Playful, ThemeStyle::Pinterest}) {
    set_settings(true, style);
    open();
    const engine::ElementInfo week = h->get("nav-Week");
    const engine::ElementInfo month = h->get("nav-Month");
    if (style == ThemeStyle::Playful) {
      // Playful marks the selected entry with a thicker lower border, 3 against 1 at the top.
      // Pinterest has no lower border, so there the weight of 700 is what both styles share.
      EXPECT_FLOAT_EQ(week.box.layout.border.bottom.value, 3);
      EXPECT_FLOAT_EQ(week.box.layout.border.top.value, 1);
    } else {
      EXPECT_FLOAT_EQ(week.box.layout.border.bottom.value, 0);
    }
    EXPECT_EQ(week.text_style.weight, 700);
    EXPECT_EQ(month.text_style.weight, 500);
    EXPECT_FALSE(month.box.background);
  }
}

// The view holds one toast at a time, and each call of show_toast starts its own 4-second timer
// without stopping an earlier one.
TEST_F(Shell, ToastTimers) {
  set_settings(true, ThemeStyle::Playful);
  open();
  auto toast = [&](const char* text) {
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.show_toast(text, cx); });
  };
  toast("A");
  EXPECT_EQ(h->text_of("toast"), "A");
  const engine::Bounds b = h->bounds_of("toast");
  EXPECT_FLOAT_EQ(b.x, 24);
  EXPECT_FLOAT_EQ(b.bottom(), 840 - 20);
  // A was shown at 0 s and B follows at 3 s. A's timer is due at 4 s and B's at 7 s, which the
  // next two advances reach.
  h->advance(3s);
  toast("B");
  EXPECT_EQ(h->text_of("toast"), "B");
  h->advance(1s);  // A's timer clears B
  EXPECT_FALSE(h->exists("toast"));
  EXPECT_FALSE(state().toast);
  h->advance(3s);  // B's own timer finds nothing
  EXPECT_FALSE(h->exists("toast"));

  // No timer is pending any more, so this toast gets its full time: still there at 3999 ms, gone
  // at 4000.
  toast("alone");
  h->advance(3999ms);
  EXPECT_TRUE(h->exists("toast"));
  h->advance(1ms);
  EXPECT_FALSE(h->exists("toast"));
}

// Progress is a pair of "all done" and the number done. Cancelled items count on neither side, and
// a day with nothing left to count is not "all done".
TEST_F(Shell, TodayProgress) {
  const std::string today = now.today;
  struct Case {
    std::vector<PlannerItemStatus> statuses;
    bool all_done;
    std::uint64_t done;
  };
  // Done plus Cancelled gives {true, 1}, since the cancelled item drops out before the comparison;
  // a lone Cancelled gives {false, 0}, the same as an empty day.
  const Case cases[] = {
      {{}, false, 0},
      {{PlannerItemStatus::Cancelled}, false, 0},
      {{PlannerItemStatus::Done, PlannerItemStatus::Done, PlannerItemStatus::Done}, true, 3},
      {{PlannerItemStatus::Done, PlannerItemStatus::Done, PlannerItemStatus::Todo}, false, 2},
      {{PlannerItemStatus::Done, PlannerItemStatus::Cancelled}, true, 1},
  };
  for (const Case& c : cases) {
    // The database outlives each open(), so rows of the case before must go or they would add to
    // this count.
    db.exec("DELETE FROM planner_items");
    for (PlannerItemStatus st : c.statuses) add_item("t", today, st);
    // Both extra items are open. If another day's item or an undated one were counted, the "all
    // done" cases would turn false.
    add_item("other day", "2001-01-01", PlannerItemStatus::Todo);
    add_item("inbox", std::nullopt, PlannerItemStatus::Todo);
    set_settings(true, ThemeStyle::Playful);
    open();
    EXPECT_EQ(state().today_progress(), std::make_pair(c.all_done, c.done));
    EXPECT_EQ(h->exists("sidebar-all-done"), c.all_done);
  }
}

// Checked with the splash still up, so the values are those the view starts with and not the
// result of a click or a page being shown.
TEST_F(Shell, ConstructorState) {
  set_settings(true, ThemeStyle::Playful);
  open(false);
  const TelvoAppView& v = state();
  EXPECT_TRUE(v.splash_visible);
  EXPECT_EQ(v.page, AppPage::Week);
  EXPECT_EQ(v.goal_filter, GoalFilter::Active);
  EXPECT_EQ(v.new_block_kind, models::DailyBlockKind::Study);
  EXPECT_EQ(v.wrapup_mood, 4);
  EXPECT_EQ(v.assistant_intent, "auto");
  EXPECT_EQ(v.assistant_suggestions.size(), 4U);
  // Nothing is selected because the store holds no goals or boards; with a goal present the view
  // selects it at construction.
  EXPECT_FALSE(v.selected_goal_id);
  EXPECT_FALSE(v.selected_board_id);
  EXPECT_EQ(v.today, now.today);
  EXPECT_EQ(v.anchor_date, v.today);
  EXPECT_EQ(v.selected_date, v.today);
  EXPECT_EQ(v.subscriptions.size(), 3U);
  engine::App& app = h->app();
  // A field lives apart from the view, which keeps a handle to it; reading through the handle
  // needs the app.
  EXPECT_EQ(v.quick_capture_input.read(app).state.placeholder,
            "Quick capture \u2014 e.g. Design review tomorrow 16:00 2h urgent");
  EXPECT_EQ(v.search_input.read(app).id(), "global-search-input");
  EXPECT_TRUE(v.auth_password_input.read(app).masked());
  EXPECT_FALSE(v.auth_email_input.read(app).masked());
  EXPECT_EQ(v.block_start_input.read(app).text(), "16:00");
  EXPECT_EQ(v.block_end_input.read(app).text(), "18:00");
  // The cursor of a prefilled field stands behind its text: "18:00" is five bytes long, so typing
  // would append.
  EXPECT_EQ(v.block_end_input.read(app).state.cursor, 5U);
  EXPECT_EQ(v.block_title_input.read(app).text(), "");
}

// The seventeen fields: ids in creation order, placeholders in the language at
// construction (Persian ones with their zero-width non-joiners).
TEST_F(Shell, FieldIdsAndPlaceholders) {
  struct Row {
    const char* id;
    std::string en;
    std::string fa;
  };
  // Rows are matched to text_fields() by position, so a new field needs its row at the same place
  // in this table, not just anywhere.
  const Row rows[] = {
      {"quick-capture-input", "Quick capture \u2014 e.g. Design review tomorrow 16:00 2h urgent",
       "ثبت سریع — مثلاً: جلسه طراحی فردا ساعت ۱۶ ۲ ساعت مهم!"},
      {"global-search-input", "Search tasks and notes...",
       "جستجو در کار\u200cها و یادداشت\u200cها..."},
      {"goal-title-input", "New goal title...",
       "عنوان هدف جدید..."},
      {"goal-step-input", "Add next step...",
       "گام بعدی هدف..."},
      {"board-title-input", "New board name...",
       "نام بورد جدید..."},
      {"board-card-input", "New card for this board...",
       "کارت جدید برای این بورد..."},
      {"wrapup-wins-input", "Top wins this week...",
       "مهم\u200cترین دستاورد\u200cهای این هفته..."},
      {"wrapup-blockers-input", "Blockers or friction points...",
       "موانع و چیز\u200cهایی که وقت گرفت..."},
      {"wrapup-next-input", "Main focus for next week...",
       "تمرکز اصلی هفته آینده..."},
      {"ai-chat-input", "Ask Telvo AI \u2014 find best spot, rebalance busy days, break down goals...",
       "از دستیار تلوو بپرس — زمان\u200cبندی، سبک\u200cسازی روز\u200cهای شلوغ، برنامه\u200cریزی اهداف..."},
      {"auth-email", "you@example.com",
       "you@example.com"},
      {"auth-password", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
       "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"auth-phone", "09121234567",
       "09121234567"},
      {"auth-otp", "123456",
       "123456"},
      {"block-title-input", "e.g. Deep study sprint",
       "مثلاً: مطالعه عمیق"},
      {"block-start-input", "16:00",
       "16:00"},
      {"block-end-input", "18:00",
       "18:00"},
  };
  for (const bool english : {true, false}) {
    set_settings(english, ThemeStyle::Playful);
    open();
    const auto fields = state().text_fields();
    // This has to stop the test on a mismatch, because the loop below uses the fields' index on
    // rows and would run past its end.
    ASSERT_EQ(fields.size(), std::size(rows));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(rows[i].id);
      const auto& field = fields[i]->read(h->app());
      EXPECT_EQ(field.id(), rows[i].id);
      EXPECT_EQ(field.state.placeholder, english ? rows[i].en : rows[i].fa);
    }
    // Some placeholders keep the language the view was built with, so the harness is dropped and
    // the next pass builds a new view in the other language.
    h.reset();
  }
}

// Missing settings and sync rows must not stop the view from opening: it takes built-in values for
// these two and still reads the goals.
TEST_F(Shell, FallbacksWhenRowsUnreadable) {
  models::Goal g;
  g.id = util::new_id();
  g.title = "g";
  ASSERT_TRUE(store::upsert_goal(db.conn(), g, true));
  db.exec("DELETE FROM user_settings");
  db.exec("DELETE FROM sync_state_meta");
  // Unlike the other opens, this one runs without migrating, and the two emptied tables are still
  // empty when the view reads them.
  open(false, /*migrate=*/false);
  const TelvoAppView& v = state();
  EXPECT_EQ(v.settings, fallback_settings());
  // The fallback language is Persian, and the search placeholder further down shows that the
  // fields were built from the fallback too.
  EXPECT_EQ(v.settings.language_code, models::Language::Fa);
  EXPECT_EQ(v.settings.use_case, models::UseCase::Work);
  EXPECT_FALSE(v.settings.onboarding_completed);
  EXPECT_EQ(v.sync_meta.device_id, "linux-local");
  EXPECT_EQ(v.sync_meta.pull_cursor, "0");
  // The goal was stored before the open, so finding it selected proves that the remaining lists
  // were loaded after the failed reads.
  EXPECT_EQ(v.selected_goal_id, g.id);
  EXPECT_EQ(v.search_input.read(h->app()).state.placeholder,
            "جستجو در کار" + kZwnj + "ها و یادداشت" + kZwnj + "ها...");
}

// A reload treats its lists separately: one whose read fails keeps its old content while the
// others are refreshed.
TEST_F(Shell, ReloadKeepsListOfFailedRead) {
  set_settings(true, ThemeStyle::Playful);
  models::Goal goal;
  goal.id = "g1";
  goal.title = "goal";
  ASSERT_TRUE(store::upsert_goal(db.conn(), goal, true));
  models::GoalStep step;
  step.id = "s1";
  step.goal_id = "g1";
  step.title = "step";
  ASSERT_TRUE(store::upsert_goal_step(db.conn(), step, true));
  open();
  const std::size_t steps = state().goal_steps.size();
  // Added after open(), so the view can know this item only through the reload below.
  const models::PlannerItem item = add_item("fresh", std::nullopt);
  db.exec("DROP TABLE goal_steps");
  // Taken before the update, which deliberately does not notify, so that any frame drawn by
  // reload() itself would show as a difference.
  const std::uint64_t renders = h->window().render_count();
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.reload(); });
  EXPECT_EQ(state().goal_steps.size(), steps);
  // Stops the test on an empty list, since back() on an empty vector is undefined.
  ASSERT_FALSE(state().items.empty());
  EXPECT_EQ(state().items.back().id, item.id);
  EXPECT_EQ(h->window().render_count(), renders);  // the reload alone does not redraw
}

TEST_F(Shell, HeaderRangeTodayButtonAndConnectionPill) {
  set_settings(false, ThemeStyle::Playful);
  open();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // 20 March 2024 is 1 Farvardin 1403, so the week runs from 26 Esfand to 3 Farvardin across the
    // Persian new year. The header prints a year once, that of the last day.
    v.anchor_date = "2024-03-20";  // a Wednesday; its week runs Saturday 16 to Friday 22 March
    cx.notify();
  });
  EXPECT_EQ(h->text_of("header-range"), "\u200f۲۶ اسفند تا ۳ فروردین ۱۴۰۳");
  const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, ThemeStyle::Playful,
                                                           models::AccentPreset::Coral, theme::WindowAppearance::Light);
  // Only anchor_date has moved so far. The button keeps its tint because that follows
  // selected_date, which is still today.
  EXPECT_EQ(h->get("hdr-today-btn").box.background, widgets::color(p.accent_tint));
  EXPECT_FALSE(h->exists("header-connection-lost"));
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.selected_date = "2024-03-20";
    v.connection_lost = true;
    cx.notify();
  });
  // With another day selected the button falls back to the plain surface colour.
  EXPECT_EQ(h->get("hdr-today-btn").box.background, widgets::color(p.surface));
  EXPECT_EQ(h->get("header-connection-lost").box.background, widgets::color(p.highlight_soft));
  // The click must bring back both dates: restoring the selected day alone would leave the header
  // on the week of March 2024.
  ASSERT_TRUE(h->click("hdr-today-btn"));
  EXPECT_EQ(state().selected_date, now.today);
  EXPECT_EQ(state().anchor_date, now.today);
}

// 51 items are more than the card lists, so both limits show: six rows for an empty query and
// eight for one with text.
TEST_F(Shell, SearchCard) {
  const std::string today = now.today;
  for (int i = 0; i < 50; ++i) add_item("report " + std::to_string(i), today);
  add_item("inbox thing", std::nullopt);
  set_settings(true, ThemeStyle::Playful);
  open();
  EXPECT_FALSE(h->exists("search-card"));
  ASSERT_TRUE(h->click("hdr-search-toggle"));
  ASSERT_TRUE(h->exists("search-card"));
  // Opening the card focuses its field, so the typing below needs no click on it first.
  EXPECT_TRUE(h->get("global-search-input").focused);
  EXPECT_EQ(h->get("search-hits").child_count, 6);  // empty query: the first six items

  // A query of blanks counts as empty: the first six items stay and no "no matches" line appears.
  h->type("   ");
  EXPECT_EQ(h->get("search-hits").child_count, 6);
  EXPECT_FALSE(h->exists("search-empty"));

  // Control+A selects the old query so that the next typed text replaces it; without it "report"
  // would be appended to the blanks.
  h->key("a", {.control = true});
  h->type("report");
  EXPECT_EQ(h->get("search-hits").child_count, 8);

  h->key("a", {.control = true});
  h->type("inbox");
  // Row ids contain the item's id, which the test learns by asking the view for the same hits. The
  // row's text is the title and the badge joined together.
  const auto hits = state().search_hits("inbox");
  ASSERT_EQ(hits.size(), 1U);
  EXPECT_EQ(h->text_of("search-hit-" + hits[0].id), "inbox thingInbox");

  h->key("a", {.control = true});
  h->type("z");  // one byte, no hits: no empty line
  EXPECT_EQ(h->get("search-hits").child_count, 0);
  EXPECT_FALSE(h->exists("search-empty"));
  // The query is now "zq", two bytes long, which is enough for the empty line to appear.
  h->type("q");
  EXPECT_EQ(h->text_of("search-empty"), "No matches found");

  // A scheduled hit shows its ISO date.
  h->key("a", {.control = true});
  h->type("report 7");
  ASSERT_GE(h->get("search-hits").child_count, 1);

  h->key("escape");  // the field's Cancel closes the card, the query stays
  EXPECT_FALSE(h->exists("search-card"));
  h->click("hdr-search-toggle");
  // Closing with Escape and opening again finds the old query, so the text belongs to the view's
  // field and not to the card.
  EXPECT_EQ(state().search_input.read(h->app()).text(), "report 7");
  h->click("close-search-btn");
  EXPECT_FALSE(h->exists("search-card"));
}

// The card searches the store when its query or the items change, not on
// every frame: a redraw while a sync holds the store lock does not wait for it.
TEST_F(Shell, SearchCardSearchesOncePerQueryAndItems) {
  add_item("report one", std::nullopt);
  set_settings(true, ThemeStyle::Playful);
  open();
  ASSERT_TRUE(h->click("hdr-search-toggle"));
  h->type("report");
  ASSERT_EQ(h->get("search-hits").child_count, 1);

  // The thread gets its own copy of the handle, so it does not have to touch the view while the
  // main thread is drawing.
  const DbHandle db_handle = state().db;
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool redrawn = false;
  // This thread plays the running sync: it takes the store lock, reports that it has it, and keeps
  // it until the redraw is over.
  std::thread holder([&] {
    auto lock = db_handle.lock();
    std::unique_lock<std::mutex> l(m);
    held = true;
    cv.notify_all();
    // Waiting gives up the mutex but not the store lock. The 3-second limit means that a redraw
    // which does need the lock ends as a failed time check, not as a deadlock.
    cv.wait_for(l, std::chrono::seconds(3), [&] { return redrawn; });
  });
  {
    std::unique_lock<std::mutex> l(m);
    // Without this wait the redraw could run before the thread has the lock, and the test would
    // pass without proving anything.
    cv.wait(l, [&] { return held; });
  }
  const auto start = std::chrono::steady_clock::now();
  // refresh() asks for a new frame although nothing has changed, and settle() lets it be drawn
  // inside the measured time.
  h->window().refresh();
  h->settle();
  const auto took = std::chrono::steady_clock::now() - start;
  {
    // The flag is set under the mutex so that the thread cannot miss the change between testing it
    // and going to sleep.
    std::lock_guard<std::mutex> l(m);
    redrawn = true;
  }
  cv.notify_all();
  // Joined before the checks that follow, because the thread uses the mutex, the condition
  // variable and the flags on this stack frame.
  holder.join();
  // A blocked redraw would take about the holder's 3 seconds and a free one far less, so 1 second
  // separates the two clearly.
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(h->get("search-hits").child_count, 1);

  // New items: searched again at the next frame.
  add_item("report two", std::nullopt);
  // The reload does not draw by itself, hence the refresh after it. The query is still "report",
  // so only the changed items can cause the new search.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.reload(); });
  h->window().refresh();
  h->settle();
  EXPECT_EQ(h->get("search-hits").child_count, 2);
}

// The length rule for the empty line counts bytes, so a single Persian letter already shows it,
// where one Latin letter does not.
TEST_F(Shell, SearchCardPersian) {
  add_item("برنامه", std::nullopt);
  add_item("dated", "2024-01-05");
  set_settings(false, ThemeStyle::Playful);
  open();
  h->click("hdr-search-toggle");
  h->type("ژ");  // one Persian letter, two bytes, no hits
  EXPECT_EQ(h->text_of("search-empty"), "موردی یافت نشد");
  // Backspace removes the whole two-byte letter. A leftover byte would be a query of its own and
  // the two rows below would not be listed.
  h->key("backspace");
  const auto hits = state().search_hits("");
  ASSERT_EQ(hits.size(), 2U);
  for (const auto& item : hits) {
    // Dates in the badge stay in ISO form with Latin digits in Persian as well; only the word for
    // undated items is translated.
    const std::string badge = item.scheduled_date ? "2024-01-05" : "اینباکس";
    EXPECT_EQ(h->text_of("search-hit-" + item.id), item.title + badge);
  }
}

// Once a holder has left the lock through an exception, the handle refuses further locks, and the
// view has to live on what it already has in memory.
TEST_F(Shell, FailedLockHolderLeavesStoreUnread) {
  add_item("report one", std::nullopt);
  set_settings(true, ThemeStyle::Playful);
  open();
  ASSERT_EQ(state().search_hits("report").size(), 1U);
  try {
    // The lock object is destroyed while the exception unwinds this block; that is what tells a
    // failed holder from one that finished normally.
    auto lock = state().db.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state().db.lock());
  // The same query found one item before the failure. It now gives an empty result instead of an
  // error, because a text query needs the store.
  EXPECT_TRUE(state().search_hits("report").empty());
  add_item("report two", std::nullopt);
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.reload(); });  // must not read the store
  // The store has two rows by now, but the view still holds the one it loaded at the start.
  EXPECT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().search_hits("").size(), 1U);  // an empty query lists the view's items
}

// The first open has no session file and offers to sign in. The file is then written and the view
// opened again, since it is read while the view is built.
TEST_F(Shell, StoredSessionChangesTheSyncButton) {
  set_settings(true, ThemeStyle::Playful);
  open();
  EXPECT_FALSE(state().session);
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "Sign In");

  secrets::StoredAuthSession stored;
  stored.access_token = "access";
  stored.refresh_token = "refresh";
  stored.user.id = "user-1";
  // Copied out of the first view, because the second open() replaces that view.
  const fs::path file = state().session_path;
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the view reads the file.
  std::ofstream(file) << secrets::serialize_stored_session(stored);
  open();
  ASSERT_TRUE(state().session);
  EXPECT_EQ(state().session->user.id, "user-1");
  // A stored session starts a sync at once.
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "Syncing\u2026");
  // Clearing the flag by hand stands in for the end of the sync. With a session present the idle
  // label is "Sync Now" and not "Sign In".
  state().syncing = false;
  h->settle();
  update([](TelvoAppView&, TelvoAppView::Cx& cx) { cx.notify(); });
  EXPECT_EQ(h->text_of("sidebar-sync-btn"), "Sync Now");
}

// Goes through the sidebar's quick switches in sequence. A click must reach the view's copy of the
// settings and the screen together, and the language and style are read back from the store too.
TEST_F(Shell, SidebarSettingsSwitches) {
  set_settings(false, ThemeStyle::Playful);
  open();
  // Remembered before the switch so that the test can show this placeholder does not follow the
  // language, unlike those of quick capture and the assistant.
  const std::string persian_search = state().search_input.read(h->app()).state.placeholder;

  ASSERT_TRUE(h->click("quick-lang-toggle"));  // Persian -> English, Gregorian, Latin digits together
  EXPECT_EQ(state().settings.language_code, models::Language::En);
  EXPECT_EQ(state().settings.calendar_system, models::CalendarSystem::Gregorian);
  EXPECT_EQ(state().settings.numeral_system, models::NumeralSystem::Latin);
  auto row = store::load_settings(db.conn());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->language_code, models::Language::En);
  // The language is also written to the preferences file, outside the database; the file's text is
  // printed if the entry is missing.
  std::ifstream prefs(state().paths.prefs_path);
  const std::string prefs_text((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
  EXPECT_NE(prefs_text.find("\"locale\": \"en\""), std::string::npos) << prefs_text;
  engine::App& app = h->app();
  EXPECT_EQ(state().quick_capture_input.read(app).state.placeholder,
            "Quick capture \u2014 e.g. Design review tomorrow 16:00 2h urgent");
  EXPECT_EQ(state().assistant_input.read(app).state.placeholder,
            "Ask Telvo AI \u2014 find best spot, rebalance busy days, break down goals...");
  EXPECT_EQ(state().search_input.read(app).state.placeholder, persian_search);  // keeps the start language
  EXPECT_FLOAT_EQ(h->bounds_of("sidebar").x, 0);
  // The button names the language it leads to, not the current one: in English it offers Persian.
  EXPECT_EQ(h->text_of("quick-lang-toggle"), "فا");

  ASSERT_TRUE(h->click("quick-style-Classic"));
  EXPECT_EQ(state().settings.theme_style, ThemeStyle::Classic);
  EXPECT_FALSE(h->exists("decor-1"));
  EXPECT_EQ(store::load_settings(db.conn())->theme_style, ThemeStyle::Classic);

  ASSERT_TRUE(h->click("quick-dark-toggle"));
  EXPECT_EQ(state().settings.theme_mode, models::ThemeMode::Dark);
  // Built with Classic because the click before changed the style; a Playful palette would give
  // other expected colours.
  const theme::ThemePalette dark = theme::ThemePalette::build(models::ThemeMode::Dark, ThemeStyle::Classic,
                                                              models::AccentPreset::Coral, theme::WindowAppearance::Light);
  EXPECT_EQ(h->get("shell-root").box.background, widgets::color(dark.window_background));
  EXPECT_EQ(state().block_end_input.read(app).palette, dark);  // every field got the new palette
  // This button too shows where it leads: a sun in dark mode, the moon in light mode.
  EXPECT_EQ(h->text_of("quick-dark-toggle"), "\u2600");
  ASSERT_TRUE(h->click("quick-dark-toggle"));
  EXPECT_EQ(state().settings.theme_mode, models::ThemeMode::Light);
}

TEST_F(Shell, ASaveInsideARerunOnboardingKeepsTheWizard) {
  set_settings(false, ThemeStyle::Playful);
  open();
  ASSERT_TRUE(h->exists("shell-root"));
  // The re-run clears the flag in the view's copy only; the wizard's own
  // saves store the whole row with the flag still cleared.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.settings.onboarding_completed = false;
    // The change is applied to the view's copy, and then that whole copy is stored. The flag
    // cleared one line earlier is therefore saved together with the style.
    v.save_settings([](models::UserSettings& s) { s.theme_style = ThemeStyle::Classic; }, engine::Appearance::Light,
                    cx);
  });
  const auto row = store::load_settings(db.conn());
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->onboarding_completed);
  EXPECT_EQ(row->theme_style, ThemeStyle::Classic);
  // The update contains no notify, so the wizard can only appear because the save itself asked for
  // a redraw.
  EXPECT_TRUE(h->exists("onboarding"));
  EXPECT_FALSE(h->exists("shell-root"));
}

// Four of the seven items count: two done, one in progress and one open, which gives 2/4. The
// cancelled one and the two with other dates are left out.
TEST_F(Shell, TrayStatusText) {
  const std::string today = now.today;
  add_item("a", today, PlannerItemStatus::Done);
  add_item("b", today, PlannerItemStatus::Done);
  add_item("c", today, PlannerItemStatus::InProgress);
  add_item("d", today, PlannerItemStatus::Todo);
  add_item("e", today, PlannerItemStatus::Cancelled);
  add_item("f", "2001-02-03", PlannerItemStatus::Done);
  // The trailing space makes this a different date string. Dates are compared exactly, so the item
  // does not belong to today.
  add_item("g", today + " ", PlannerItemStatus::Done);
  struct Case {
    models::Language language;
    models::NumeralSystem digits;
    std::string text;
  };
  // English text uses Latin digits whatever the numeral setting says, while Persian text follows
  // the setting; the four rows cover both languages with both settings.
  const Case cases[] = {
      {models::Language::En, models::NumeralSystem::Latin, "Today: 2/4 done"},
      {models::Language::En, models::NumeralSystem::Persian, "Today: 2/4 done"},
      {models::Language::Fa, models::NumeralSystem::Persian,
       "امروز: ۲ از ۴ انجام شد"},
      {models::Language::Fa, models::NumeralSystem::Latin,
       "امروز: 2 از 4 انجام شد"},
  };
  set_settings(true, ThemeStyle::Playful);
  open();
  for (const Case& c : cases) {
    // The text is worked out anew at each call from the current settings, so changing the fields
    // needs no save, redraw or new view.
    state().settings.language_code = c.language;
    state().settings.numeral_system = c.digits;
    EXPECT_EQ(state().tray_status_text(), c.text);
  }
  state().update_tray_status();  // no tray: computed and dropped
}

// Pixels of a painted element's box: how many are coloured (not grey) and
// how many are ink (well darker than the background).
struct Ink {
  int coloured = 0;
  int dark = 0;
};
// The box's coordinates are used directly as pixels, so the image must have one pixel per unit and
// contain the whole box. Fractions are cut off.
Ink ink_in(const QImage& image, engine::Bounds b) {
  Ink ink;
  for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height); ++y) {
    for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The spread between the strongest and weakest channel tells colour from grey. Pure red has
      // a spread of 255 and a lightness of 127, so it counts as coloured and as dark; mid-grey 100
      // has a spread of 0 and is only dark.
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40) ++ink.coloured;
      if (c.lightness() < 140) ++ink.dark;
    }
  }
  return ink;
}

TEST_F(Shell, SymbolGlyphsAreMonochromeText) {
  // Classic draws no background shapes, so no colour of theirs can end up in the boxes being
  // counted.
  set_settings(true, ThemeStyle::Classic);
  open();
  const QImage image = h->paint();
  // "⚙" among the other monochrome entry glyphs, not a colour-emoji picture.
  EXPECT_EQ(ink_in(image, h->bounds_of("nav-Settings")).coloured, 0);
  // "☾" carries about as much ink as the "فا" beside it, not a faint hairline.
  const Ink moon = ink_in(image, h->bounds_of("quick-dark-toggle"));
  const Ink lang = ink_in(image, h->bounds_of("quick-lang-toggle"));
  // The moon needs more than half the dark pixels of its neighbour: if the letters have 60, it
  // must have at least 31.
  EXPECT_GT(moon.dark * 2, lang.dark) << moon.dark << " vs " << lang.dark;
}

// Pictures of the shell for a look: each language in each style.
TEST_F(Shell, Pictures) {
  // Nothing is compared with a stored picture. The test fails only when an image cannot be saved;
  // judging the look is left to a person.
  const std::string today = now.today;
  add_item("Design review", today, PlannerItemStatus::Done);
  add_item("برنامه\u200cریزی هفته", today,
           PlannerItemStatus::Done);
  add_item("Inbox idea", std::nullopt);
  for (ThemeStyle style : {ThemeStyle::Playful, ThemeStyle::Pinterest, ThemeStyle::Classic}) {
    for (bool english : {false, true}) {
      set_settings(english, style);
      open();
      // The search card and the toast are opened so that they appear in the picture along with the
      // page.
      h->click("hdr-search-toggle");
      update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
        v.show_toast(english ? "Task saved" : "کار ذخیره شد", cx);
      });
      // Language and style are both part of the name, so the six pictures do not overwrite one
      // another.
      const std::string name = std::string("shell-") + (english ? "en-" : "fa-") +
                               std::string(models::as_str(style)) + ".png";
      const std::string path = h->save_png(h->paint(), name);
      EXPECT_FALSE(path.empty()) << name;
    }
  }
  set_settings(false, ThemeStyle::Playful);
  // Opened with the splash kept, as a plain open() would already show the page.
  open(false);
  EXPECT_FALSE(h->save_png(h->paint(), "splash-fa.png").empty());
}

// Rows keep their child order in both languages (the first child stands at the
// left) and bars fill from the left; only the text alignment follows the
// language.
TEST_F(Shell, RowsKeepTheirOrderInBothLanguages) {
  // Names the screen on which a pair of elements is found, as each pass of the loop shows only one
  // of the three.
  enum class Where { Week, Settings, Wizard };
  struct Row {
    Where where;
    std::string left, right;
  };
  // The first pair are the ends of a week from Saturday 9 to Friday 15 May 2026. These ids carry
  // dates, so the fixture's clock has to lie within that week.
  const std::vector<Row> rows{
      {Where::Week, "week-day-number-2026-05-09", "week-day-number-2026-05-15"},
      {Where::Week, "toggle-busy-selected-day", "day-add-task-btn"},
      {Where::Settings, "set-lang-fa", "set-lang-en"},
      {Where::Settings, "set-cal-toggle", "set-num-toggle"},
      {Where::Wizard, "onb-lang-fa", "onb-lang-en"},
      {Where::Wizard, "onb-dots", "onb-next-btn"},
  };
  // Keeps the colour at the left end of the bar for each language, for the comparison after both
  // passes.
  std::map<bool, QRgb> bar_start;
  for (bool english : {true, false}) {
    for (Where where : {Where::Week, Where::Settings, Where::Wizard}) {
      SCOPED_TRACE(std::string(english ? "en " : "fa ") + std::to_string(static_cast<int>(where)));
      // The wizard shows only while onboarding is unfinished, so the last argument is false for
      // that screen alone.
      set_settings(english, ThemeStyle::Playful, where != Where::Wizard);
      db.exec("DELETE FROM planner_items");
      add_item("Long one", "2026-05-13", PlannerItemStatus::Todo, std::nullopt, 120);
      open();
      // The tall window gives the whole page room without scrolling, so that the bar sampled below
      // lies inside the painted image.
      h->window().set_viewport(1280, 2600);
      h->settle();
      // Week and the wizard are what an open shows by itself; only Settings has to be clicked.
      if (where == Where::Settings) {
        ASSERT_TRUE(h->click("nav-Settings"));
      }
      for (const Row& row : rows) {
        if (row.where != where) continue;
        EXPECT_LT(h->bounds_of(row.left).x, h->bounds_of(row.right).x) << row.left << " / " << row.right;
      }
      // One element per screen is enough to read the text alignment, the one thing here that does
      // change with the language.
      const char* a_text = where == Where::Week ? "week-summary-done-count"
                           : where == Where::Settings ? "settings-page"
                                                      : "onboarding";
      EXPECT_EQ(h->get(a_text).text_style.align, english ? engine::TextAlign::Left : engine::TextAlign::Right);
      if (where == Where::Week) {
        // Half of the day's capacity: the bar's left end is filled, its right end is not.
        const engine::Bounds bar = h->bounds_of("week-day-bar-2026-05-13");
        const QImage shot = h->paint();
        const int y = static_cast<int>(bar.y + bar.height / 2);
        // Sampled at half height and 3 pixels in from each end, to stay off the bar's outer edge.
        const QRgb start = shot.pixel(static_cast<int>(bar.x + 3), y);
        EXPECT_NE(start, shot.pixel(static_cast<int>(bar.x + bar.width - 3), y));
        bar_start[english] = start;
      }
      // The handle to the view is let go before the harness, and the next pass then builds both
      // afresh with its own settings.
      view = {};
      h.reset();
    }
  }
  // Two different ends would also be found on a bar filled from the right. Equal left ends in both
  // languages rule that out, since a mirrored bar would have its empty colour there.
  EXPECT_EQ(bar_start[true], bar_start[false]);
}

// With the window open past midnight, today is the clock's date: the strip
// marks it and the tray counts it, and the next action counts "tomorrow" from
// it even before a frame was drawn; the selected day and the week shown stay.
TEST_F(Shell, TodayFollowsTheClockPastMidnight) {
  set_settings(true, ThemeStyle::Playful);
  // Dated for the day after the start, so the tray reads 0/0 before midnight and 1/1 as soon as
  // the new day is noticed.
  add_item("early call", "2026-05-14", PlannerItemStatus::Done);
  // The clock is a date and the minutes since midnight: 23 * 60 + 59 is 1439, one minute before
  // the day changes. It is set before open() because the view takes today from it.
  now = {"2026-05-13", 23 * 60 + 59};
  open();
  const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, ThemeStyle::Playful,
                                                           models::AccentPreset::Coral, theme::WindowAppearance::Light);
  ASSERT_EQ(h->get("week-day-number-2026-05-13").text_style.color, widgets::color(p.accent));
  ASSERT_EQ(state().tray_status_text(), "Today: 0/0 done");

  // Changing the clock tells the view nothing; it learns of the new day when it next looks, here
  // in the periodic reminder check.
  now = {"2026-05-14", 0};
  h->advance(std::chrono::seconds(reminders::kCheckPeriodSeconds));  // an idle window: no frame but the check's
  EXPECT_EQ(state().today, "2026-05-14");
  EXPECT_EQ(h->get("week-day-number-2026-05-14").text_style.color, widgets::color(p.accent));
  EXPECT_NE(h->get("week-day-number-2026-05-13").text_style.color, widgets::color(p.accent));
  EXPECT_EQ(state().tray_status_text(), "Today: 1/1 done");
  // The user's place must not jump at midnight: the selected day and the shown week stay on the
  // 13th although today has moved on.
  EXPECT_EQ(state().selected_date, "2026-05-13");
  EXPECT_EQ(state().anchor_date, "2026-05-13");

  // A resume the next morning, and Enter before any frame noticed it.
  telvo::testing::set_field_text(*h, state().quick_capture_input, "Dentist tomorrow");
  // 8 * 60 is 08:00 on the 15th, while the view last saw the 14th. A stale today would put
  // "tomorrow" on the 15th; the right answer is the 16th.
  now = {"2026-05-15", 8 * 60};
  telvo::testing::press_enter(*h, state().quick_capture_input);
  // The search is for "Dentist" alone, because quick capture takes the date word out of the title.
  const auto dentist = std::find_if(state().items.begin(), state().items.end(),
                                    [](const models::PlannerItem& i) { return i.title == "Dentist"; });
  // Stops here if the item was not created, as the end iterator must not be dereferenced.
  ASSERT_NE(dentist, state().items.end());
  EXPECT_EQ(dentist->scheduled_date, "2026-05-16");
}

// A page switch shows the new page from its top, whatever opened it and
// however far the page before was scrolled.
TEST_F(Shell, PageSwitchOpensTheNewPageAtItsTop) {
  set_settings(true, ThemeStyle::Playful);
  // Forty tasks make the Week page much taller than the 620-high window, so there is something to
  // scroll.
  for (int i = 0; i < 40; ++i) add_item("task " + std::to_string(i), now.today);
  open();
  h->window().set_viewport(1280, 620);
  h->settle();
  // One scroll position serves all the pages, so without a reset the new page would take over the
  // offset of the one before.
  const engine::ScrollHandle& pane = state().main_scroll_handle;
  const auto scroll_to_bottom = [&] {
    // The distance is far more than any page here needs, so the pane stops at its end. A failed
    // assertion leaves only this lambda, not the test.
    ASSERT_TRUE(h->scroll("main-scroll-pane", {0, 100000}));
    ASSERT_GT(pane.offset().y, 300.0F);
  };
  scroll_to_bottom();
  ASSERT_TRUE(h->click("nav-Settings"));
  ASSERT_GT(pane.max_offset().y, 300.0F);  // a page that could have opened half-way down
  EXPECT_EQ(pane.offset().y, 0.0F);
  scroll_to_bottom();
  ASSERT_TRUE(h->click("nav-Week"));
  EXPECT_EQ(pane.offset().y, 0.0F);
  // The tray's open command switches the page too.
  ASSERT_TRUE(h->click("nav-Settings"));
  scroll_to_bottom();
  // The tray command changes the page without a click on the sidebar, so the reset cannot depend
  // on the nav entries' click handler.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.apply_tray_commands({tray::TrayCommand::Open}, cx); });
  EXPECT_EQ(state().page, AppPage::Week);
  EXPECT_EQ(pane.offset().y, 0.0F);
  // The same page again is no switch: it stays where it was scrolled.
  ASSERT_TRUE(h->click("nav-Week"));
  scroll_to_bottom();
  // Compared with the remembered offset, not with the page's end, so that even a small shift from
  // clicking the current entry is noticed.
  const float kept = pane.offset().y;
  ASSERT_TRUE(h->click("nav-Week"));
  EXPECT_EQ(pane.offset().y, kept);
}

// One count of a day: the month cell, the week plan's pill and the tray (the
// view's and the one read at start-up) agree on a day holding items of every
// kind and status, durations of no and of negative minutes among them.
TEST_F(Shell, MonthCellWeekPlanAndTrayCountADayAlike) {
  // Four readers of the same day are compared: the week plan, the view's tray text, the tray text
  // read directly from the database, and the month cell.
  set_settings(true, ThemeStyle::Playful);
  const std::string day = now.today;
  std::vector<std::string> ids;
  // Four kinds in four statuses make 16 items of 30 minutes. ids is filled kind by kind, so index
  // 0 is a Task to do and index 5 a Trip in progress.
  for (const models::PlannerItemKind kind : {models::PlannerItemKind::Task, models::PlannerItemKind::Trip,
                                             models::PlannerItemKind::Event, models::PlannerItemKind::Routine}) {
    for (const PlannerItemStatus status : {PlannerItemStatus::Todo, PlannerItemStatus::InProgress,
                                           PlannerItemStatus::Done, PlannerItemStatus::Cancelled}) {
      models::PlannerItem item;
      item.title = "item";
      item.kind = kind;
      item.status = status;
      item.scheduled_date = day;
      item.duration_minutes = 30;
      ids.push_back(add_item(std::move(item)).id);
    }
  }
  // Rows a store write would have clamped, as an older file may hold them.
  db.exec("UPDATE planner_items SET duration_minutes = 0 WHERE id = '" + ids[0] + "'");
  // Both changed rows are not cancelled, so they stay in the count of 12 but add no time: 10 * 30
  // = 300. A summed -20 would give 280.
  db.exec("UPDATE planner_items SET duration_minutes = -20 WHERE id = '" + ids[5] + "'");
  open();
  // 12 not cancelled, 4 of them done; 10 of them with 30 minutes each.
  const std::string planned = calendar::format_duration_compact(300, true, true);
  EXPECT_EQ(h->text_of("week-day-load-" + day), planned);
  EXPECT_EQ(state().tray_status_text(), "Today: 4/12 done");
  // Start-up has no view yet, so this text is read over a connection of its own, and it must agree
  // with what the view says later.
  if (auto conn = raw_connection()) {
    EXPECT_EQ(first_tray_text(*conn, day).text, "Today: 4/12 done");
  } else {
    ADD_FAILURE() << conn.error().display();
  }
  ASSERT_TRUE(h->click("nav-Month"));
  // The cell joins the count and the planned time with a middle dot. Its 12 includes the done
  // items, as the tray's second number does.
  EXPECT_EQ(h->text_of("mcell-total-" + day), "12 \u00b7 " + planned);
}

}  // namespace
