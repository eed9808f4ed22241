/*
 * Builds small element trees in a test harness and checks what comes out: sampled pixels, laid-out
 * bounds, text measurements, animation steps, appearance changes and prompt answers. A page's
 * render() gives ids to the elements of interest; the test opens the page in a window, asks
 * bounds_of() where an element landed and reads the painted image there. Tests that draw text
 * register the fonts before they open the window, so the first layout already uses them. Each test
 * sets up its own harness or TextSystem, so no window, clock or font set carries over.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>

#include "engine/assets.hpp"
#include "engine/test_harness.hpp"
#include "engine/text.hpp"
#include "engine_fixtures.hpp"

using namespace engine;
using namespace std::chrono_literals;

namespace {

// Writes a 64 x 64 image (left half orange, right half teal) and a small SVG.
void write_assets(const QString& dir) {
  QImage img(64, 64, QImage::Format_ARGB32);
  img.fill(QColor(255, 140, 0));
  QPainter p(&img);
  p.fillRect(32, 0, 32, 64, QColor(0, 128, 128));
  // The painter has to let go of the image before it is saved.
  p.end();
  img.save(dir + "/photo.png");
  // The file is closed when `svg` goes out of scope, so its contents are on disk by the time the
  // caller hands the folder to the assets.
  QFile svg(dir + "/mark.svg");
  svg.open(QIODevice::WriteOnly);
  svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
            R"(<circle cx="32" cy="32" r="28" fill="#7744ff"/></svg>)");
}

// One page with a sample of most drawing features, read by id in the test below. The colours are
// chosen to be told apart at single pixels: red card border, blue side border, white fills and an
// off-white page.
struct Sample {
  Element render(Window&, Context<Sample>&) {
    // A right-to-left mark in front of the Persian line fixes the paragraph's direction, whatever
    // character follows.
    const std::string rlm = "\u200f";
    return div()
        .id("page")
        .size_full()
        .bg(rgb(0xF4F1EC))
        .p(24)
        .flex_col()
        .gap(20)
        .font_families({"Inter", "Vazirmatn"})
        .text_color(rgb(0x222222))
        .child(div()
                   .id("card")
                   .w(420)
                   .p(16)
                   .flex_col()
                   .gap(8)
                   .bg(rgb(0xFFFFFF))
                   .rounded(18)
                   .border_t(2)
                   .border_x(2)
                   .border_b(6)
                   .border_color(rgb(0xE03A3A))
                   .shadow({{0, 8}, 22, -8, rgba(0x52342A48)})
                   .child(text("Weekly Planner").id("title").text_size(19).font_weight(700))
                   .child(text(rlm + "برنامه‌ریزی هفته با همه‌چیز در یک نگاه").id("fa").text_size(15.5F).font_families(
                       {"Vazirmatn", "Inter"}).text_right())
                   .child(text("A longer English line that has to wrap inside the card because it is narrow enough.")
                              .id("wrap")
                              .text_size(13.5F))
                   .child(text("Done task").id("done").line_through().text_color(rgb(0x888888))))
        .child(div()
                   .flex_row()
                   .gap(16)
                   .items_center()
                   .child(img("photo.png").id("photo").size(64).rounded(16))
                   .child(svg("mark.svg").id("mark").size(48))
                   .child(div().id("pill").px(12).py(4).rounded_full().bg(rgb(0xFFE8D6)).child(text("٪۱۰۰ 🎉")))
                   .child(canvas([](CanvasPainter& cp, Bounds b) {
                            // From the bottom left up to the middle of the top edge and down to
                            // the bottom right; in the 60 x 40 box the peak is 30 px in.
                            const Point pts[] = {{b.x, b.bottom()}, {b.x + b.width / 2, b.y}, {b.right(), b.bottom()}};
                            cp.stroke_polyline(pts, 4, rgb(0x1CB0F6));
                          })
                              .id("chart")
                              .w(60)
                              .h(40))
                   .child(div().id("ghost").size(40).bg(rgb(0x000000)).opacity(0.5F)))
        .child(div().id("partial").w(120).h(40).bg(rgb(0xFFFFFF)).border_l(8).border_color(rgb(0x0000FF)));
  }
};

// Takes layout coordinates as pixel positions, so it fits an image painted at scale 1 only. Halves
// round up: the card starts at y = 24 after the page's padding, and 24 + 0.5 reads row 25, the
// second row of its 2 px top border.
QColor at(const QImage& img, float x, float y) {
  return img.pixelColor(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

TEST(Painting, SampleTreeDrawsBordersRadiiShadowTextAndImages) {
  // Removes the folder when it is destroyed, so it must outlive every paint that may load from it.
  QTemporaryDir dir;
  write_assets(dir.path());
  TestHarness h(640, 420);
  ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  // Assets are set before the window opens, so the first render can already find the picture and
  // the SVG.
  h.app().set_assets(std::make_shared<DirectoryAssets>(dir.path().toStdString()));
  h.open_window<Sample>([](Context<Sample>&) { return Sample{}; });
  const QImage image = h.paint();
  const std::string path = h.save_png(image, "engine-sample.png");
  ASSERT_FALSE(path.empty());
  // The double-scale picture is only saved for viewing; the pixel checks below all read the first
  // one.
  const QImage hi = h.paint(2.0F);
  h.save_png(hi, "engine-sample@2x.png");

  const Bounds card = h.bounds_of("card");
  // Borders: 2 on top and the sides, 6 at the bottom, all red.
  EXPECT_EQ(at(image, card.x + card.width / 2, card.y + 0.5F), QColor(0xE0, 0x3A, 0x3A));
  // Four pixels up from the bottom is inside a 6 px border but would be white fill with a 2 px
  // one, so this tells the two widths apart.
  EXPECT_EQ(at(image, card.x + card.width / 2, card.bottom() - 4), QColor(0xE0, 0x3A, 0x3A));
  EXPECT_EQ(at(image, card.x + card.width / 2, card.y + 3), QColor(255, 255, 255));
  // Rounded corner: the very corner shows what lies behind (page plus shadow), not red or white.
  const QColor corner = at(image, card.x + 1, card.y + 1);
  // With radius 18 the arc's centre is (18, 18) from the corner. The point (1, 1) is about 24 px
  // away from it, hence outside the card's shape.
  EXPECT_NE(corner, QColor(0xE0, 0x3A, 0x3A));
  EXPECT_NE(corner, QColor(255, 255, 255));
  // The shadow darkens the page just below the card.
  const QColor below = at(image, card.x + card.width / 2, card.bottom() + 6);
  // Only the lightness is compared, as the exact shade depends on how the shadow is blurred.
  EXPECT_LT(below.lightness(), QColor(0xF4, 0xF1, 0xEC).lightness());
  // A left-only border leaves the other sides white.
  const Bounds partial = h.bounds_of("partial");
  // The three samples are 3 px from the left, 2 px from the right and 1 px from the top. A border
  // wrongly drawn on another side at the same width would turn one of the white ones blue.
  EXPECT_EQ(at(image, partial.x + 3, partial.y + 20), QColor(0, 0, 255));
  EXPECT_EQ(at(image, partial.right() - 2, partial.y + 20), QColor(255, 255, 255));
  EXPECT_EQ(at(image, partial.x + 60, partial.y + 1), QColor(255, 255, 255));
  // The image, scaled into its box, keeps its halves; its corner is clipped.
  const Bounds photo = h.bounds_of("photo");
  // The 64 px box shows the 64 px picture at its own size, so 12 px from either side is well
  // inside one colour and clear of the seam at 32.
  EXPECT_EQ(at(image, photo.x + 12, photo.y + 32), QColor(255, 140, 0));
  EXPECT_EQ(at(image, photo.right() - 12, photo.y + 32), QColor(0, 128, 128));
  EXPECT_NE(at(image, photo.x + 1, photo.y + 1), QColor(255, 140, 0));
  const Bounds mark = h.bounds_of("mark");
  // The circle is centred in its 64 unit view box, so the middle of the mark has the plain fill
  // colour at any size.
  EXPECT_EQ(at(image, mark.x + mark.width / 2, mark.y + mark.height / 2), QColor(0x77, 0x44, 0xFF));
  // Half-transparent black over the page.
  const Bounds ghost = h.bounds_of("ghost");
  const QColor g = at(image, ghost.x + 20, ghost.y + 20);
  // 0xF4 is 244; black at half opacity over it leaves 122, with 2 levels allowed for rounding.
  EXPECT_NEAR(g.red(), 0xF4 / 2, 2);
  // Texts draw ink inside their boxes; the Persian line is right-aligned.
  const Bounds fa = h.bounds_of("fa");
  // Finds the first and last column with dark ink, where -1 means none was found. A column is left
  // at its first dark pixel, since one is enough to mark it.
  int ink_left = -1;
  int ink_right = -1;
  for (int x = static_cast<int>(fa.x); x < static_cast<int>(fa.right()); ++x) {
    for (int y = static_cast<int>(fa.y); y < static_cast<int>(fa.bottom()); ++y) {
      // The text colour 0x222222 has lightness 34 and the card 255, so 128 separates solid ink
      // from the background and ignores faint edge pixels.
      if (image.pixelColor(x, y).lightness() < 128) {
        if (ink_left < 0) ink_left = x;
        ink_right = x;
        break;
      }
    }
  }
  ASSERT_GE(ink_left, 0);
  // Together the two checks mean right-aligned: ink comes within 4 px of the right edge while more
  // than 20 px stay free on the left. A left-aligned line would fail both.
  EXPECT_GT(ink_right, static_cast<int>(fa.right()) - 4);
  EXPECT_GT(ink_left, static_cast<int>(fa.x) + 20);
  EXPECT_GT(h.bounds_of("wrap").height, h.bounds_of("title").height);  // wrapped to several lines
}

// A scrolled list: boxes far below the view are skipped as whole subtrees, but
// what such a subtree reaches into the view with still paints.
struct FarBelow {
  Element render(Window&, Context<FarBelow>&) {
    // The children add up to far more than the 200 px view, and flex_none keeps the column from
    // squeezing them into it. `near` takes 0 to 50, so `far-parent` starts at 50 + 400 = 450. Its
    // absolute child sits at 450 - 370 = 80 and ends at 110, in view. `shadowed` lies at 215 to
    // 255, and its shadow at 175 to 215.
    return div()
        .id("view")
        .w(200)
        .h(200)
        .overflow_hidden()
        .bg(rgb(0xFFFFFF))
        .flex_col()
        .child(div().id("near").flex_none().w(200).h(50).bg(rgb(0x00AA00)))
        // Its absolutely placed child is drawn 250 px up, inside the view.
        .child(div()
                   .id("far-parent")
                   .flex_none()
                   .mt(400)
                   .w(200)
                   .h(40)
                   .relative()
                   .bg(rgb(0x0000FF))
                   .child(div().id("reaching").absolute().top(-370).left(100).w(50).h(30).bg(rgb(0xFF0000))))
        // Laid out below the view; its shadow falls 40 px up into it.
        .child(div()
                   .id("shadowed")
                   .absolute()
                   .top(215)
                   .left(0)
                   .w(60)
                   .h(40)
                   .bg(rgb(0x0000FF))
                   .shadow({{0, -40}, 0, 0, rgba(0x000000FF)}))
        // A subtree wholly outside the view, with nothing reaching in.
        .child(div().id("gone").flex_none().mt(600).w(200).h(40).bg(rgb(0xFF00FF)).child(text("never seen")));
  }
};

TEST(Painting, SubtreesOutsideTheViewAreSkippedButWhatReachesInStillPaints) {
  TestHarness h(240, 240);
  ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  h.open_window<FarBelow>([](Context<FarBelow>&) { return FarBelow{}; });
  const QImage image = h.paint();
  EXPECT_EQ(at(image, 20, 20), QColor(0x00, 0xAA, 0x00));   // in view
  // Inside the red child, which covers x 100 to 150 and y 80 to 110.
  EXPECT_EQ(at(image, 120, 95), QColor(0xFF, 0x00, 0x00));  // the absolute child of a box far below
  // Confirms that the parent really lies below the view, at 450; otherwise the red pixel would
  // prove nothing about skipped subtrees.
  EXPECT_GT(h.bounds_of("far-parent").y, 400.0F);
  EXPECT_EQ(at(image, 30, 190), QColor(0x00, 0x00, 0x00));  // the shadow of a box just below
  // Same row as the shadow sample but right of its 60 px width, so the view's own white shows.
  EXPECT_EQ(at(image, 100, 190), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(at(image, 220, 120), QColor(0xFF, 0xFF, 0xFF));  // outside the view: the page
}

struct TallGlass {
  // The box spans x 13 to 103 and y 7 to 340. Whole coordinates fall on whole device pixels at
  // both scales, so there are no softened edges and the pictures can be compared exactly.
  Element render(Window&, Context<TallGlass>&) {
    return div()
        .id("page")
        .size_full()
        .bg(rgb(0xF4F1EC))
        .child(div().id("glass").absolute().top(7).left(13).w(90).h(333).bg(rgba(0x3366CC8C)));
  }
};

// A tall translucent box is blended in bands of rows; the picture is the one
// a single fill gives, at whole and at double pixel ratios.
TEST(Painting, TallTranslucentFillMatchesOneFill) {
  for (const float scale : {1.0F, 2.0F}) {
    SCOPED_TRACE(scale);
    TestHarness h(160, 360);
    h.open_window<TallGlass>([](Context<TallGlass>&) { return TallGlass{}; });
    const QImage painted = h.paint(scale);
    // Taking size and format from the painted image's side matters, because QImage's comparison
    // fails on a difference in either.
    QImage expected(painted.size(), QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(scale);
    expected.fill(QColor(0xF4, 0xF1, 0xEC));
    QPainter p(&expected);
    p.fillRect(QRectF(13, 7, 90, 333), QColor(0x33, 0x66, 0xCC, 0x8C));
    p.end();
    // No tolerance here: a row blended twice or left out where two bands meet would make the
    // images unequal.
    EXPECT_TRUE(painted == expected);
  }
}

TEST(Text, DirectionWrappingSizesAndFonts) {
  // This test uses a TextSystem without a harness, so the Qt application that fonts depend on has
  // to be created by hand.
  ensure_qt_application();
  TextSystem ts;
  ASSERT_TRUE(engine::testing::register_test_fonts(ts));
  // The first character with a strong direction decides. The mark counts as one, digits do not:
  // "12 سلام" is right to left, "12 hello سلام" follows the h, and "123" has none and falls back
  // to left to right.
  EXPECT_TRUE(is_rtl_paragraph("\u200f123 abc"));
  EXPECT_TRUE(is_rtl_paragraph("12 سلام"));
  EXPECT_FALSE(is_rtl_paragraph("12 hello سلام"));
  EXPECT_FALSE(is_rtl_paragraph("123"));

  TextStyle style;
  style.families = {"Vazirmatn", "Inter"};
  style.size = 14;
  const std::string fa = "\u200fبرنامه‌ریزی هفته با همه‌چیز در یک نگاه";
  // An infinite width sets no limit, so the text stays on one line and its natural width serves as
  // the measure for the next step.
  const auto one = ts.measure(fa, style, INFINITY);
  EXPECT_TRUE(one.rtl);
  EXPECT_EQ(one.lines, 1);
  const auto narrow = ts.measure(fa, style, one.width / 2);
  EXPECT_GE(narrow.lines, 2);
  EXPECT_LE(narrow.width, one.width / 2 + 0.5F);
  EXPECT_GT(one.min_content, 0);
  // The text has spaces to break at, so its narrowest possible width must be below its one-line
  // width.
  EXPECT_LT(one.min_content, one.max_content);

  TextStyle s13 = style, s135 = style, s14 = style, bold = style;
  s13.size = 13;
  s135.size = 13.5F;
  bold.weight = 700;
  const std::string en = "Weekly planner overview";
  // The family order is turned round for the English text, so Inter comes first and supplies the
  // Latin letters.
  s13.families = s135.families = s14.families = bold.families = {"Inter", "Vazirmatn"};
  const float w13 = ts.measure(en, s13, INFINITY).width;
  const float w135 = ts.measure(en, s135, INFINITY).width;
  const float w14 = ts.measure(en, s14, INFINITY).width;
  // Fractional sizes are real: 13.5 px lies between 13 and 14 px, in proportion.
  EXPECT_LT(w13, w135);
  EXPECT_LT(w135, w14);
  // The allowance is a quarter of the gap between 13 and 14 px. With widths of 150 and 160 it
  // would accept 152.5 to 157.5, so a size snapped to either whole pixel would be off by half the
  // gap and fail.
  EXPECT_NEAR(w135, (w13 + w14) / 2.0F, (w14 - w13) / 4.0F);
  const float w125 = [&] {
    TextStyle s = s13;
    s.size = 12.5F;
    return ts.measure(en, s, INFINITY).width;
  }();
  EXPECT_LT(w125, w13);
  // Width divided by size must agree at 12.5 and 13.5 px, which means glyph advances scale evenly
  // instead of being rounded for each size.
  EXPECT_NEAR(w125 / 12.5F, w135 / 13.5F, 0.01F);
  EXPECT_GT(ts.measure(en, bold, INFINITY).width, w14);

  // Cached: measuring again shapes nothing new.
  const auto shapes = ts.shape_count();
  // The same text, style and width as for `w14`, so the answer has to come from the cache.
  ts.measure(en, s14, INFINITY);
  EXPECT_EQ(ts.shape_count(), shapes);

  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(ts.register_font(junk).has_value());
  // The same file was registered at the top of the test; registering it again must still report
  // its family.
  auto families = ts.register_font(engine::testing::read_file(engine::testing::vazirmatn_dir() + "/Vazirmatn-Regular.ttf"));
  ASSERT_TRUE(families.has_value());
  EXPECT_EQ(families->front(), "Vazirmatn");
}

// Holds one looping animation that can be taken out of the tree and one that runs a single time.
struct Pulse {
  bool shown = true;
  Element render(Window&, Context<Pulse>&) {
    Element root = div().size_full();
    if (shown) {
      root.child(div()
                     .id("halo")
                     .size(100)
                     .bg(rgb(0xFF4B6E))
                     .with_animation("halo-breathe", Animation{1250ms, true, {}}, [](Element& e, float t) {
                       // Overrides the size of 100 set above, from the very first draw: t = 0
                       // gives 180 px at half opacity, and t = 1 gives 204 px at full opacity.
                       e.size(180 + 24 * t).opacity(0.5F + 0.5F * t);
                     }));
    }
    root.child(div()
                   .id("once")
                   .h(10)
                   .with_animation("grow-once", Animation{100ms, false, [](float t) { return t * t; }},
                                   [](Element& e, float t) { e.w(100 * t); }));
    return root;
  }
};

TEST(Animation, ClockStartsAtFirstDrawAndRedrawsOnlyWhileRunning) {
  TestHarness h(400, 400);
  auto pulse = h.open_window<Pulse>([](Context<Pulse>&) { return Pulse{}; });
  // The first draw is at t = 0, whatever time went by before the window opened.
  EXPECT_EQ(h.bounds_of("halo").width, 180);
  EXPECT_EQ(h.bounds_of("once").width, 0);
  h.advance(50ms);
  EXPECT_EQ(h.bounds_of("once").width, 25);  // eased: 0.5^2
  h.advance(625ms);                          // halo at half its period
  // 50 + 625 = 675 ms have passed, and 675 / 1250 = 0.54, which gives about 193 px.
  EXPECT_NEAR(h.bounds_of("halo").width, 180 + 24 * 0.54F, 1.0F);
  EXPECT_TRUE(h.window().animating());
  // The single run ended at 100 ms and holds its last value instead of starting over.
  EXPECT_EQ(h.bounds_of("once").width, 100);
  // At 1300 ms the loop is 50 ms into its second round: t = 0.04 gives 180.96, just within the 1
  // px allowed.
  h.advance(625ms);  // wraps around
  EXPECT_NEAR(h.bounds_of("halo").width, 180, 1.0F);

  pulse.update(h.app(), [](Pulse& p, Context<Pulse>& cx) {
    p.shown = false;
    cx.notify();
  });
  h.settle();
  // With the halo gone only the finished animation is left in the tree, and that must not keep the
  // window animating.
  EXPECT_FALSE(h.window().animating());
  // Idle: nothing asks for frames and nothing renders.
  h.paint();
  // Both counters are read after the paint, so a render it caused is not mistaken for idle work.
  const auto renders = h.window().render_count();
  const auto requests = h.redraw_requests();
  h.advance(2s);
  EXPECT_EQ(h.window().render_count(), renders);
  EXPECT_EQ(h.redraw_requests(), requests);

  // Shown again, the clock starts over.
  pulse.update(h.app(), [](Pulse& p, Context<Pulse>& cx) {
    p.shown = true;
    cx.notify();
  });
  // Exactly 180 means t = 0: the halo's earlier clock did not survive its time outside the tree.
  EXPECT_EQ(h.bounds_of("halo").width, 180);
}

TEST(Appearance, FollowsTheTestAndReRenders) {
  struct Themed {
    Element render(Window& w, Context<Themed>&) {
      return div().child(text(is_dark(w.appearance()) ? "dark" : "light").id("mode"));
    }
  };
  TestHarness h;
  h.open_window<Themed>([](Context<Themed>&) { return Themed{}; });
  EXPECT_EQ(h.text_of("mode"), "light");
  // A vibrant variant must count as dark too, and changing it must re-render without a notify from
  // the page.
  h.set_appearance(Appearance::VibrantDark);
  EXPECT_EQ(h.text_of("mode"), "dark");
}

TEST(Prompts, AnsweredByTheTest) {
  TestHarness h;
  std::vector<std::string> got;
  // An answer has two layers: an error or a result, and within the result a choice or none. This
  // callback folds an error and a cancelled dialog into "none"; the save callback below keeps the
  // error's text.
  h.app().prompt_for_paths({.files = true, .directories = false, .multiple = false, .prompt = "Choose"},
                           [&](PathsAnswer a, App&) { got.push_back(a && *a ? (*a)->front() : "none"); });
  h.app().prompt_for_new_path("/tmp", "x.ics", [&](PathAnswer a, App&) { got.push_back(a ? a->value_or("none") : a.error()); });
  // The test platform holds prompts open until the test calls `done`, so their options can be
  // inspected first.
  ASSERT_EQ(h.platform().open_prompts().size(), 1U);
  EXPECT_EQ(h.platform().open_prompts().front().options.prompt, "Choose");
  EXPECT_EQ(h.platform().save_prompts().front().suggested_name, "x.ics");
  // A successful answer with no paths in it, which is how a cancelled dialog looks; the save
  // prompt next is answered with an error.
  h.platform().open_prompts().front().done(std::optional<std::vector<std::string>>{});
  h.platform().save_prompts().front().done(std::unexpected(std::string("denied")));
  EXPECT_EQ(got, (std::vector<std::string>{"none", "denied"}));
}

}  // namespace
