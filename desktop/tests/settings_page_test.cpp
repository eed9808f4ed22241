// The settings page driven by element id: appearance choosers, locale buttons,
// the daily hours card, re-running the onboarding and the desktop details,
// checked against the stored settings row and the prefs file.

#include <gtest/gtest.h>

#include <telvo/store/daily_blocks.hpp>

#include "settings_fixture.hpp"
#include "ui/pages/settings_rules.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace telvo;
using models::AccentPreset;
using models::ThemeMode;
using models::ThemeStyle;

class SettingsPage : public telvo::testing::SettingsFixture {
 protected:
  // The settings are set before open(), so the page starts in the chosen language. Some tests call
  // this twice on one fixture to cover both languages.
  void open_page(bool english) {
    set_settings(english);
    open();
    show_settings();
  }
  // Builds the expected colours from the view's settings at the moment of the call. A palette
  // taken before a click that changes the accent, style or mode is out of date, so fetch it again
  // afterwards. The window appearance is fixed to light.
  theme::ThemePalette palette() {
    const auto& s = state().settings;
    return theme::ThemePalette::build(s.theme_mode, s.theme_style, s.accent_preset, theme::WindowAppearance::Light);
  }
};

TEST_F(SettingsPage, LocaleButtonsNameTheActiveSystemsAndSaveOneByOne) {
  set_settings(true);
  // English with the Jalali calendar and Persian digits: the mix shows that each label follows its
  // own setting and not the language.
  edit_settings([](models::UserSettings& s) {
    s.calendar_system = models::CalendarSystem::Jalali;
    s.numeral_system = models::NumeralSystem::Persian;
  });
  open();
  show_settings();
  EXPECT_EQ(h->text_of("set-lang-en"), "English (LTR)");
  EXPECT_EQ(h->text_of("set-lang-fa"), "فارسی (RTL)");
  EXPECT_EQ(h->text_of("set-cal-toggle"), "Cal: Jalali");
  EXPECT_EQ(h->text_of("set-num-toggle"), "Digits: Persian");
  const auto p = palette();
  EXPECT_EQ(h->get("set-lang-en").box.background, widgets::color(p.accent_tint));
  EXPECT_EQ(h->get("set-lang-fa").box.background, widgets::color(p.surface));
  // The two toggles are tinted by different rules: the calendar button is tinted while Jalali is
  // active, whereas the digits button stays plain while Persian is active.
  EXPECT_EQ(h->get("set-cal-toggle").box.background, widgets::color(p.accent_tint));
  EXPECT_EQ(h->get("set-num-toggle").box.background, widgets::color(p.surface));

  ASSERT_TRUE(press("set-num-toggle"));
  EXPECT_EQ(h->text_of("set-num-toggle"), "Digits: Latin");
  EXPECT_EQ(stored().numeral_system, models::NumeralSystem::Latin);
  // The match is on raw file text, including the space after the colon, so a change in how the
  // prefs file is laid out breaks these checks too.
  EXPECT_TRUE(prefs_has("\"numeralSystem\": \"latin\""));
  ASSERT_TRUE(press("set-cal-toggle"));
  EXPECT_EQ(h->text_of("set-cal-toggle"), "Cal: Gregorian");
  EXPECT_TRUE(prefs_has("\"calendarSystem\": \"gregorian\""));

  // The chosen language again: everything kept, saved all the same.
  const auto version = stored_version();
  ASSERT_TRUE(press("set-lang-en"));
  // The version goes up by one per save, which is how a save is seen even when no value changed.
  EXPECT_EQ(stored_version(), version + 1);

  ASSERT_TRUE(press("set-lang-fa"));
  // Changing the language must leave the other two choices alone: Gregorian and Latin were picked
  // under English and are still stored under Persian, now with Persian labels.
  EXPECT_EQ(stored().language_code, models::Language::Fa);
  EXPECT_EQ(stored().calendar_system, models::CalendarSystem::Gregorian);
  EXPECT_EQ(stored().numeral_system, models::NumeralSystem::Latin);
  EXPECT_TRUE(prefs_has("\"locale\": \"fa\""));
  EXPECT_EQ(h->text_of("set-cal-toggle"), "تقویم: میلادی");
  EXPECT_EQ(h->text_of("set-num-toggle"), "اعداد: لاتین (123)");
  EXPECT_EQ(h->text_of("header-title"), "تنظیمات و حساب");
}

