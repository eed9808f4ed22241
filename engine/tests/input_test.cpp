/*
 * Drives a small view through a test harness and checks how mouse, wheel and key input reach its
 * elements. Panel's render() attaches listeners that append strings to a shared log, and the
 * InputTest cases send input by element id or by point and compare that log, the scroll offsets or
 * the painted boxes. A listener that should not run shows up as a missing entry, so the order of
 * the entries matters too. Two standalone tests cover wheel deltas split between nested scroll
 * containers and the translation of Qt key codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/qt_input.hpp"
#include "engine/test_harness.hpp"

using namespace engine;

namespace {

struct Panel {
  std::vector<std::string> log;
  FocusHandle focus = FocusHandle::create();
  FocusHandle other = FocusHandle::create();
  ScrollHandle scroll;
  bool modal = false;

  Element render(Window& window, Context<Panel>& cx) {
    // Builds a click listener that appends `what` to the log. The helper holds `cx` by reference,
    // so it is usable only during this render() call, while the listener it returns keeps its own
    // copy of the string.
    auto logger = [&cx](std::string what) {
      return cx.listener<ClickEvent>([what](Panel& p, const ClickEvent&, Window&, Context<Panel>& c) {
        p.log.push_back(what);
        c.notify();
      });
    };
    Element list = div().id("list").flex_col().w(200).h(100).overflow_y_scroll().track_scroll(scroll);
    // Ten rows of 40 make 400 of content in a box 100 high, which leaves 300 to scroll. Without
    // flex_shrink_0 the rows could be squeezed to fit, and the expected offsets would no longer
    // hold.
    for (int i = 0; i < 10; ++i) list.child(div().id("row-" + std::to_string(i)).h(40).flex_shrink_0());
    Element root = div().id("root").size_full().relative().flex_col().items_start();
    root.child(div().id("a").w(100).h(50).bg(rgb(0xEEEEEE)).cursor_pointer().on_click(logger("a"))
                   .hover([](Element& e) { e.bg(rgb(0x00FF00)); }));
    root.child(div().id("b").w(100).h(50).on_click(logger("b")).child(div().id("b-inner").size(20)));
    root.child(div()
                   .id("field")
                   .w(100)
                   .h(30)
                   .cursor_text()
                   .track_focus(focus)
                   .child(text(focus.is_focused(window) ? "focused" : "idle"))
                   .on_key_down(cx.listener<KeyDownEvent>([](Panel& p, const KeyDownEvent& ev, Window&, Context<Panel>&) {
                     // Entries read key, text, then an optional suffix: a typed "B" gives
                     // "key:b:B", and control with left gives "key:left::ctrl", where the empty
                     // middle part means the event carried no text.
                     p.log.push_back("key:" + ev.key + ":" + ev.text.value_or("") + (ev.modifiers.control ? ":ctrl" : ""));
                   }))
                   .on_mouse_down(MouseButton::Right, cx.listener<MouseDownEvent>([](Panel& p, const MouseDownEvent&, Window&,
                                                                                        Context<Panel>&) {
                     p.log.push_back("right");
                   })));
    root.child(std::move(list));
    // A clipped box whose child pokes out: the outside part must not be hit.
    root.child(div().id("clip").w(50).h(20).overflow_hidden().child(div().id("clip-child").w(50).h(60).on_click(logger("clip-child"))));
    if (modal) {
      // The backdrop has no click listener, yet it covers the whole root and comes last, so it
      // takes clicks meant for what lies below. The card fills only its top left 40 by 40.
      root.child(div().id("backdrop").absolute().inset(0).bg(rgba(0x00000040)).child(div().id("card").size(40).on_click(logger("card"))));
    }
    return root;
  }
};

struct InputTest : ::testing::Test {
  // Declared before `panel`, so the harness is built first and destroyed after the entity handle
  // that refers to its app.
  TestHarness h{400, 400};
  Entity<Panel> panel;
  void SetUp() override { panel = h.open_window<Panel>([](Context<Panel>&) { return Panel{}; }); }
  const std::vector<std::string>& log() { return panel.read(h.app()).log; }
};

TEST_F(InputTest, ClickNeedsPressAndReleaseOnTheSameElement) {
  EXPECT_TRUE(h.click("a"));
  EXPECT_TRUE(h.click("b-inner"));  // reaches the nearest clickable ancestor
  const auto a = h.bounds_of("a").center();
  const auto b = h.bounds_of("b").center();
  // Press on a, release on b: neither may log a click, so the log still holds just the two entries
  // from the complete clicks above.
  h.window().dispatch_mouse_down({a, MouseButton::Left, {}, 1});
  h.window().dispatch_mouse_up({b, MouseButton::Left, {}});
  h.settle();
  EXPECT_EQ(log(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(InputTest, ClipsAndLaterSiblingsDecideTheHit) {
  const Bounds child = h.bounds_of("clip-child");
  EXPECT_EQ(child.height, 60);
  // The child is 60 high in a box of 20 that hides its overflow. A point 10 down is inside both,
  // while one 40 down is inside the child's bounds but not in the visible part.
  h.click_at({child.x + 10, child.y + 10});
  h.click_at({child.x + 10, child.y + 40});  // outside the clip
  EXPECT_EQ(log(), std::vector<std::string>{"clip-child"});

  panel.update(h.app(), [](Panel& p, Context<Panel>& cx) {
    p.modal = true;
    cx.notify();
  });
  EXPECT_TRUE(h.click("a"));  // lands on the backdrop painted over it
  // The click on "a" aimed at its centre, x 50, which is already past the card's 40, so only this
  // one adds an entry.
  EXPECT_TRUE(h.click("card"));
  EXPECT_EQ(log(), (std::vector<std::string>{"clip-child", "card"}));
}

TEST_F(InputTest, FocusByClickOrCodeRoutesKeys) {
  h.key("x", {}, "x");  // nothing focused: no field listener runs
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(h.text_of("field"), "idle");
  h.click("field");
  EXPECT_EQ(h.text_of("field"), "focused");
  EXPECT_TRUE(h.get("field").focused);
  h.type("aB");
  h.key("left", {.control = true});
  EXPECT_EQ(log(), (std::vector<std::string>{"key:a:a", "key:b:B", "key:left::ctrl"}));
  // No element tracks `other`, so focusing it just takes the focus from the field, and the enter
  // key that follows leaves the log at three entries.
  panel.read(h.app()).other.focus(h.window());
  h.key("enter");
  EXPECT_EQ(log().size(), 3U);
  EXPECT_EQ(h.text_of("field"), "idle");
  panel.read(h.app()).focus.focus(h.window());
  EXPECT_EQ(h.text_of("field"), "focused");
}

TEST_F(InputTest, MouseDownCarriesItsButton) {
  EXPECT_TRUE(h.mouse_down("field", MouseButton::Right));
  EXPECT_TRUE(h.mouse_down("field", MouseButton::Left));
  EXPECT_EQ(log(), std::vector<std::string>{"right"});
}

TEST_F(InputTest, WheelScrollsTheNearestScrollableAncestorAndClamps) {
  const float top = h.bounds_of("row-0").y;
  // The pointer is over a row, which cannot scroll itself, so the list above it moves. A positive
  // delta raises the offset and shifts the content up by as much.
  EXPECT_TRUE(h.scroll("row-1", {0, 50}));
  EXPECT_EQ(panel.read(h.app()).scroll.offset().y, 50);
  EXPECT_EQ(h.bounds_of("row-0").y, top - 50);
  h.scroll("list", {0, 10000});
  EXPECT_EQ(panel.read(h.app()).scroll.max_offset().y, 300);
  EXPECT_EQ(panel.read(h.app()).scroll.offset().y, 300);
  // Kept across re-renders.
  panel.update(h.app(), [](Panel&, Context<Panel>& cx) { cx.notify(); });
  EXPECT_EQ(h.bounds_of("row-9").bottom(), h.bounds_of("list").bottom());
  h.scroll("list", {0, -10000});
  EXPECT_EQ(panel.read(h.app()).scroll.offset().y, 0);
}

// A row that scrolls sideways inside a pane that scrolls down: each axis of a
// wheel goes to the innermost container that can move along it.
struct Shelf {
  ScrollHandle pane;
  ScrollHandle row;
  Element render(Window&, Context<Shelf>&) {
    Element shelf = div().id("row").flex_row().gap(10).overflow_x_scroll().track_scroll(row);
    for (int i = 0; i < 4; ++i) shelf.child(div().id("col-" + std::to_string(i)).w(150).h(300).flex_shrink_0());
    return div()
        .id("pane")
        .size_full()
        .flex_col()
        .overflow_y_scroll()
        .track_scroll(pane)
        .child(std::move(shelf))
        .child(div().h(200).flex_shrink_0());
  }
};

TEST(WheelAxes, SidewaysRowInsideAPaneThatScrollsDown) {
  TestHarness h(300, 200);
  Entity<Shelf> shelf = h.open_window<Shelf>([](Context<Shelf>&) { return Shelf{}; });
  auto offsets = [&] {
    const Shelf& s = shelf.read(h.app());
    return std::vector<float>{s.row.offset().x, s.pane.offset().y};
  };
  const struct {
    const char* what;
    Point delta;
    bool shift;
    // Expected offsets are running totals, because the cases share one window and start where the
    // previous one ended. In the fifth, the row goes from 80 towards 1080 and stops at its limit
    // of 330, while the pane goes from 60 to 50.
    std::vector<float> after;  // row x, pane y
  } cases[] = {
      {"down", {0, 40}, false, {0, 40}},
      {"sideways", {60, 0}, false, {60, 40}},
      {"shift turns the wheel sideways", {0, 50}, true, {110, 40}},
      {"diagonal: each axis to its own container", {-30, 20}, false, {80, 60}},
      {"past the row's end: the pane still takes its part", {1000, -10}, false, {330, 50}},
      {"shift with a sideways delta keeps it", {-30, 0}, true, {300, 50}},
  };
  EXPECT_EQ(shelf.read(h.app()).row.max_offset().x, 330);  // 4 * 150 + 3 * 10 - 300
  for (const auto& c : cases) {
    h.window().dispatch_scroll_wheel({{150, 20}, c.delta, {.shift = c.shift}});
    h.settle();
    EXPECT_EQ(offsets(), c.after) << c.what;
  }
  // The last column starts at 3 * 160 and is 150 wide, so it ends at 630 unscrolled; the final row
  // offset of 300 brings that to 330.
  EXPECT_EQ(h.bounds_of("col-3").right(), 3 * 160 + 150 - 300);  // the boxes follow the offset
}

TEST_F(InputTest, HoverRestylesAndTheCursorFollows) {
  EXPECT_EQ(h.get("a").box.background, rgb(0xEEEEEE));
  h.hover("a");
  EXPECT_EQ(h.get("a").box.background, rgb(0x00FF00));
  EXPECT_EQ(h.window().cursor(), CursorStyle::PointingHand);
  h.hover("field");
  EXPECT_EQ(h.window().cursor(), CursorStyle::IBeam);
  EXPECT_EQ(h.get("a").box.background, rgb(0xEEEEEE));
  // This point lies outside the elements that set a cursor, so the default arrow returns.
  h.move_to({390, 390});
  EXPECT_EQ(h.window().cursor(), CursorStyle::Arrow);
}

// The key name stays the same whatever shift does, so shift with A is named "a" and produces "A".
// Control characters such as "\r" or "\b" are not passed on as text, but a space is. Alt alone is
// reported as a modifier, and together with the group switch it is not.
TEST(QtKeys, NamesModifiersAndText) {
  struct Case {
    int key;
    unsigned mods;
    std::string text;
    std::string name;
    bool alt;
    std::optional<std::string> produced;
  };
  const std::vector<Case> cases = {
      {Qt::Key_Left, 0, "", "left", false, std::nullopt},
      {Qt::Key_Return, 0, "\r", "enter", false, std::nullopt},
      {Qt::Key_Backspace, 0, "\b", "backspace", false, std::nullopt},
      {Qt::Key_Escape, 0, "\x1b", "escape", false, std::nullopt},
      {Qt::Key_Space, 0, " ", "space", false, " "},
      {Qt::Key_A, Qt::ShiftModifier, "A", "a", false, "A"},
      {Qt::Key_A, Qt::AltModifier, "a", "a", true, "a"},
      // AltGr on a Persian layout: a letter, not Alt.
      {0x0634, Qt::AltModifier | Qt::GroupSwitchModifier, "ش", "ش", false, "ش"},
      {Qt::Key_F5, 0, "", "f5", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const KeyDownEvent ev = translate_key(c.key, c.mods, c.text);
    EXPECT_EQ(ev.key, c.name) << c.key;
    EXPECT_EQ(ev.modifiers.alt, c.alt) << c.key;
    EXPECT_EQ(ev.text, c.produced) << c.key;
  }
  EXPECT_TRUE(translate_modifiers(Qt::ControlModifier | Qt::MetaModifier).platform);
}

}  // namespace
