#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <engine/test_harness.hpp>
#include <engine/text.hpp>

#include "ui/i18n.hpp"

namespace {

using namespace telvo::i18n;

TEST(I18n, WithRtlMark) {
  EXPECT_EQ(with_rtl_mark("", true), "");
  EXPECT_EQ(with_rtl_mark("12 مهر", true), "\u200f12 مهر");
  EXPECT_EQ(with_rtl_mark("\u200fabc", true), "\u200fabc");
  EXPECT_EQ(with_rtl_mark("\u200fabc", false), "\u200fabc");
  EXPECT_EQ(with_rtl_mark("abc", false), "abc");
}

TEST(I18n, RtlParagraphIsolatesLatinFragments) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"۳ کار انجام شد", "۳ کار انجام شد"},
      {"ورود .ics", "ورود \u2066.ics\u2069"},
      {"راهنمای پشتیبان تقویم (.ics)", "راهنمای پشتیبان تقویم \u2066(.ics)\u2069"},
      {"«Team sync» اضافه شد", "\u200f\u2066«Team sync»\u2069 اضافه شد"},
      {"اعلان دسکتاپ D-Bus ارسال شد", "اعلان دسکتاپ \u2066D-Bus\u2069 ارسال شد"},
      {"ذخیره نشد: database error: disk is full", "ذخیره نشد: \u2066database error: disk is full\u2069"},
      {"با فرمت RFC 5545 .ics جابه\u200cجا", "با فرمت \u2066RFC 5545 .ics\u2069 جابه\u200cجا"},
      {"Dev OTP: 123456", "\u200f\u2066Dev OTP: 123456\u2069"},
      {"\u200fabc", "\u200f\u2066abc\u2069"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(rtl_paragraph(text), want) << text;
}

// Laid out as the engine lays out a right-to-left paragraph, the isolated
// fragment reads left to right and the whole reads from the right.
TEST(I18n, RtlParagraphKeepsTheFragmentsOrderOnScreen) {
  engine::ensure_qt_application();
  struct Case {
    std::string text;
    std::string fragment;  // Latin, in reading order
    std::string persian;   // a Persian word that stands left of the fragment when it comes later
    bool fragment_first;
  };
  const std::vector<Case> cases{
      {"ورود .ics", ".ics", "ورود", false},
      {"«Team sync» اضافه شد", "Team sync»", "اضافه", true},
      {"راهنمای تقویم (.ics)", "(.ics)", "تقویم", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString shown = QString::fromStdString(rtl_paragraph(c.text));
    QTextLayout layout(shown, QFont());
    QTextOption option;
    option.setTextDirection(engine::is_rtl_paragraph(shown.toStdString()) ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    // Where a character's glyphs start (the caret's x is ambiguous where runs meet).
    const auto left_of = [&line](qsizetype pos) {
      qreal left = 1e9;
      for (const QGlyphRun& run : line.glyphRuns(static_cast<int>(pos), 1)) {
        left = std::min(left, run.boundingRect().left());
      }
      return left;
    };
    const QString fragment = QString::fromStdString(c.fragment);
    const qsizetype at = shown.indexOf(fragment);
    ASSERT_GE(at, 0);
    // The fragment's characters, from its start, stand left to right.
    qreal previous = -1;
    for (qsizetype i = 0; i < fragment.size(); ++i) {
      if (fragment[i].isSpace()) continue;
      const qreal x = left_of(at + i);
      EXPECT_GT(x, previous) << "character " << i;
      previous = x;
    }
    // The paragraph runs right to left: what comes first stands to the right.
    const qreal persian = left_of(shown.indexOf(QString::fromStdString(c.persian)));
    const qreal latin = left_of(at);
    EXPECT_EQ(latin > persian, c.fragment_first);
  }
}

// A user's text inside a built message is isolated; its own isolates are
// balanced so that the closing mark is ours.
TEST(I18n, IsolateBalancesTheUsersOwnMarks) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "\u2068\u2069"},
      {"Pay rent", "\u2068Pay rent\u2069"},
      {"Pay rent \u202Etoday", "\u2068Pay rent \u202Etoday\u2069"},  // the isolate's end ends the override
      {"a\u2069b", "\u2068ab\u2069"},                                  // a stray end would end ours
      {"a\u2066b", "\u2068a\u2066b\u2069\u2069"},                      // an open one is closed
      {"\u2067x\u2069 y \u2069", "\u2068\u2067x\u2069 y \u2069"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isolate(text), want) << text;
}