TEST_F(SettingsPage, EveryChooserStoresItsValueByVariantName) {
  // One chooser: the element to press, the text expected in the prefs file, and a test that is run
  // on both the view's settings and the stored row.
  struct Case {
    const char* id;
    const char* prefs_member;
    std::function<bool(const models::UserSettings&)> holds;
  };
  // The order matters at the end: the last case leaves Classic selected, which the repeated click
  // after the loop relies on. Playful comes before it among the styles, so the quick button has a
  // real change to make.
  const Case cases[] = {
      {"set-style-Pinterest", "\"themeStyle\": \"pinterest\"", [](auto& s) { return s.theme_style == ThemeStyle::Pinterest; }},
      {"set-style-Classic", "\"themeStyle\": \"classic\"", [](auto& s) { return s.theme_style == ThemeStyle::Classic; }},
      {"set-style-Playful", "\"themeStyle\": \"playful\"", [](auto& s) { return s.theme_style == ThemeStyle::Playful; }},
      {"set-accent-Indigo", "\"accentPreset\": \"indigo\"", [](auto& s) { return s.accent_preset == AccentPreset::Indigo; }},
      {"set-accent-Rose", "\"accentPreset\": \"rose\"", [](auto& s) { return s.accent_preset == AccentPreset::Rose; }},
      {"set-mode-Dark", "\"themeMode\": \"dark\"", [](auto& s) { return s.theme_mode == ThemeMode::Dark; }},
      {"set-mode-System", "\"themeMode\": \"system\"", [](auto& s) { return s.theme_mode == ThemeMode::System; }},
      {"set-mode-Light", "\"themeMode\": \"light\"", [](auto& s) { return s.theme_mode == ThemeMode::Light; }},
      {"quick-style-Classic", "\"themeStyle\": \"classic\"", [](auto& s) { return s.theme_style == ThemeStyle::Classic; }},
  };
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    open_page(english);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      // Read anew for each case, so the check below proves that this one press saved exactly once,
      // not twice and not never.
      const auto version = stored_version();
      ASSERT_TRUE(press(c.id));
      EXPECT_TRUE(c.holds(state().settings));
      EXPECT_TRUE(c.holds(stored()));
      EXPECT_TRUE(prefs_has(c.prefs_member)) << prefs();
      EXPECT_EQ(stored_version(), version + 1);
    }
    // A second click on the selected card saves again.
    const auto version = stored_version();
    ASSERT_TRUE(press("set-style-Classic"));
    EXPECT_EQ(stored_version(), version + 1);
  }
}

TEST_F(SettingsPage, SelectedChoosersAreDrawnAsSuch) {
  open_page(true);
  ASSERT_TRUE(press("set-accent-Jade"));
  // Must come after the press, because the tint depends on the accent that was just chosen.
  const auto p = palette();
  const auto jade = h->get("set-accent-Jade");
  EXPECT_EQ(jade.box.background, widgets::color(p.accent_tint));
  // A selected accent card is outlined in the accent's own colour; an unselected one, such as
  // Coral below, takes the palette's ordinary border.
  EXPECT_EQ(jade.box.border_color, widgets::color(theme::hex(0x146C63)));
  const auto coral = h->get("set-accent-Coral");
  EXPECT_EQ(coral.box.background, widgets::color(p.surface_muted));
  EXPECT_EQ(coral.box.border_color, widgets::color(p.border));
  EXPECT_EQ(h->get("accent-swatch-Coral").box.background, widgets::color(theme::hex(0xFF4B6E)));
  // No style was pressed here: Playful is the style the fixture's settings start with.
  EXPECT_EQ(h->get("set-style-Playful").box.background, widgets::color(p.accent_tint));
  EXPECT_EQ(h->get("set-style-Classic").box.background, widgets::color(p.surface_muted));
  // The text of a card is its title and description run together, hence "BentoWarm" without a
  // space.
  EXPECT_EQ(h->text_of("set-style-Pinterest"), "Pinterest BentoWarm cream / midnight plum editorial pastel cards");
  // Export is always drawn selected, import never.
  EXPECT_EQ(h->get("settings-export-ics").box.background, widgets::color(p.accent_tint));
  EXPECT_EQ(h->get("settings-import-ics").box.background, widgets::color(p.surface));
}

