/*
 * Compares the palettes that ThemePalette::build returns with hand-written colour tables, for each
 * combination of style, mode and accent. Expected colours are kept as text, so to_text brings a
 * computed colour into the same notation, while token_member and style_member turn a row's name
 * into the palette member it describes. The table test works by position: the order of kStyles
 * selects column pairs in kStyleRows, and the order of kAccents selects rows in kAccentRows, so
 * these must change together. The other tests cover the style metrics, how mode and window
 * appearance decide darkness, and the lookup of token colours by free text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "ui/theme.hpp"

namespace {

using namespace telvo::theme;
using telvo::models::AccentPreset;
using telvo::models::ThemeMode;
using telvo::models::ThemeStyle;

// The mode picks a half of the cells: offset 0 for light, 4 for dark. Within a half the order has
// to stay as it is, because the test adds 0 to 3 for each field.
struct TokenRow {
  const char* name;
  std::array<const char*, 8> cells;
};
// A cell is found at style index * 2 + dark, so Classic dark reads cell 2 * 2 + 1 = 5. Adding a
// style means adding a pair of cells to every row.
struct StyleRow {
  const char* member;
  std::array<const char*, 6> cells;
};
// The name only labels failures. The row itself is chosen by its position, which has to equal the
// accent's position in kAccents.
struct AccentRow {
  const char* accent;
  std::array<const char*, 8> cells;
};

// The colour tables as designed ("#RRGGBB" or "#RRGGBB/AA").
// Token sets: name, light background/text/solid/border, dark background/text/solid/border.
const TokenRow kTokenRows[] = {
  {"mango", {"#FFE9DC", "#A8431B", "#FF6B35", "#FF6B35/48", "#362321", "#FFB394", "#FF8356", "#FF8356/55"}},
  {"mint", {"#D9F7EA", "#0B6B4F", "#10B981", "#10B981/48", "#17322D", "#7EF2CA", "#22D39A", "#22D39A/55"}},
  {"violet", {"#EFE5FF", "#5729B8", "#8B5CF6", "#8B5CF6/48", "#292042", "#D1B8FF", "#A78BFA", "#A78BFA/55"}},
  {"rose", {"#FFE3EC", "#B31B4B", "#FF4B6E", "#FF4B6E/48", "#391E2D", "#FFA1BC", "#FF6284", "#FF6284/55"}},
  {"sky", {"#DCF2FF", "#0B5E8C", "#0EA5E9", "#0EA5E9/48", "#182D3E", "#93DDFF", "#38BDF8", "#38BDF8/55"}},
  {"sun", {"#FFF4CC", "#8E5B08", "#F59E0B", "#F59E0B/48", "#352B1B", "#FFE08A", "#FBBF24", "#FBBF24/55"}},
};
// Style colours: member, playful light/dark, pinterest light/dark, classic light/dark.
const StyleRow kStyleRows[] = {
  {"window_background", {"#FFFDF8", "#161423", "#FAF6F0", "#171422", "#F7F6F3", "#111214"}},
  {"panel", {"#FFFFFF/DC", "#1E1A2F/D8", "#FFFFFF/D2", "#211D30/D2", "#FFFFFF/EB", "#181A1D/EB"}},
  {"surface", {"#FFFFFF", "#211D32", "#FFFFFF", "#211D30", "#FFFFFF", "#181A1D"}},
  {"surface_muted", {"#F7F3EC", "#2A253F", "#F6EFE7", "#2A243C", "#F1EFEA", "#1F2227"}},
  {"border", {"#E8E2D9", "#36304E", "#221D29/15", "#FFFFFF/15", "#E8E5DF", "#26292E"}},
  {"chip_border", {"#D5CDC1", "#4A426A", "#221D29/2A", "#FFFFFF/2A", "#D4CFC6", "#343941"}},
  {"lip", {"#D9D1C5", "#0D0B17", "#52342A/1C", "#100D18", "#D4CFC6", "#0B0C0E"}},
  {"decor_1", {"#58CC02/16", "#58CC02/1A", "#FFB9A0/34", "#FF6284/22", "#000000/00", "#000000/00"}},
  {"decor_2", {"#1CB0F6/18", "#1CB0F6/1C", "#D2BAFF/30", "#A78BFA/24", "#000000/00", "#000000/00"}},
  {"decor_3", {"#FF4B6E/16", "#FF4B6E/1E", "#A8F0D7/2C", "#22D39A/1E", "#000000/00", "#000000/00"}},
  {"text", {"#2B2435", "#FAF7FF", "#221D29", "#FAF7FF", "#171614", "#F2F1EE"}},
  {"text_secondary", {"#6D647A", "#B8AED0", "#6B6178", "#B3A9C7", "#63605A", "#9A9891"}},
  {"text_faint", {"#988FA6", "#847A9E", "#998FA6", "#7E7394", "#969188", "#656660"}},
  {"success", {"#58CC02", "#6EE018", "#10B981", "#34D399", "#1E7F5C", "#42B883"}},
  {"success_soft", {"#E5F9D6", "#6EE018/29", "#D9F7EA", "#34D399/28", "#E6F2F0", "#42B883/26"}},
  {"highlight", {"#FF7A2F", "#FF914D", "#FF6B35", "#FF8356", "#B85D3B", "#D97B59"}},
  {"highlight_soft", {"#FFF0DB", "#FF914D/2B", "#FFE9DC", "#FF8356/2B", "#F7EAE4", "#D97B59/29"}},
  {"warning", {"#D99B00", "#FFC800", "#D97706", "#FBBF24", "#A87B28", "#D4A64A"}},
  {"warning_soft", {"#FFF7D1", "#FFC800/28", "#FFF4CC", "#FBBF24/28", "#F7F0E2", "#D4A64A/26"}},
  {"danger", {"#E11D48", "#FB7185", "#E11D48", "#FB7185", "#B83B3B", "#E06666"}},
  {"danger_soft", {"#FFE4EC", "#FB7185/2B", "#FFE3EC", "#FB7185/28", "#FBE9E9", "#E06666/28"}},
};
// Accents: accent, accent_tint, on_accent, accent_shade light, then dark.
const AccentRow kAccentRows[] = {
  {"Coral", {"#FF4B6E", "#FFE4EA", "#FFFFFF", "#CC294B", "#FF6284", "#FF6284/2E", "#FFFFFF", "#B83152"}},
  {"Lime", {"#58CC02", "#E5F9D6", "#FFFFFF", "#46A302", "#6EE018", "#6EE018/2E", "#0E2200", "#459A06"}},
  {"Jade", {"#146C63", "#E6F2F0", "#FFFFFF", "#0D4D46", "#34A89B", "#34A89B/26", "#0A1413", "#1F756C"}},
  {"Indigo", {"#6C5CE7", "#EFEAFF", "#FFFFFF", "#4D3EC2", "#9D8DFF", "#9D8DFF/2E", "#0D1026", "#6959C9"}},
  {"Emerald", {"#10B981", "#D9F7EA", "#FFFFFF", "#0A875D", "#34D399", "#34D399/29", "#081C13", "#1A966A"}},
  {"Amber", {"#FF8A00", "#FFF1D6", "#FFFFFF", "#C96C00", "#FFB02E", "#FFB02E/2E", "#1F1404", "#BD7A0D"}},
  {"Rose", {"#E11D48", "#FFE4EC", "#FFFFFF", "#AD1033", "#FB7185", "#FB7185/2E", "#240910", "#BE3B52"}},
};

// Every channel of the palette is an exact byte, so compare bytes.
std::string to_text(const Rgba& c) {
  // Adding 0.5 before the cast rounds to the nearest byte. A channel stored as 107/255 may
  // multiply back to slightly less than 107, and plain truncation would then print 6A where the
  // table has 6B. This form of rounding needs non-negative channels.
  auto byte = [](float v) { return static_cast<int>(v * 255.0F + 0.5F); };
  // The longest text for channels within 0 to 1 is "#RRGGBB/AA", which takes 10 characters and a
  // terminator.
  char buf[16];
  // An opaque colour is written without its alpha, so the tables must say "#FFFFFF" and not
  // "#FFFFFF/FF". A fully transparent one keeps the suffix, as in "#000000/00".
  if (byte(c.a) == 255) {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
  } else {
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X/%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  }
  return buf;
}

// Returns a reference into the given palette, so the palette has to outlive its use.
const TokenColors& token_member(const ThemePalette& p, std::string_view name) {
  // The map is built on the first call and reused. Its keys are views of string literals, which
  // live for the whole program.
  static const std::map<std::string_view, TokenColors ThemePalette::*> members{
      {"mango", &ThemePalette::mango}, {"mint", &ThemePalette::mint}, {"violet", &ThemePalette::violet},
      {"rose", &ThemePalette::rose},   {"sky", &ThemePalette::sky},   {"sun", &ThemePalette::sun}};
  // at() throws for an unknown name, so a misspelt table row fails the test instead of comparing
  // some other member.
  return p.*members.at(name);
}

// Works like token_member, but for the members that are a single colour. A new style colour needs
// an entry here as well as a row in kStyleRows, or the lookup throws.
const Rgba& style_member(const ThemePalette& p, std::string_view name) {
  static const std::map<std::string_view, Rgba ThemePalette::*> members{
      {"window_background", &ThemePalette::window_background}, {"panel", &ThemePalette::panel},
      {"surface", &ThemePalette::surface}, {"surface_muted", &ThemePalette::surface_muted},
      {"border", &ThemePalette::border}, {"chip_border", &ThemePalette::chip_border},
      {"lip", &ThemePalette::lip}, {"decor_1", &ThemePalette::decor_1}, {"decor_2", &ThemePalette::decor_2},
      {"decor_3", &ThemePalette::decor_3}, {"text", &ThemePalette::text},
      {"text_secondary", &ThemePalette::text_secondary}, {"text_faint", &ThemePalette::text_faint},
      {"success", &ThemePalette::success}, {"success_soft", &ThemePalette::success_soft},
      {"highlight", &ThemePalette::highlight}, {"highlight_soft", &ThemePalette::highlight_soft},
      {"warning", &ThemePalette::warning}, {"warning_soft", &ThemePalette::warning_soft},
      {"danger", &ThemePalette::danger}, {"danger_soft", &ThemePalette::danger_soft}};
  return p.*members.at(name);
}

// The index in this array selects the column pair in kStyleRows: Playful 0 and 1, Pinterest 2 and
// 3, Classic 4 and 5.
constexpr std::array kStyles{ThemeStyle::Playful, ThemeStyle::Pinterest, ThemeStyle::Classic};
// Must list the accents in the same order as the rows of kAccentRows, since the two are matched by
// index alone.
constexpr std::array kAccents{AccentPreset::Coral,   AccentPreset::Lime,  AccentPreset::Jade,
                              AccentPreset::Indigo,  AccentPreset::Emerald, AccentPreset::Amber,
                              AccentPreset::Rose};

// The whole table, over every style, mode and accent.
TEST(Theme, PaletteMatchesTables) {
  for (std::size_t si = 0; si < kStyles.size(); ++si) {
    // An int rather than a bool list, because the value serves both as the mode switch and as a
    // column offset.
    for (int dark = 0; dark < 2; ++dark) {
      for (std::size_t ai = 0; ai < kAccents.size(); ++ai) {
        // The appearance stays Light throughout, so the dark half also shows that an explicit Dark
        // mode does not need a dark window.
        const ThemePalette p = ThemePalette::build(dark ? ThemeMode::Dark : ThemeMode::Light, kStyles[si],
                                                   kAccents[ai], WindowAppearance::Light);
        // The expectations below run for 3 * 2 * 7 = 42 palettes, and without this trace a failure
        // would not say which one broke.
        SCOPED_TRACE(testing::Message() << "style " << si << " dark " << dark << " accent " << ai);
        EXPECT_EQ(p.is_dark, dark == 1);
        EXPECT_EQ(p.style, kStyles[si]);
        EXPECT_EQ(p.accent_preset, kAccents[ai]);
        // The token rows have no style or accent column, yet they are checked in each pass. This
        // pins down that token colours depend on the mode alone.
        for (const TokenRow& row : kTokenRows) {
          const TokenColors& t = token_member(p, row.name);
          const std::size_t o = dark ? 4 : 0;
          EXPECT_EQ(to_text(t.background), row.cells[o + 0]) << row.name;
          EXPECT_EQ(to_text(t.text), row.cells[o + 1]) << row.name;
          EXPECT_EQ(to_text(t.solid), row.cells[o + 2]) << row.name;
          EXPECT_EQ(to_text(t.border), row.cells[o + 3]) << row.name;
        }
        for (const StyleRow& row : kStyleRows) {
          // For Pinterest dark the column is 1 * 2 + 1 = 3, so window_background must be
          // "#171422". The accent plays no part in the index, so these colours may not vary with
          // it.
          EXPECT_EQ(to_text(style_member(p, row.member)), row.cells[si * 2 + dark]) << row.member;
        }
        // Accent colours are looked up by accent and mode only, so they have to be the same in all
        // three styles.
        const AccentRow& a = kAccentRows[ai];
        const std::size_t o = dark ? 4 : 0;
        EXPECT_EQ(to_text(p.accent), a.cells[o + 0]) << a.accent;
        EXPECT_EQ(to_text(p.accent_tint), a.cells[o + 1]) << a.accent;
        EXPECT_EQ(to_text(p.on_accent), a.cells[o + 2]) << a.accent;
        EXPECT_EQ(to_text(p.accent_shade), a.cells[o + 3]) << a.accent;
      }
    }
  }
}

TEST(Theme, Metrics) {
  EXPECT_EQ(style_metrics(ThemeStyle::Playful), (StyleMetrics{22, 15, 2, 4}));
  EXPECT_EQ(style_metrics(ThemeStyle::Pinterest), (StyleMetrics{22, 999, 1, 1}));
  EXPECT_EQ(style_metrics(ThemeStyle::Classic), (StyleMetrics{14, 10, 1, 1}));
  // The palette has to carry the same metrics that style_metrics gives for its style. Classic is
  // built in dark mode here to show that the mode leaves them alone.
  EXPECT_EQ(ThemePalette::build(ThemeMode::Dark, ThemeStyle::Classic, AccentPreset::Coral,
                                WindowAppearance::Light)
                .metrics,
            (StyleMetrics{14, 10, 1, 1}));
}

TEST(Theme, ModeAndAppearance) {
  struct Case {
    ThemeMode mode;
    WindowAppearance appearance;
    bool dark;
  };
  // System follows the window, and the vibrant appearances count as their plain light or dark
  // counterpart. The last two rows set an explicit mode against an opposite appearance, and the
  // mode wins.
  const Case cases[] = {
      {ThemeMode::System, WindowAppearance::Light, false},
      {ThemeMode::System, WindowAppearance::VibrantLight, false},
      {ThemeMode::System, WindowAppearance::Dark, true},
      {ThemeMode::System, WindowAppearance::VibrantDark, true},
      {ThemeMode::Dark, WindowAppearance::Light, true},
      {ThemeMode::Light, WindowAppearance::VibrantDark, false},
  };
  for (const Case& c : cases) {
    const ThemePalette p = ThemePalette::build(c.mode, ThemeStyle::Playful, AccentPreset::Coral, c.appearance);
    EXPECT_EQ(p.is_dark, c.dark);
    // Checks a colour besides the flag, so a palette that reports itself dark but carries light
    // colours would still fail.
    EXPECT_EQ(to_text(p.window_background), c.dark ? "#161423" : "#FFFDF8");
  }
}

TEST(Theme, TokenLookup) {
  const ThemePalette p =
      ThemePalette::build(ThemeMode::Light, ThemeStyle::Playful, AccentPreset::Coral, WindowAppearance::Light);
  // Matching ignores letter case but needs the whole text: "MaNgO" finds mango, while " mango",
  // "mango " and "mangoes-and-more" fall back to mint, as does the empty text. Some other colour
  // names act as aliases, such as "amber" for mango and "coral" for rose. The pointers refer into
  // p, which therefore has to outlive this array.
  const std::pair<const char*, const TokenColors*> cases[] = {
      {"mango", &p.mango}, {"MaNgO", &p.mango}, {" mango", &p.mint}, {"mango ", &p.mint},
      {"amber", &p.mango}, {"orange", &p.mango}, {"mint", &p.mint}, {"jade", &p.mint},
      {"lime", &p.mint},   {"emerald", &p.mint}, {"", &p.mint},     {"violet", &p.violet},
      {"INDIGO", &p.violet}, {"purple", &p.violet}, {"rose", &p.rose}, {"pink", &p.rose},
      {"coral", &p.rose},  {"sky", &p.sky},      {"Blue", &p.sky},   {"sun", &p.sun},
      {"yellow", &p.sun},  {"teal", &p.mint},    {"mangoes-and-more", &p.mint}};
  // Quoting the text in the message makes an empty name or a stray space visible when a case
  // fails.
  for (const auto& [text, want] : cases) EXPECT_EQ(token_colors(p, text), *want) << '"' << text << '"';
}

}  // namespace
