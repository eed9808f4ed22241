/*
 * Holds the colour tables and combines them into one ThemePalette. Building first settles light or
 * dark, then uses that as the column in three tables: token colours by mode alone, surface and
 * status colours by style, accent colours by accent. The enum values serve directly as row
 * numbers, so table order and enum order must change together. Later, token_colors picks one of
 * the six token colour sets from a finished palette by name.
 */
#include "ui/theme.hpp"

#include <array>
#include <cstddef>

namespace telvo::theme {

namespace {

using models::AccentPreset;
using models::ThemeMode;
using models::ThemeStyle;

// The border is the solid colour made translucent, so the two can't drift apart. For the light
// mango, 0xFF6B35 with alpha 0x48 (72 of 255) gives a border of about 28% opacity.
constexpr TokenColors token(std::uint32_t background, std::uint32_t text, std::uint32_t solid,
                            std::uint32_t border_alpha) {
  return {hex(background), hex(text), hex(solid), hexa(solid, border_alpha)};
}

// Filled by position, so each row of kTokens must list its colours in this order.
struct TokenSet {
  TokenColors mango, mint, violet, rose, sky, sun;
};

// Index 0 light, 1 dark.
constexpr std::array<TokenSet, 2> kTokens{{
    {token(0xFFE9DC, 0xA8431B, 0xFF6B35, 0x48), token(0xD9F7EA, 0x0B6B4F, 0x10B981, 0x48),
     token(0xEFE5FF, 0x5729B8, 0x8B5CF6, 0x48), token(0xFFE3EC, 0xB31B4B, 0xFF4B6E, 0x48),
     token(0xDCF2FF, 0x0B5E8C, 0x0EA5E9, 0x48), token(0xFFF4CC, 0x8E5B08, 0xF59E0B, 0x48)},
    {token(0x362321, 0xFFB394, 0xFF8356, 0x55), token(0x17322D, 0x7EF2CA, 0x22D39A, 0x55),
     token(0x292042, 0xD1B8FF, 0xA78BFA, 0x55), token(0x391E2D, 0xFFA1BC, 0xFF6284, 0x55),
     token(0x182D3E, 0x93DDFF, 0x38BDF8, 0x55), token(0x352B1B, 0xFFE08A, 0xFBBF24, 0x55)},
}};

// Each table entry gives 21 values by position. They all share one type, so two swapped values
// still compile and only show up as wrong colours on screen.
struct StyleColors {
  Rgba window_background, panel, surface, surface_muted, border, chip_border, lip, decor_1, decor_2, decor_3,
      text, text_secondary, text_faint, success, success_soft, highlight, highlight_soft, warning,
      warning_soft, danger, danger_soft;
};

// Fully transparent: Classic uses it for its three decor colours, so they paint nothing while the
// palette keeps the same shape in every style.
constexpr Rgba kClear = hexa(0x000000, 0x00);

// [style][0 light, 1 dark]
constexpr std::array<std::array<StyleColors, 2>, 3> kStyleColors{{
    // Playful
    {{{hex(0xFFFDF8), hexa(0xFFFFFF, 0xDC), hex(0xFFFFFF), hex(0xF7F3EC), hex(0xE8E2D9), hex(0xD5CDC1),
       hex(0xD9D1C5), hexa(0x58CC02, 0x16), hexa(0x1CB0F6, 0x18), hexa(0xFF4B6E, 0x16), hex(0x2B2435),
       hex(0x6D647A), hex(0x988FA6), hex(0x58CC02), hex(0xE5F9D6), hex(0xFF7A2F), hex(0xFFF0DB),
       hex(0xD99B00), hex(0xFFF7D1), hex(0xE11D48), hex(0xFFE4EC)},
      {hex(0x161423), hexa(0x1E1A2F, 0xD8), hex(0x211D32), hex(0x2A253F), hex(0x36304E), hex(0x4A426A),
       hex(0x0D0B17), hexa(0x58CC02, 0x1A), hexa(0x1CB0F6, 0x1C), hexa(0xFF4B6E, 0x1E), hex(0xFAF7FF),
       hex(0xB8AED0), hex(0x847A9E), hex(0x6EE018), hexa(0x6EE018, 0x29), hex(0xFF914D),
       hexa(0xFF914D, 0x2B), hex(0xFFC800), hexa(0xFFC800, 0x28), hex(0xFB7185), hexa(0xFB7185, 0x2B)}}},
    // Pinterest
    {{{hex(0xFAF6F0), hexa(0xFFFFFF, 0xD2), hex(0xFFFFFF), hex(0xF6EFE7), hexa(0x221D29, 0x15),
       hexa(0x221D29, 0x2A), hexa(0x52342A, 0x1C), hexa(0xFFB9A0, 0x34), hexa(0xD2BAFF, 0x30),
       hexa(0xA8F0D7, 0x2C), hex(0x221D29), hex(0x6B6178), hex(0x998FA6), hex(0x10B981), hex(0xD9F7EA),
       hex(0xFF6B35), hex(0xFFE9DC), hex(0xD97706), hex(0xFFF4CC), hex(0xE11D48), hex(0xFFE3EC)},
      {hex(0x171422), hexa(0x211D30, 0xD2), hex(0x211D30), hex(0x2A243C), hexa(0xFFFFFF, 0x15),
       hexa(0xFFFFFF, 0x2A), hex(0x100D18), hexa(0xFF6284, 0x22), hexa(0xA78BFA, 0x24), hexa(0x22D39A, 0x1E),
       hex(0xFAF7FF), hex(0xB3A9C7), hex(0x7E7394), hex(0x34D399), hexa(0x34D399, 0x28), hex(0xFF8356),
       hexa(0xFF8356, 0x2B), hex(0xFBBF24), hexa(0xFBBF24, 0x28), hex(0xFB7185), hexa(0xFB7185, 0x28)}}},
    // Classic
    {{{hex(0xF7F6F3), hexa(0xFFFFFF, 0xEB), hex(0xFFFFFF), hex(0xF1EFEA), hex(0xE8E5DF), hex(0xD4CFC6),
       hex(0xD4CFC6), kClear, kClear, kClear, hex(0x171614), hex(0x63605A), hex(0x969188), hex(0x1E7F5C),
       hex(0xE6F2F0), hex(0xB85D3B), hex(0xF7EAE4), hex(0xA87B28), hex(0xF7F0E2), hex(0xB83B3B),
       hex(0xFBE9E9)},
      {hex(0x111214), hexa(0x181A1D, 0xEB), hex(0x181A1D), hex(0x1F2227), hex(0x26292E), hex(0x343941),
       hex(0x0B0C0E), kClear, kClear, kClear, hex(0xF2F1EE), hex(0x9A9891), hex(0x656660), hex(0x42B883),
       hexa(0x42B883, 0x26), hex(0xD97B59), hexa(0xD97B59, 0x29), hex(0xD4A64A), hexa(0xD4A64A, 0x26),
       hex(0xE06666), hexa(0xE06666, 0x28)}}},
}};

// In the light column the tint is an opaque pastel; in the dark column it is the accent itself at
// low alpha, so it takes on the surface beneath. The colour on top of the accent is white
// throughout the light column, but dark for every dark accent except Coral.
struct AccentColors {
  Rgba accent, accent_tint, on_accent, accent_shade;
};

// [accent][0 light, 1 dark], accents in declaration order.
constexpr std::array<std::array<AccentColors, 2>, 7> kAccents{{
    {{{hex(0xFF4B6E), hex(0xFFE4EA), hex(0xFFFFFF), hex(0xCC294B)},
      {hex(0xFF6284), hexa(0xFF6284, 0x2E), hex(0xFFFFFF), hex(0xB83152)}}},  // Coral
    {{{hex(0x58CC02), hex(0xE5F9D6), hex(0xFFFFFF), hex(0x46A302)},
      {hex(0x6EE018), hexa(0x6EE018, 0x2E), hex(0x0E2200), hex(0x459A06)}}},  // Lime
    {{{hex(0x146C63), hex(0xE6F2F0), hex(0xFFFFFF), hex(0x0D4D46)},
      {hex(0x34A89B), hexa(0x34A89B, 0x26), hex(0x0A1413), hex(0x1F756C)}}},  // Jade
    {{{hex(0x6C5CE7), hex(0xEFEAFF), hex(0xFFFFFF), hex(0x4D3EC2)},
      {hex(0x9D8DFF), hexa(0x9D8DFF, 0x2E), hex(0x0D1026), hex(0x6959C9)}}},  // Indigo
    {{{hex(0x10B981), hex(0xD9F7EA), hex(0xFFFFFF), hex(0x0A875D)},
      {hex(0x34D399), hexa(0x34D399, 0x29), hex(0x081C13), hex(0x1A966A)}}},  // Emerald
    {{{hex(0xFF8A00), hex(0xFFF1D6), hex(0xFFFFFF), hex(0xC96C00)},
      {hex(0xFFB02E), hexa(0xFFB02E, 0x2E), hex(0x1F1404), hex(0xBD7A0D)}}},  // Amber
    {{{hex(0xE11D48), hex(0xFFE4EC), hex(0xFFFFFF), hex(0xAD1033)},
      {hex(0xFB7185), hexa(0xFB7185, 0x2E), hex(0x240910), hex(0xBE3B52)}}},  // Rose
}};

// One row per style, in the same order as kStyleColors, because both are indexed by the style's
// enum value.
constexpr std::array<StyleMetrics, 3> kMetrics{{{22, 15, 2, 4}, {22, 999, 1, 1}, {14, 10, 1, 1}}};

// An index past the end gives the first row: an accent value of 7 would select Coral rather than
// read outside the table. It returns a reference into the table, so it must not be handed a
// temporary array.
template <class T, std::size_t N>
const T& pick(const std::array<T, N>& table, std::size_t index) {
  // Enum values read from outside are always in range; guard anyway.
  return table[index < N ? index : 0];
}

}  // namespace

// Goes through the same guard as the colours, so an unknown style gets the metrics and the colours
// of the same first row.
StyleMetrics style_metrics(ThemeStyle style) { return pick(kMetrics, static_cast<std::size_t>(style)); }

// The result is a snapshot. With ThemeMode::System, a change of the desktop's appearance shows
// only after the palette is built again.
ThemePalette ThemePalette::build(ThemeMode mode, ThemeStyle style, AccentPreset accent,
                                 WindowAppearance appearance) {
  // Starting from light also covers a mode value that matches no case.
  bool dark = false;
  switch (mode) {
    case ThemeMode::Dark: dark = true; break;
    case ThemeMode::Light: dark = false; break;
    case ThemeMode::System:
      // Only these two appearances count as dark; any other is treated as light. With an explicit
      // Dark or Light mode the appearance isn't consulted at all.
      dark = appearance == WindowAppearance::Dark || appearance == WindowAppearance::VibrantDark;
      break;
  }
  // This number must match the column order of all three tables, 0 for light and 1 for dark. It
  // can't be anything else, which is why the [m] lookups below need no guard.
  const std::size_t m = dark ? 1 : 0;
  const TokenSet& t = kTokens[m];
  const StyleColors& s = pick(kStyleColors, static_cast<std::size_t>(style))[m];
  const AccentColors& a = pick(kAccents, static_cast<std::size_t>(accent))[m];

  // Fields are copied by name, so a colour added to one of the tables reaches the palette only
  // once it has its own line here.
  ThemePalette p;
  p.mango = t.mango;
  p.mint = t.mint;
  p.violet = t.violet;
  p.rose = t.rose;
  p.sky = t.sky;
  p.sun = t.sun;
  p.window_background = s.window_background;
  p.panel = s.panel;
  p.surface = s.surface;
  p.surface_muted = s.surface_muted;
  p.border = s.border;
  p.chip_border = s.chip_border;
  p.lip = s.lip;
  p.decor_1 = s.decor_1;
  p.decor_2 = s.decor_2;
  p.decor_3 = s.decor_3;
  p.text = s.text;
  p.text_secondary = s.text_secondary;
  p.text_faint = s.text_faint;
  p.accent = a.accent;
  p.accent_tint = a.accent_tint;
  p.on_accent = a.on_accent;
  p.accent_shade = a.accent_shade;
  p.success = s.success;
  p.success_soft = s.success_soft;
  p.highlight = s.highlight;
  p.highlight_soft = s.highlight_soft;
  p.warning = s.warning;
  p.warning_soft = s.warning_soft;
  p.danger = s.danger;
  p.danger_soft = s.danger_soft;
  p.metrics = style_metrics(style);
  // Stores the accent and style as they were asked for, even where the lookup fell back to the
  // first row.
  p.accent_preset = accent;
  p.style = style;
  // Records the outcome, not the mode, so a reader needn't work out again what System meant.
  p.is_dark = dark;
  return p;
}

// Matching ignores ASCII case and accepts several names for one colour set: "Orange" is lowered to
// "orange" and gives mango.
TokenColors token_colors(const ThemePalette& palette, std::string_view name) {
  char buf[8] = {};
  // Keeps the copy below inside the buffer. It loses no match, since the longest name compared has
  // six characters and a name over eight couldn't equal any of them.
  if (name.size() > sizeof buf) return palette.mint;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    buf[i] = c;
  }
  // The length is passed explicitly, because a name of exactly eight characters leaves no room for
  // a terminating zero.
  const std::string_view t(buf, name.size());
  if (t == "mango" || t == "amber" || t == "orange") return palette.mango;
  if (t == "violet" || t == "indigo" || t == "purple") return palette.violet;
  if (t == "rose" || t == "pink" || t == "coral") return palette.rose;
  if (t == "sky" || t == "blue") return palette.sky;
  if (t == "sun" || t == "yellow") return palette.sun;
  // The result for "mint" itself, for an empty name and for any name not listed above, so a caller
  // always gets usable colours.
  return palette.mint;
}

}  // namespace telvo::theme
