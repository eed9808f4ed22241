// What the settings and account screens compute, without a window.
#include <gtest/gtest.h>

#include "ui/pages/settings_rules.hpp"

namespace {

using namespace telvo;
using namespace telvo::settings_rules;
using models::DailyBlockKind;

// Checks the pure functions that turn an account, a device session or the custom-block form into
// the texts and records of the settings screens. The label tests fill in one field at a time, so
// each step shows which field takes precedence. The block tests pass raw form text through
// custom_block, which gives either a complete daily block or one BlockInputError;
// block_input_message then puts an error into words. The tests share no state: ids, times and the
// language are arguments, so the results can be compared exactly.
TEST(AccountLines, LabelFallsBackFromNameToEmailToPhoneToId) {
  api::TelvoUser u;
  u.id = "u-1";
  EXPECT_EQ(account_label(u), "u-1");
  u.phone = "0912";
  EXPECT_EQ(account_label(u), "0912");
  u.email = "a@b.c";
  EXPECT_EQ(account_label(u), "a@b.c");
  u.display_name = "";  // present but empty: no fallback
  EXPECT_EQ(account_label(u), "");
}

TEST(AccountLines, StatusLineUpperCasesThePlanAndKeepsAsciiDigits) {
  api::TelvoUser u;
  u.id = "u";
  // With no plan_tier the plan reads FREE. The last argument picks the direction: true gives the
  // plain line, false puts a right-to-left mark (U+200F) in front of it.
  EXPECT_EQ(account_status_line(u, 0, "0", true), "Plan: FREE \u00b7 Outbox pending: 0 \u00b7 Cursor: 0");
  u.plan_tier = "pro-ü";
  // The ü becomes Ü, so upper-casing reaches beyond ASCII. The English words and the digits of 12
  // and 37 stay the same in the right-to-left form.
  EXPECT_EQ(account_status_line(u, 12, "37", false), "\u200fPlan: PRO-Ü \u00b7 Outbox pending: 12 \u00b7 Cursor: 37");
}

TEST(AccountLines, DeviceLabelAndCurrentDevice) {
  api::ActiveSessionDto d;
  d.id = "s1";
  d.platform = "web";
  EXPECT_EQ(device_label(d), "web");
  EXPECT_FALSE(is_current_device(d, "linux-x"));
  d.device_id = "linux-x";
  EXPECT_EQ(device_label(d), "linux-x");
  EXPECT_TRUE(is_current_device(d, "linux-x"));
  // Device ids are compared exactly, letter case included.
  EXPECT_FALSE(is_current_device(d, "linux-X"));
  // A user agent that is present wins over device_id and platform even when it is empty, so the
  // label ends up blank.
  d.user_agent = "";
  EXPECT_EQ(device_label(d), "");
}

TEST(DesktopDetails, ScaleWithTwoDecimals) {
  EXPECT_EQ(display_line("X11 (Vulkan / Qt 6)", 1.0F), "Display: X11 (Vulkan / Qt 6) \u00b7 Fractional Scale: 1.00x");
  EXPECT_EQ(display_line("W", 1.5F), "Display: W \u00b7 Fractional Scale: 1.50x");
  EXPECT_EQ(display_line("W", 1.25F), "Display: W \u00b7 Fractional Scale: 1.25x");
}

TEST(CustomBlock, AFocusBlockFromTrimmedTitleAndTypedTimes) {
  auto b = custom_block("  Gym  ", "7:05", "8:00", DailyBlockKind::Focus, 3, 1000, "id-1");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, "id-1");
  EXPECT_EQ(b->title, "Gym");
  // Times are kept as minutes since midnight: 7 * 60 + 5 = 425 and 8 * 60 = 480. A one-digit hour
  // is accepted.
  EXPECT_EQ(b->start_minute, 425);
  EXPECT_EQ(b->end_minute, 480);
  EXPECT_FALSE(b->is_fixed);
  EXPECT_EQ(b->color_token, "rose");
  // Weekday 5 is the one left out. Comparing vectors fixes the order too, which starts at 6.
  EXPECT_EQ(b->weekdays, (std::vector<std::uint8_t>{6, 7, 1, 2, 3, 4}));
  EXPECT_TRUE(b->is_enabled);
  EXPECT_EQ(b->sort_order, 3);
  EXPECT_EQ(b->created_at, 1000);
  EXPECT_EQ(b->updated_at, 1000);
  EXPECT_EQ(b->version, 1);
  EXPECT_EQ(b->kind, DailyBlockKind::Focus);
}

