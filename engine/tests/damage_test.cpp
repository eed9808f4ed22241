// Painting shortcuts change no pixel: a surface that keeps its pixels and
// repaints just the damaged areas after each change shows exactly what a full
// paint of the same frame shows, and skipping what opaque boxes cover gives
// the picture that drawing every box whole gives.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"
#include "engine_fixtures.hpp"

using namespace engine;

namespace {

// What a random step can change about one tile. The defaults are a plain opaque box with square
// corners and no shadow, which can cover what lies beneath it.
struct Tile {
  std::string label = "tile";
  std::uint32_t fill = 0xFFFFFF;
  std::uint32_t ink = 0x222222;
  float width = 120.0F;
  float radius = 0.0F;
  bool shadow = false;
  float opacity = 1.0F;
  bool hidden = false;
};

// A view whose fields describe the whole scene, so a test changes a field, notifies, and gets a
// new frame. The scene mixes opaque, translucent, rounded, shadowed and clipped boxes, the cases
// in which deciding what is damaged or covered is delicate.
struct Board {
  std::vector<Tile> tiles = std::vector<Tile>(8);
  std::uint32_t page = 0xF4F1EC;
  bool page_opaque = true;
  float panel_radius = 14.0F;
  std::uint64_t canvas_look = 7;  // 0: a canvas that says nothing of its look
  std::uint32_t stroke = 0x3366CC;
  std::size_t caret = 2;
  int rows_in_scroller = 12;
  float scroller_h = 140.0F;
  bool scroller_bg = true;  // without: only its rounded clip shows
  // An opaque panel over the tiles.
  bool panel = true;
  float panel_x = 100.0F;
  float panel_h = 110.0F;
  // A large card around the tiles: its size follows them.
  float sheet_radius = 16.0F;
  bool sheet_shadow = true;
  float panel_opacity = 1.0F;
  std::uint32_t panel_fill = 0xFFFFFF;

  Element render(Window&, Context<Board>&) {
    Element root = div().id("root").size_full().p(12).flex_col().gap(10).font_families({"Inter", "Vazirmatn"});
    // Without a background the root no longer covers the window, and painting has to lay white
    // under the areas first.
    if (page_opaque) root.bg(rgb(page));
    Element grid = div().id("grid").flex_row().flex_wrap().gap(8);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Tile& t = tiles[i];
      // Skipped tiles leave a gap in the numbering, so the ids of the others stay tied to their
      // index, while the remaining tiles move up in the wrapped rows.
      if (t.hidden) continue;
      Element tile = div().id("tile-" + std::to_string(i)).w(t.width).p(8).bg(rgb(t.fill)).rounded(t.radius);
      tile.border(1).border_color(rgb(0xCCCCCC)).opacity(t.opacity).text_color(rgb(t.ink)).text_size(13);
      if (t.shadow) tile.shadow({{0, 6}, 16, -4, rgba(0x30201855)});
      tile.hover([](Element& e) { e.bg(rgb(0xFFE0B2)); });
      tile.child(text(t.label).id("label-" + std::to_string(i)));
      grid.child(std::move(tile));
    }
    Element scroller = div().id("scroller").h(scroller_h).w(260).overflow_y_scroll().rounded(panel_radius);
    if (scroller_bg) scroller.bg(rgb(0xFFFFFF));
    scroller.flex_col().gap(4).p(6);
    for (int r = 0; r < rows_in_scroller; ++r) {
      // Latin and Arabic letters in one row, so text running both ways is clipped and scrolled as
      // well.
      scroller.child(text("row " + std::to_string(r) + " \u0633\u0644\u0627\u0645").id("row-" + std::to_string(r)));
    }
    Element field = text("caret here").id("field").text_size(14);
    field.caret(caret, CaretStyle{rgb(0xE0457B), 2, 16, 1});
    // Copied so that the callback captures the value and not the view: it runs when the frame is
    // painted, after render() has returned.
    const std::uint32_t stroke_color = stroke;
    Element chart = canvas(
                        [stroke_color](CanvasPainter& p, Bounds b) {
                          // A peak from the bottom left over the top centre to the bottom right,
                          // with ends and tip right on the edge of the bounds.
                          const Point pts[] = {{b.x, b.bottom()}, {b.center().x, b.y}, {b.right(), b.bottom()}};
                          p.stroke_polyline(pts, 3, rgb(stroke_color));
                        },
                        canvas_look)
                        .id("chart")
                        .w(80)
                        .h(40);
    // Placed absolutely, the panel takes no room in the column. Its hover colour has an alpha of
    // 0x80, so hovering turns an opaque cover into one that lets the tiles show through.
    if (panel) {
      root.child(div()
                     .id("panel")
                     .absolute()
                     .top(30)
                     .left(panel_x)
                     .w(220)
                     .h(panel_h)
                     .rounded(panel_radius)
                     .bg(rgb(panel_fill))
                     .opacity(panel_opacity)
                     .hover([](Element& e) { e.bg(rgba(0xFFFFFF80)); })
                     .child(text("on top").id("panel-label")));
    }
    Element sheet = div().id("sheet").p(10).rounded(sheet_radius).bg(rgb(0xFFFFFF)).border(2);
    sheet.border_color(rgb(0xD8CFC4));
    if (sheet_shadow) sheet.shadow({{0, 8}, 22, -8, rgba(0x30201840)});
    sheet.child(std::move(grid));
    root.child(std::move(sheet))
        .child(div().flex_row().gap(16).child(std::move(scroller)).child(std::move(field)).child(std::move(chart)));
    return root;
  }
};

