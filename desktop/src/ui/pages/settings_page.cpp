// The settings page: appearance, daily hours, the account panel, the
// onboarding and calendar backup card and the desktop details card; and the
// listeners of its language, calendar, digits and re-run buttons.

#include <string>

#include "launch.hpp"
#include "secrets.hpp"
#include "ui/app_view.hpp"
#include "ui/pages/settings_rules.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using models::AccentPreset;
using models::ThemeMode;
using models::ThemeStyle;

namespace {

// The page's two-language texts.
struct Texts {
  Text appearance_heading{"ظاهر و تم\u200cهای تلوو v3", "Telvo v3 Appearance & Themes"};
  // The number is written into both texts and must match the list of accents in
  // render_settings_page, which has seven entries.
  Text accent_label{"رنگ اصلی (۷ پالت رنگی)", "Accent Palette (7 Presets)"};
  Text mode_system{"سیستم", "System"};
  Text mode_light{"روشن", "Light"};
  Text mode_dark{"تیره", "Dark"};
  // The calendar and digits texts name the system in use now, not the one a click would switch to.
  Text cal_gregorian{"تقویم: میلادی", "Cal: Gregorian"};
  Text cal_jalali{"تقویم: شمسی", "Cal: Jalali"};
  // The Persian wording shows sample digits in the numeral system it names: Persian digits here,
  // Latin ones in the next entry.
  Text digits_persian{"اعداد: فارسی (۱۲۳)", "Digits: Persian"};
  Text digits_latin{"اعداد: لاتین (123)", "Digits: Latin"};
  Text backup_title{"راهنمای شروع و پشتیبان تقویم (.ics)", "Onboarding & Calendar Backup (.ics)"};
  Text backup_text{"راه\u200cاندازی اولیه را دوباره باز کنید یا برنامه خود را با فرمت استاندارد .ics جابه\u200cجا کنید.",
                   "Re-open the setup wizard or export/import your schedule as standard RFC 5545 .ics."};
  Text rerun{"راهنمای شروع مجدد", "Re-run Onboarding"};
  Text import_ics{"ورود .ics", "Import .ics"};
  Text export_ics{"خروجی .ics", "Export .ics"};
  Text desktop_heading{"یکپارچگی بومی لینوکس (C++ / Qt 6)", "Native Linux Integration (C++ / Qt 6)"};
};
// A const object may go without an initializer here because each member of Texts has its own
// default.
const Texts kText;

}  // namespace

