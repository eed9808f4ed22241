// The theme choosers: style cards, mode chips and accent chips (settings page
// and onboarding variants), the sidebar's quick style chips, and their
// listeners, the dark toggle included.

#include <string>

#include "ui/app_view.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using models::AccentPreset;
using models::ThemeMode;
using models::ThemeStyle;

namespace {

// The pointers refer to string literals, which live as long as the program, so a StyleTexts can be
// copied and returned freely.
struct StyleTexts {
  const char* title_fa;
  const char* title_en;
  const char* text_fa;
  const char* text_en;
};

// Settings variant, then onboarding variant, by style.
StyleTexts style_texts(ThemeStyle style, bool onboarding) {
  // Both variants sit inside each case, so a new style needs two sets of four texts here. The
  // English titles are the same in both; the Persian settings titles add the Latin name in
  // brackets, which onboarding does only for Playful.
  switch (style) {
    case ThemeStyle::Playful:
      return onboarding ? StyleTexts{"شاد و لمسی (Playful)", "Playful Tactile",
                                     "کارت\u200cهای برجسته سه\u200cبعدی و دکمه\u200cهای پرانرژی",
                                     "3D bottom-lip tactile cards & juicy buttons"}
                        : StyleTexts{"شاد و سه\u200cبعدی (Playful)", "Playful Tactile",
                                     "کارت\u200cهای برجسته و دکمه\u200cهای لمسی پرانرژی",
                                     "3D bottom-lip cards & juicy tactile buttons"};
    case ThemeStyle::Pinterest:
      return onboarding ? StyleTexts{"پینترست بنتو", "Pinterest Bento",
                                     "کرم گرم / شب ارغوانی با کارت\u200cهای پاستلی نرم",
                                     "Warm cream / midnight plum editorial pastel cards"}
                        : StyleTexts{"پینترست بنتو (Pinterest)", "Pinterest Bento",
                                     "کرم گرم / شب ارغوانی با کارت\u200cهای پاستلی",
                                     "Warm cream / midnight plum editorial pastel cards"};
    case ThemeStyle::Classic:
      return onboarding ? StyleTexts{"کلاسیک آرام", "Classic Calm", "کاغذ گرم و خطوط مینیمال معماری",
                                     "Warm paper & crisp architectural hairlines"}
                        : StyleTexts{"کلاسیک آرام (Classic)", "Classic Calm", "کاغذ گرم و خطوط مینیمال معماری",
                                     "Warm alabaster paper / obsidian crisp hairlines"};
  }
  return {};
}

// What an accent chip shows: the dot's colour as 0xRRGGBB, turned into an Rgba by theme::hex when
// drawn, and the name in both languages.
struct AccentRow {
  AccentPreset accent;
  std::uint32_t swatch;
  const char* fa;
  const char* en;
};

// The first row doubles as the fallback of accent_row, so moving another accent to the top changes
// what an unlisted one looks like.
constexpr AccentRow kAccents[] = {
    {AccentPreset::Coral, 0xFF4B6E, "مرجانی شاد", "Coral Pop"},
    {AccentPreset::Lime, 0x58CC02, "سبز دوولینگو", "Duo Green"},
    {AccentPreset::Jade, 0x146C63, "یشمی", "Jade"},
    {AccentPreset::Indigo, 0x6C5CE7, "نیلی", "Indigo"},
    {AccentPreset::Emerald, 0x10B981, "زمردی", "Emerald"},
    {AccentPreset::Amber, 0xFF8A00, "کهربایی", "Amber"},
    {AccentPreset::Rose, 0xE11D48, "رز", "Rose"},
};

// Searches the table from the top and returns a reference into it; the table is static, so the
// reference stays valid after the call.
const AccentRow& accent_row(AccentPreset accent) {
  for (const AccentRow& row : kAccents) {
    if (row.accent == accent) return row;
  }
  // An accent without a row borrows the Coral colour and name, while its chip still carries its
  // own id and selects the accent it was made for.
  return kAccents[0];
}

}  // namespace

// Draws one style choice from `settings` as they are now and keeps no selection of its own. A
// click goes through on_select_theme_style to change_settings, and the highlight moves once the
// card is drawn again from the changed settings.
Element TelvoAppView::render_style_card(ThemeStyle style, bool persian, bool onboarding,
                                        const theme::ThemePalette& p, Cx& cx) {
  const bool selected = settings.theme_style == style;
  const StyleTexts t = style_texts(style, onboarding);
  // Onboarding starts from the shared card widget and settings from a bare div, which is why only
  // the settings branch below sets its own rounding.
  Element card = onboarding ? widgets::card(p) : div();
  // The border is two wide whether selected or not and only its colour changes, so choosing a
  // style doesn't shift the layout.
  card.flex_1().border(2).border_color(widgets::color(selected ? p.accent : p.border)).flex_col();
  if (onboarding) {
    card.p(16).gap(6).bg(widgets::color(selected ? p.accent_tint : p.surface));
  } else {
    card.p(12).gap(4).rounded(16).bg(widgets::color(selected ? p.accent_tint : p.surface_muted));
  }
  card.child(text(persian ? t.title_fa : t.title_en)
                 .text_size(onboarding ? 14.5F : 13.5F)
                 .font_weight(700)
                 .text_color(widgets::color(selected ? p.accent : p.text)))
      .child(text(persian ? t.text_fa : t.text_en)
                 .text_size(onboarding ? 12.0F : 11.5F)
                 .text_color(widgets::color(p.text_secondary)));
  // The prefix keeps the settings and onboarding cards of one style apart, for example in click
  // handling by id.
  const std::string id = std::string(onboarding ? "onb-style-" : "set-style-") + std::string(models::value_name(style));
  // The style is captured by value because the click comes long after this call has returned. The
  // view arrives as an argument, so `this` isn't captured.
  on_click_id(card, id, cx, [style](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_select_theme_style(style, w, c); });
  return card;
}

