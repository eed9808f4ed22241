// The first-run wizard driven by element id in both languages: its frame,
// navigation, language and theme buttons, the use-case cards and presets,
// the free-time budget and the offline finish.

#include <gtest/gtest.h>

#include <telvo/store/daily_blocks.hpp>

#include "settings_fixture.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace telvo;
using models::UseCase;

// Writes the settings before opening the view, so each test starts from a wizard that has already
// read its language and use case. Tests then act through element ids and check the view's state,
// the stored settings or the prefs text.
class Onboarding : public telvo::testing::SettingsFixture {
 protected:
  // Can be called again within a test: it puts the onboarded flag back to false, so the wizard
  // shows even after an earlier round finished it. Leaving out use_case clears any stored choice.
  // The assertion at the end leaves only this helper, not the calling test.
  void open_wizard(bool english, std::optional<UseCase> use_case = std::nullopt) {
    set_settings(english, models::ThemeStyle::Playful, /*onboarded=*/false);
    edit_settings([&](models::UserSettings& s) { s.use_case = use_case; });
    open();
    ASSERT_TRUE(h->exists("onboarding"));
  }
  std::uint32_t shown_step() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (h->exists("onb-step-" + std::to_string(i))) return i;
    }
    // No step has this number, so a wizard showing none of the four fails the caller's comparison
    // instead of passing for step 0.
    return 99;
  }
};

TEST_F(Onboarding, EachStepShowsItsButtonsAndTheDotsNavigate) {
  struct Row {
    std::uint32_t step;
    bool skip, back, next;
  };
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    open_wizard(english);
    // Skip is offered until the last step, Back from the second step on, and Next on all but the
    // last, where the wizard ends through its own buttons.
    for (const Row r : {Row{0, true, false, true}, Row{1, true, true, true}, Row{2, true, true, true},
                        Row{3, false, true, false}}) {
      ASSERT_TRUE(h->click("onb-dot-" + std::to_string(r.step)));
      EXPECT_EQ(shown_step(), r.step);
      EXPECT_EQ(h->exists("onb-skip-btn"), r.skip);
      EXPECT_EQ(h->exists("onb-back-btn"), r.back);
      EXPECT_EQ(h->exists("onb-next-btn"), r.next);
      // The dot of the current step is drawn 28 wide, so the width shows that the dots follow the
      // navigation.
      EXPECT_FLOAT_EQ(h->get("onb-dot-" + std::to_string(r.step)).bounds.width, 28);
    }
    // The loop above ended on step 3, so Back leads to 2, and Skip from there to the last step.
    ASSERT_TRUE(h->click("onb-back-btn"));
    EXPECT_EQ(shown_step(), 2u);
    ASSERT_TRUE(h->click("onb-skip-btn"));
    EXPECT_EQ(shown_step(), 3u);
    ASSERT_TRUE(h->click("onb-dot-0"));
    EXPECT_EQ(h->text_of("onb-next-btn"), english ? "Continue" : "بعدی");
    EXPECT_EQ(h->text_of("onb-title"), english ? "Welcome to Telvo — Make It Yours" : "به تلوو خوش آمدی — ظاهر دلخواهت رو بساز");
    // Step 0 has no Back button to click, so the handler is called directly to reach its lower
    // bound.
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_onboarding_back(cx); });
    EXPECT_EQ(state().onboarding_step, 0u);  // never below the first step
  }
}

TEST_F(Onboarding, LanguageButtonsSwitchAllThreeAndSave) {
  open_wizard(false);
  // Moves off step 0 first, so that a language switch which restarted the wizard would be noticed
  // below.
  ASSERT_TRUE(h->click("onb-next-btn"));
  ASSERT_TRUE(h->click("onb-lang-en"));
  EXPECT_EQ(stored().language_code, models::Language::En);
  EXPECT_EQ(stored().calendar_system, models::CalendarSystem::Gregorian);
  EXPECT_EQ(stored().numeral_system, models::NumeralSystem::Latin);
  EXPECT_TRUE(prefs_has("\"locale\": \"en\""));
  EXPECT_EQ(shown_step(), 1u);  // the same step, redrawn
  EXPECT_EQ(h->text_of("onb-title"), "How will you mainly use Telvo?");
  ASSERT_TRUE(h->click("onb-lang-fa"));
  EXPECT_EQ(stored().language_code, models::Language::Fa);
  EXPECT_EQ(stored().calendar_system, models::CalendarSystem::Jalali);
  EXPECT_EQ(stored().numeral_system, models::NumeralSystem::Persian);
  // Choosing a language saves settings, but must not count as finishing the wizard.
  EXPECT_FALSE(stored().onboarding_completed);
}