// Builds each card as a local element and joins them at the end. The section numbers in the
// comments follow the order on the page: 2 and 3 are the daily hours card and the account panel,
// which come from their own render methods.
Element TelvoAppView::render_settings_page(engine::Window& /*window*/, const PageContext& ctx, float scale_factor,
                                           Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const bool persian = !ctx.english;

  // 1. Appearance.
  Element styles = div();
  styles.id("settings-styles").flex_row().gap(10);
  // Written out instead of walking the enum, so this list sets both the order and the choice of
  // cards; a new style has to be added here to appear.
  for (ThemeStyle s : {ThemeStyle::Playful, ThemeStyle::Pinterest, ThemeStyle::Classic}) {
    styles.child(render_style_card(s, persian, false, p, cx));
  }
  Element accents = div();
  accents.id("settings-accents").flex_row().flex_wrap().gap(8);
  // Also a fixed list; adding or removing an accent means changing the number in accent_label too.
  for (AccentPreset a : {AccentPreset::Coral, AccentPreset::Lime, AccentPreset::Jade, AccentPreset::Indigo,
                         AccentPreset::Emerald, AccentPreset::Amber, AccentPreset::Rose}) {
    accents.child(render_accent_chip(a, persian, false, p, cx));
  }
  // One wrapping row holds the three mode chips, the two language buttons, and the calendar and
  // digits buttons, which are added further down once they are built.
  Element locale = div();
  locale.id("settings-locale").flex_row().flex_wrap().gap(8);
  locale.child(render_mode_chip(ThemeMode::System, tr(ctx, kText.mode_system), false, p, cx))
      .child(render_mode_chip(ThemeMode::Light, tr(ctx, kText.mode_light), false, p, cx))
      .child(render_mode_chip(ThemeMode::Dark, tr(ctx, kText.mode_dark), false, p, cx));
  // The language names aren't translated, so someone who switched by mistake can still recognise
  // their own.
  Element fa = widgets::toggle_button("", "فارسی (RTL)", p, persian);
  on_click_id(fa, "set-lang-fa", cx, [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_set_language_persian(w, c); });
  Element en = widgets::toggle_button("", "English (LTR)", p, ctx.english);
  on_click_id(en, "set-lang-en", cx, [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_set_language_english(w, c); });
  // A single button for two states: the label shows the current calendar and a click flips it. It
  // passes true in the place where the language buttons pass their selected state, so it looks the
  // same for both calendars.
  Element cal = widgets::toggle_button("", tr(ctx, ctx.gregorian ? kText.cal_gregorian : kText.cal_jalali), p, true);
  on_click_id(cal, "set-cal-toggle", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_toggle_calendar_system(w, c); });
  // Works like the calendar button but passes false there, so only its label tells which digits
  // are in use.
  Element num = widgets::toggle_button("", tr(ctx, ctx.latin ? kText.digits_latin : kText.digits_persian), p, false);
  on_click_id(num, "set-num-toggle", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_toggle_numeral_system(w, c); });
  locale.child(std::move(fa)).child(std::move(en)).child(std::move(cal)).child(std::move(num));

  Element appearance = widgets::card(p);
  appearance.id("settings-appearance")
      .p(18)
      .flex_col()
      .gap(14)
      .child(text(tr(ctx, kText.appearance_heading)).text_size(16).font_weight(700).text_color(ctx.color(p.text)))
      .child(std::move(styles))
      .child(div()
                 .flex_col()
                 .gap(8)
                 .child(text(tr(ctx, kText.accent_label))
                            .text_size(12.5F)
                            .font_weight(600)
                            .text_color(ctx.color(p.text_secondary)))
                 .child(std::move(accents)))
      .child(std::move(locale));

  // 4. Onboarding and calendar backup.
  Element rerun = widgets::toggle_button("", tr(ctx, kText.rerun), p, false);
  on_click_id(rerun, "settings-rerun-onboarding", cx,
              [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_rerun_onboarding(c); });
  Element import = widgets::toggle_button("", ctx.mixed(kText.import_ics), p, false);
  // The language is read from the view when the button is clicked, not captured when the page was
  // drawn.
  on_click_id(import, "settings-import-ics", cx,
              [](TelvoAppView& v, engine::Window&, Cx& c) { v.import_ics(v.english(), c); });
  Element export_btn = widgets::toggle_button("", ctx.mixed(kText.export_ics), p, true);
  on_click_id(export_btn, "settings-export-ics", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.export_ics(c); });
  Element backup = widgets::card(p);
  // The text column takes the free width with flex_1, so the three buttons sit together at the far
  // end.
  backup.id("settings-backup")
      .p(16)
      .flex_row()
      .items_center()
      .justify_between()
      .gap(12)
      .child(div()
                 .flex_col()
                 .flex_1()
                 .gap(3)
                 .child(text(ctx.mixed(kText.backup_title)).text_size(14.5F).font_weight(700).text_color(ctx.color(p.text)))
                 .child(text(ctx.mixed(kText.backup_text)).text_size(12).text_color(ctx.color(p.text_secondary))))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(std::move(rerun))
                 .child(std::move(import))
                 .child(std::move(export_btn)));

  // 5. Desktop details: the same technical lines in both languages.
  const theme::TokenColors sky = p.sky;
  Element details = widgets::tinted_card(p, sky);
  // These lines show the state at render time. The keyring label is a string_view, which can't be
  // added to a string literal, hence the conversion to std::string before joining.
  details.id("settings-desktop")
      .p(16)
      .flex_col()
      .gap(6)
      .child(text(tr(ctx, kText.desktop_heading)).text_size(14.5F).font_weight(700).text_color(ctx.color(sky.text)))
      .child(text(settings_rules::display_line(display_backend_label(), scale_factor))
                 .id("settings-display-line")
                 .text_size(12)
                 .text_color(ctx.color(p.text_secondary)))
      .child(text("SQLite DB: " + paths.db_path.string())
                 .id("settings-db-line")
                 .text_size(12)
                 .text_color(ctx.color(p.text_secondary)))
      .child(text("Keyring: " + std::string(credential_store_label()) + " \u00b7 Device ID: " + sync_meta.device_id)
                 .id("settings-keyring-line")
                 .text_size(12)
                 .text_color(ctx.color(p.text_secondary)));

  Element page = div();
  // The order of the children is the order of the cards on the page. Moving one also puts the
  // section numbers above out of step.
  page.id("settings-page")
      .w_full()
      .flex_col()
      .gap(16)
      .pb(36)
      .child(std::move(appearance))
      .child(render_daily_hours_card(ctx, cx))
      .child(render_account_panel(ctx, cx))
      .child(std::move(backup))
      .child(std::move(details));
  return page;
}