Element TelvoAppView::render_mode_chip(ThemeMode mode, std::string label, bool onboarding,
                                       const theme::ThemePalette& p, Cx& cx) {
  // The highlight follows the mode chosen in the settings, not the light or dark look it results
  // in.
  Element chip = widgets::toggle_button("", std::move(label), p, settings.theme_mode == mode);
  const std::string id = std::string(onboarding ? "onb-mode-" : "set-mode-") + std::string(models::value_name(mode));
  on_click_id(chip, id, cx, [mode](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_select_theme_mode(mode, w, c); });
  return chip;
}

Element TelvoAppView::render_accent_chip(AccentPreset accent, bool persian, bool onboarding,
                                         const theme::ThemePalette& p, Cx& cx) {
  const AccentRow& row = accent_row(accent);
  // Selection compares the accent itself, not the row found for it, so an accent on the fallback
  // row doesn't light up the Coral chip.
  const bool selected = settings.accent_preset == accent;
  const theme::Rgba swatch = theme::hex(row.swatch);
  Element chip = div();
  // When selected, the border takes this chip's own swatch colour, while the background tint comes
  // from the palette in use. The dot inside has an id of its own, with "-onb" added in onboarding,
  // so that both variants stay distinct.
  chip.flex_row()
      .items_center()
      .gap(7)
      .py(7)
      .px(onboarding ? 12 : 11)
      .rounded(widgets::kFullyRound)
      .bg(widgets::color(selected ? p.accent_tint : p.surface_muted))
      .border(2)
      .border_color(widgets::color(selected ? swatch : p.border))
      .child(div().id(std::string("accent-swatch-") + std::string(models::value_name(accent)) +
                      (onboarding ? "-onb" : ""))
                 .w(14)
                 .h(14)
                 .rounded_full()
                 .bg(widgets::color(swatch)))
      .child(text(persian ? row.fa : row.en)
                 .text_size(onboarding ? 12.5F : 12.0F)
                 .font_weight(600)
                 .text_color(widgets::color(p.text)));
  const std::string id =
      std::string(onboarding ? "onb-accent-" : "set-accent-") + std::string(models::value_name(accent));
  // The window is handed on because the listener needs its appearance for change_settings.
  on_click_id(chip, id, cx,
              [accent](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_select_accent(accent, w, c); });
  return chip;
}

Element TelvoAppView::render_quick_style_chip(bool persian, const theme::ThemePalette& palette, Cx& cx,
                                              ThemeStyle style) {
  // Starts as an empty text, so a style without a case would give a chip with no label instead of
  // reading an unset pointer.
  const char* label = "";
  switch (style) {
    case ThemeStyle::Playful: label = persian ? "شاد" : "Play"; break;
    case ThemeStyle::Pinterest: label = persian ? "پین" : "Bento"; break;
    case ThemeStyle::Classic: label = persian ? "کلاسیک" : "Calm"; break;
  }
  Element chip = widgets::toggle_button("", label, palette, settings.theme_style == style);
  // flex_1 lets the chips of one row share its width equally, and the small padding and text suit
  // the narrow sidebar.
  chip.flex_1().py(4).px(6).text_size(11);
  // Uses the same listener as the large style cards, so both places change the setting in the same
  // way.
  on_click_id(chip, std::string("quick-style-") + std::string(models::value_name(style)), cx,
              [style](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_select_theme_style(style, w, c); });
  return chip;
}

// The change is passed as a function that edits one field, so the other settings keep their
// values. The window's appearance goes along with it, as it does for mode and accent.
void TelvoAppView::on_select_theme_style(ThemeStyle style, engine::Window& window, Cx& cx) {
  change_settings([style](models::UserSettings& s) { s.theme_style = style; }, window.appearance(), cx);
}

void TelvoAppView::on_select_theme_mode(ThemeMode mode, engine::Window& window, Cx& cx) {
  change_settings([mode](models::UserSettings& s) { s.theme_mode = mode; }, window.appearance(), cx);
}

// Only the accent is written; style and mode stay as chosen, so the three choices can be combined
// freely.
void TelvoAppView::on_select_accent(AccentPreset accent, engine::Window& window, Cx& cx) {
  change_settings([accent](models::UserSettings& s) { s.accent_preset = accent; }, window.appearance(), cx);
}

void TelvoAppView::on_toggle_dark_mode(engine::Window& window, Cx& cx) {
  // The opposite of what the window shows now, System mode included.
  const bool dark = theme::ThemePalette::build(settings.theme_mode, settings.theme_style, settings.accent_preset,
                                               to_window_appearance(window.appearance()))
                        .is_dark;
  // The toggle stores an explicit mode. With System chosen and a dark window, is_dark is true and
  // Light is stored; the next click stores Dark. It never goes back to System, which takes a mode
  // chip.
  const ThemeMode mode = dark ? ThemeMode::Light : ThemeMode::Dark;
  change_settings([mode](models::UserSettings& s) { s.theme_mode = mode; }, window.appearance(), cx);
}

}  // namespace telvo
