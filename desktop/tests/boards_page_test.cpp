// The boards page: the shown board, columns, limits and card moves, then the
// page driven by element id in both languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <telvo/store/boards.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/pages/boards_model.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using models::PlannerItemStatus;

TEST(BoardsModel, LimitsAndCountLabels) {
  const struct {
    std::optional<std::int32_t> limit;
    std::size_t count;
    bool over;
    const char* label;
  } cases[] = {
      {3, 3, false, "3/3"}, {3, 4, true, "4/3"}, {0, 1, true, "1/0"}, {0, 0, false, "0/0"},
      {std::nullopt, 9, false, "9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boards_page::over_limit(c.limit, c.count), c.over) << c.label;
    EXPECT_EQ(boards_page::count_label(c.limit, c.count, true), c.label);
  }
  EXPECT_EQ(boards_page::count_label(3, 4, false), "۴/۳");
}

TEST(BoardsModel, NeighboursOfEachPosition) {
  const std::vector<std::string> ids{"a", "b", "c", "d"};
  const auto first = boards_page::neighbours(ids, 0);
  EXPECT_FALSE(first.previous);
  EXPECT_EQ(first.next, "b");
  EXPECT_FALSE(first.forward_completes);
  const auto third = boards_page::neighbours(ids, 2);
  EXPECT_EQ(third.previous, "b");
  EXPECT_EQ(third.next, "d");
  EXPECT_TRUE(third.forward_completes);
  const auto last = boards_page::neighbours(ids, 3);
  EXPECT_TRUE(last.last);
  EXPECT_FALSE(last.next);
  const std::vector<std::string> one{"only"};
  const auto single = boards_page::neighbours(one, 0);
  EXPECT_FALSE(single.previous);
  EXPECT_FALSE(single.next);
  EXPECT_TRUE(single.last);
}

TEST(BoardsModel, DefaultColumnsInEitherLanguage) {
  const auto en = boards_page::default_columns("b1", true);
  ASSERT_EQ(en.size(), 4U);
  const char* titles[] = {"Backlog", "This Week", "In Progress", "Done"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(en[i].title, titles[i]);
    EXPECT_EQ(en[i].board_id, "b1");
    EXPECT_EQ(en[i].sort_order, static_cast<double>(i));
    EXPECT_EQ(en[i].wip_limit, i == 2 ? std::optional<std::int32_t>(3) : std::nullopt);
  }
  const auto fa = boards_page::default_columns("b1", false);
  EXPECT_EQ(fa[0].title, "بکلاگ");
  EXPECT_EQ(fa[3].title, "انجام\u200cشده");
}

// Every column's cards at once, as the per-column rule gives them.
TEST(BoardsModel, ColumnCardsMatchTheCardsOfEachColumn) {
  std::vector<models::PlannerItem> items(7);
  const char* columns[] = {"a", "b", nullptr, "a", "c", "a", "b"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].id = "i" + std::to_string(i);
    if (columns[i] != nullptr) items[i].board_column_id = columns[i];
  }
  items[5].status = PlannerItemStatus::Cancelled;
  items[6].board_id = "another board";
  boards_page::ColumnCards cards;
  cards.update(items, 1);
  for (const std::string column : {"a", "b", "c", "none"}) {
    std::vector<const models::PlannerItem*> grouped;
    for (const auto& card : cards.of(column)) grouped.push_back(&items[card.at]);
    EXPECT_EQ(grouped, boards_page::cards_of_column(items, column)) << column;
  }
  EXPECT_EQ(cards.of("a").size(), 2U);
  // The same version is not grouped again; another is.
  items[0].board_column_id = "c";
  cards.update(items, 1);
  EXPECT_EQ(cards.of("a").size(), 2U);
  cards.update(items, 2);
  EXPECT_EQ(cards.of("a").size(), 1U);
  EXPECT_EQ(cards.of("c").size(), 2U);
}

