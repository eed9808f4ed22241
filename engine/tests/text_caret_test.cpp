/*
 * Checks where carets and selection highlights land in left-to-right, right-to-left and mixed
 * text. move_caret() is first tested alone, as a function from one byte offset to the next. The
 * later tests open a one-line page, set caret and selection offsets through the fixture, let the
 * window settle and read the resulting bounds from the element "t". Offsets count UTF-8 bytes in
 * logical order while positions are on screen, so the two can run in opposite directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"
#include "engine/text.hpp"
#include "engine_fixtures.hpp"

using namespace engine;

// Carets and highlights placed by a text's own bidirectional layout, and caret
// motion in screen order.

namespace {

// Four letters of two bytes each, so the valid offsets are 0, 2, 4, 6 and 8.
const std::string kSalam = "سلام";
// A Persian paragraph holding a Latin phrase and Persian digits.
const std::string kMixed = "جلسه Design review ۱۶";

// Every byte offset that starts a character, and the end.
std::vector<std::size_t> boundaries(const std::string& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // UTF-8 continuation bytes have 10 as their top two bits; any other byte starts a character.
    // For kSalam this gives 0, 2, 4 and 6, and the end is added after the loop.
    if ((static_cast<unsigned char>(s[i]) & 0xC0U) != 0x80U) out.push_back(i);
  }
  out.push_back(s.size());
  return out;
}

struct MoveCase {
  const char* name;
  std::string text;
  std::size_t from;
  CaretMotion motion;
  std::size_t want;
};

class MoveCaret : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveCaret, OneStep) {
  // No harness is involved here, so the Qt application is set up directly.
  ensure_qt_application();
  const MoveCase& c = GetParam();
  EXPECT_EQ(move_caret(c.text, c.from, c.motion), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Text, MoveCaret,
    ::testing::Values(MoveCase{"latin_left", "abc", 2, CaretMotion::Left, 1},
                      MoveCase{"latin_right", "abc", 2, CaretMotion::Right, 3},
                      MoveCase{"latin_left_at_start_stays", "abc", 0, CaretMotion::Left, 0},
                      MoveCase{"latin_right_at_end_stays", "abc", 3, CaretMotion::Right, 3},
                      MoveCase{"persian_left_goes_forward", kSalam, 2, CaretMotion::Left, 4},
                      MoveCase{"persian_right_goes_back", kSalam, 2, CaretMotion::Right, 0},
                      MoveCase{"persian_left_at_end_stays", kSalam, 8, CaretMotion::Left, 8},
                      MoveCase{"persian_right_at_start_stays", kSalam, 0, CaretMotion::Right, 0},
                      MoveCase{"inside_a_character_counts_from_its_start", kSalam, 3, CaretMotion::Left, 4},
                      MoveCase{"beyond_the_end_counts_from_the_end", "abc", 9, CaretMotion::Left, 2},
                      MoveCase{"latin_run_in_rtl_paragraph_keeps_its_order", "\u200fabc", 4, CaretMotion::Right, 5},
                      MoveCase{"empty", "", 0, CaretMotion::Left, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Walking a mixed paragraph leftwards from its right end visits every character
// boundary once, and the caret never moves right.
struct Walk {
  std::string text;
  TextAlign align;
};

// The page under test. Caret and selection are byte offsets into the text, and an empty range
// means no selection.
struct Line {
  Walk walk;
  std::size_t caret = 0;
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
  float width = 300;
  Element render(Window&, Context<Line>&) {
    Element t = text(walk.text);
    // Wrapping is off, so a caret's x alone tells its place; the caret is 2 px wide and 16 px
    // high.
    t.id("t").w(width).whitespace_nowrap().caret(caret, CaretStyle{rgb(0xFF0000), 2, 16, 1});
    if (sel_end > sel_start) t.selection(sel_start, sel_end, rgba(0x3366FF55));
    if (walk.align == TextAlign::Right) t.text_right();
    return div()
        .size_full()
        .p(20)
        .bg(rgb(0xFFFFFF))
        .text_color(rgb(0x000000))
        .text_size(13.5F)
        .font_families(walk.align == TextAlign::Right ? std::vector<std::string>{"Vazirmatn", "Inter"}
                                                      : std::vector<std::string>{"Inter", "Vazirmatn"})
        .child(std::move(t));
  }
};

class TextCaret : public ::testing::Test {
 protected:
  // The default 300 px line with 20 px of padding on each side fits into the 400 px window.
  TestHarness h{400, 80};
  void SetUp() override { ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system())); }
  Entity<Line> open(Walk walk) {
    // The callback moves out of the local `walk` it holds by reference, so it has to run once,
    // before open() returns.
    return h.open_window<Line>([&](Context<Line>&) { return Line{std::move(walk)}; });
  }
  // Leaving out the range clears the selection. The notify and the settle are both needed: they
  // bring the layout up to date, so bounds read afterwards belong to the new offsets.
  void set(Entity<Line>& line, std::size_t caret, std::size_t s = 0, std::size_t e = 0) {
    line.update(h.app(), [&](Line& l, Context<Line>& cx) {
      l.caret = caret;
      l.sel_start = s;
      l.sel_end = e;
      cx.notify();
    });
    h.settle();
  }
  float text_width(const std::string& s) {
    // Measures with the style the element was laid out in, so a window must be open first.
    return h.app().text_system().measure(s, h.get("t").text_style, INFINITY).width;
  }
  // The middle of the 2 px caret; the element must have a caret.
  float caret_mid() { return h.get("t").caret->x + 1.0F; }
};

TEST_F(TextCaret, EndsFollowDirectionAndAlignment) {
  struct Case {
    Walk walk;
    bool rtl;
  };
  // Direction and alignment are varied separately: which end offset 0 sits at follows the text's
  // direction, and alignment only moves the whole line.
  for (const Case& c : {Case{{"Design review", TextAlign::Left}, false}, Case{{kSalam, TextAlign::Right}, true},
                        Case{{"Design review", TextAlign::Right}, false}, Case{{kSalam, TextAlign::Left}, true}}) {
    SCOPED_TRACE(c.walk.text);
    auto line = open(c.walk);
    const Bounds box = h.get("t").bounds;
    const float w = text_width(c.walk.text);
    // The left edge of the ink, not of the box: a right-aligned text starts its own width before
    // the box's right edge.
    const float left = c.walk.align == TextAlign::Right ? box.right() - w : box.x;
    set(line, 0);
    const Bounds at_start = *h.get("t").caret;
    EXPECT_FLOAT_EQ(at_start.width, 2);
    EXPECT_FLOAT_EQ(at_start.height, 16);
    // Centred on the line.
    const float line_h = h.app().text_system().measure(c.walk.text, h.get("t").text_style, INFINITY).height;
    // Half the caret's 16 px height is added to its top to compare middles.
    EXPECT_NEAR(at_start.y + 8, box.y + line_h / 2, 0.01F);
    EXPECT_NEAR(caret_mid(), c.rtl ? left + w : left, 0.5F);
    set(line, c.walk.text.size());
    EXPECT_NEAR(caret_mid(), c.rtl ? left : left + w, 0.5F);
  }
}

TEST_F(TextCaret, LeftWalkThroughMixedTextIsMonotonic) {
  auto line = open({kMixed, TextAlign::Right});
  // From the right end (the paragraph's logical start).
  std::size_t at = 0;
  set(line, at);
  std::set<std::size_t> seen{at};
  float x = caret_mid();
  std::vector<float> xs{x};
  // The text has 21 characters, so 21 steps cross it; the cap only ends a walk that would never
  // stop.
  for (int step = 0; step < 64; ++step) {
    const std::size_t next = move_caret(kMixed, at, CaretMotion::Left);
    // At the left end move_caret returns the offset it was given.
    if (next == at) break;
    at = next;
    EXPECT_TRUE(seen.insert(at).second) << "offset " << at << " visited twice";
    set(line, at);
    EXPECT_LE(caret_mid(), x + 0.01F) << "offset " << at;
    x = caret_mid();
    xs.push_back(x);
  }
  const auto all = boundaries(kMixed);
  // Together with the check for repeats, this proves that each boundary was visited exactly once.
  EXPECT_EQ(seen, std::set<std::size_t>(all.begin(), all.end()));
  const Bounds box = h.get("t").bounds;
  EXPECT_NEAR(xs.back(), box.right() - text_width(kMixed), 0.5F);  // ends at the left edge
  // And Right walks it back the same way.
  for (auto it = xs.rbegin() + 1; it != xs.rend(); ++it) {
    // The walk back starts at the second-last recorded position, as the caret already stands on
    // the last one.
    at = move_caret(kMixed, at, CaretMotion::Right);
    set(line, at);
    EXPECT_NEAR(caret_mid(), *it, 0.01F);
  }
  EXPECT_EQ(at, 0U);
  h.save_png(h.paint(2.0F), "text_caret_mixed_walk_end.png");
}

TEST_F(TextCaret, SelectionFollowsRunsOnScreen) {
  auto line = open({kMixed, TextAlign::Right});
  const Bounds box = h.get("t").bounds;
  const float w = text_width(kMixed);
  // The whole text: pieces that together span it without gaps.
  set(line, 0, 0, kMixed.size());
  std::vector<Bounds> parts = h.get("t").selection;
  ASSERT_FALSE(parts.empty());
  float covered = 0;
  // Pieces run from left to right. Both ends match the text's edges and the widths add up to its
  // width, so there is neither gap nor overlap.
  for (const Bounds& b : parts) covered += b.width;
  EXPECT_NEAR(parts.front().x, box.right() - w, 0.5F);
  EXPECT_NEAR(parts.back().right(), box.right(), 0.5F);
  EXPECT_NEAR(covered, w, 0.5F);
  h.save_png(h.paint(2.0F), "text_caret_mixed_select_all.png");

  // "جلسه Des": the Persian word at the right end and "Des" at the left of the
  // Latin run, with "ign review" between them unselected: two pieces.
  const std::size_t des = kMixed.find("Design") + 3;
  set(line, des, 0, des);
  // The range covers 12 bytes: eight for the Persian word, one for the space and three for "Des".
  parts = h.get("t").selection;
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_NEAR(parts.back().right(), box.right(), 0.5F);
  const float latin_left = parts.front().x;
  EXPECT_NEAR(parts.front().width, text_width("Des"), 1.0F);
  // The right piece must begin past the whole Latin phrase, which leaves "ign review" uncovered.
  EXPECT_GT(parts.back().x, latin_left + text_width("Design review") - 1.0F);
  h.save_png(h.paint(2.0F), "text_caret_mixed_select_part.png");
}

TEST_F(TextCaret, CaretSlidesLongLineIntoView) {
  const std::string long_text = "A line much longer than the narrow box it is shown in";
  for (TextAlign align : {TextAlign::Left, TextAlign::Right}) {
    // A fresh window for each alignment, with a 120 px box that the unwrapped line overflows.
    auto line = h.open_window<Line>([&](Context<Line>&) { return Line{{long_text, align}, 0, 0, 0, 120}; });
    const Bounds box = h.get("t").bounds;
    // The text is plain ASCII, so half its length is a character boundary as well.
    for (std::size_t at : {std::size_t{0}, long_text.size() / 2, long_text.size()}) {
      set(line, at);
      const Bounds caret = *h.get("t").caret;
      // Both edges of the caret must be inside the box, so the line has to slide as the caret
      // moves from start to end.
      EXPECT_GE(caret.x, box.x - 0.01F) << at;
      EXPECT_LE(caret.right(), box.right() + 0.01F) << at;
    }
  }
  h.save_png(h.paint(2.0F), "text_caret_long_line_end.png");
}

}  // namespace
