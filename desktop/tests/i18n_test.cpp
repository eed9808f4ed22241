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