// Which cards a column builds: those within the seen part (a card of unknown
// height counting as the known ones' mean, or as the guess), and the first
// when asked; each run of the others becomes one spacer as tall as they are
// with the gaps between them.
TEST(BoardsModel, CardSlotsBuildWhatIsSeen) {
  using H = std::optional<float>;
  const struct {
    const char* what;
    std::vector<H> heights;
    float top, bottom;
    std::vector<std::pair<std::size_t, float>> built;  // card, spacer (-1: the card)
    float guess = 0;
    bool build_first = false;
  } cases[] = {
      {"all seen", {40, 40, 40}, 0, 1000, {{0, -1}, {1, -1}, {2, -1}}},
      {"middle seen", {40, 40, 40, 40, 40}, 100, 140, {{0, 90}, {2, -1}, {3, 90}}},
      {"edges touch", {40, 40, 40}, 40, 50, {{0, -1}, {1, -1}, {2, 40}}},
      {"unknown out of sight in a spacer", {40, H{}, 40, 40}, 1000, 2000, {{0, 190}}},
      {"unknown counts as the mean", {H{}, 20, 60}, 85, 86, {{0, 70}, {2, -1}}},
      {"none known: the guess", {H{}, H{}, H{}, H{}}, 0, 70, {{0, -1}, {1, -1}, {2, 70}}, 30},
      {"first built when asked", {H{}, H{}, H{}}, 130, 140, {{0, -1}, {1, 50}, {2, -1}}, 50, true},
      {"nothing", {}, 0, 100, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::size_t, float>> got;
    for (const auto& slot : boards_page::card_slots(c.heights, 10, c.top, c.bottom, c.guess, c.build_first)) {
      got.emplace_back(slot.card, slot.spacer);
    }
    EXPECT_EQ(got, c.built) << c.what;
  }
}

class BoardsPage : public telvo::testing::ViewFixture {
 protected:
  models::Board add_board(const std::string& title) {
    models::Board b;
    b.id = util::new_id();
    b.title = title;
    auto stored = store::upsert_board(db.conn(), b, true);
    EXPECT_TRUE(stored);
    return *stored;
  }
  models::BoardColumn add_column(const models::Board& board, const std::string& title,
                                 std::optional<std::int32_t> limit, double order) {
    models::BoardColumn c;
    c.id = util::new_id();
    c.board_id = board.id;
    c.title = title;
    c.wip_limit = limit;
    c.sort_order = order;
    auto stored = store::upsert_board_column(db.conn(), c, true);
    EXPECT_TRUE(stored);
    return *stored;
  }
  models::PlannerItem add_card(const std::string& title, const models::BoardColumn& column,
                               PlannerItemStatus status = PlannerItemStatus::Todo) {
    models::PlannerItem item;
    item.title = title;
    item.scheduled_date = "2026-05-13";
    item.board_id = column.board_id;
    item.board_column_id = column.id;
    item.status = status;
    item.duration_minutes = 45;
    return add_item(item);
  }
  models::PlannerItem stored_item(const std::string& id) {
    const auto items = *store::list_planner_items(db.conn());
    for (const auto& item : items) {
      if (item.id == id) return item;
    }
    ADD_FAILURE() << "no item " << id;
    return {};
  }
  void open_boards() {
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Boards;
      cx.notify();
    });
  }
  void type_into(const std::string& field, const std::string& text) {
    ASSERT_TRUE(h->click(field));
    h->type(text);
  }
  theme::ThemePalette palette() {
    return theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful,
                                      models::AccentPreset::Coral, theme::WindowAppearance::Light);
  }
};

TEST_F(BoardsPage, CardsMoveThroughTheColumnsAndChangeStatus) {
  set_settings(true);
  const auto board = add_board("Launch");
  const auto backlog = add_column(board, "Backlog", std::nullopt, 0);
  const auto week = add_column(board, "This Week", std::nullopt, 1);
  const auto doing = add_column(board, "In Progress", 3, 2);
  const auto done = add_column(board, "Done", std::nullopt, 3);
  const auto card = add_card("Write copy", backlog);
  open_boards();
  EXPECT_FALSE(h->exists("kprev-" + card.id));
  ASSERT_TRUE(h->click("knext-" + card.id));
  EXPECT_EQ(stored_item(card.id).board_column_id, week.id);
  EXPECT_EQ(stored_item(card.id).status, PlannerItemStatus::InProgress);
  ASSERT_TRUE(h->click("knext-" + card.id));
  EXPECT_EQ(stored_item(card.id).board_column_id, doing.id);
  EXPECT_EQ(stored_item(card.id).status, PlannerItemStatus::InProgress);
  ASSERT_TRUE(h->click("knext-" + card.id));
  const auto completed = stored_item(card.id);
  EXPECT_EQ(completed.board_column_id, done.id);
  EXPECT_EQ(completed.status, PlannerItemStatus::Done);
  EXPECT_TRUE(completed.completed_at);
  EXPECT_FALSE(h->exists("knext-" + card.id));
  EXPECT_TRUE(h->get("kcard-title-" + card.id).text_style.strikethrough);
  ASSERT_TRUE(h->click("kprev-" + card.id));
  const auto reopened = stored_item(card.id);
  EXPECT_EQ(reopened.board_column_id, doing.id);
  EXPECT_EQ(reopened.status, PlannerItemStatus::InProgress);
  EXPECT_FALSE(reopened.completed_at);
  EXPECT_EQ(reopened.board_id, board.id);
}