TEST_F(SettingsPage, DarkToggleGoesAgainstWhatTheWindowShows) {
  // A starting mode, the appearance the window reports, and the mode expected in the store after
  // one click. An explicit mode decides what is shown; only System defers to the window. For
  // example, Dark in a light window shows dark, so the click stores Light.
  struct Case {
    ThemeMode mode;
    engine::Appearance window;
    ThemeMode stored;
  };
  for (const Case c : {Case{ThemeMode::System, engine::Appearance::Dark, ThemeMode::Light},
                       Case{ThemeMode::System, engine::Appearance::Light, ThemeMode::Dark},
                       Case{ThemeMode::Dark, engine::Appearance::Light, ThemeMode::Light},
                       Case{ThemeMode::Light, engine::Appearance::Dark, ThemeMode::Dark}}) {
    set_settings(true);
    edit_settings([&](models::UserSettings& s) { s.theme_mode = c.mode; });
    open();
    // Set after opening, so for System the toggle has to use the window's current appearance
    // rather than the one it started with.
    h->set_appearance(c.window);
    ASSERT_TRUE(h->click("quick-dark-toggle"));
    EXPECT_EQ(stored().theme_mode, c.stored);
  }
}

TEST_F(SettingsPage, RerunOnboardingShowsTheWizardWithoutSaving) {
  open_page(false);
  // Plants a leftover step, so that finding onb-step-0 below proves the rerun goes back to the
  // start instead of resuming at step 2.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.onboarding_step = 2; });
  const auto version = stored_version();
  ASSERT_TRUE(press("settings-rerun-onboarding"));
  EXPECT_TRUE(h->exists("onboarding"));
  EXPECT_TRUE(h->exists("onb-step-0"));
  EXPECT_FALSE(h->exists("shell-root"));
  // At this point the view and the store differ: the wizard is on screen, yet the stored row still
  // says onboarding is completed.
  EXPECT_EQ(stored_version(), version);
  EXPECT_TRUE(stored().onboarding_completed);
  // A save inside the wizard stores the view's row, the cleared flag included.
  ASSERT_TRUE(press("onb-style-Classic"));
  // Choosing a style saves the whole settings row and not just the style, so the flag cleared in
  // the view reaches the store here.
  EXPECT_FALSE(stored().onboarding_completed);
}

TEST_F(SettingsPage, DesktopDetailsAreTheSameTechnicalLinesInBothLanguages) {
  for (bool english : {true, false}) {
    open_page(english);
    // Changed after the page is open, so the display line must read the scale while drawing. 1.5
    // is shown with two decimals, as 1.50x.
    h->platform().scale_factor = 1.5F;
    update([](TelvoAppView&, TelvoAppView::Cx& cx) { cx.notify(); });  // a redraw at the new scale
    ASSERT_TRUE(reveal("settings-keyring-line"));
    EXPECT_NE(h->text_of("settings-display-line").find("\u00b7 Fractional Scale: 1.50x"), std::string::npos);
    // rfind with position 0 can only match at the start, so a result of 0 means the line begins
    // with this text.
    EXPECT_EQ(h->text_of("settings-display-line").rfind("Display: ", 0), 0u);
    EXPECT_EQ(h->text_of("settings-db-line"), "SQLite DB: " + state().paths.db_path.string());
    // No session bus here: the file fallback.
    EXPECT_EQ(h->text_of("settings-keyring-line"),
              "Keyring: Local Config (0600) \u00b7 Device ID: " + state().sync_meta.device_id);
  }
}

TEST_F(SettingsPage, TheCredentialStoreIsAskedWhenThePageOpensNotEveryFrame) {
  open_page(true);
  ASSERT_TRUE(state().credential_label.has_value());
  // A marker in place of the probe's answer stays while the page redraws.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // Written over the stored answer directly: if drawing a frame asked the credential store
    // again, the marker would be replaced and the next check would fail.
    v.credential_label = "marker";
    cx.notify();
  });
  // Causes a further redraw, by a change that has nothing to do with credentials.
  h->set_appearance(engine::Appearance::Dark);
  EXPECT_NE(h->text_of("settings-keyring-line").find("Keyring: marker"), std::string::npos);
  // Opening the page again asks again.
  ASSERT_TRUE(h->click("nav-Week"));
  ASSERT_TRUE(h->click("nav-Settings"));
  EXPECT_NE(h->text_of("settings-keyring-line").find("Keyring: Local Config (0600)"), std::string::npos);
}

