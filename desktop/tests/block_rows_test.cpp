// The daily time block rows (settings and onboarding) and the kind chips,
// drawn in a window of their own and clicked by element id.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <telvo/store/daily_blocks.hpp>

#include "ui/pages/daily_blocks.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace telvo {
namespace {

using testing::ViewFixture;

// A window that draws pieces of the root view, so that their listeners act on it.
struct PieceWindow {
  // The same root view the fixture holds, so a click in this window shows up in the test's
  // state().
  engine::Entity<TelvoAppView> view;
  // Called again on each render. A builder that captures test locals by reference therefore draws
  // their current values, and those locals must outlive the window's last draw.
  std::function<engine::Element(TelvoAppView&, TelvoAppView::Cx&)> build;
  engine::Element render(engine::Window&, engine::Context<PieceWindow>& cx) {
    // Building inside the view's update supplies the view's own context. Listeners made with vcx
    // are thus bound to TelvoAppView and not to PieceWindow, whose context is used only to reach
    // the application.
    return view.update(cx.app(), [&](TelvoAppView& v, TelvoAppView::Cx& vcx) {
      return engine::div().size_full().flex_col().gap(6).child(build(v, vcx));
    });
  }
};

// The defaults give a movable block with no color token; it applies on all seven weekdays.
models::DailyTimeBlock block(std::string id, std::string title, std::int32_t start, std::int32_t end,
                             std::string token = "", bool fixed = false) {
  models::DailyTimeBlock b;
  b.id = std::move(id);
  b.title = std::move(title);
  b.start_minute = start;
  b.end_minute = end;
  b.color_token = std::move(token);
  b.is_fixed = fixed;
  b.weekdays = {1, 2, 3, 4, 5, 6, 7};
  return b;
}

class DailyBlocksTest : public ViewFixture {
 protected:
  // Opens the root view, then a second window that draws `build`'s pieces.
  void open_pieces(std::function<engine::Element(TelvoAppView&, TelvoAppView::Cx&)> build) {
    // The root view has to exist first, since PieceWindow takes its handle. After this call the
    // tests look up and click the pieces by id through the same harness.
    open();
    h->open_window<PieceWindow>([&](engine::Context<PieceWindow>&) { return PieceWindow{view, std::move(build)}; });
  }
  // An element without a background reads as the default color, which keeps the lookup from
  // opening an empty optional.
  engine::Rgba bg_of(std::string_view id) { return h->get(id).box.background.value_or(engine::Rgba{}); }
  // Needed after a change that no entity reports, such as a test local read by the builder. The
  // refresh asks for a new draw and settle lets it finish before the next lookup.
  void redraw() {
    h->window().refresh();
    h->settle();
  }
};

TEST(DailyBlockTexts, ClockAndRangeTexts) {
  struct Case {
    std::int32_t start, end;
    bool latin;
    std::string expected;
  };
  // 540 is 9 * 60 and 1020 is 17 * 60. Out-of-range ends are held to the day, -30 at 00:00 and
  // 1500 at 24:00, while 1440 itself reads 24:00 and not 00:00. The numeral choice changes the
  // digits but not the dash.
  const std::vector<Case> cases = {
      {540, 1020, true, "09:00 \u2013 17:00"},
      {540, 1020, false, "۰۹:۰۰ \u2013 ۱۷:۰۰"},
      {-30, 1440, true, "00:00 \u2013 24:00"},
      {545, 1500, true, "09:05 \u2013 24:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daily_blocks::time_range_text(c.start, c.end, c.latin), c.expected) << c.start << "-" << c.end;
  }
  // 425 is 7 * 60 + 5; both parts are padded to two digits.
  EXPECT_EQ(daily_blocks::clock_text(425), "07:05");
}

TEST_F(DailyBlocksTest, SettingsAndOnboardingRows) {
  // The first block pairs an empty color token with the fixed flag; the second pairs a named token
  // with minutes outside the day, -15 and 1500.
  const std::vector<models::DailyTimeBlock> blocks = {block("b-1", "Work", 540, 1020, "", true),
                                                      block("b-2", "Gym", -15, 1500, "orange")};
  // The builder reads blocks by reference and makes its own palette. The one made after it for the
  // expected colors must use the same four choices.
  open_pieces([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
    const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful,
                                                             models::AccentPreset::Coral,
                                                             theme::WindowAppearance::Light);
    std::vector<engine::Element> rows;
    // Both kinds of row are drawn for the same blocks in one window; the "onb-" prefix keeps their
    // ids apart.
    for (const auto& b : blocks) rows.push_back(v.render_settings_block_row(b, p, models::NumeralSystem::Latin, cx));
    for (const auto& b : blocks) rows.push_back(v.render_onboarding_block_row(b, p, models::NumeralSystem::Persian, cx));
    return engine::div().flex_col().children(std::move(rows));
  });
  const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful,
                                                           models::AccentPreset::Coral, theme::WindowAppearance::Light);