// Cards unchanged since the last frame are kept rather than made again; every
// change to what a card shows or acts on still reaches it.
TEST_F(BoardsPage, KeptCardsFollowEveryChange) {
  set_settings(false);
  const auto board = add_board("Launch");
  const auto backlog = add_column(board, "Backlog", std::nullopt, 0);
  const auto week = add_column(board, "This Week", std::nullopt, 1);
  const auto card = add_card("Write copy", backlog);
  const auto other = add_card("Review", backlog);
  open_boards();
  EXPECT_EQ(h->text_of("kcard-title-" + card.id), "Write copy");
  const auto light_background = h->get("kcard-" + card.id).box.background;

  // A new title and a new duration, written elsewhere and read back.
  models::PlannerItem renamed = stored_item(card.id);
  renamed.title = "Write the copy";
  renamed.duration_minutes = 90;
  ASSERT_TRUE(store::upsert_planner_item(db.conn(), renamed, true));
  reload();
  EXPECT_EQ(h->text_of("kcard-title-" + card.id), "Write the copy");
  EXPECT_EQ(h->text_of("kcard-title-" + other.id), "Review");

  // The theme and the language reach kept cards.
  ASSERT_TRUE(h->click("quick-dark-toggle"));
  EXPECT_NE(h->get("kcard-" + card.id).box.background, light_background);
  EXPECT_NE(h->get("kcard-" + other.id).box.background, light_background);
  auto duration = [&](const std::string& id) {
    const auto hit = h->window().hit_test(h->bounds_of("kcard-duration-" + id).center());
    return hit ? hit->text : std::string();
  };
  EXPECT_EQ(duration(card.id), "۱س ۳۰د");
  EXPECT_EQ(duration(other.id), "۴۵د");
  ASSERT_TRUE(h->click("quick-lang-toggle"));
  ASSERT_TRUE(state().english());
  EXPECT_EQ(duration(card.id), "1h 30m");
  EXPECT_EQ(duration(other.id), "45m");

  // Buttons of a card kept over several frames still act on it; a new column
  // order gives the moved card the buttons of its new place.
  ASSERT_TRUE(h->click("knext-" + other.id));
  EXPECT_EQ(stored_item(other.id).board_column_id, week.id);
  EXPECT_TRUE(h->exists("kprev-" + other.id));
  ASSERT_TRUE(h->click("knext-" + card.id));
  EXPECT_EQ(stored_item(card.id).board_column_id, week.id);
  ASSERT_TRUE(h->click("kprev-" + card.id));
  EXPECT_EQ(stored_item(card.id).board_column_id, backlog.id);
  EXPECT_FALSE(h->exists("kprev-" + card.id));
}

