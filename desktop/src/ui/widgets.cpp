/*
 * Builds styled elements from a palette and computes the geometry of the donut chart and the
 * splash's breathing motion. Box builders set the look common to all styles first and then add
 * what the Playful, Pinterest or Classic style needs. The donut goes from four integers to shares
 * and colours, then to polylines when its canvas paints, while the text in its hole is sized from
 * the same diameter. The functions keep no state between calls; whatever a paint or animation
 * callback needs is captured by value.
 */
#include "ui/widgets.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>

#include <telvo/calendar_labels.hpp>

#include "ui/i18n.hpp"
#include "ui/page_context.hpp"

namespace telvo::widgets {

namespace {

using models::ThemeStyle;

// Dark themes get a much denser shadow, alpha 0.4 against 28/255 or about 0.11, since a faint one
// would hardly show on a dark background.
theme::Rgba shadow_color(const theme::ThemePalette& p) {
  return p.is_dark ? theme::Rgba{0x05 / 255.0F, 0x04 / 255.0F, 0x0A / 255.0F, 0.4F} : theme::hexa(0x52342A, 28);
}

// The pill's box and text style, on its row or on a lone text.
engine::Element& pill_style(engine::Element& e, theme::Rgba background, theme::Rgba text_color) {
  return e.py(3)
      .px(9)
      .rounded(kFullyRound)
      .bg(color(background))
      .text_color(color(text_color))
      .text_size(11)
      .font_weight(600)
      .whitespace_nowrap();
}

// The toggle button's box and text style, on its row or on a lone text.
engine::Element& toggle_style(engine::Element& e, const theme::ThemePalette& p, bool selected) {
  e.py(6)
      .px(12)
      .text_size(12.5F)
      .font_weight(500)
      .whitespace_nowrap()
      .cursor_pointer()
      .rounded(std::min(p.metrics.button_radius, 14.0F))
      .border(1)
      .bg(color(selected ? p.accent_tint : p.surface))
      .text_color(color(selected ? p.accent : p.text))
      .border_color(color(selected ? p.accent : p.chip_border));
  // Playful draws a thicker bottom edge as a lip. This must follow the common chain, because it
  // replaces the bottom width and the border colour set there.
  if (p.style == ThemeStyle::Playful) {
    e.border_b(3).border_color(color(selected ? p.accent_shade : p.lip));
  }
  return e;
}

}  // namespace

engine::Element badge_pill(std::string label, theme::Rgba background, theme::Rgba text_color) {
  engine::Element e = engine::div();
  e.flex_row().items_center();
  pill_style(e, background, text_color);
  e.child(engine::text(std::move(label)));
  return e;
}

engine::Element badge_pill_text(std::string label, theme::Rgba background, theme::Rgba text_color) {
  engine::Element e = engine::text(std::move(label));
  pill_style(e, background, text_color);
  return e;
}

engine::Element glyph(std::string symbol) {
  return engine::text(std::move(symbol)).font_families({kSymbolFamily});
}

engine::Element toggle_button(std::string id, std::string label, const theme::ThemePalette& p, bool selected) {
  engine::Element e = engine::div();
  e.id(std::move(id)).flex_row().items_center().justify_center().gap(5);
  toggle_style(e, p, selected);
  e.child(engine::text(std::move(label)));
  return e;
}

engine::Element toggle_button_text(std::string id, std::string label, const theme::ThemePalette& p, bool selected) {
  engine::Element e = engine::text(std::move(label));
  e.id(std::move(id));
  toggle_style(e, p, selected);
  return e;
}

engine::Element primary_button(std::string id, std::string label, const theme::ThemePalette& p) {
  engine::Element e = engine::div();
  e.id(std::move(id))
      .flex_row()
      .items_center()
      .justify_center()
      .gap(6)
      .py(8)
      .px(16)
      .bg(color(p.accent))
      .text_color(color(p.on_accent))
      .text_size(13)
      .font_weight(600)
      .whitespace_nowrap()
      .rounded(p.metrics.button_radius)
      .cursor_pointer();
  // Playful marks depth with a lip and Pinterest with a shadow; Classic takes neither branch and
  // stays flat.
  if (p.style == ThemeStyle::Playful) {
    e.border_b(3.5F).border_color(color(p.accent_shade));
  } else if (p.style == ThemeStyle::Pinterest) {
    e.shadow({.offset = {0, 4}, .blur = 12, .spread = -2, .color = color(shadow_color(p))});
  }
  e.child(engine::text(std::move(label)));
  return e;
}

engine::Element card(const theme::ThemePalette& p) {
  engine::Element e = engine::div();
  e.bg(color(p.surface)).rounded(p.metrics.card_radius).border_color(color(p.border));
  switch (p.style) {
    case ThemeStyle::Playful:
      // The bottom edge takes its width from the metrics while the other three stay at 2, which
      // makes the lip. The lip colour replaces the border colour set above for all styles.
      e.border_t(2).border_l(2).border_r(2).border_b(p.metrics.lip_depth).border_color(color(p.lip));
      break;
    case ThemeStyle::Pinterest:
      e.border(1).shadow({.offset = {0, 8}, .blur = 22, .spread = -8, .color = color(shadow_color(p))});
      break;
    case ThemeStyle::Classic:
      e.border(1);
      break;
  }
  return e;
}

engine::Element tinted_card(const theme::ThemePalette& p, const std::optional<theme::TokenColors>& tokens) {
  engine::Element e = card(p);
  if (tokens) {
    e.bg(color(tokens->background));
    // Classic cards take only the token's background and keep the palette's neutral border.
    if (p.style != ThemeStyle::Classic) e.border_color(color(tokens->border));
  }
  return e;
}

engine::Element progress_bar(theme::Rgba fill, theme::Rgba track, float fraction, float height) {
  // NaN is caught first because std::clamp would hand it back unchanged. Other values are limited
  // to the track: -0.2 draws as empty and 1.3 as full.
  const float f = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F);
  return engine::div()
      .w_full()
      .h(height)
      .rounded(kFullyRound)
      .bg(color(track))
      .overflow_hidden()
      .child(engine::div().h_full().w(engine::relative(f)).rounded(kFullyRound).bg(color(fill)));
}

