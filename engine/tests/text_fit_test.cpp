#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"
#include "engine/text.hpp"
#include "engine_fixtures.hpp"

using namespace engine;

// Labels in full-width rows (sidebar buttons, nav entries) have room for their
// text; they must lay out and paint on one line whatever fraction of a pixel
// their box edges land on.

namespace {

const std::vector<std::string> kLabels = {
    "AI Assistant", "Sign In", "Sync Now", "Kanban Boards",
    "ورود به حساب",
    "دستیار هوشمند",
    "همگام\u200cسازی"};

struct RowStyle {
  float size;
  int weight;
  float gap;
  bool centered;  // a button: label centred in the row
};

// A sidebar of `width` holding one row per label and style: an icon, then the label.
struct Sidebar {
  std::vector<std::string> families;
  std::vector<RowStyle> styles;
  float width = 236;
  Element render(Window&, Context<Sidebar>&) {
    Element col = div().w(width).p(16).flex_col().gap(4).bg(rgb(0xFFFFFF)).text_color(rgb(0x000000)).font_families(
        families);
    for (std::size_t s = 0; s < styles.size(); ++s) {
      for (std::size_t i = 0; i < kLabels.size(); ++i) {
        const RowStyle& st = styles[s];
        Element row = div().flex_row().items_center().gap(st.gap).px(12).py(9).w_full().text_size(st.size).font_weight(
            st.weight);
        if (st.centered) row.justify_center();
        row.child(div().text_size(14).child(text("\u2726")))
            .child(text(kLabels[i]).id("label-" + std::to_string(s) + "-" + std::to_string(i)));
        col.child(std::move(row));
      }
    }
    return col;
  }
};

// Device-pixel rows of `image` (painted at `scale`) between logical y0 and y1,
// inside the horizontal extent of `b`, that hold ink.
int inked_rows(const QImage& image, float scale, const Bounds& b, float y0, float y1) {
  int rows = 0;
  const int x0 = std::max(static_cast<int>((b.x - 2) * scale), 0);
  const int x1 = std::min(static_cast<int>((b.right() + 2) * scale), image.width());
  for (int y = std::max(static_cast<int>(y0 * scale), 0); y < std::min(static_cast<int>(y1 * scale), image.height());
       ++y) {
    for (int x = x0; x < x1; ++x) {
      if (image.pixelColor(x, y).lightness() < 160) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

}  // namespace

TEST(TextFit, LabelsInFullWidthRowsStayOnOneLine) {
  const std::vector<RowStyle> styles = {
      {13.5F, 500, 10, false}, {13.5F, 700, 10, false},  // nav entries
      {12.5F, 500, 5, true},   {13.0F, 600, 6, true},    // buttons
      {11.0F, 600, 5, true},   {14.0F, 600, 6, true}};
  const std::vector<std::vector<std::string>> fonts = {{"Inter", "Vazirmatn"}, {"Vazirmatn", "Inter"}};
  for (const auto& families : fonts) {
    for (float scale : {1.0F, 2.0F}) {
      // Fractional sidebar widths move the labels' edges across the pixel grid.
      for (float width : {236.0F, 236.3F, 236.5F, 237.7F}) {
        TestHarness h(320, 2000);
        ASSERT_TRUE(engine::testing::register_test_fonts(h.app().text_system()));
        h.platform().scale_factor = scale;
        h.open_window<Sidebar>([&](Context<Sidebar>&) { return Sidebar{families, styles, width}; });
        const QImage image = h.paint(scale);
        for (std::size_t s = 0; s < styles.size(); ++s) {
          for (std::size_t i = 0; i < kLabels.size(); ++i) {
            const ElementInfo info = h.get("label-" + std::to_string(s) + "-" + std::to_string(i));
            const TextMetrics one = h.app().text_system().measure(kLabels[i], info.text_style, INFINITY);
            SCOPED_TRACE(families.front() + " scale " + std::to_string(scale) + " sidebar " + std::to_string(width) +
                         " size " + std::to_string(styles[s].size) + " weight " + std::to_string(styles[s].weight) +
                         ": " + kLabels[i]);
            ASSERT_EQ(one.lines, 1);
            // Laid out one line high (edges snapped to the pixel grid)...
            const Bounds b = info.bounds;
            EXPECT_NEAR(b.height, one.height, 1.0F);
            // ...and painted as one line: ink inside the label's box, none below it in its row.
            EXPECT_GT(inked_rows(image, scale, b, b.y, b.bottom()), 0);
            EXPECT_EQ(inked_rows(image, scale, b, b.bottom() + 1.0F, b.bottom() + one.height), 0);
          }
        }
      }
    }
  }
}

// Shaping at exactly the width a text measures unbounded keeps it on one line,
// and half a pixel less still wraps where it can.
TEST(TextFit, WrapWidthEqualToNaturalWidthKeepsOneLine) {
  ensure_qt_application();
  TextSystem ts;
  ASSERT_TRUE(engine::testing::register_test_fonts(ts));
  for (const auto& families : {std::vector<std::string>{"Inter", "Vazirmatn"},
                               std::vector<std::string>{"Vazirmatn", "Inter"}}) {
    for (float size : {11.0F, 12.5F, 13.0F, 13.5F, 14.0F, 17.0F}) {
      for (int weight : {400, 500, 600, 700}) {
        for (const auto& label : kLabels) {
          TextStyle style;
          style.families = families;
          style.size = size;
          style.weight = weight;
          const TextMetrics one = ts.measure(label, style, INFINITY);
          SCOPED_TRACE(families.front() + " " + std::to_string(size) + " " + std::to_string(weight) + " " + label);
          EXPECT_EQ(ts.measure(label, style, one.max_content).lines, 1);
          if (label.find(' ') != std::string::npos) {
            EXPECT_EQ(ts.measure(label, style, one.max_content - 0.5F).lines, 2);
          }
        }
      }
    }
  }
}