// A card's parts in place in every style and language, with a title on one
// line and one that wraps: title on top across the card, then the duration
// pill at the start and the arrows at the end of one row, centred on it.
TEST_F(BoardsPage, CardPartsInPlaceInEveryStyle) {
  const auto board = add_board("Launch");
  const auto first = add_column(board, "Backlog", std::nullopt, 0);
  const auto middle = add_column(board, "Doing", std::nullopt, 1);
  const auto last = add_column(board, "Done", std::nullopt, 2);
  const auto leading = add_card("Plan", first);
  const auto both = add_card("Pack", middle);
  const auto wrapped = add_card("Write the long release notes for every platform we ship to this spring", middle);
  const auto trailing = add_card("Ship", last);
  const struct {
    models::ThemeStyle style;
    float lip;  // the arrows' extra bottom border
  } styles[] = {{models::ThemeStyle::Classic, 0}, {models::ThemeStyle::Pinterest, 0}, {models::ThemeStyle::Playful, 2}};
  float classic_arrow_height = 0;
  for (const bool english : {true, false}) {
    for (const auto& style : styles) {
      SCOPED_TRACE(std::string(english ? "en " : "fa ") + std::string(models::value_name(style.style)));
      set_settings(english, style.style);
      open_boards();
      float one_line = 0;
      for (const auto* card : {&leading, &both, &wrapped, &trailing}) {
        SCOPED_TRACE(card->title);
        const engine::Bounds box = h->bounds_of("kcard-" + card->id);
        const engine::Bounds title = h->bounds_of("kcard-title-" + card->id);
        const engine::Bounds pill = h->bounds_of("kcard-duration-" + card->id);
        const float left = box.x + 11;  // 1 px border, 10 px padding
        const float right = box.right() - 11;
        EXPECT_EQ(title.x, left);
        EXPECT_EQ(title.right(), right);
        EXPECT_EQ(title.y, box.y + 11);
        if (card == &leading) one_line = title.height;
        if (card == &wrapped) {
          EXPECT_GT(title.height, one_line);
        }
        const float row = title.bottom() + 8;
        EXPECT_EQ(pill.x, left);
        std::vector<engine::Bounds> arrows;
        if (card != &leading) arrows.push_back(h->bounds_of("kprev-" + card->id));
        if (card != &trailing) arrows.push_back(h->bounds_of("knext-" + card->id));
        EXPECT_EQ(h->exists("kprev-" + card->id), card != &leading);
        EXPECT_EQ(h->exists("knext-" + card->id), card != &trailing);
        ASSERT_FALSE(arrows.empty());
        EXPECT_EQ(arrows.back().right(), right);
        if (arrows.size() == 2) {
          EXPECT_EQ(arrows[0].right() + 4, arrows[1].x);
        }
        for (const engine::Bounds& a : arrows) {
          EXPECT_EQ(a.y, row);  // the arrows are the row's tallest
          EXPECT_EQ(a.height, arrows[0].height);
          EXPECT_NEAR(pill.y + pill.height / 2, a.y + a.height / 2, 1.0F);
        }
        EXPECT_LT(pill.height, arrows[0].height);
        EXPECT_EQ(box.bottom(), arrows[0].bottom() + 11);
        if (style.style == models::ThemeStyle::Classic) classic_arrow_height = arrows[0].height;
        EXPECT_EQ(arrows[0].height, classic_arrow_height + style.lip);
      }
    }
  }
}

// Below the width four columns need, the row of columns scrolls sideways (a
// sideways wheel, or Shift with the wheel), so the done column's cards and
// their arrows can be reached; in a wide window it fills the row as before.
TEST_F(BoardsPage, ColumnsScrollSidewaysInANarrowWindow) {
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    const auto board = add_board("Launch");
    const auto backlog = add_column(board, "Backlog", std::nullopt, 0);
    add_column(board, "This Week", std::nullopt, 1);
    const auto doing = add_column(board, "In Progress", 3, 2);
    const auto done = add_column(board, "Done", std::nullopt, 3);
    const auto card = add_card("Shipped", done);
    open_boards();
    const engine::Bounds form = h->bounds_of("board-add-card");
    EXPECT_EQ(h->bounds_of("board-column-" + backlog.id).x, form.x);
    EXPECT_EQ(h->bounds_of("board-column-" + done.id).right(), form.right());

    h->window().set_viewport(900, 620);
    auto reachable = [&](const std::string& id) {
      const engine::ElementInfo info = h->get(id);
      return info.visible.width > 0 && info.visible == info.bounds;
    };
    for (const bool shift : {false, true}) {
      SCOPED_TRACE(shift ? "shift and wheel" : "sideways wheel");
      ASSERT_TRUE(h->scroll("board-columns", {-10000, 0}));
      EXPECT_TRUE(reachable("board-column-" + backlog.id));
      EXPECT_FALSE(reachable("board-column-" + done.id));
      EXPECT_FALSE(reachable("kprev-" + card.id));
      const engine::Point delta = shift ? engine::Point{0, 1000} : engine::Point{1000, 0};
      h->window().dispatch_scroll_wheel({h->get("board-columns").visible.center(), delta, {.shift = shift}});
      h->settle();
      EXPECT_TRUE(reachable("board-column-" + done.id));
      EXPECT_TRUE(reachable("kprev-" + card.id));
      EXPECT_EQ(state().main_scroll_handle.offset().y, 0);
    }
    ASSERT_TRUE(h->click("kprev-" + card.id));
    EXPECT_EQ(stored_item(card.id).board_column_id, doing.id);
    db.exec("DELETE FROM board_columns");
    db.exec("DELETE FROM boards");
    db.exec("DELETE FROM planner_items");
  }
}

