#include <gtest/gtest.h>

#include <QImage>
#include <QTextBoundaryFinder>
#include <cmath>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"
#include "engine/text.hpp"
#include "engine_fixtures.hpp"

using namespace engine;

// A text far longer than any box shows (a megabyte pasted into a title) is
// shaped only as far as its start: drawing it costs what a page of text costs,
// and what shows of it is what the whole text would show.

namespace {

constexpr std::size_t kRoom = kMaxShapedLength - 1;  // one unit goes to the ellipsis

std::string repeat_to(const std::string& unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

const std::string kEnglishWords = "Review the chapter notes before the meeting ";
const std::string kPersianWords = "برنامه\u200cریزی هفته با همه\u200cچیز در یک نگاه ";

bool at_grapheme_boundary(const std::string& text, std::size_t bytes) {
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString start = QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes));
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
  graphemes.setPosition(start.size());
  return graphemes.isAtBoundary();
}

}  // namespace

TEST(LongText, ShapedStartEndsAtAGraphemeBoundaryWithinTheLimit) {
  ensure_qt_application();
  const std::string x(kRoom - 1, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::size_t shaped;  // bytes
  };
  const std::vector<Case> cases = {
      {"short", "Buy milk", 8},
      {"ASCII at the limit", std::string(kMaxShapedLength, 'a'), kMaxShapedLength},
      {"ASCII one past it", std::string(kMaxShapedLength + 1, 'a'), kRoom},
      // Two bytes a letter but one UTF-16 unit: the limit counts units.
      {"Persian at the limit", repeat_to("س", 2 * kMaxShapedLength), 2 * kMaxShapedLength},
      {"Persian one past it", repeat_to("س", 2 * kMaxShapedLength + 2), 2 * kRoom},
      // The last unit that fits is a letter whose marks follow: the letter goes too.
      {"combining marks", x + "e\u0301\u0301" + std::string(100, 'y'), kRoom - 1},
      // A zero-width non-joiner belongs to the letter before it.
      {"non-joiner", x + "ی\u200cها" + repeat_to("ها", 200), kRoom - 1},
      // An emoji sequence across the limit is left out whole.
      {"emoji sequence", std::string(kRoom - 2, 'x') + "\U0001F469\u200D\U0001F4BB" + std::string(100, 'y'),
       kRoom - 2},
      // A surrogate pair that would take the last unit and one more.
      {"astral character", x + "\U0001F600" + std::string(100, 'y'), kRoom - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shaped = shaped_prefix_size(c.text);
    EXPECT_EQ(shaped, c.shaped);
    EXPECT_TRUE(at_grapheme_boundary(c.text, shaped));
    EXPECT_LE(QString::fromUtf8(c.text.data(), static_cast<qsizetype>(shaped)).size(),
              static_cast<qsizetype>(shaped == c.text.size() ? kMaxShapedLength : kRoom));
  }
}

TEST(LongText, AMegabyteTextIsShapedOnlyAsFarAsItsStart) {
  ensure_qt_application();
  TextSystem ts;
  ASSERT_TRUE(engine::testing::register_test_fonts(ts));
  for (const std::string* words : {&kEnglishWords, &kPersianWords}) {
    SCOPED_TRACE(*words);
    const std::string huge = repeat_to(*words, 1 << 20);
    TextStyle style;
    style.size = 14;
    style.weight = 600;
    const TextWork before = text_work();
    const TextMetrics line = ts.measure(huge, style, INFINITY);
    const TextMetrics wrapped = ts.measure(huge, style, 300);
    const TextWork work = text_work();
    // The shaped start, with its ellipsis, on one line and wrapped.
    const std::string shown = huge.substr(0, shaped_prefix_size(huge));
    const TextMetrics shown_line = ts.measure(shown + "\u2026", style, INFINITY);
    EXPECT_EQ(line.max_content, shown_line.max_content);
    EXPECT_EQ(line.rtl, words == &kPersianWords);
    EXPECT_LT(line.max_content, 60000.0F);  // the whole text would be millions of pixels wide
    EXPECT_EQ(wrapped.lines, ts.measure(shown + "\u2026", style, 300).lines);
    EXPECT_LT(wrapped.lines, 400);
    // Two layouts of the shown start, its ellipsis included; the whole text is
    // hundreds of times as long.
    EXPECT_EQ(work.layouts - before.layouts, 2U);
    EXPECT_LE(work.units - before.units, 2 * kMaxShapedLength);
    // Another long text that starts alike shows alike: it is found by what it
    // shows, without shaping again.
    const std::size_t shapes = ts.shape_count();
    EXPECT_EQ(ts.measure(huge + "tail", style, 300).lines, wrapped.lines);
    EXPECT_EQ(ts.shape_count(), shapes);
  }
}

namespace {

// A clipped box holding one text; `wrap` off keeps it on one line.
struct Clipped {
  std::string text;
  bool wrap = true;
  Element render(Window&, Context<Clipped>&) {
    Element label = engine::text(text);
    if (!wrap) label.whitespace_nowrap();
    return div().size_full().bg(rgb(0xFFFFFF)).p(10).child(
        div().w(320).h(160).overflow_hidden().text_size(14).text_color(rgb(0x000000)).child(std::move(label)));
  }
};

QImage painted(const std::string& s, bool wrap) {
  TestHarness h(360, 200);
  EXPECT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
  h.open_window<Clipped>([&](Context<Clipped>&) { return Clipped{s, wrap}; });
  return h.paint();
}

}  // namespace

// What a box shows of a megabyte text is what it shows of a text short enough
// to be shaped whole that starts the same way.
TEST(LongText, WhatShowsOfAHugeTextIsWhatItsWholeWouldShow) {
  ensure_qt_application();
  struct Case {
    const char* name;
    const std::string* words;
    bool wrap;
  };
  for (const Case& c : {Case{"English wrapped", &kEnglishWords, true}, Case{"Persian wrapped", &kPersianWords, true},
                        Case{"English on one line", &kEnglishWords, false}}) {
    SCOPED_TRACE(c.name);
    const std::string huge = repeat_to(*c.words, 1 << 20);
    const std::string normal = repeat_to(*c.words, 3000);
    ASSERT_EQ(shaped_prefix_size(normal), normal.size());
    EXPECT_TRUE(painted(huge, c.wrap) == painted(normal, c.wrap));
  }
}

// The caret steps through a megabyte text as it does through a short one made
// of the same phrase, at its start, in its middle and at its end.
TEST(LongText, CaretStepsThroughAHugeTextAsThroughAShortOne) {
  ensure_qt_application();
  const std::string phrase = "Plan \u0628\u0631\u0646\u0627\u0645\u0647\u200c\u0631\u06cc\u0632\u06cc 12 notes\u0301 ";
  const std::size_t copies = 20;
  std::string shorter;
  for (std::size_t i = 0; i < copies; ++i) shorter += phrase;
  ASSERT_LE(shorter.size(), 2048U);  // laid out whole
  const std::string huge = repeat_to(phrase, 1 << 20);
  ASSERT_EQ(huge.size() % phrase.size(), 0U);
  // Where a copy of the phrase starts in each text: the first, one in the middle, the last.
  const std::vector<std::pair<std::size_t, std::size_t>> places = {
      {0, 0},
      {copies / 2 * phrase.size(), huge.size() / phrase.size() / 2 * phrase.size()},
      {shorter.size() - phrase.size(), huge.size() - phrase.size()}};
  const TextWork before = text_work();
  for (const auto& [in_short, in_huge] : places) {
    for (std::size_t o = 0; o <= phrase.size(); ++o) {
      for (const CaretMotion motion : {CaretMotion::Left, CaretMotion::Right}) {
        SCOPED_TRACE(std::to_string(in_short) + "+" + std::to_string(o));
        const std::size_t expected = move_caret(shorter, in_short + o, motion);
        EXPECT_EQ(move_caret(huge, in_huge + o, motion), expected - in_short + in_huge);
      }
    }
  }
  // Each step lays out no more than the short text's length around the caret
  // (the megabyte whole would be five hundred times as much).
  const TextWork work = text_work();
  EXPECT_LE(work.units - before.units, (work.layouts - before.layouts) * 2048);
}
