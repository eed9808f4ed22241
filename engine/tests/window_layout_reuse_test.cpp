// The window lays out again only what changed since the frame before, and the
// geometry is the same as a window that lays the page out from scratch.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "engine/assets.hpp"
#include "engine/test_harness.hpp"

using namespace engine;

namespace {

// Renders a small page in a test harness, changes one thing, and checks through the window's
// layout counters and element bounds how much was laid out again. The board page draws its cards
// from state held in the view, so a test edits that state, calls notify, then settles the harness
// before reading anything. The counters cover the latest frame, so a first-frame count must be
// saved before the next update. A second page shows one image whose size comes from its file.
struct Board {
  std::vector<std::string> bodies;
  // Reaches only the badge backgrounds and the body text colour, so changing it alters no size or
  // position.
  Rgba accent = rgb(0x224466);

  explicit Board(int cards) {
    for (int i = 0; i < cards; ++i) bodies.push_back("Card " + std::to_string(i) + " says a few words about itself");
  }

  Element render(Window&, Context<Board>&) {
    Element columns = div().id("columns").flex_row().gap(12).p(16).size_full();
    for (int c = 0; c < 4; ++c) {
      Element column = div().id("column-" + std::to_string(c)).flex_col().gap(8).w(220).overflow_y_scroll();
      // Deals the cards out by index modulo 4: column 1 gets cards 1, 5, 9 and so on up to 37 of
      // 40.
      for (std::size_t i = static_cast<std::size_t>(c); i < bodies.size(); i += 4) {
        const std::string n = std::to_string(i);
        column.child(div()
                         .id("card-" + n)
                         .flex_col()
                         .gap(4)
                         .p(8)
                         .border(1)
                         .rounded(6)
                         .child(div()
                                    .id("head-" + n)
                                    .flex_row()
                                    .justify_between()
                                    .child(text("Title " + n).id("title-" + n).font_weight(600))
                                    .child(div().id("badge-" + n).size(12).rounded_full().bg(accent)))
                         .child(text(bodies[i]).id("body-" + n).text_size(13).text_color(accent)));
      }
      columns.child(std::move(column));
    }
    return columns;
  }
};

// Pairs each id with its bounds in the window's order, so comparing two results checks ids, order
// and geometry at once. An element without an id would go unnoticed; Board gives one to each
// element it builds.
std::vector<std::pair<std::string, Bounds>> geometry(TestHarness& h) {
  std::vector<std::pair<std::string, Bounds>> out;
  for (const std::string& id : h.window().ids()) out.emplace_back(id, h.bounds_of(id));
  return out;
}

TEST(WindowLayoutReuse, AnUnchangedFrameLaysOutNothing) {
  TestHarness h;
  auto board = h.open_window<Board>([](Context<Board>&) { return Board(40); });
  const std::size_t first = h.window().layout_stats().node_layouts;
  // 40 cards of 5 elements, 4 columns and the page make 205, so the first frame must have laid out
  // the whole tree.
  EXPECT_GT(first, 200U);
  const auto before = geometry(h);

  board.update(h.app(), [](Board&, Context<Board>& cx) { cx.notify(); });
  h.settle();
  // Proves the second frame really rendered; otherwise the zero counts below could just mean that
  // nothing ran.
  EXPECT_EQ(h.window().render_count(), 2U);
  EXPECT_EQ(h.window().layout_stats().node_layouts, 0U);
  EXPECT_EQ(h.window().layout_stats().measure_calls, 0U);
  EXPECT_EQ(geometry(h), before);

  // A colour is not layout: still nothing to lay out.
  board.update(h.app(), [](Board& b, Context<Board>& cx) {
    b.accent = rgb(0x664422);
    cx.notify();
  });
  h.settle();
  EXPECT_EQ(h.window().layout_stats().node_layouts, 0U);
  EXPECT_EQ(geometry(h), before);
}

TEST(WindowLayoutReuse, ATextChangeLaysOutOnlyItsCardAndWhatDependsOnIt) {
  TestHarness h;
  auto board = h.open_window<Board>([](Context<Board>&) { return Board(40); });
  const std::size_t first = h.window().layout_stats().node_layouts;

  const std::string longer = "Card 9 now says a great deal more, enough to wrap onto a few more lines than before";
  board.update(h.app(), [&](Board& b, Context<Board>& cx) {
    b.bodies[9] = longer;
    cx.notify();
  });
  h.settle();
  const std::size_t again = h.window().layout_stats().node_layouts;
  EXPECT_GT(again, 0U);
  // The card's text, the card, its column and the page; not the other 39 cards.
  EXPECT_LT(again, first / 8);
  // Confirms the new text made the body taller; without that, the geometry comparison would show
  // little about moved cards.
  EXPECT_GT(h.bounds_of("body-9").height, 3 * 13.0F);

  // The same page laid out from scratch.
  TestHarness fresh;
  fresh.open_window<Board>([&](Context<Board>&) {
    Board b(40);
    b.bodies[9] = longer;
    return b;
  });
  // Cards below card 9 in its column shift down without changing themselves, and this catches any
  // left at old positions.
  EXPECT_EQ(geometry(h), geometry(fresh));
}

// The image gets no size here, and items_start keeps the row from stretching its height.
struct Photo {
  Element render(Window&, Context<Photo>&) {
    return div().id("page").flex_row().items_start().child(img("photo.png").id("photo"));
  }
};

// An image sized by its file: new assets under the same path are laid out anew.
TEST(WindowLayoutReuse, NewAssetsLayOutTheirImagesAgain) {
  // Declared before the harness so that the directories are removed only after it is destroyed.
  QTemporaryDir small_dir;
  QTemporaryDir large_dir;
  QImage(20, 10, QImage::Format_ARGB32).save(small_dir.path() + "/photo.png");
  QImage(60, 30, QImage::Format_ARGB32).save(large_dir.path() + "/photo.png");
  TestHarness h;
  h.app().set_assets(std::make_shared<DirectoryAssets>(small_dir.path().toStdString()));
  auto photo = h.open_window<Photo>([](Context<Photo>&) { return Photo{}; });
  EXPECT_EQ(h.bounds_of("photo").width, 20.0F);

  h.app().set_assets(std::make_shared<DirectoryAssets>(large_dir.path().toStdString()));
  // The view has no state to change; notify only asks for a frame, so the new size can come only
  // from the swapped assets.
  photo.update(h.app(), [](Photo&, Context<Photo>& cx) { cx.notify(); });
  h.settle();
  EXPECT_EQ(h.bounds_of("photo").width, 60.0F);
  EXPECT_EQ(h.bounds_of("photo").height, 30.0F);
}

}  // namespace