// A long board builds only the cards near what the pane shows, with spacers
// for the rest: the page is as tall as with every card built, and every card
// in sight stands where it stood then, wherever the pane is scrolled.
TEST_F(BoardsPage, LongBoardBuildsOnlyTheCardsInSight) {
  constexpr float kWidth = 1280;
  constexpr float kHeight = 840;
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    const auto board = add_board("Launch");
    std::vector<models::BoardColumn> columns;
    for (int c = 0; c < 3; ++c) columns.push_back(add_column(board, "Column " + std::to_string(c), std::nullopt, c));
    std::vector<std::string> ids;
    std::map<std::size_t, std::string> first_cards;  // by column
    for (int i = 0; i < 240; ++i) {
      std::string title = (i % 2 ? "Card " : "کارت ") + std::to_string(i);
      if (i % 7 == 0) title += " with a title long enough to wrap onto a second line in its column";
      if (i % 11 == 0) title += " Supercalifragilisticexpialidocious-and-then-some-more-letters-without-a-break";
      const auto column = static_cast<std::size_t>(i * 5 % 7 % 3);
      ids.push_back(add_card(title, columns[column]).id);
      first_cards.emplace(column, ids.back());
    }
    // A window tall enough for the whole board builds every card: where each
    // stands in the pane's content, and how tall the columns are.
    open_boards();
    h->window().set_viewport(kWidth, 40000);
    h->settle();
    const engine::ScrollHandle& pane = state().main_scroll_handle;
    std::map<std::string, engine::Bounds> placed;
    for (const std::string& id : ids) {
      ASSERT_TRUE(h->exists("kcard-" + id)) << id;
      engine::Bounds b = h->bounds_of("kcard-" + id);
      b.y += pane.offset().y;
      placed[id] = b;
    }
    std::vector<float> column_heights;
    for (const auto& column : columns) column_heights.push_back(h->bounds_of("board-column-" + column.id).height);
    ASSERT_GT(*std::ranges::max_element(column_heights), 3000);

    // Another width forgets the heights; back at this width the cards out of
    // sight are sized by measuring their titles, not by building them.
    // The first frame at a new width guesses them and asks for the next,
    // which knows the width.
    for (const float width : {kWidth + 100, kWidth}) {
      h->window().set_viewport(width, kHeight);
      h->settle();
      EXPECT_EQ(h->dispatcher().pending_tasks(), 1U);
      h->settle();
      EXPECT_EQ(h->dispatcher().pending_tasks(), 0U);
    }

    // Which cards the last frame built: those in sight, in their places, and
    // only a few out of sight; the columns keep their heights.
    // `learning`: a frame that builds each column's first card to learn its sizes.
    auto check = [&](const std::string& where, bool learning = false) {
      SCOPED_TRACE(where);
      const engine::Bounds view = pane.bounds();
      std::size_t built = 0;
      std::size_t in_sight = 0;
      for (const std::string& id : ids) {
        engine::Bounds at = placed[id];
        at.y -= pane.offset().y;
        const bool seen = at.bottom() > view.y && at.y < view.bottom();
        in_sight += seen ? 1 : 0;
        const auto info = h->window().element("kcard-" + id);
        if (info) {
          ++built;
          EXPECT_EQ(info->bounds, at) << id;
          const bool first = std::ranges::any_of(first_cards, [&](const auto& f) { return f.second == id; });
          if (learning && first) continue;
          EXPECT_LT(at.y, view.bottom() + view.height / 2) << id;
          EXPECT_GT(at.bottom(), view.y - view.height / 2) << id;
        } else {
          EXPECT_FALSE(seen) << id;
        }
      }
      EXPECT_LE(built, 2 * in_sight);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto column = h->window().element("board-column-" + columns[c].id);
        ASSERT_TRUE(column);
        EXPECT_EQ(column->bounds.height, column_heights[c]) << c;
      }
    };
    check("top");
    const engine::Point middle = pane.bounds().center();
    for (int step = 1; step <= 6; ++step) {
      h->window().dispatch_scroll_wheel({middle, {0, 700}, {}});
      h->settle();
      check("scrolled " + std::to_string(step * 700));
    }
    // Cards drawn in another theme are made again: the first frame sizes
    // them by their column's last sizes, so nothing moves.
    state().settings.theme_mode = models::ThemeMode::Dark;
    view.update(h->app(), [](TelvoAppView&, TelvoAppView::Cx& cx) { cx.notify(); });
    h->window().prepare();
    check("another theme, first frame", true);
    h->settle();
    check("another theme");
    // A switch back to the page takes one frame, which builds only the cards about the sight.
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Week;
      cx.notify();
    });
    const std::uint64_t renders = h->window().render_count();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Boards;
      cx.notify();
    });
    EXPECT_EQ(h->window().render_count(), renders + 1);
    check("switched back");
    h->window().dispatch_scroll_wheel({middle, {0, 100000}, {}});
    h->settle();
    check("bottom");
    // A card far down acts on its own item.
    std::string deep = ids.front();
    for (const std::string& id : ids) {
      if (placed[id].y > placed[deep].y) deep = id;
    }
    ASSERT_TRUE(h->exists("kcard-" + deep));
    const std::string column_before = *stored_item(deep).board_column_id;
    ASSERT_TRUE(h->click(h->exists("knext-" + deep) ? "knext-" + deep : "kprev-" + deep));
    EXPECT_NE(*stored_item(deep).board_column_id, column_before);
    db.exec("DELETE FROM board_columns");
    db.exec("DELETE FROM boards");
    db.exec("DELETE FROM planner_items");
  }
}

