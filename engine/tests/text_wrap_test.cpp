// A word wider than its box (a pasted link, a long Persian compound, a run of
// emoji) stays inside the box: a wrapping text breaks inside it between
// graphemes, a one-line text ends in an ellipsis, and a text that may break
// anywhere leaves the button beside it its room and a label beside it its
// whole words.

#include <gtest/gtest.h>

#include <QString>
#include <QTextBoundaryFinder>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"
#include "engine_fixtures.hpp"

using namespace engine;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* name;
  std::string text;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a pasted link", "https://example.com/watch?v=" + repeat("dQw4w9WgXcQ", 24)},
      {"a long Persian word", repeat("برنامه\u200cریزی", 14)},
      {"family emoji", repeat("\U0001F469\u200D\U0001F469\u200D\U0001F467", 30)},
  };
  return all;
}

// Whether `byte` of `text` starts a grapheme.
bool at_grapheme_boundary(const std::string& text, std::size_t byte) {
  const QString before = QString::fromUtf8(text.data(), static_cast<qsizetype>(byte));
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, QString::fromStdString(text));
  graphemes.setPosition(before.size());
  return graphemes.isAtBoundary();
}

// A card of `width` holding the text, which wraps unless `one_line`, then a
// label of the program's when `beside` is not empty, and a button when `button`.
struct Card {
  std::string text;
  bool one_line = false;
  bool button = false;
  std::string beside;
  float width = 240;
  Element render(Window&, Context<Card>&) {
    Element label = engine::text(text).id("label").break_anywhere();
    if (one_line) label.whitespace_nowrap().min_w(0);
    Element row = div().id("card").w(width).p(10).flex_row().items_center().gap(8).child(std::move(label));
    if (!beside.empty()) row.child(engine::text(beside).id("beside"));
    if (button) row.child(div().id("close").w(24).h(24).flex_shrink_0().bg(rgb(0xDDDDDD)));
    return div().size_full().bg(rgb(0xFFFFFF)).text_size(14).text_color(rgb(0x000000)).child(std::move(row));
  }
};

struct Drawn {
  TestHarness::DrawnText text;
  Bounds card;
  Bounds close;
  TestHarness::DrawnText beside;
};

Drawn draw(const std::string& s, bool one_line, bool button, const std::string& beside = "") {
  TestHarness h(400, 600);
  EXPECT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  h.open_window<Card>([&](Context<Card>&) { return Card{s, one_line, button, beside}; });
  h.paint();
  auto drawn = h.drawn_text("label");
  EXPECT_TRUE(drawn.has_value());
  Drawn out{drawn.value_or(TestHarness::DrawnText{}), h.bounds_of("card"),
            button ? h.bounds_of("close") : Bounds{}, {}};
  if (!beside.empty()) out.beside = h.drawn_text("beside").value_or(TestHarness::DrawnText{});
  return out;
}

constexpr float kSlack = 0.5F;  // sub-pixel round-off of box edges

void expect_inside(const Bounds& lines, float left, float right) {
  EXPECT_GE(lines.x, left - kSlack);
  EXPECT_LE(lines.right(), right + kSlack);
}

}  // namespace

TEST(TextWrap, AWordWiderThanItsBoxBreaksInsideItBetweenGraphemes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c.text, false, false);
    EXPECT_EQ(d.text.shown, c.text);
    EXPECT_GT(d.text.line_starts.size(), 2U);
    expect_inside(d.text.lines, d.card.x + 10, d.card.right() - 10);
    for (const std::size_t start : d.text.line_starts) EXPECT_TRUE(at_grapheme_boundary(c.text, start)) << start;
  }
}

TEST(TextWrap, WordsThatFitStillBreakBetweenWords) {
  const std::string text = "Review the chapter notes before the weekly meeting";
  const Drawn d = draw(text, false, false);
  ASSERT_GT(d.text.line_starts.size(), 1U);
  for (std::size_t i = 1; i < d.text.line_starts.size(); ++i) EXPECT_EQ(text[d.text.line_starts[i] - 1], ' ');
}

TEST(TextWrap, AOneLineTextWiderThanItsBoxEndsInAnEllipsis) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c.text, true, false);
    ASSERT_EQ(d.text.line_starts.size(), 1U);
    const std::string ellipsis = "\u2026";
    ASSERT_TRUE(d.text.shown.ends_with(ellipsis)) << d.text.shown;
    const std::string start = d.text.shown.substr(0, d.text.shown.size() - ellipsis.size());
    EXPECT_TRUE(c.text.starts_with(start));
    EXPECT_TRUE(at_grapheme_boundary(c.text, start.size()));
    expect_inside(d.text.lines, d.card.x + 10, d.card.right() - 10);
    // As much as fits: the box is not left half empty.
    EXPECT_GT(d.text.lines.width, 0.75F * (d.card.width - 20));
  }
  // A text that fits is drawn whole.
  EXPECT_EQ(draw("Gym", true, false).text.shown, "Gym");
}

TEST(TextWrap, ALongWordBesideAButtonLeavesTheButtonItsRoom) {
  for (const bool one_line : {false, true}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (one_line ? ", one line" : ", wrapping"));
      const Drawn d = draw(c.text, one_line, true);
      EXPECT_GE(d.close.x, d.card.x + 10 - kSlack);
      EXPECT_LE(d.close.right(), d.card.right() - 10 + kSlack);
      expect_inside(d.text.lines, d.card.x + 10, d.close.x - 8);
    }
  }
}

TEST(TextWrap, ALabelBesideALongWordKeepsItsWordsWhole) {
  const std::string label = "every morning";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c.text, false, true, label);
    ASSERT_EQ(d.beside.shown, label);
    ASSERT_EQ(d.beside.line_starts.size(), 2U);  // squeezed, it breaks only between its words
    EXPECT_EQ(d.beside.line_starts[1], label.find(' ') + 1);
    expect_inside(d.text.lines, d.card.x + 10, d.beside.lines.x - 8);
    expect_inside(d.beside.lines, d.text.lines.right(), d.close.x - 8);
  }
}

// What a page that sizes texts it does not build asks: the height a text takes
// in a box of a width, the same as a laid-out text element of that width.
TEST(TextWrap, HeightInABoxIsTheLaidOutHeight) {
  struct Box {
    std::string text;
    float width;
    Element render(Window&, Context<Box>&) {
      return div().size_full().flex_col().items_start().text_size(13).font_weight(600).child(
          div().w(width).flex_col().child(engine::text(text).id("t").w_full().break_anywhere()));
    }
  };
  const struct {
    std::string text;
    float width;
  } cases[] = {
      {"Short", 200},
      {"Words that wrap onto more than one line in a narrow box", 120},
      {"Supercalifragilisticexpialidocious-without-any-break-at-all", 90},
      {"\u06a9\u0627\u0631\u062a\u06cc \u0628\u0627 \u0639\u0646\u0648\u0627\u0646\u06cc \u0628\u0644\u0646\u062f \u06a9\u0647 \u062f\u0631 "
       "\u0633\u062a\u0648\u0646 \u06a9\u0648\u062a\u0627\u0647 \u0686\u0646\u062f \u062e\u0637 \u0645\u06cc\u200c\u0634\u0648\u062f",
       100},
      {"", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestHarness h(400, 600);
    ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
    h.open_window<Box>([&](Context<Box>&) { return Box{c.text, c.width}; });
    const auto laid = h.find("t");
    ASSERT_TRUE(laid);
    EXPECT_NEAR(h.app().text_system().height_in(c.text, laid->text_style, c.width), laid->bounds.height, 0.5F);
  }
}