TEST_F(Onboarding, AppearanceChoosersAndTheThemeToggle) {
  open_wizard(false);
  EXPECT_EQ(h->text_of("onb-mode-System"), "هماهنگ با سیستم");
  EXPECT_EQ(h->text_of("onb-mode-Dark"), "حالت تیره");
  ASSERT_TRUE(press("onb-style-Pinterest"));
  ASSERT_TRUE(press("onb-accent-Indigo"));
  ASSERT_TRUE(press("onb-mode-Light"));
  EXPECT_EQ(stored().theme_style, models::ThemeStyle::Pinterest);
  EXPECT_EQ(stored().accent_preset, models::AccentPreset::Indigo);
  // The button shows the mode it would switch to: a moon while the theme is light, a sun once it
  // is dark.
  EXPECT_EQ(h->text_of("onb-theme-toggle"), "\u263e");
  ASSERT_TRUE(h->click("onb-theme-toggle"));
  EXPECT_EQ(stored().theme_mode, models::ThemeMode::Dark);
  EXPECT_EQ(h->text_of("onb-theme-toggle"), "\u2600");
  // The preview keeps its fixed texts; Classic drops its mint tint.
  EXPECT_EQ(h->text_of("onb-preview"), "پیش\u200cنمایش زنده هفته\u200f۵ ساعت برنامه\u060c ۲۰ ساعت آزاد");
  // Taken while the Pinterest style chosen above is active. Comparing the two backgrounds for
  // inequality avoids tying the test to exact colours.
  const auto tinted = h->get("onb-preview").box.background;
  ASSERT_TRUE(press("onb-style-Classic"));
  EXPECT_NE(h->get("onb-preview").box.background, tinted);
}

TEST_F(Onboarding, UseCaseCardsApplyTheirPresetOnEveryClick) {
  open_wizard(true);
  ASSERT_TRUE(h->click("onb-next-btn"));
  EXPECT_TRUE(h->exists("onb-uc-selected"));  // Work, with no use case stored
  EXPECT_EQ(h->text_of("onb-uc-Work").find("Selected ✓") != std::string::npos, true);
  ASSERT_TRUE(press("onb-uc-Study"));
  EXPECT_EQ(stored().use_case, UseCase::Study);
  EXPECT_TRUE(prefs_has("\"useCase\": \"study\""));
  ASSERT_FALSE(state().daily_blocks.empty());
  // A copy of the id, as the next click replaces the blocks. A different id at the front then
  // proves that the preset was applied again rather than skipped as already selected.
  const std::string first = state().daily_blocks.front().id;
  ASSERT_TRUE(press("onb-uc-Study"));  // again: fresh copies
  ASSERT_FALSE(state().daily_blocks.empty());
  EXPECT_NE(state().daily_blocks.front().id, first);
  EXPECT_NE(h->text_of("onb-uc-Study").find("Selected ✓"), std::string::npos);
}

TEST_F(Onboarding, ContinueFromTheUseCaseStepAppliesThePresetOnlyWithoutBlocks) {
  open_wizard(true);
  ASSERT_TRUE(h->click("onb-next-btn"));  // from step 0: no preset
  EXPECT_TRUE(state().daily_blocks.empty());
  ASSERT_TRUE(h->click("onb-next-btn"));  // leaving step 1: Work's preset in English
  ASSERT_FALSE(state().daily_blocks.empty());
  EXPECT_EQ(shown_step(), 2u);
  const auto ids = state().daily_blocks.size();
  ASSERT_TRUE(h->click("onb-back-btn"));
  ASSERT_TRUE(h->click("onb-next-btn"));  // blocks exist now: nothing applied
  EXPECT_EQ(state().daily_blocks.size(), ids);
}

// With no blocks the budget is 14 hours. Today's fixed block runs from 540 to 1020, which is 480
// minutes or 8 hours, leaving 6. Friday's block appears in the list but takes nothing from today.
TEST_F(Onboarding, TheBudgetStepCountsTodaysBlocksAndListsThemAll) {
  open_wizard(true);
  ASSERT_TRUE(h->click("onb-dot-2"));
  EXPECT_EQ(h->text_of("onb-free-line"), "14h real free time for goals today");
  EXPECT_EQ(h->text_of("onb-fixed-pill"), "Fixed: 0m");
  EXPECT_EQ(h->text_of("onb-flexible-pill"), "Focus/Study: 0m");
  EXPECT_EQ(h->get("onb-blocks").child_count, 0);

  // A fixed 09:00-17:00 block today (a Wednesday) and one on Friday only.
  auto block = [](std::string id, std::vector<std::uint8_t> days, bool fixed, std::int32_t s, std::int32_t e) {
    models::DailyTimeBlock b;
    b.id = std::move(id);
    // Copied from b.id, because the parameter id has already been moved from.
    b.title = b.id;
    b.is_fixed = fixed;
    b.kind = fixed ? models::DailyBlockKind::FixedWork : models::DailyBlockKind::Study;
    b.weekdays = std::move(days);
    // Minutes after midnight: 540 is 09:00 and 1020 is 17:00. In weekdays, 3 stands for Wednesday
    // and 5 for Friday.
    b.start_minute = s;
    b.end_minute = e;
    return b;
  };
  // The blocks go straight into the store, behind the view's back, so reload() is needed before
  // the new figures can show. The database handle lives only inside the if, so it is gone by the
  // time reload() runs.
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
    if (auto lock = v.db.lock()) {
      (void)store::upsert_daily_block(lock->conn(), block("work", {3}, true, 540, 1020), true);
      (void)store::upsert_daily_block(lock->conn(), block("friday", {5}, false, 600, 660), true);
    }
    v.reload();
    cx.notify();
  });
  EXPECT_EQ(h->text_of("onb-free-line"), "6h real free time for goals today");
  EXPECT_EQ(h->text_of("onb-fixed-pill"), "Fixed: 8h");
  EXPECT_EQ(h->get("onb-blocks").child_count, 2);
  // The button's id ends in the block's id. Removing the block gives its 8 hours back and leaves
  // only Friday's row.
  ASSERT_TRUE(press("onb-del-blk-work"));
  EXPECT_EQ(h->text_of("onb-free-line"), "14h real free time for goals today");
  EXPECT_EQ(h->get("onb-blocks").child_count, 1);
}