TEST_F(BoardsPage, WorkInProgressLimitsOnMoves) {
  set_settings(false);
  const auto board = add_board("پروژه");
  const auto todo = add_column(board, "انجام نشده", std::nullopt, 0);
  const auto doing = add_column(board, "در حال انجام", 3, 1);
  const auto done = add_column(board, "انجام\u200cشده", std::nullopt, 2);
  for (int i = 0; i < 3; ++i) add_card("کار " + std::to_string(i), doing);
  const auto extra = add_card("کار اضافه", todo);
  add_card("لغو", doing, PlannerItemStatus::Cancelled);  // neither shown nor counted
  open_boards();
  const auto p = palette();
  EXPECT_EQ(h->text_of("board-count-" + doing.id), "۳/۳");
  EXPECT_EQ(h->get("board-count-" + doing.id).box.background.value_or(engine::Rgba{}), widgets::color(p.surface_muted));
  ASSERT_TRUE(h->click("knext-" + extra.id));
  EXPECT_EQ(h->text_of("board-count-" + doing.id), "۴/۳");
  EXPECT_EQ(h->get("board-count-" + doing.id).box.background.value_or(engine::Rgba{}),
            widgets::color(p.highlight_soft));
  EXPECT_EQ(h->get("board-count-" + doing.id).text_style.color, widgets::color(p.highlight));
  EXPECT_EQ(h->text_of("board-count-" + done.id), "۰");
  EXPECT_EQ(h->text_of("board-empty-" + done.id), "خالی");
  EXPECT_EQ(h->text_of("board-empty-" + todo.id), "خالی");
}

