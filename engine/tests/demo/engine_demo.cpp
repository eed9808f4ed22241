// A small window for the Xvfb test: a red button that reports clicks on
// standard output, then quits after showing that an idle window stops painting.

#include <QTimer>
#include <cstdio>

#include "engine/application.hpp"
#include "engine/element.hpp"
#include "engine/window.hpp"

using namespace engine;

namespace {

// Root view of the demo window. The click count is its only state, and render picks both the
// colour and the label from it.
struct DemoView {
  int clicks = 0;
  Element render(Window&, Context<DemoView>& cx) {
    return div()
        .size_full()
        .bg(rgb(0xFFFFFF))
        .p(40)
        .child(div()
                   .id("demo-button")
                   .w(200)
                   .h(80)
                   .bg(clicks == 0 ? rgb(0xFF0000) : rgb(0x0000FF))
                   .rounded(12)
                   .cursor_pointer()
                   .items_center()
                   .justify_center()
                   .text_color(rgb(0xFFFFFF))
                   .child(text(clicks == 0 ? "Click me" : "Clicked"))
                   .on_click(cx.listener<ClickEvent>(
                       [](DemoView& v, const ClickEvent&, Window& window, Context<DemoView>& cx2) {
                         ++v.clicks;
                         // Changing clicks does not redraw by itself; this request makes render
                         // run again and turn the button blue.
                         cx2.notify();
                         std::printf("clicked %d paints=%llu\n", v.clicks,
                                     static_cast<unsigned long long>(window.paint_count()));
                         // Output to a pipe is normally block buffered, so without the flush a
                         // reading process would see this line late.
                         std::fflush(stdout);
                         const auto before = window.paint_count();
                         Window* w = &window;
                         // Let the click's frame draw, then watch two idle seconds (the test looks at the window meanwhile).
                         cx2.timer(std::chrono::milliseconds(300), [w](DemoView&, Context<DemoView>& cx3) {
                              // Baseline for the idle check: if 3 paints were counted here and
                              // still 3 two seconds later, the line reads "idle paints=0".
                              const auto settled = w->paint_count();
                              // Started inside the first timer so that the two seconds count from
                              // the baseline. Both timers are detached because dropping a task
                              // handle cancels it.
                              cx3.timer(std::chrono::milliseconds(2000), [w, settled](DemoView&, Context<DemoView>& cx4) {
                                   std::printf("idle paints=%llu\n",
                                               static_cast<unsigned long long>(w->paint_count() - settled));
                                   std::fflush(stdout);
                                   cx4.app().quit();
                                 }).detach();
                            }).detach();
                         (void)before;
                       })));
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application application(argc, argv);
  return application.run([](App& app) {
    WindowOptions options;
    options.title = "Engine Demo";
    options.app_id = "ir.telvoplan.EngineDemo";
    options.width = 400;
    options.height = 300;
    options.min_width = 300;
    options.min_height = 200;
    // The callback builds the root view, and into_any hides its concrete type from the window
    // code.
    auto window = app.open_window(options, [](Window&, App& a) {
      return a.new_entity<DemoView>([](Context<DemoView>&) { return DemoView{}; }).into_any();
    });
    // On failure the reason goes to standard error and the app quits, so "opened" is printed only
    // for a window that exists.
    if (!window) {
      std::fprintf(stderr, "could not open the window: %s\n", window.error().c_str());
      app.quit();
      return;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    // Safety net: never hang the test.
    QTimer::singleShot(30000, [&app] { app.quit(); });
  });
}