TEST_F(Onboarding, PersianBudgetLinesCarryTheMark) {
  open_wizard(false);
  ASSERT_TRUE(h->click("onb-dot-2"));
  // The expected text starts with U+200F, the invisible right-to-left mark, written as an escape
  // so that it can be seen here.
  EXPECT_EQ(h->text_of("onb-free-line"), "\u200f۱۴ ساعت زمان آزاد واقعی برای اهداف امروز");
}

TEST_F(Onboarding, ContinueOfflineCompletesWithTheUseCasesPresetWhenThereAreNoBlocks) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    open_wizard(english, UseCase::GeneralGoals);
    // Skip jumps from step 0 straight to the last step, so the use-case step is never left through
    // Next and its preset has not been applied on the way.
    ASSERT_TRUE(h->click("onb-skip-btn"));
    ASSERT_TRUE(press("onb-continue-offline"));
    EXPECT_TRUE(stored().onboarding_completed);
    EXPECT_TRUE(prefs_has("\"onboardingCompleted\": true"));
    EXPECT_FALSE(state().daily_blocks.empty());
    EXPECT_TRUE(h->exists("shell-root"));
    EXPECT_TRUE(h->exists("page-Week"));
    // Finishing does not reset the step: the stored onboarding_completed flag, not the step
    // number, is what brings up the shell.
    EXPECT_EQ(state().onboarding_step, 3u);
  }
}

// The account step's sign-in shows what it does and every way it fails, as
// the settings' account panel does.
TEST_F(Onboarding, AccountStepSignInShowsItsProgressAndErrors) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    open_wizard(english);
    ASSERT_TRUE(h->click("onb-dot-3"));
    ASSERT_TRUE(press("auth-login-email-btn"));
    // Empty fields are answered at once with a toast, before any background job is run.
    EXPECT_EQ(h->text_of("toast"), english ? "Enter your email and password" : "ایمیل و رمز عبور را وارد کنید");
    type_into("auth-email", "sara@example.com");
    type_into("auth-password", "secret");
    ASSERT_TRUE(press("auth-login-email-btn"));
    // Read before the background jobs run, while the request is still pending; afterwards the
    // label is back to its idle text.
    EXPECT_EQ(h->text_of("auth-login-email-btn"), english ? "Signing in..." : "در حال ورود...");
    // Repeats until a pass runs nothing, since a finished job may queue another.
    while (h->run_background_jobs() > 0) {
    }
    // Nothing listens on the service's port: the client's error, at once.
    EXPECT_NE(h->text_of("toast").find("network error"), std::string::npos) << h->text_of("toast");
    EXPECT_EQ(h->text_of("auth-login-email-btn"), english ? "Sign In" : "ورود با ایمیل");
    ASSERT_TRUE(press("auth-tab-otp"));
    ASSERT_TRUE(press("auth-send-otp-btn"));
    EXPECT_EQ(h->text_of("toast"), english ? "Enter your phone number" : "شماره موبایل را وارد کنید");
  }
}

TEST_F(Onboarding, ContinueOfflineKeepsExistingBlocks) {
  open_wizard(true);
  ASSERT_TRUE(h->click("onb-next-btn"));
  ASSERT_TRUE(press("onb-uc-Both"));
  // A copy, not a reference, so it still holds the blocks as they were before finishing. Comparing
  // whole blocks, rather than their number, would also catch a preset applied afresh.
  const auto blocks = state().daily_blocks;
  ASSERT_TRUE(h->click("onb-dot-3"));
  ASSERT_TRUE(press("onb-continue-offline"));
  EXPECT_EQ(state().daily_blocks, blocks);
}

}  // namespace
