// Elements kept from the frame on screen: taken back whole by the next render,
// they draw and behave as freshly made ones do, and only the outermost of
// nested ones can be taken.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"

using namespace engine;

namespace {

// The tests read made as a probe: a frame that leaves it unchanged took all its rows back, since
// row() is the one place that raises it.
struct List {
  std::vector<std::string> labels{"one", "two", "three"};
  std::map<std::string, int> clicks;
  int made = 0;  // rows made afresh
  bool memo = true;
  bool nested = false;

  Element row(Window&, Context<List>& cx, const std::string& label) {
    ++made;
    Element inner = div().id("inner-" + label).child(text(label).id("text-" + label));
    // With nested set, the inner div gets its own key inside a row that is keyed as well. The
    // "inner" prefix gives it a hash input different from the row's.
    if (nested) inner.memo(std::hash<std::string>{}("inner" + label) | 1);
    return div()
        .id("row-" + label)
        .p(6)
        .child(std::move(inner))
        .on_click(cx.listener<ClickEvent>([label](List& l, const ClickEvent&, Window&, Context<List>&) {
          // The label is captured by value because the listener outlives this render along with
          // the kept row, while the reference points into labels, which an insert may shift or
          // reallocate.
          ++l.clicks[label];
        }));
  }

  Element render(Window& window, Context<List>& cx) {
    Element col = div().id("list").flex_col().gap(4).w(200);
    for (const std::string& label : labels) {
      // The low bit is set so that a hash of 0 still gives a usable key: take_memo(0) yields
      // nothing.
      const std::uint64_t key = std::hash<std::string>{}(label) | 1;
      if (memo) {
        // On a hit the row is moved into the column and row() is skipped. The key stays with the
        // element, so a row taken back in one frame can be taken again in the next without another
        // memo() call.
        if (auto kept = window.take_memo(key)) {
          col.child(std::move(*kept));
          continue;
        }
      }
      col.child(row(window, cx, label).memo(key));
    }
    return col;
  }
};

TEST(Memo, KeptRowsAreTakenBackAndStillWork) {
  TestHarness h;
  auto list = h.open_window<List>([](Context<List>&) { return List{}; });
  EXPECT_EQ(list.read(h.app()).made, 3);
  const Bounds two = h.bounds_of("row-two");

  // A new row in the middle: only it is made; the others move down with their listeners.
  list.update(h.app(), [](List& l, Context<List>& cx) {
    // The order becomes one, new, two, three, so the kept row two must be laid out again at a
    // lower place.
    l.labels.insert(l.labels.begin() + 1, "new");
    cx.notify();
  });
  h.settle();
  EXPECT_EQ(list.read(h.app()).made, 4);
  EXPECT_GT(h.bounds_of("row-two").y, two.y);
  ASSERT_TRUE(h.click("row-two"));
  ASSERT_TRUE(h.click("row-new"));
  EXPECT_EQ(list.read(h.app()).clicks.at("two"), 1);
  EXPECT_EQ(list.read(h.app()).clicks.at("new"), 1);

  // Rows left out are dropped; the frame matches one made from scratch.
  list.update(h.app(), [](List& l, Context<List>& cx) {
    l.labels = {"three", "one"};
    cx.notify();
  });
  h.settle();
  // Still 4: both remaining rows are found by key, so swapping their order makes nothing new.
  EXPECT_EQ(list.read(h.app()).made, 4);
  EXPECT_EQ(h.window().ids(), (std::vector<std::string>{"list", "row-three", "inner-three", "text-three", "row-one",
                                                        "inner-one", "text-one"}));
  // The reference list has memo off, so its rows all come from row(), and ids, bounds and pixels
  // can be compared with the kept ones.
  TestHarness fresh;
  fresh.open_window<List>([](Context<List>&) {
    List l;
    l.labels = {"three", "one"};
    l.memo = false;
    return l;
  });
  for (const std::string& id : fresh.window().ids()) EXPECT_EQ(h.bounds_of(id), fresh.bounds_of(id)) << id;
  // Both images are brought to one pixel format first, because QImage equality also depends on the
  // format.
  EXPECT_EQ(h.paint().convertToFormat(QImage::Format_ARGB32), fresh.paint().convertToFormat(QImage::Format_ARGB32));
}

TEST(Memo, OnlyTheOutermostOfNestedKeptElementsCanBeTaken) {
  TestHarness h;
  auto list = h.open_window<List>([](Context<List>&) {
    List l;
    l.nested = true;
    return l;
  });
  std::optional<Element> inner;
  std::optional<Element> outer;
  std::optional<Element> again;
  list.update(h.app(), [&](List&, Context<List>&) {
    // The inner key is tried while its row is still there to take, so the miss comes from the
    // nesting and not from an earlier take of the row.
    inner = h.window().take_memo(std::hash<std::string>{}("innerone") | 1);
    outer = h.window().take_memo(std::hash<std::string>{}("one") | 1);
    again = h.window().take_memo(std::hash<std::string>{}("one") | 1);
  });
  EXPECT_FALSE(inner.has_value());
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->data().id, "row-one");
  EXPECT_FALSE(again.has_value());
  EXPECT_FALSE(h.window().take_memo(0).has_value());
  EXPECT_FALSE(h.window().take_memo(12345).has_value());

  // The next frame makes the taken row again and keeps the others.
  const int made = list.read(h.app()).made;
  list.update(h.app(), [](List&, Context<List>& cx) { cx.notify(); });
  h.settle();
  // Row one was taken out above and not put back, so render misses its key and calls row() once;
  // two and three are still found.
  EXPECT_EQ(list.read(h.app()).made, made + 1);
  EXPECT_TRUE(h.exists("text-one"));
  ASSERT_TRUE(h.click("row-three"));
  EXPECT_EQ(list.read(h.app()).clicks.at("three"), 1);
}

// A kept element with an animation inside still moves with time.
struct Growing {
  Element render(Window& window, Context<Growing>&) {
    // The page div is made anew in each render; just the child with key 7, which holds the
    // animated bar, is carried over.
    if (auto kept = window.take_memo(7)) return div().id("page").child(std::move(*kept));
    Element bar = div().id("bar").h(10).w(0).with_animation(
        "grow", Animation{std::chrono::milliseconds(1000), false, {}}, [](Element& e, float t) { e.w(200 * t); });
    return div().id("page").child(div().id("kept").flex_row().child(std::move(bar)).memo(7));
  }
};

TEST(Memo, AnimationsInsideKeptElementsGoOn) {
  TestHarness h;
  h.open_window<Growing>([](Context<Growing>&) { return Growing{}; });
  EXPECT_EQ(h.bounds_of("bar").width, 0.0F);
  h.advance(std::chrono::milliseconds(500));
  // Half of the 1000 ms has passed, so t is 0.5 and the width 200 * 0.5 = 100. A bar frozen when
  // it was kept would still be 0 wide.
  EXPECT_EQ(h.bounds_of("bar").width, 100.0F);
  h.advance(std::chrono::milliseconds(600));
  // At 1100 ms the animation is past its end and the bar holds its full width of 200.
  EXPECT_EQ(h.bounds_of("bar").width, 200.0F);
}

}  // namespace
