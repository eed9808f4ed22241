#pragma once

// The element kit: pills, buttons, cards, progress bar, donut chart and the
// splash's breathing animation. Every builder returns a fresh element that the
// caller may style further.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <engine/element.hpp>

#include "ui/theme.hpp"

namespace telvo::widgets {

// The palette's colour in the engine's form.
constexpr engine::Rgba color(const theme::Rgba& c) { return {c.r, c.g, c.b, c.a}; }

inline constexpr float kFullyRound = 9999.0F;

// Symbol glyphs (the sidebar's, the theme toggle's) from a font that draws
// them as monochrome text: the UI fonts lack them, and the next font in line,
// the colour-emoji one, would draw "⚙" as a picture and leave "☾" to a thin
// system face.
inline constexpr const char* kSymbolFamily = "DejaVu Sans";
engine::Element glyph(std::string symbol);

engine::Element badge_pill(std::string label, theme::Rgba background, theme::Rgba text_color);
engine::Element toggle_button(std::string id, std::string label, const theme::ThemePalette& palette,
                              bool selected);
// badge_pill and toggle_button as one text element that carries the box: the
// same look at their natural size, in half the elements, for pages that show
// them by the hundred. Nothing can be added inside, and the box hugs the
// label (no centring in a larger box).
engine::Element badge_pill_text(std::string label, theme::Rgba background, theme::Rgba text_color);
engine::Element toggle_button_text(std::string id, std::string label, const theme::ThemePalette& palette,
                                   bool selected);
engine::Element primary_button(std::string id, std::string label, const theme::ThemePalette& palette);
engine::Element card(const theme::ThemePalette& palette);
engine::Element tinted_card(const theme::ThemePalette& palette, const std::optional<theme::TokenColors>& tokens);
engine::Element progress_bar(theme::Rgba fill, theme::Rgba track, float fraction, float height);
// A 9 px round dot of one opaque colour (the all-done celebration's confetti).
engine::Element confetti_dot(theme::Rgba fill);

// The donut's paint record.
struct DonutSlice {
  float share = 0;
  engine::Rgba color;
};
struct DonutSlices {
  std::array<DonutSlice, 4> slices;
  engine::Rgba track;
  float stroke = 0;
};
// Shares of four values (negative values count as 0) in mango, violet, sky, mint.
DonutSlices donut_slices(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth,
                         const theme::ThemePalette& palette, float diameter);
float donut_stroke(float diameter);
float donut_value_size(float diameter);
float donut_caption_size(float diameter);
// The widest a line in the donut's hole may be, and the value's text size
// there: the size above, smaller when the value would run over the ring.
float donut_hole_width(float diameter);
float donut_value_fit(float diameter, std::string_view value);

engine::Element donut_chart(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth,
                            const theme::ThemePalette& palette, float diameter, bool english, bool latin);

// One stroked polyline of the donut.
struct Polyline {
  std::vector<engine::Point> points;
  engine::Rgba color;
  float width = 0;
};
// The track, then one polyline per drawn slice.
std::vector<Polyline> donut_polylines(const DonutSlices& donut, engine::Bounds bounds);
void paint_donut(engine::CanvasPainter& painter, engine::Bounds bounds, const DonutSlices& donut);

// base + range * ((s + s^3) / 2 + 1) / 2 with s = sin(2 pi t).
float breathe_at(float base, float range, float t);
std::function<float(float)> breathe(float base, float range);

// The splash animations: 1.25 s, repeating.
engine::Animation splash_animation(float base, float range);
void halo_step(engine::Element& halo, float v);
void logo_step(engine::Element& logo, float v);

}  // namespace telvo::widgets