engine::Element confetti_dot(theme::Rgba fill) {
  // Without the shrink setting a crowded flex row could squeeze the dot into an oval.
  return engine::div().w(9).h(9).flex_shrink_0().rounded(kFullyRound).bg(color(fill));
}

// Between the limits the stroke grows with the box: 80 gives 10.4. Diameters below about 62 stay
// at 8 and those above about 108 at 14.
float donut_stroke(float diameter) { return std::clamp(0.13F * diameter, 8.0F, 14.0F); }
float donut_value_size(float diameter) { return std::clamp(0.165F * diameter, 12.0F, 18.0F); }
float donut_caption_size(float diameter) { return std::clamp(0.105F * diameter, 9.5F, 11.5F); }
// The ring's inner edge lies 1.1 strokes in from the box; the value's line sits
// a little above the centre, where the hole's chord is about 0.78 of its diameter.
float donut_hole_width(float diameter) { return 0.78F * (diameter - 2.2F * donut_stroke(diameter)); }

// Estimates the value's width from its glyph count and takes the smaller of the normal size and
// the size that fits the hole. At diameter 100 the stroke is 13 and the hole width about 55.7, so
// five glyphs would fit at 18.0 and keep the normal 16.5, while six are reduced to about 15.0.
float donut_value_fit(float diameter, std::string_view value) {
  // Bold digits and letters of both scripts advance about this much on average.
  constexpr float kAdvanceEm = 0.62F;
  std::size_t glyphs = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them counts code points, so a
    // two-byte Persian digit counts once.
    if ((b & 0xC0U) == 0x80U) continue;
    // The direction mark takes no width, so it must not shrink the text. Only its first byte is
    // matched here; the check above drops the rest.
    if (value.substr(i).starts_with(i18n::kRtlMark)) continue;
    ++glyphs;
  }
  // An empty value counts as one glyph, which avoids a division by zero.
  const float fit = donut_hole_width(diameter) / (kAdvanceEm * static_cast<float>(std::max<std::size_t>(glyphs, 1)));
  return std::min(donut_value_size(diameter), fit);
}

