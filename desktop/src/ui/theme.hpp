/*
 * Holds the colour and measure types that the widgets draw with, and two conversions from packed
 * hex colours to floats. ThemePalette::build takes the mode, style, accent and window appearance
 * and returns one ThemePalette, which the element builders then receive by const reference.
 * Colours, metrics and palettes are plain values with memberwise equality, so two whole palettes
 * can be compared directly.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include <telvo/models/records.hpp>

namespace telvo::theme {

// RGBA, four floats from 0 to 1.
struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// #RRGGBB with alpha 1.
constexpr Rgba hex(std::uint32_t rgb) {
  // Each channel is shifted down to the low byte and masked, so bits above the lowest 24 are
  // ignored. For example 0x52342A gives 82, 52 and 42 out of 255, about 0.32, 0.20 and 0.16.
  return {static_cast<float>((rgb >> 16U) & 0xFFU) / 255.0F, static_cast<float>((rgb >> 8U) & 0xFFU) / 255.0F,
          static_cast<float>(rgb & 0xFFU) / 255.0F, 1.0F};
}
// #RRGGBB/AA.
constexpr Rgba hexa(std::uint32_t rgb, std::uint32_t alpha) {
  Rgba c = hex(rgb);
  // The alpha is a byte out of 255, not a percentage: 28 gives about 0.11. Bits above the low byte
  // are dropped.
  c.a = static_cast<float>(alpha & 0xFFU) / 255.0F;
  return c;
}

// The window's appearance as the platform reports it.
enum class WindowAppearance : std::uint8_t { Light, VibrantLight, Dark, VibrantDark };

struct TokenColors {
  Rgba background;
  Rgba text;
  Rgba solid;
  Rgba border;
  friend constexpr bool operator==(const TokenColors&, const TokenColors&) = default;
};

struct StyleMetrics {
  float card_radius = 0;
  float button_radius = 0;
  float border_width = 0;
  float lip_depth = 0;
  friend constexpr bool operator==(const StyleMetrics&, const StyleMetrics&) = default;
};

struct ThemePalette {
  TokenColors mango;
  TokenColors mint;
  TokenColors violet;
  TokenColors rose;
  TokenColors sky;
  TokenColors sun;
  Rgba window_background;
  Rgba panel;
  Rgba surface;
  Rgba surface_muted;
  Rgba border;
  Rgba chip_border;
  Rgba lip;
  Rgba decor_1;
  Rgba decor_2;
  Rgba decor_3;
  Rgba text;
  Rgba text_secondary;
  Rgba text_faint;
  Rgba accent;
  Rgba accent_tint;
  Rgba on_accent;
  Rgba accent_shade;
  Rgba success;
  Rgba success_soft;
  Rgba highlight;
  Rgba highlight_soft;
  Rgba warning;
  Rgba warning_soft;
  Rgba danger;
  Rgba danger_soft;
  StyleMetrics metrics;
  models::AccentPreset accent_preset = models::AccentPreset::Coral;
  models::ThemeStyle style = models::ThemeStyle::Playful;
  bool is_dark = false;

  // A table selection; allocates nothing.
  static ThemePalette build(models::ThemeMode mode, models::ThemeStyle style, models::AccentPreset accent,
                            WindowAppearance appearance);

  // The metrics, preset, style and dark flag count too, so palettes with equal colours but
  // different radii are unequal.
  friend constexpr bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

StyleMetrics style_metrics(models::ThemeStyle style);

// One of the six token sets by its name (ASCII letters without case); any
// other text gives mint.
TokenColors token_colors(const ThemePalette& palette, std::string_view token);

}  // namespace telvo::theme