// ---- daily hours ----------------------------------------------------------------

TEST_F(SettingsPage, PresetsReplaceTheBlocksInTheLanguageOfTheClick) {
  open_page(false);
  ASSERT_TRUE(press("preset-uc-Work"));
  EXPECT_EQ(toast(), "الگوی ساعت\u200cهای روزانه اعمال شد");
  ASSERT_FALSE(state().daily_blocks.empty());
  // Title and id are copied, not referenced, because the next preset replaces the list they come
  // from.
  const std::string persian_title = state().daily_blocks.front().title;
  const std::string first_id = state().daily_blocks.front().id;
  EXPECT_EQ(stored().use_case, models::UseCase::Work);
  EXPECT_TRUE(prefs_has("\"useCase\": \"work\""));
  EXPECT_EQ(h->get("preset-uc-Work").box.background, widgets::color(palette().accent_tint));

  ASSERT_TRUE(press("set-lang-en"));
  ASSERT_TRUE(press("preset-uc-Work"));
  EXPECT_EQ(toast(), "Daily Hours preset applied");
  ASSERT_FALSE(state().daily_blocks.empty());
  // The same preset applied under English gives another title, so titles are fixed in the language
  // of the click and stored that way.
  EXPECT_NE(state().daily_blocks.front().title, persian_title);
  // No new block may carry the old first id: the blocks are made anew, not renamed in place.
  for (const auto& b : state().daily_blocks) EXPECT_NE(b.id, first_id);

  ASSERT_TRUE(press("preset-uc-GeneralGoals"));
  EXPECT_EQ(stored().use_case, models::UseCase::GeneralGoals);
  EXPECT_TRUE(prefs_has("\"useCase\": \"general_goals\""));
}