DonutSlices donut_slices(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth,
                         const theme::ThemePalette& p, float diameter) {
  // Multiplying by 1.0 moves the values to double before they are added, so four large 32-bit
  // integers cannot overflow the sum.
  const std::array<double, 4> values{std::max(first, 0) * 1.0, std::max(second, 0) * 1.0,
                                     std::max(third, 0) * 1.0, std::max(fourth, 0) * 1.0};
  double sum = values[0] + values[1] + values[2] + values[3];
  // With nothing to show, a divisor of 1 makes every share 0 instead of NaN, and only the track is
  // drawn.
  if (sum == 0) sum = 1;
  const std::array<theme::Rgba, 4> colors{p.mango.solid, p.violet.solid, p.sky.solid, p.mint.solid};
  DonutSlices d;
  // For example 60, 120, 180 and 120 sum to 480 and give the shares 0.125, 0.25, 0.375 and 0.25.
  for (std::size_t i = 0; i < 4; ++i) d.slices[i] = {static_cast<float>(values[i] / sum), color(colors[i])};
  d.track = color(p.surface_muted);
  d.stroke = donut_stroke(diameter);
  return d;
}

namespace {

// Everything the donut draws besides its box: its floats, value by value.
std::uint64_t donut_look(const DonutSlices& d) {
  std::uint64_t h = 0xd0a7ULL;
  // Adding 0.0F turns negative zero into positive zero, so two floats that compare equal also mix
  // the same bits.
  const auto mix = [&h](float v) { h = PageContext::memo_mix(h, std::bit_cast<std::uint32_t>(v + 0.0F)); };
  for (const DonutSlice& s : d.slices) {
    for (float v : {s.share, s.color.r, s.color.g, s.color.b, s.color.a}) mix(v);
  }
  for (float v : {d.track.r, d.track.g, d.track.b, d.track.a, d.stroke}) mix(v);
  // Setting the lowest bit keeps the result from ever being 0.
  return h | 1;
}

}  // namespace

engine::Element donut_chart(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth,
                            const theme::ThemePalette& p, float diameter, bool english, bool latin) {
  // The canvas callback copies this record, so painting does not depend on the palette or on this
  // call's locals. The hash passed beside it covers the same record; a new field that affects
  // painting must be added to donut_look too.
  DonutSlices slices = donut_slices(first, second, third, fourth, p, diameter);
  // The fourth value is also the one written in the hole. The finished string, mark included, is
  // what donut_value_fit measures below.
  const std::string value = i18n::with_rtl_mark(calendar::format_duration_compact(fourth, english, latin), !english);
  return engine::div()
      .relative()
      .w(diameter)
      .h(diameter)
      .flex_row()
      .items_center()
      .justify_center()
      .child(engine::canvas([slices](engine::CanvasPainter& painter, engine::Bounds bounds) {
               paint_donut(painter, bounds, slices);
             }, donut_look(slices)).size(diameter))
      .child(engine::div()
                 .absolute()
                 .inset(0)
                 .flex_col()
                 .items_center()
                 .justify_center()
                 .child(engine::text(value)
                            .whitespace_nowrap()
                            .text_size(donut_value_fit(diameter, value))
                            .font_weight(700)
                            .text_color(color(p.text)))
                 .child(engine::text(english ? "free" : "آزاد")
                            .text_size(donut_caption_size(diameter))
                            .text_color(color(p.text_faint))));
}