TEST_F(BoardsPage, NewBoardGetsTheDefaultColumnsAndIsShown) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    const auto existing = add_board("Existing");
    open_boards();
    EXPECT_EQ(h->get("board-tab-" + existing.id).box.background.value_or(engine::Rgba{}),
              widgets::color(palette().accent_tint));
    // Titles that draw nothing make neither a board nor a card.
    type_into("board-title-input", "\u200b\u200f");
    ASSERT_TRUE(h->click("create-board-btn"));
    EXPECT_EQ(store::list_boards(db.conn())->size(), 1U);
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.board_title_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
    });
    type_into("board-title-input", "  Home  ");
    ASSERT_TRUE(h->click("create-board-btn"));
    const auto boards = *store::list_boards(db.conn());
    ASSERT_EQ(boards.size(), 2U);
    const models::Board& created = boards[1];
    EXPECT_EQ(created.title, "Home");
    EXPECT_EQ(created.color_token, "violet");
    EXPECT_EQ(created.icon_key, "layers");
    EXPECT_EQ(created.sort_order, 1.0);
    EXPECT_EQ(state().selected_board_id, created.id);
    EXPECT_EQ(state().board_title_input.read(h->app()).text(), "");
    const auto columns = boards_page::columns_of_board(*store::list_board_columns(db.conn()), created.id);
    const auto expected = boards_page::default_columns(created.id, english);
    ASSERT_EQ(columns.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(columns[i].title, expected[i].title);
      EXPECT_EQ(columns[i].wip_limit, expected[i].wip_limit);
      EXPECT_TRUE(h->exists("board-column-" + columns[i].id));
    }
    EXPECT_EQ(h->text_of("board-count-" + columns[2].id), english ? "0/3" : "۰/۳");
    EXPECT_EQ(h->get("board-tab-" + existing.id).box.background.value_or(engine::Rgba{}),
              widgets::color(palette().surface));

    type_into("board-card-input", "\u200c \u2066");
    ASSERT_TRUE(h->click("board-add-card-btn"));
    EXPECT_TRUE(store::list_planner_items(db.conn())->empty());
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.board_card_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
    });

    // A card lands in the first column on the selected day.
    type_into("board-card-input", "Fix the sink");
    ASSERT_TRUE(h->click("board-add-card-btn"));
    const auto items = *store::list_planner_items(db.conn());
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].board_id, created.id);
    EXPECT_EQ(items[0].board_column_id, columns[0].id);
    EXPECT_EQ(items[0].scheduled_date, "2026-05-13");
    EXPECT_EQ(items[0].priority, 1);
    EXPECT_EQ(items[0].duration_minutes, 45);
    EXPECT_TRUE(h->exists("kcard-" + items[0].id));
    EXPECT_EQ(state().board_card_input.read(h->app()).text(), "");
    db.exec("DELETE FROM board_columns");
    db.exec("DELETE FROM boards");
    db.exec("DELETE FROM planner_items");
  }
}

TEST_F(BoardsPage, UnknownSelectionShowsTheFirstBoardAndOneColumnIsDone) {
  set_settings(true);
  const auto first = add_board("Solo");
  const auto second = add_board("Other");
  const auto only = add_column(first, "Everything", std::nullopt, 0);
  const auto other_col = add_column(second, "Elsewhere", std::nullopt, 0);
  const auto card = add_card("Water plants", only);
  // Placed in the other board's column: shown only while that board is shown.
  models::PlannerItem stray;
  stray.title = "Stray";
  stray.board_id = first.id;
  stray.board_column_id = other_col.id;
  const auto stray_item = add_item(stray);
  open_boards();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.selected_board_id = "gone";
    cx.notify();
  });
  EXPECT_EQ(h->get("board-tab-" + first.id).box.background.value_or(engine::Rgba{}),
            widgets::color(palette().accent_tint));
  EXPECT_FALSE(h->exists("kprev-" + card.id));
  EXPECT_FALSE(h->exists("knext-" + card.id));
  EXPECT_TRUE(h->get("kcard-title-" + card.id).text_style.strikethrough);  // the one column is the done column
  EXPECT_FALSE(h->exists("kcard-" + stray_item.id));
  ASSERT_TRUE(h->click("board-tab-" + second.id));
  EXPECT_TRUE(h->exists("kcard-" + stray_item.id));
}

TEST_F(BoardsPage, NoBoardsAndBoardWithoutColumns) {
  set_settings(true);
  open_boards();
  EXPECT_TRUE(h->exists("board-top-card"));
  EXPECT_FALSE(h->exists("board-add-card"));
  EXPECT_EQ(h->get("board-tabs").child_count, 0);

  const auto bare = add_board("Bare");
  reload();
  EXPECT_TRUE(h->exists("board-add-card"));
  EXPECT_EQ(h->get("board-columns").child_count, 0);
  type_into("board-card-input", "Loose card");
  ASSERT_TRUE(h->click("board-add-card-btn"));
  const auto items = *store::list_planner_items(db.conn());
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].board_id, bare.id);
  EXPECT_FALSE(items[0].board_column_id);
}

}  // namespace
