// Render, layout and paint of a synthetic page of 2 000 elements (half of
// them Persian and English texts) into a 1280 x 840 image.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "engine/test_harness.hpp"
#include "engine/text.hpp"
#include "engine_fixtures.hpp"  // font paths and registration

using namespace engine;

namespace {

// Measures a full redraw of a page of 1 000 cards, each a box around one text. Every iteration
// updates the page and notifies, then paints the window into an image, which makes render build
// the element tree again. The tree does not depend on generation, so each frame has the same
// content and the timings compare like with like.
struct Page {
  int generation = 0;
  Element render(Window&, Context<Page>&) {
    static const char* fa[] = {"\u200fبرنامه‌ریزی هفته", "جلسه طراحی فردا ساعت ۱۶", "\u200fهمه‌چیز مرتبه!",
                               "کارهای نیازمند توجه امروز", "مطالعه عمیق"};
    static const char* en[] = {"Weekly Planner", "Design review tomorrow 16:00", "Everything is in order!",
                               "Items needing attention", "Deep study sprint"};
    Element root = div().size_full().flex_col().bg(rgb(0xFFFBF8)).font_families({"Inter", "Vazirmatn"});
    Element grid = div().flex_row().flex_wrap().gap(6).p(12).overflow_y_scroll();
    // 2 000 elements: 1 000 cards (div) each holding one text.
    for (int i = 0; i < 1000; ++i) {
      // Even cards are Persian, odd ones English: i = 7 picks en[2] and ends in 7. The number
      // makes all 1 000 labels differ, so no two cards share a string.
      const bool persian = i % 2 == 0;
      const std::string label = std::string(persian ? fa[i % 5] : en[i % 5]) + " " + std::to_string(i);
      grid.child(div()
                     .w(148)
                     .p(6)
                     .rounded(10)
                     .bg(rgb(0xFFFFFF))
                     .border(1)
                     .border_color(rgb(0xE8E0D8))
                     .child(text(label)
                                .text_size(persian ? 13.5F : 12.5F)
                                .font_weight(i % 3 == 0 ? 700 : 400)
                                .text_color(rgb(0x2A2633))));
    }
    root.child(std::move(grid));
    return root;
  }
};

void BM_RenderLayoutPaint2000(benchmark::State& state) {
  TestHarness h(1280, 840);
  // The fonts are registered before the window opens, so they are there when its text is first
  // laid out.
  engine::testing::register_test_fonts(h.app().text_system());
  auto page = h.open_window<Page>([](Context<Page>&) { return Page{}; });
  QImage image(1280, 840, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The notify marks the page as changed; without it the paint below could reuse what was
    // already rendered.
    page.update(h.app(), [](Page& p, Context<Page>& cx) {
      ++p.generation;
      cx.notify();
    });
    image.fill(Qt::white);
    QPainter painter(&image);
    h.window().paint(painter);  // render + layout + paint
    // Painting has to end before the pixels are read and before the next pass fills the image.
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_RenderLayoutPaint2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