TEST_F(SettingsPage, APresetThatCouldNotBeStoredSaysSoInsteadOfSuccess) {
  open_page(true);
  // SQLite runs this trigger before each insert into the table and aborts the statement with the
  // given message, which imitates a failing disk without touching the rest of the database.
  db.exec("CREATE TRIGGER no_blocks BEFORE INSERT ON daily_blocks BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  ASSERT_TRUE(press("preset-uc-Study"));
  EXPECT_EQ(toast().rfind("Couldn't save: database error", 0), 0u) << toast();
  EXPECT_NE(toast().find("disk is full"), std::string::npos);
  // The list on screen must not show blocks that never reached the database.
  EXPECT_TRUE(state().daily_blocks.empty());
}

TEST_F(SettingsPage, AddBlockFromTheFormKeepsTimesAndKindForTheNext) {
  open_page(true);
  EXPECT_EQ(h->get("bkind-Study").box.background, widgets::color(palette().accent_tint));  // the start's kind
  ASSERT_TRUE(press("bkind-Focus"));
  type_into("block-title-input", "  Gym  ");
  // Spaces around the title are trimmed before it is stored.
  type_into("block-start-input", "7:05");
  type_into("block-end-input", "8:00");
  ASSERT_TRUE(press("add-custom-block-btn"));
  ASSERT_EQ(state().daily_blocks.size(), 1u);
  const auto& b = state().daily_blocks.front();
  EXPECT_EQ(b.title, "Gym");
  // Times are kept as minutes since midnight: 7:05 is 7 * 60 + 5 = 425, and 8:00 is 480. A
  // one-digit hour is accepted.
  EXPECT_EQ(b.start_minute, 425);
  EXPECT_EQ(b.end_minute, 480);
  // No colour was entered; "rose" is what this Focus block is given.
  EXPECT_EQ(b.color_token, "rose");
  EXPECT_EQ(b.sort_order, 0);
  // Only the title is emptied after a successful add; times and kind stay for entering the next
  // block.
  EXPECT_EQ(field_text(state().block_title_input), "");
  EXPECT_EQ(field_text(state().block_start_input), "7:05");
  EXPECT_EQ(field_text(state().block_end_input), "8:00");
  EXPECT_EQ(state().new_block_kind, models::DailyBlockKind::Focus);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM daily_blocks WHERE title = 'Gym' AND deleted_at IS NULL"), 1);

  // Persian digits are times too; the next block gets the next sort order.
  type_into("block-title-input", "Read");
  // The start uses Persian digits and the end Arabic-Indic ones, which are different code points;
  // both must parse, to 20 * 60 = 1200 and 21 * 60 + 30 = 1290.
  type_into("block-start-input", "۲۰:۰۰");
  type_into("block-end-input", "٢١:٣٠");
  ASSERT_TRUE(press("add-custom-block-btn"));
  ASSERT_EQ(state().daily_blocks.size(), 2u);
  EXPECT_EQ(state().daily_blocks.back().start_minute, 1200);
  EXPECT_EQ(state().daily_blocks.back().end_minute, 1290);
  EXPECT_EQ(state().daily_blocks.back().sort_order, 1);
}

TEST_F(SettingsPage, AnInvalidTimeAddsNothingAndSaysWhy) {
  struct Case {
    const char* start;
    const char* end;
    const char* en;
    const char* fa;
  };
  // Each row has one fault, so the message can be tied to it: an unreadable start, an hour past
  // the day's end, and an end equal to the start. The last shows that a block of zero length is
  // refused.
  const Case cases[] = {
      {"ab", "18:00", "Start time isn't valid \u2014 write it as HH:MM, e.g. 16:00",
       "زمان شروع معتبر نیست — آن را به شکل ۱۶:۰۰ بنویسید"},
      {"9:00", "25:00", "End time isn't valid \u2014 write it as HH:MM, e.g. 18:00",
       "زمان پایان معتبر نیست — آن را به شکل ۱۸:۰۰ بنویسید"},
      {"18:00", "18:00", "The end time must be after the start time", "زمان پایان باید بعد از زمان شروع باشد"},
  };
  for (bool english : {true, false}) {
    open_page(english);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.start);
      type_into("block-title-input", "Deep work");
      type_into("block-start-input", c.start);
      type_into("block-end-input", c.end);
      ASSERT_TRUE(press("add-custom-block-btn"));
      EXPECT_TRUE(state().daily_blocks.empty());
      EXPECT_EQ(toast(), english ? c.en : c.fa);
      // The typed title stays after a refusal, so only the time needs correcting.
      EXPECT_EQ(field_text(state().block_title_input), "Deep work");
    }
  }
  // An empty title stays silent.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.toast.reset(); });
  // The times below are valid, which leaves the blank title as the only reason for adding nothing.
  type_into("block-title-input", "   ");
  type_into("block-start-input", "9:00");
  type_into("block-end-input", "10:00");
  ASSERT_TRUE(press("add-custom-block-btn"));
  EXPECT_TRUE(state().daily_blocks.empty());
  EXPECT_EQ(toast(), "");
}

TEST_F(SettingsPage, ABlockThatCouldNotBeStoredKeepsItsTitle) {
  open_page(true);
  db.exec("CREATE TRIGGER no_blocks BEFORE INSERT ON daily_blocks BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  type_into("block-title-input", "Gym");
  ASSERT_TRUE(press("add-custom-block-btn"));
  // The times are not typed here, so the form's initial ones are used. A save error rather than a
  // time error shows that they passed the checks and the insert was tried.
  EXPECT_EQ(toast().rfind("Couldn't save: ", 0), 0u) << toast();
  // The title is cleared only once the block is stored, so a failed save can be repeated without
  // retyping.
  EXPECT_EQ(field_text(state().block_title_input), "Gym");
  EXPECT_TRUE(state().daily_blocks.empty());
}

TEST_F(SettingsPage, DeletingABlockRemovesItEverywhere) {
  open_page(true);
  ASSERT_TRUE(press("preset-uc-Study"));
  const std::size_t before = state().daily_blocks.size();
  // At least two blocks are needed so that others are left after the deletion.
  ASSERT_GT(before, 1u);
  // A copy, since the block it comes from is gone from the list after the press.
  const std::string id = state().daily_blocks.front().id;
  ASSERT_TRUE(press("del-block-" + id));
  EXPECT_EQ(state().daily_blocks.size(), before - 1);
  EXPECT_FALSE(h->exists("block-row-" + id));
  // The row stays in the table with deleted_at filled in; deletion marks it rather than erasing
  // it.
  EXPECT_FALSE(db.query_text("SELECT deleted_at FROM daily_blocks WHERE id = '" + id + "'").empty());
}

}  // namespace