// An isolated title is one neutral piece to the Persian paragraph: nothing is
// put inside it, and a text that starts with it is marked right to left.
TEST(I18n, RtlParagraphLeavesIsolatedTextWhole) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"«" + isolate("Team sync") + "» اضافه شد", "\u200f«\u2068Team sync\u2069» اضافه شد"},
      {"تداخل با «" + isolate("Deep work") + "»", "تداخل با «\u2068Deep work\u2069»"},
      {"«" + isolate("سلام hello") + "» ok اضافه شد", "«\u2068سلام hello\u2069» \u2066ok\u2069 اضافه شد"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(rtl_paragraph(text), want) << text;
}

// Laid out by Qt, the way the engine lays out a paragraph: the override in a
// title reverses the title alone, and the message's closing quote and words
// keep their places around it.
TEST(I18n, IsolatedTitleCannotReorderTheMessage) {
  engine::ensure_qt_application();
  const std::string title = "Pay rent \u202Etoday";
  struct Case {
    std::string text;
    bool rtl;
  };
  const std::vector<Case> cases{
      {"Added \"" + isolate(title) + "\"", false},
      {rtl_paragraph("«" + isolate(title) + "» اضافه شد"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString shown = QString::fromStdString(c.text);
    ASSERT_EQ(engine::is_rtl_paragraph(c.text), c.rtl);
    QTextLayout layout(shown, QFont());
    QTextOption option;
    option.setTextDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    const auto left_of = [&line](qsizetype pos) {
      qreal left = 1e9;
      for (const QGlyphRun& run : line.glyphRuns(static_cast<int>(pos), 1)) {
        left = std::min(left, run.boundingRect().left());
      }
      return left;
    };
    const qsizetype title_at = shown.indexOf(QStringLiteral("Pay"));
    const qsizetype title_end = shown.indexOf(QStringLiteral("today")) + 5;
    qreal title_left = 1e9;
    qreal title_right = -1e9;
    for (qsizetype i = title_at; i < title_end; ++i) {
      if (shown[i].isSpace() || shown[i].category() == QChar::Other_Format) continue;
      title_left = std::min(title_left, left_of(i));
      title_right = std::max(title_right, left_of(i));
    }
    const qreal closing = left_of(shown.lastIndexOf(QString::fromUtf8(c.rtl ? "»" : "\"")));
    // Left to right the closing quote follows the title; right to left it stands before it.
    if (c.rtl) {
      EXPECT_LT(closing, title_left);
      EXPECT_LT(left_of(shown.indexOf(QString::fromUtf8("اضافه"))), closing);
    } else {
      EXPECT_GT(closing, title_right);
    }
  }
}

TEST(I18n, FirstGraphemesCutsWholeGraphemesAndMarksTheCut) {
  const std::string letter_with_marks = "بِّ";  // a letter with two marks: one grapheme
  const std::string family = "👨‍👩‍👧";  // one emoji sequence
  std::string megabyte;
  while (megabyte.size() < (1U << 20)) megabyte += "abc";
  std::string sixty_marks;
  for (int i = 0; i < 60; ++i) sixty_marks += "\u0301";
  struct Case {
    std::string text;
    std::size_t graphemes;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"برنامه", 10, "برنامه"},
      {"برنامه", 3, "برن…"},
      {letter_with_marks + letter_with_marks, 1, letter_with_marks + "…"},
      {"a" + family + "b", 2, "a" + family + "…"},
      {megabyte, 4, "abca…"},
      // Sixty marks on one letter go past the start that is looked at: the cut stays before them.
      {"xa" + sixty_marks + "y", 2, "x\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_graphemes(c.text, c.graphemes), c.expected) << c.text.substr(0, 20) << " " << c.graphemes;
  }
}

TEST(I18n, Counts) {
  EXPECT_EQ(format_count(0, true), "0");
  EXPECT_EQ(format_count(0, false), "۰");
  EXPECT_EQ(format_count(1234567, true), "1234567");
  EXPECT_EQ(format_count(1234567, false), "۱۲۳۴۵۶۷");
  EXPECT_EQ(format_signed_count(-5, false), "-۵");
  EXPECT_EQ(format_signed_count(-5, true), "-5");
  EXPECT_EQ(format_signed_count(INT_MIN, true), "-2147483648");
  EXPECT_EQ(format_signed_count(INT_MIN, false),
            "-۲۱۴۷۴۸۳۶۴۸");
}

}  // namespace

TEST(I18n, SaveFailedTextCarriesTheError) {
  EXPECT_EQ(telvo::i18n::save_failed_text("database error: disk full", true), "Couldn't save: database error: disk full");
  EXPECT_EQ(telvo::i18n::save_failed_text("database error: disk full", false), "ذخیره نشد: database error: disk full");
}