std::vector<Polyline> donut_polylines(const DonutSlices& donut, engine::Bounds bounds) {
  constexpr double kPi = std::numbers::pi;
  const engine::Point c = bounds.center();
  // The line is centred on this radius, so 0.6 strokes inward leaves 0.1 stroke of margin outside
  // it. In a box of 100 with stroke 13 the radius is 42.2 and the outer edge 48.7. The floor of 6
  // keeps the radius positive in tiny boxes.
  const float radius = std::max(std::min(bounds.width, bounds.height) / 2.0F - 0.6F * donut.stroke, 6.0F);
  auto at = [&](double angle) {
    return engine::Point{c.x + radius * static_cast<float>(std::cos(angle)),
                         c.y + radius * static_cast<float>(std::sin(angle))};
  };
  std::vector<Polyline> out;
  const double top = -kPi / 2;
  Polyline track{{}, donut.track, donut.stroke};
  track.points.reserve(65);
  track.points.push_back(at(top));
  // 64 segments need 65 points; the last one falls on the first and closes the ring.
  for (int i = 1; i <= 64; ++i) track.points.push_back(at(top + 2 * kPi * i / 64));
  out.push_back(std::move(track));

  double start = top;
  for (const DonutSlice& s : donut.slices) {
    // Shares up to 0.5 %, or 1.8 degrees, are left out. The start angle does not move for them, so
    // the next slice follows without a gap and the track shows at the end instead.
    if (s.share <= 0.005F) continue;
    const double sweep = s.share * 2 * kPi;
    // Slices use the track's density of 64 segments per turn, so 0.25 gets 16. At least 4 keep a
    // short arc curved: 0.02 would otherwise get 2.
    const int n = std::max(4, static_cast<int>(std::ceil(s.share * 64.0F)));
    Polyline line{{}, s.color, donut.stroke};
    line.points.reserve(static_cast<std::size_t>(n) + 1);
    line.points.push_back(at(start));
    for (int i = 1; i <= n; ++i) line.points.push_back(at(start + sweep * i / n));
    out.push_back(std::move(line));
    start += sweep;
  }
  return out;
}

void paint_donut(engine::CanvasPainter& painter, engine::Bounds bounds, const DonutSlices& donut) {
  // The track comes first in the list, so the slices are painted over it.
  for (const Polyline& line : donut_polylines(donut, bounds)) {
    painter.stroke_polyline(line.points, line.width, line.color);
  }
}

// The sine and its cube both stay within -1 and 1, so the result runs from base to base + range.
// With base 0 and range 1, t = 0 gives 0.5, t = 0.25 gives 1 and t = 0.75 gives 0. The values at t
// = 0 and t = 1 agree, so a repeating run has no jump.
float breathe_at(float base, float range, float t) {
  const double s = std::sin(2 * std::numbers::pi * t);
  return base + range * static_cast<float>(((s + s * s * s) / 2 + 1) / 2);
}

std::function<float(float)> breathe(float base, float range) {
  return [base, range](float t) { return breathe_at(base, range, t); };
}

engine::Animation splash_animation(float base, float range) {
  return engine::Animation{std::chrono::milliseconds(1250), true, breathe(base, range)};
}

void halo_step(engine::Element& halo, float v) {
  // For v from 0 to 1 the halo grows from 180 to 204 while its opacity rises from 0.55 to 1.
  const float size = 180.0F + 24.0F * v;
  halo.w(size).h(size).opacity(0.55F + 0.45F * v);
}

// As v goes from 0 to 1 the negative top margin lifts the logo by up to 4 while it becomes fully
// opaque.
void logo_step(engine::Element& logo, float v) { logo.opacity(0.92F + 0.08F * v).mt(-4.0F * v); }

}  // namespace telvo::widgets
