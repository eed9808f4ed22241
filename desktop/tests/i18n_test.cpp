#include <gtest/gtest.h>

#include <climits>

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