// Acts as a surface that keeps its pixels: the image is never cleared between redraws, so anything
// the damage fails to report stays visible as an old pixel. The image is sized once, so the window
// must keep its size while this is in use.
class Retained {
 public:
  explicit Retained(TestHarness& h)
      : h_(h), image_(static_cast<int>(h.window().width()), static_cast<int>(h.window().height()),
                      QImage::Format_ARGB32_Premultiplied) {
    image_.fill(QColor(255, 0, 255));  // what was never painted shows
  }
  std::vector<Bounds> redraw() {
    // Settling comes first, so that the damage is taken from the frame that reflects the latest
    // change.
    h_.settle();
    std::vector<Bounds> areas = h_.window().take_damage();
    QPainter painter(&image_);
    // Garbage first: a pixel of an area that the repaint misses shows.
    for (const Bounds& a : areas) painter.fillRect(QRectF(a.x, a.y, a.width, a.height), QColor(0, 255, 0));
    h_.window().paint(painter, areas);
    return areas;
  }
  const QImage& image() const { return image_; }

 private:
  TestHarness& h_;
  QImage image_;
};

// Empty when equal; otherwise how many pixels differ and where.
std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  // The box starts inside out, so the first differing pixel sets all four sides. Differences at
  // (3, 5) and (10, 7) are reported as 2 pixels in x 3..10, y 5..7.
  int count = 0, x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      ++count;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " pixels differ in x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " +
         std::to_string(y0) + ".." + std::to_string(y1);
}

// Every box drawn whole, on white, as TestHarness::paint() clears.
QImage reference(TestHarness& h) {
  QImage image(static_cast<int>(h.window().width()), static_cast<int>(h.window().height()),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  h.window().paint_reference(painter);
  return image;
}

// Areas that overlap are counted twice, so the sum is an upper bound of the surface repainted,
// which suits the less-than check it is used for.
float area_of(const std::vector<Bounds>& areas) {
  float sum = 0.0F;
  for (const Bounds& b : areas) sum += b.width * b.height;
  return sum;
}

TEST(Repaint, FirstLookIsEverythingThenOnlyWhatChanged) {
  TestHarness h(640, 420);
  ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  auto board = h.open_window<Board>([](Context<Board>&) { return Board{}; });
  Retained screen(h);
  const auto first = screen.redraw();
  // Nothing has been seen before the first look, so a single area spanning the window is expected.
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first.front(), (Bounds{0, 0, 640, 420}));

  // Nothing changed: nothing to repaint, even after a render.
  h.window().refresh();
  // The refresh forces a real render, so an empty result comes from comparing the frames and not
  // from the shortcut for a window nobody touched.
  EXPECT_TRUE(screen.redraw().empty());

  // One tile's colour: the damage covers it and stays near it.
  const Bounds tile = h.bounds_of("tile-5");
  board.update(h.app(), [](Board& b, Context<Board>& cx) {
    b.tiles[5].fill = 0xD0F0E0;
    cx.notify();
  });
  const auto areas = screen.redraw();
  ASSERT_FALSE(areas.empty());
  for (const Bounds& a : areas) {
    // The damage may reach up to 32 beyond the tile on any side, which leaves room for edges and
    // rounding but not for a repaint of the whole row.
    EXPECT_LT(a.x, tile.right() + 32);
    EXPECT_GT(a.right(), tile.x - 32);
    EXPECT_LT(a.y, tile.bottom() + 32);
    EXPECT_GT(a.bottom(), tile.y - 32);
  }
  // A quarter of the window is 67200; one changed tile has to stay below that.
  EXPECT_LT(area_of(areas), 640.0F * 420.0F / 4);
  EXPECT_EQ(difference(screen.image(), h.paint()), "");

  // A canvas without a look key is repainted every time; with one, only when it changes.
  board.update(h.app(), [](Board& b, Context<Board>& cx) {
    b.canvas_look = 0;
    cx.notify();
  });
  // Takes in the damage of the edit itself, so that the next redraw tests a render in which
  // nothing changed.
  screen.redraw();
  h.window().refresh();
  EXPECT_FALSE(screen.redraw().empty());
  board.update(h.app(), [](Board& b, Context<Board>& cx) {
    b.canvas_look = 9;
    cx.notify();
  });
  // The change of key counts as damage once; this redraw absorbs it before the check that an equal
  // key causes none.
  screen.redraw();
  h.window().refresh();
  EXPECT_TRUE(screen.redraw().empty());
}