  // The settings row: title and time pill; no lock even for a fixed block.
  EXPECT_EQ(h->text_of("block-row-b-1"), "Work09:00 \u2013 17:00\u2715");
  // The row's text is its parts run together without separators: the title, the time range, then
  // the cross of the delete button.
  EXPECT_EQ(h->text_of("block-row-b-2"), "Gym00:00 \u2013 24:00\u2715");
  EXPECT_EQ(bg_of("block-row-b-1"), widgets::color(p.mint.background));   // empty token: mint
  EXPECT_EQ(bg_of("block-row-b-2"), widgets::color(p.mango.background));  // "orange": mango
  EXPECT_TRUE(h->exists("del-block-b-1"));

  // The onboarding row: the lock on fixed blocks, Persian digits.
  EXPECT_EQ(h->text_of("onb-block-row-b-1"), "\U0001F512 Work۰۹:۰۰ \u2013 ۱۷:۰۰\u2715");
  EXPECT_EQ(h->text_of("onb-block-row-b-2"), "Gym۰۰:۰۰ \u2013 ۲۴:۰۰\u2715");
  EXPECT_TRUE(h->exists("onb-del-blk-b-2"));
  EXPECT_EQ(h->missing_lookups(), 0);
}

TEST_F(DailyBlocksTest, DeleteButtonsSoftDeleteTheBlock) {
  // Stored before the view opens, so that it loads them itself; the size check below depends on
  // this order.
  for (const auto& b : {block("b-1", "Work", 540, 1020), block("b-2", "Gym", 1080, 1140)}) {
    ASSERT_TRUE(store::upsert_daily_block(db.conn(), b, true));
  }
  open_pieces([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Classic,
                                                             models::AccentPreset::Coral,
                                                             theme::WindowAppearance::Light);
    std::vector<engine::Element> rows;
    // Rows come from the view's live list rather than a fixed copy, so a deleted block has no row
    // in the next draw.
    for (const auto& b : v.daily_blocks) rows.push_back(v.render_settings_block_row(b, p, models::NumeralSystem::Latin, cx));
    for (const auto& b : v.daily_blocks) rows.push_back(v.render_onboarding_block_row(b, p, models::NumeralSystem::Latin, cx));
    return engine::div().flex_col().children(std::move(rows));
  });
  ASSERT_EQ(state().daily_blocks.size(), 2U);

  ASSERT_TRUE(h->click("del-block-b-1"));
  ASSERT_EQ(state().daily_blocks.size(), 1U);
  EXPECT_EQ(state().daily_blocks[0].id, "b-2");

  // Draws the rows again from the shortened list before the second click.
  redraw();
  ASSERT_TRUE(h->click("onb-del-blk-b-2"));
  EXPECT_TRUE(state().daily_blocks.empty());
  // Reads the database through the test's own connection, which shows that the deletions reached
  // the store and not just the view's list.
  auto stored = store::list_daily_blocks(db.conn());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST_F(DailyBlocksTest, KindChipsInBothLanguages) {
  // Captured by reference and changed halfway through, so the same builder draws both languages.
  bool persian = true;
  open_pieces([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
    const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Pinterest,
                                                             models::AccentPreset::Coral,
                                                             theme::WindowAppearance::Light);
    std::vector<engine::Element> chips;
    for (auto kind : models::all_values<models::DailyBlockKind>()) {
      // The view's current choice is passed in on each draw, which is how the highlight follows a
      // click.
      chips.push_back(v.render_block_kind_chip(kind, persian, p, v.new_block_kind, cx));
    }
    return engine::div().flex_row().children(std::move(chips));
  });
  const theme::ThemePalette p = theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Pinterest,
                                                           models::AccentPreset::Coral, theme::WindowAppearance::Light);
  struct Chip {
    const char* id;
    const char* fa;
    const char* en;
  };
  // The ids are "bkind-" and the kind's name, the same in both languages, so one table serves both
  // rounds.
  const std::vector<Chip> chips = {{"bkind-FixedWork", "کار ثابت", "Fixed Work"},
                                   {"bkind-FixedSchool", "مدرسه/دانشگاه", "Fixed School"},
                                   {"bkind-Study", "مطالعه", "Study"},
                                   {"bkind-Goal", "هدف", "Goal"},
                                   {"bkind-Focus", "تمرکز", "Focus"},
                                   {"bkind-Routine", "روتین", "Routine"}};
  for (const Chip& c : chips) EXPECT_EQ(h->text_of(c.id), c.fa) << c.id;
  // Study is chosen at start.
  EXPECT_EQ(bg_of("bkind-Study"), widgets::color(p.accent_tint));
  EXPECT_EQ(bg_of("bkind-Goal"), widgets::color(p.surface));

  ASSERT_TRUE(h->click("bkind-Goal"));
  EXPECT_EQ(state().new_block_kind, models::DailyBlockKind::Goal);
  // The language changes only after the click, so the last checks also show that the chosen kind
  // survives a redraw in the other language.
  persian = false;
  redraw();
  for (const Chip& c : chips) EXPECT_EQ(h->text_of(c.id), c.en) << c.id;
  EXPECT_EQ(bg_of("bkind-Goal"), widgets::color(p.accent_tint));
  EXPECT_EQ(bg_of("bkind-Study"), widgets::color(p.surface));
}

}  // namespace
}  // namespace telvo