TEST(CustomBlock, TimesAndErrors) {
  struct Case {
    const char* start;
    const char* end;
    // Each row sets exactly one of minutes and error; the loop branches on minutes and
    // dereferences error otherwise.
    std::optional<std::pair<int, int>> minutes;
    std::optional<BlockInputError> error;
  };
  // 24:00 is a valid time, 1440. As a start it therefore fails on order and not on format: the
  // empty end reads 18:00, which is 1080, and 1440 is not before it. Equal times fail the same
  // way.
  const Case cases[] = {
      {"", "", std::pair{960, 1080}, {}},                             // empty fields: the placeholders' times
      {"۰۷:۳۰", "٠٨:١٥", std::pair{450, 495}, {}},                    // Persian and Arabic-Indic digits
      {" 9:00 ", "24:00", std::pair{540, 1440}, {}},
      {"18:00", "18:00", {}, BlockInputError::EndNotAfterStart},
      {"20:00", "", {}, BlockInputError::EndNotAfterStart},          // empty end reads 18:00
      {"24:00", "", {}, BlockInputError::EndNotAfterStart},
      {"ab", "18:00", {}, BlockInputError::InvalidStart},
      {"9:60", "18:00", {}, BlockInputError::InvalidStart},
      {"9:00", "24:01", {}, BlockInputError::InvalidEnd},
      {"9:00", "1800", {}, BlockInputError::InvalidEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.end);
    auto b = custom_block("t", c.start, c.end, DailyBlockKind::Study, 0, 1, "x");
    if (c.minutes) {
      ASSERT_TRUE(b);
      EXPECT_EQ(b->start_minute, c.minutes->first);
      EXPECT_EQ(b->end_minute, c.minutes->second);
    } else {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error(), *c.error);
    }
  }
  // Empty times are valid, so only the title can fail here. Trimming also removes the no-break
  // space.
  EXPECT_EQ(custom_block(" \u00a0 ", "", "", DailyBlockKind::Study, 0, 1, "x").error(), BlockInputError::EmptyTitle);
  // A title of nothing but zero-width characters, direction marks and a byte order mark would show
  // as blank, so it counts as empty too.
  EXPECT_EQ(custom_block("\u200c\u200e\ufeff", "", "", DailyBlockKind::Study, 0, 1, "x").error(),
            BlockInputError::EmptyTitle);
  // An empty title is refused without any text to show, so callers must handle a missing message.
  EXPECT_FALSE(block_input_message(BlockInputError::EmptyTitle, true).has_value());
  EXPECT_EQ(block_input_message(BlockInputError::EndNotAfterStart, true), "The end time must be after the start time");
  EXPECT_EQ(block_input_message(BlockInputError::EndNotAfterStart, false), "زمان پایان باید بعد از زمان شروع باشد");
}

TEST(CustomBlock, KindGivesFixedFlagAndColour) {
  struct Case {
    DailyBlockKind kind;
    bool fixed;
    const char* token;
  };
  // Both fixed kinds set is_fixed and share one colour; the other four leave the flag false and
  // have a colour each.
  for (const Case c : {Case{DailyBlockKind::FixedWork, true, "mango"}, Case{DailyBlockKind::FixedSchool, true, "mango"},
                       Case{DailyBlockKind::Study, false, "mint"}, Case{DailyBlockKind::Goal, false, "violet"},
                       Case{DailyBlockKind::Focus, false, "rose"}, Case{DailyBlockKind::Routine, false, "sun"}}) {
    auto b = custom_block("t", "", "", c.kind, 0, 1, "x");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->is_fixed, c.fixed);
    EXPECT_EQ(b->color_token, c.token);
  }
}

TEST(SignOutMessage, SaysHowManyChangesWait) {
  EXPECT_EQ(signed_out_message(0, true, true), "Signed out");
  EXPECT_EQ(signed_out_message(0, false, false), "از حساب خارج شدید");
  // The count picks the grammar: 1 gives "change waits", 3 gives "changes wait", and 0 drops the
  // whole clause.
  EXPECT_EQ(signed_out_message(1, true, true), "Signed out \u2014 1 change waits for your next sign-in to this account");
  EXPECT_EQ(signed_out_message(3, true, true), "Signed out \u2014 3 changes wait for your next sign-in to this account");
  // The Persian text writes the count in Persian digits.
  EXPECT_EQ(signed_out_message(3, false, false),
            "از حساب خارج شدید — ۳ تغییر تا ورود بعدی به همین حساب منتظر می\u200cماند");
}

}  // namespace