// Asks for the label on the first call and keeps it, so later renders don't repeat the lookup; a
// backend that changes while the view lives isn't noticed. The returned view points into
// credential_label and holds only while that string is left unchanged.
std::string_view TelvoAppView::credential_store_label() {
  if (!credential_label) credential_label = std::string(secrets::credential_backend_label());
  return *credential_label;
}

// The shared path for settings edits in the wizard and on this page: the change is applied to the
// view's settings first, then save_settings runs on the result. The callback runs before this
// returns and isn't kept. Fields that belong together should be set in one callback, so that they
// are saved once.
void TelvoAppView::change_settings(const std::function<void(models::UserSettings&)>& change,
                                   engine::Appearance appearance, Cx& cx) {
  change(settings);
  save_settings(appearance, cx);
}

// Changes the language alone. Someone with the Gregorian calendar and Latin digits keeps both
// after switching to Persian here, while the wizard's Persian button would replace them.
void TelvoAppView::on_set_language_persian(engine::Window& window, Cx& cx) {
  change_settings([](models::UserSettings& s) { s.language_code = models::Language::Fa; }, window.appearance(), cx);
}

void TelvoAppView::on_set_language_english(engine::Window& window, Cx& cx) {
  change_settings([](models::UserSettings& s) { s.language_code = models::Language::En; }, window.appearance(), cx);
}

// Flips between the two calendars by looking at the value held at the time of the click, so two
// clicks bring back the first one.
void TelvoAppView::on_toggle_calendar_system(engine::Window& window, Cx& cx) {
  change_settings(
      [](models::UserSettings& s) {
        // Gregorian becomes Jalali; any other value becomes Gregorian.
        s.calendar_system = s.calendar_system == models::CalendarSystem::Gregorian ? models::CalendarSystem::Jalali
                                                                                   : models::CalendarSystem::Gregorian;
      },
      window.appearance(), cx);
}

// The digits change on their own, independent of language and calendar, so Persian text with Latin
// digits is a valid combination.
void TelvoAppView::on_toggle_numeral_system(engine::Window& window, Cx& cx) {
  change_settings(
      [](models::UserSettings& s) {
        s.numeral_system = s.numeral_system == models::NumeralSystem::Latin ? models::NumeralSystem::Persian
                                                                            : models::NumeralSystem::Latin;
      },
      window.appearance(), cx);
}

// Opens the wizard again without clearing what was set up. While daily blocks exist, neither
// on_onboarding_next nor on_continue_offline applies a preset, so going through the steps again
// keeps the current blocks.
void TelvoAppView::on_rerun_onboarding(Cx& cx) {
  // The view only: the stored row says completed until the next save.
  settings.onboarding_completed = false;
  // Without this the wizard would open on the step where it was last left, such as step 3 after a
  // finished run.
  onboarding_step = 0;
  cx.notify();
}

}  // namespace telvo