TEST(Repaint, ResizeRepaintsEverything) {
  TestHarness h(640, 420);
  ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  h.open_window<Board>([](Context<Board>&) { return Board{}; });
  // The first look always reports everything, so it is taken and thrown away before the resize.
  h.settle();
  (void)h.window().take_damage();
  h.window().set_viewport(600, 400);
  h.settle();
  // Without that earlier look the test would pass even if resizing did nothing.
  EXPECT_EQ(h.window().take_damage(), (std::vector<Bounds>{{0, 0, 600, 400}}));
}

// Random edits, hovers and scrolls; after each, the kept picture with only the
// damage repainted equals a fresh full paint, pixel for pixel.
TEST(Repaint, KeptPictureMatchesFullPaintThroughRandomChanges) {
  // Fixed seeds make a failure repeatable: the trace names the seed and the message names the
  // step. Twelve seeds of 30 steps give 360 changes, each checked in two ways.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TestHarness h(640, 420);
    ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
    auto board = h.open_window<Board>([](Context<Board>&) { return Board{}; });
    Retained screen(h);
    screen.redraw();
    std::mt19937 rng(seed);
    // A number from 0 to n - 1. Taking the remainder gives the same sequence with any standard
    // library, which the standard distributions do not promise.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::uint32_t colors[] = {0xFFFFFF, 0xFFF4D6, 0xE3F2FD, 0x202020, 0xE0457B, 0x8BC34A};
    for (int step = 0; step < 30; ++step) {
      // 0 to 9 edit the board, with 9 handled by the default case; 10 hovers and 11 scrolls by -30
      // to 30 in steps of 10, including a scroll of 0 that should change nothing.
      const int what = pick(12);
      // The panel or tile may be hidden just now, so the result is ignored: a hover that finds no
      // target is a valid step.
      if (what == 10) {
        (void)h.hover(pick(3) == 0 ? std::string("panel") : "tile-" + std::to_string(pick(8)));
      } else if (what == 11) {
        (void)h.scroll("scroller", {0.0F, static_cast<float>(pick(7) * 10 - 30)});
      } else {
        board.update(h.app(), [&](Board& b, Context<Board>& cx) {
          Tile& t = b.tiles[static_cast<std::size_t>(pick(8))];
          switch (what) {
            case 0: t.label = pick(2) ? "tile " + std::to_string(step) : "\u06a9\u0627\u0634\u06cc " + std::to_string(step); break;
            case 1: t.fill = colors[pick(6)]; break;
            case 2: t.ink = colors[pick(6)]; break;
            // Widths from 60 to 200. Other tiles may wrap onto another row, so one edit can move
            // much of the scene.
            case 3: t.width = 60.0F + static_cast<float>(pick(8) * 20); break;
            case 4: t.radius = static_cast<float>(pick(4) * 6); break;
            case 5: t.shadow = !t.shadow; break;
            case 6: t.opacity = pick(3) == 0 ? 0.5F : 1.0F; break;
            case 7: t.hidden = !t.hidden; break;
            case 8:
              // Shown three times out of four. Its place, height, fill and opacity change together
              // with the page and the sheet, so that boxes get covered fully, partly or not at
              // all.
              b.panel = pick(4) != 0;
              b.panel_x = static_cast<float>(pick(10) * 40);
              b.panel_opacity = pick(3) == 0 ? 0.6F : 1.0F;
              b.panel_fill = colors[pick(6)];
              b.page = colors[pick(3)];
              b.page_opaque = pick(4) != 0;
              b.panel_radius = static_cast<float>(pick(3) * 10);
              b.panel_h = 110.0F + static_cast<float>(pick(4) * 60);
              b.sheet_radius = static_cast<float>(pick(3) * 12);
              b.sheet_shadow = pick(2) == 0;
              break;
            default:
              b.caret = static_cast<std::size_t>(pick(10));
              b.stroke = colors[pick(6)];
              // The colour doubles as the look key, so the key changes exactly when the drawing
              // does. No entry of colors is zero, which would mean a canvas without a look.
              b.canvas_look = b.stroke;
              // 4 to 15 rows: fewer rows can leave the content shorter than the present scroll
              // offset, which the render then has to clamp.
              b.rows_in_scroller = 4 + pick(12);
              b.scroller_h = 100.0F + static_cast<float>(pick(4) * 20);
              b.scroller_bg = pick(2) == 0;
              break;
          }
          cx.notify();
        });
      }
      const auto areas = screen.redraw();
      std::string where;
      for (const Bounds& a : areas) {
        where += " [" + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
                 std::to_string(a.height) + "]";
      }
      const QImage full = h.paint();
      // The first check tests the damage areas, the second the skipping of covered boxes, so a
      // failure shows which shortcut is to blame. ASSERT ends the test at once, as a wrong pixel
      // in the kept picture would carry over into later steps.
      ASSERT_EQ(difference(screen.image(), full), "") << "after step " << step << " (change " << what
                                                      << "), repainted" << where;
      ASSERT_EQ(difference(full, reference(h)), "") << "after step " << step << " (change " << what << ")";
    }
  }
}

}  // namespace
