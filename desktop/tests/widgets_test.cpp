/*
 * Checks what the widget builders put into the element tree for each theme style: border widths,
 * corner radii, colours, shadows, sizes and texts. Elements are built without a window and read
 * back through data(), with palette() supplying the theme. Palette colours are compared with
 * entries of the same palette the widget was given, so those checks pin which entry is used and
 * not its value. The donut is followed in stages: values become slices, slices become polylines,
 * and the whole chart is finally laid out in a harness window with the embedded fonts to measure
 * whether its text fits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>

#include "launch.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace telvo;
using engine::Element;
using engine::ElementData;
using models::AccentPreset;
using models::ThemeMode;
using models::ThemeStyle;
using theme::ThemePalette;
using widgets::color;

// Accent and window appearance are fixed, so two palettes made here differ only by style and by
// light or dark mode. Expectations that depend on the accent therefore hold for Coral alone.
ThemePalette palette(ThemeStyle style, bool dark = false) {
  return ThemePalette::build(dark ? ThemeMode::Dark : ThemeMode::Light, style, AccentPreset::Coral,
                             theme::WindowAppearance::Light);
}

// The field order is top, right, bottom, left, and the brace lists in the tests rely on it: {1, 1,
// 3, 1} means a thicker bottom edge. Reordering the fields would silently change what those lists
// expect.
struct Borders {
  float top, right, bottom, left;
};
Borders borders(const ElementData& d) {
  const auto& b = d.box.layout.border;
  return {b.top.value, b.right.value, b.bottom.value, b.left.value};
}
// Each side has its own check that does not stop the test, so one run reports every side that
// differs.
void expect_borders(const ElementData& d, Borders want) {
  const Borders got = borders(d);
  EXPECT_FLOAT_EQ(got.top, want.top);
  EXPECT_FLOAT_EQ(got.right, want.right);
  EXPECT_FLOAT_EQ(got.bottom, want.bottom);
  EXPECT_FLOAT_EQ(got.left, want.left);
}
// Reads the top-left corner only; a widget with unequal corners would not be noticed by the tests
// that use this.
float radius(const ElementData& d) { return d.box.radius.top_left; }

// One row of the toggle table. The colours are pointers to palette members rather than values,
// because the palette is built later, inside the loop, from the row's style; p.*c.fill then picks
// the entry from it.
struct ToggleCase {
  ThemeStyle style;
  bool selected;
  float radius;
  Borders borders;
  theme::Rgba ThemePalette::*fill;
  theme::Rgba ThemePalette::*text;
  theme::Rgba ThemePalette::*outline;
};

// Covers each of the three styles both selected and unselected. Selection changes colours only:
// radius and borders stay the same within a style, so a button keeps its size when it is toggled.
TEST(Widgets, ToggleButtonPerStyle) {
  const ToggleCase cases[] = {
      {ThemeStyle::Playful, false, 14, {1, 1, 3, 1}, &ThemePalette::surface, &ThemePalette::text, &ThemePalette::lip},
      {ThemeStyle::Playful, true, 14, {1, 1, 3, 1}, &ThemePalette::accent_tint, &ThemePalette::accent,
       &ThemePalette::accent_shade},
      {ThemeStyle::Pinterest, false, 14, {1, 1, 1, 1}, &ThemePalette::surface, &ThemePalette::text,
       &ThemePalette::chip_border},
      {ThemeStyle::Pinterest, true, 14, {1, 1, 1, 1}, &ThemePalette::accent_tint, &ThemePalette::accent,
       &ThemePalette::accent},
      {ThemeStyle::Classic, false, 10, {1, 1, 1, 1}, &ThemePalette::surface, &ThemePalette::text,
       &ThemePalette::chip_border},
      {ThemeStyle::Classic, true, 10, {1, 1, 1, 1}, &ThemePalette::accent_tint, &ThemePalette::accent,
       &ThemePalette::accent},
  };
  for (const ToggleCase& c : cases) {
    // Names the row in any failure below, since all rows share the same check lines.
    SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(c.style) << " selected " << c.selected);
    const ThemePalette p = palette(c.style);
    Element e = widgets::toggle_button("chip", "Label", p, c.selected);
    // This is a reference into e, so e has to stay alive and in place while the checks read it.
    const ElementData& d = e.data();
    EXPECT_EQ(d.id, "chip");
    EXPECT_FLOAT_EQ(radius(d), c.radius);
    expect_borders(d, c.borders);
    EXPECT_EQ(d.box.background, color(p.*c.fill));
    EXPECT_EQ(d.text_style.color, color(p.*c.text));
    EXPECT_EQ(d.box.border_color, color(p.*c.outline));
    EXPECT_FLOAT_EQ(d.box.layout.padding.top.value, 6);
    EXPECT_FLOAT_EQ(d.box.layout.padding.left.value, 12);
    EXPECT_FLOAT_EQ(*d.text_style.size, 12.5F);
    EXPECT_EQ(*d.text_style.weight, 500);
    // Stops the test before children[0] is read from an empty list. It leaves the whole test and
    // not just this row, so later rows are not run after such a failure.
    ASSERT_EQ(d.children.size(), 1U);
    EXPECT_EQ(d.children[0].data().text, "Label");
  }
}

// The playful button gets its depth from a 3.5 bottom edge in the accent's shade and has no
// shadow; the Pinterest one has a shadow and no border; the classic one has neither.
TEST(Widgets, PrimaryButtonPerStyle) {
  const ThemePalette playful = palette(ThemeStyle::Playful);
  Element a = widgets::primary_button("go", "Go", playful);
  expect_borders(a.data(), {0, 0, 3.5F, 0});
  EXPECT_EQ(a.data().box.border_color, color(playful.accent_shade));
  EXPECT_FLOAT_EQ(radius(a.data()), 15);
  EXPECT_FALSE(a.data().box.shadow);
  EXPECT_EQ(a.data().box.background, color(playful.accent));
  EXPECT_EQ(a.data().text_style.color, color(playful.on_accent));

  // Both modes are run because the shadow's colour depends on the mode, while its offset, blur and
  // spread do not.
  for (bool dark : {false, true}) {
    const ThemePalette pin = palette(ThemeStyle::Pinterest, dark);
    Element b = widgets::primary_button("go", "Go", pin);
    EXPECT_FLOAT_EQ(radius(b.data()), 999);  // pill-shaped
    expect_borders(b.data(), {0, 0, 0, 0});
    // The shadow is optional and is dereferenced on the next line, so the test must stop here when
    // it is absent.
    ASSERT_TRUE(b.data().box.shadow);
    const engine::BoxShadow& s = *b.data().box.shadow;
    // The extra parentheses keep the comma inside the braces from being read by the macro as an
    // argument separator.
    EXPECT_EQ(s.offset, (engine::Point{0, 4}));
    EXPECT_FLOAT_EQ(s.blur, 12);
    EXPECT_FLOAT_EQ(s.spread, -2);
    EXPECT_EQ(s.color, dark ? (engine::Rgba{5 / 255.0F, 4 / 255.0F, 10 / 255.0F, 0.4F}) : color(theme::hexa(0x52342A, 28)));
  }

  Element c = widgets::primary_button("go", "Go", palette(ThemeStyle::Classic));
  EXPECT_FLOAT_EQ(radius(c.data()), 10);
  expect_borders(c.data(), {0, 0, 0, 0});
  EXPECT_FALSE(c.data().box.shadow);
}

// A style shows its card edge differently: playful by a bottom border twice as thick as the
// others, Pinterest by a thin border plus a shadow, classic by the thin border alone.
TEST(Widgets, CardsPerStyle) {
  const ThemePalette playful = palette(ThemeStyle::Playful);
  Element a = widgets::card(playful);
  expect_borders(a.data(), {2, 2, 4, 2});
  EXPECT_EQ(a.data().box.border_color, color(playful.lip));
  EXPECT_FLOAT_EQ(radius(a.data()), 22);
  EXPECT_EQ(a.data().box.background, color(playful.surface));

  const ThemePalette pin = palette(ThemeStyle::Pinterest);
  Element b = widgets::card(pin);
  expect_borders(b.data(), {1, 1, 1, 1});
  EXPECT_EQ(b.data().box.border_color, color(pin.border));
  ASSERT_TRUE(b.data().box.shadow);
  EXPECT_EQ(b.data().box.shadow->offset, (engine::Point{0, 8}));
  EXPECT_FLOAT_EQ(b.data().box.shadow->blur, 22);
  EXPECT_FLOAT_EQ(b.data().box.shadow->spread, -8);

  const ThemePalette classic = palette(ThemeStyle::Classic);
  Element c = widgets::card(classic);
  expect_borders(c.data(), {1, 1, 1, 1});
  EXPECT_FALSE(c.data().box.shadow);
  EXPECT_FLOAT_EQ(radius(c.data()), 14);

  // Tinted: fill from the token set; outline too except in the classic style.
  Element t1 = widgets::tinted_card(playful, playful.sky);
  EXPECT_EQ(t1.data().box.background, color(playful.sky.background));
  EXPECT_EQ(t1.data().box.border_color, color(playful.sky.border));
  expect_borders(t1.data(), {2, 2, 4, 2});
  Element t2 = widgets::tinted_card(classic, classic.sun);
  EXPECT_EQ(t2.data().box.background, color(classic.sun.background));
  EXPECT_EQ(t2.data().box.border_color, color(classic.border));
  // Without a token set the tinted card falls back to the plain surface fill.
  Element t3 = widgets::tinted_card(pin, std::nullopt);
  EXPECT_EQ(t3.data().box.background, color(pin.surface));
}

// The first colour is the fill. The radius far exceeds any height the pill can reach, which gives
// fully round ends.
TEST(Widgets, BadgePill) {
  Element e = widgets::badge_pill("100%", theme::hex(0x112233), theme::hex(0x445566));
  EXPECT_FLOAT_EQ(radius(e.data()), 9999);
  EXPECT_FLOAT_EQ(e.data().box.layout.padding.top.value, 3);
  EXPECT_FLOAT_EQ(e.data().box.layout.padding.right.value, 9);
  EXPECT_FLOAT_EQ(*e.data().text_style.size, 11);
  EXPECT_EQ(*e.data().text_style.weight, 600);
  EXPECT_EQ(e.data().box.background, color(theme::hex(0x112233)));
}

TEST(Widgets, ProgressBarClampsFraction) {
  const std::pair<float, float> cases[] = {{0.4F, 0.4F}, {1.7F, 1.0F}, {-0.2F, 0.0F}, {NAN, 0.0F}};
  for (auto [fraction, want] : cases) {
    Element e = widgets::progress_bar(theme::hex(0xFF0000), theme::hex(0x00FF00), fraction, 6);
    ASSERT_EQ(e.data().children.size(), 1U);
    // The filled part is the only child; its width is relative to the track, whose height is the
    // last argument.
    const auto& bar = e.data().children[0].data().box.layout;
    EXPECT_EQ(bar.width.unit, engine::layout::Unit::Percent);
    EXPECT_FLOAT_EQ(bar.width.value, want * 100.0F) << fraction;
    EXPECT_FLOAT_EQ(e.data().box.layout.height.value, 6);
  }
}

TEST(Widgets, DonutMeasures) {
  struct Case {
    float diameter, stroke, value, caption;
  };
  // The rows fit a share of the diameter held between two limits. At 104 the stroke is 0.13 * 104
  // = 13.52; at 40 it would be 5.2 and is raised to 8, at 200 it would be 26 and is lowered to 14.
  // The text sizes follow the same pattern with shares of 0.165 and 0.105.
  const Case cases[] = {{40, 8, 12, 9.5F}, {200, 14, 18, 11.5F}, {104, 13.52F, 17.16F, 10.92F}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(widgets::donut_stroke(c.diameter), c.stroke);
    EXPECT_FLOAT_EQ(widgets::donut_value_size(c.diameter), c.value);
    EXPECT_FLOAT_EQ(widgets::donut_caption_size(c.diameter), c.caption);
  }
}

TEST(Widgets, DonutSlicesAndPolylines) {
  // The slices below are made for a diameter of 100 to match this box, which gives a stroke of 13.
  const ThemePalette p = palette(ThemeStyle::Playful);
  const engine::Bounds box{0, 0, 100, 100};

  // All zero: only the track, 65 points closing at the top.
  auto zero = widgets::donut_polylines(widgets::donut_slices(0, 0, 0, 0, p, 100), box);
  ASSERT_EQ(zero.size(), 1U);
  EXPECT_EQ(zero[0].points.size(), 65U);
  EXPECT_NEAR(zero[0].points.front().x, 50, 1e-3);
  EXPECT_NEAR(zero[0].points.back().x, 50, 1e-3);
  EXPECT_NEAR(zero[0].points.front().y, zero[0].points.back().y, 1e-3);

  // Negative values count as 0; the second slice is skipped without a gap.
  auto d = widgets::donut_slices(30, -5, 30, 60, p, 100);
  // With -5 taken as 0 the total is 30 + 0 + 30 + 60 = 120, so the first share is 30 / 120 and the
  // last is 60 / 120.
  EXPECT_FLOAT_EQ(d.slices[0].share, 0.25F);
  EXPECT_FLOAT_EQ(d.slices[1].share, 0.0F);
  EXPECT_EQ(d.slices[0].color, color(p.mango.solid));
  EXPECT_EQ(d.slices[2].color, color(p.sky.solid));
  EXPECT_EQ(d.slices[3].color, color(p.mint.solid));
  auto lines = widgets::donut_polylines(d, box);
  ASSERT_EQ(lines.size(), 4U);  // track + three slices
  EXPECT_EQ(lines[1].points.size(), 17U);  // 0.25 * 64 = 16 points + start
  // The last slice has half the ring: 0.5 * 64 = 32 steps plus the starting point.
  EXPECT_EQ(lines[3].points.size(), 33U);
  // Points come from floating-point trigonometry, so joints are compared with a tolerance instead
  // of for equality.
  auto near = [](engine::Point a, engine::Point b) { return std::abs(a.x - b.x) < 1e-3 && std::abs(a.y - b.y) < 1e-3; };
  EXPECT_TRUE(near(lines[1].points.back(), lines[2].points.front()));
  EXPECT_TRUE(near(lines[2].points.back(), lines[3].points.front()));
  EXPECT_TRUE(near(lines[3].points.back(), lines[1].points.front()));  // closes the ring
  // Radius: half the box less 0.6 stroke.
  EXPECT_NEAR(lines[1].points.front().y, 50 - (50 - 0.6F * 13), 1e-3);

  // A tiny slice (<= 0.5 %) is not drawn and does not advance the start.
  auto tiny = widgets::donut_polylines(widgets::donut_slices(1, 0, 0, 999, p, 100), box);
  // 1 / 1000 is a share of 0.001, below the limit, which leaves the track and the one large slice.
  ASSERT_EQ(tiny.size(), 2U);
  EXPECT_TRUE(near(tiny[1].points.front(), tiny[0].points.front()));
  EXPECT_EQ(tiny[1].points.size(), 65U);  // ceil(0.999 * 64) = 64
}

TEST(Widgets, DonutChartTexts) {
  const ThemePalette p = palette(ThemeStyle::Playful);
  Element fa = widgets::donut_chart(10, 20, 30, 90, p, 104, false, false);
  ASSERT_EQ(fa.data().children.size(), 2U);
  const ElementData& overlay = fa.data().children[1].data();
  ASSERT_EQ(overlay.children.size(), 2U);
  // 90 minutes read as one hour and thirty minutes. The leading U+200F sets right-to-left order
  // for a text that mixes digits and letters.
  EXPECT_EQ(overlay.children[0].data().text, "\u200f۱س ۳۰د");
  EXPECT_EQ(overlay.children[1].data().text, "آزاد");  // no mark on the caption
  Element en = widgets::donut_chart(0, 0, 0, 0, p, 104, true, true);
  EXPECT_EQ(en.data().children[1].data().children[0].data().text, "0m");
  EXPECT_EQ(en.data().children[1].data().children[1].data().text, "free");
}

// A window of donuts side by side, each value text under its own id.
struct DonutRow {
  struct Case {
    std::int32_t free_minutes;
    bool english;
    float diameter;
  };
  std::vector<Case> cases;
  engine::Element render(engine::Window&, engine::Context<DonutRow>&) {
    const ThemePalette p = palette(ThemeStyle::Playful);
    engine::Element row = engine::div().size_full().flex_row().flex_wrap().gap(8);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      Element donut = widgets::donut_chart(30, 60, 0, c.free_minutes, p, c.diameter, c.english, c.english);
      donut.id("donut-" + std::to_string(i));
      // Reaches the value text by position: the second child of the donut is the overlay, whose
      // first child is the value. DonutChartTexts checks the same structure, so a change to it
      // breaks both places.
      donut.data().children[1].data().children[0].id("donut-value-" + std::to_string(i));
      // The script's own font family comes first, as the measured width depends on the font used.
      engine::Element box = engine::div().font_families(c.english ? std::vector<std::string>{"Inter", "Vazirmatn"}
                                                                  : std::vector<std::string>{"Vazirmatn", "Inter"});
      if (!c.english) box.text_right();
      row.child(std::move(box.child(std::move(donut))));
    }
    return row;
  }
};

// However long the free time, the centre value stays inside the ring's hole.
TEST(Widgets, DonutValueStaysInsideTheHole) {
  engine::TestHarness h(1400, 400);
  // Fonts are registered before the window opens so that the layout measures real glyphs.
  ASSERT_TRUE(h.app().text_system().register_fonts(embedded_fonts()));
  const std::vector<DonutRow::Case> cases{
      {45, false, 104},  {750, false, 104}, {1439, false, 104}, {750, true, 104},
      {1439, true, 104}, {750, false, 136}, {1439, false, 136}, {1439, true, 136},
  };
  h.open_window<DonutRow>([&](engine::Context<DonutRow>&) { return DonutRow{cases}; });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(h.text_of("donut-value-" + std::to_string(i)));
    const engine::Bounds ring = h.bounds_of("donut-" + std::to_string(i));
    const engine::Bounds value = h.bounds_of("donut-value-" + std::to_string(i));
    // A text with no width would pass the distance checks below without proving anything.
    ASSERT_GT(value.width, 0.0F);
    const engine::Point centre = ring.center();
    // The ring's middle line lies 0.6 stroke inside the edge and its inner edge another half
    // stroke further, hence 1.1. For 104 this gives 52 - 14.872 = 37.128.
    const float hole = c.diameter / 2.0F - 1.1F * widgets::donut_stroke(c.diameter);
    // The glyphs' band of the line, at both ends of the text.
    for (float y : {value.y + 0.3F * value.height, value.y + 0.7F * value.height}) {
      for (float x : {value.x, value.x + value.width}) {
        // Checks the distance of four corners from the centre, since a text that fits the hole's
        // width at its middle can still touch the ring above or below it.
        EXPECT_LE(std::hypot(x - centre.x, y - centre.y), hole) << "case " << i << " at " << x << "," << y;
      }
    }
  }
}

TEST(Widgets, BreatheCurve) {
  EXPECT_FLOAT_EQ(widgets::breathe_at(0.45F, 0.55F, 0.0F), 0.45F + 0.55F * 0.5F);  // starts mid-way
  EXPECT_FLOAT_EQ(widgets::breathe_at(0.45F, 0.55F, 0.25F), 1.0F);                 // peak
  EXPECT_NEAR(widgets::breathe_at(0.45F, 0.55F, 0.75F), 0.45F, 1e-6);              // trough
  EXPECT_NEAR(widgets::breathe(0, 1)(0.25F), 1.0F, 1e-6);

  Element halo = engine::div();
  widgets::halo_step(halo, 0.45F);
  // Both halo sizes fit 180 + 24 * value: 0.45 gives 190.8 and 1 gives 204. The opacity fits 0.55
  // + 0.45 * value, so it is 0.7525 at the trough.
  EXPECT_FLOAT_EQ(halo.data().box.layout.width.value, 190.8F);
  EXPECT_FLOAT_EQ(halo.data().box.opacity, 0.7525F);
  widgets::halo_step(halo, 1.0F);
  EXPECT_FLOAT_EQ(halo.data().box.layout.height.value, 204.0F);
  EXPECT_FLOAT_EQ(halo.data().box.opacity, 1.0F);
  Element logo = engine::div();
  widgets::logo_step(logo, 1.0F);
  EXPECT_FLOAT_EQ(logo.data().box.opacity, 1.0F);
  EXPECT_FLOAT_EQ(logo.data().box.layout.margin.top.value, -4.0F);
  const engine::Animation anim = widgets::splash_animation(0.45F, 0.55F);
  EXPECT_EQ(anim.duration, std::chrono::milliseconds(1250));
  EXPECT_TRUE(anim.repeat);
}

}  // namespace
