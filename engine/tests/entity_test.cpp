/*
 * Exercises entities, events, rendering and the executors through a TestHarness, which replaces
 * real time and background threads with steps the test drives. Root is the window's view: it owns
 * a Field, draws it, and records the events it receives in its own members. The tests change
 * either view inside update, then call settle, advance or run_background_jobs, and only afterwards
 * look at recorded state or drawn text. Many checks therefore depend on the exact order of these
 * calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/test_harness.hpp"

using namespace engine;
using namespace std::chrono_literals;

namespace {

struct Changed {
  std::string text;
};

// A small emitter view: an edit emits Changed after updating its text.
struct Field {
  std::string text;
  Element render(Window&, Context<Field>&) { return div().id("field").child(text_el()); }
  Element text_el() const { return engine::text(text); }
  // The event carries its own copy of the text, so changing the field after emit does not alter
  // what subscribers receive.
  void edit(std::string t, Context<Field>& cx) {
    text = std::move(t);
    cx.emit(Changed{text});
    cx.notify();
  }
};

// Observer side of the tests. Its counters and vectors record what the framework did, so the tests
// can compare them afterwards.
struct Root {
  Entity<Field> field;
  std::vector<std::string> seen;
  // Filled from the live field while the event is handled, which shows whether delivery came
  // before or after later changes to the field.
  std::vector<std::string> text_at_delivery;
  Subscription sub;
  int renders = 0;
  int ticks = 0;
  std::string toast;

  explicit Root(Context<Root>& cx) {
    field = cx.app().new_entity<Field>([](Context<Field>&) { return Field{}; });
    // The subscription lasts as long as the returned handle, so it has to be kept in a member; a
    // local variable would end it when the constructor returns.
    sub = cx.subscribe<Changed>(field, [](Root& self, const Entity<Field>& f, const Changed& ev, Context<Root>& cx) {
      self.seen.push_back(ev.text);
      self.text_at_delivery.push_back(f.read(cx).text);
    });
  }
  Element render(Window&, Context<Root>&) {
    ++renders;
    return div().size_full().child(text(toast).id("toast")).child(view(field));
  }
};

TEST(Entities, WeakHandleReportsGoneView) {
  TestHarness h;
  auto field = h.app().new_entity<Field>([](Context<Field>&) { return Field{"a"}; });
  auto weak = field.downgrade();
  EXPECT_TRUE(weak.update(h.app(), [](Field& f, Context<Field>&) { f.text = "b"; }));
  EXPECT_EQ(field.read(h.app()).text, "b");
  // A callback that returns a value gives an optional, which is how a caller tells a result from a
  // view that is gone. Here it holds 1, the length of "b".
  auto value = weak.update(h.app(), [](Field& f, Context<Field>&) { return f.text.size(); });
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 1U);
  // Overwrites the only strong handle, so the entity dies even though the weak handle remains.
  field = Entity<Field>();
  EXPECT_FALSE(weak.is_alive());
  EXPECT_FALSE(weak.update(h.app(), [](Field&, Context<Field>&) { ADD_FAILURE() << "ran on a dropped view"; }));
  EXPECT_FALSE(weak.update(h.app(), [](Field& f, Context<Field>&) { return f.text; }).has_value());
}

TEST(Entities, EventsArriveAfterTheEmittingUpdateAndEndWithTheSubscription) {
  TestHarness h;
  auto root = h.open_window<Root>([](Context<Root>& cx) { return Root(cx); });
  auto field = root.read(h.app()).field;
  field.update(h.app(), [&](Field& f, Context<Field>& cx) {
    f.edit("x", cx);
    // Not yet delivered: the listener that emitted is still running.
    EXPECT_TRUE(root.read(h.app()).seen.empty());
    // Runs after emit but inside the same update. Delivery waits for the update to end, so the
    // event says "x" while the live field already reads "xy".
    f.text = "xy";
  });
  ASSERT_EQ(root.read(h.app()).seen, std::vector<std::string>{"x"});
  EXPECT_EQ(root.read(h.app()).text_at_delivery, std::vector<std::string>{"xy"});

  // Replacing the handle with an empty one ends the subscription, so the "z" edit below adds
  // nothing to seen.
  root.update(h.app(), [](Root& r, Context<Root>&) { r.sub = Subscription(); });
  field.update(h.app(), [](Field& f, Context<Field>& cx) { f.edit("z", cx); });
  EXPECT_EQ(root.read(h.app()).seen.size(), 1U);
}

TEST(Entities, OnlyNotifiedViewsOfTheFrameCauseARender) {
  TestHarness h;
  auto root = h.open_window<Root>([](Context<Root>& cx) { return Root(cx); });
  // Opening the window has already drawn one frame, so later checks are relative to this count.
  const int first = root.read(h.app()).renders;
  EXPECT_EQ(first, 1);
  h.settle();
  root.update(h.app(), [](Root& r, Context<Root>&) { r.toast = "quiet"; });  // no notify
  h.settle();
  EXPECT_EQ(root.read(h.app()).renders, first);
  // The member already holds "quiet", but the last drawn frame still shows the empty text.
  EXPECT_EQ(h.text_of("toast"), "");

  // A view that is not drawn does not re-render the window.
  auto stray = h.app().new_entity<Field>([](Context<Field>&) { return Field{}; });
  stray.update(h.app(), [](Field&, Context<Field>& cx) { cx.notify(); });
  h.settle();
  EXPECT_EQ(root.read(h.app()).renders, first);

  // The embedded field is part of the frame: its notify re-renders.
  root.read(h.app()).field.update(h.app(), [](Field& f, Context<Field>& cx) { f.edit("t", cx); });
  h.settle();
  EXPECT_EQ(root.read(h.app()).renders, first + 1);
  // The field's notify ran Root's render again, which also picked up the toast set earlier without
  // a notify.
  EXPECT_EQ(h.text_of("toast"), "quiet");
  EXPECT_EQ(h.text_of("field"), "t");
}

TEST(Executors, TimersFireOnlyWhenTheManualClockPassesThem) {
  TestHarness h;
  auto root = h.open_window<Root>([](Context<Root>& cx) { return Root(cx); });
  // Two toasts 3 s apart, each with its own 4 s clear timer.
  auto show = [&](std::string text) {
    root.update(h.app(), [&](Root& r, Context<Root>& cx) {
      r.toast = text;
      cx.notify();
      cx.timer(4s, [](Root& r2, Context<Root>& cx2) {
          r2.toast.clear();
          ++r2.ticks;
          cx2.notify();
        }).detach();
    });
  };
  // Timeline: A is shown at 0 s and its timer is due at 4 s; B is shown at 3 s and its timer is
  // due at 7 s. A's timer does not check which toast is showing, so it clears B at 4 s.
  show("A");
  h.advance(3s);
  EXPECT_EQ(h.text_of("toast"), "A");
  show("B");
  // The clock stands at 3.999 s, one millisecond before A's timer is due.
  h.advance(999ms);
  EXPECT_EQ(h.text_of("toast"), "B");
  h.advance(1ms);
  EXPECT_EQ(h.text_of("toast"), "");
  EXPECT_EQ(root.read(h.app()).ticks, 1);
  // Reaches 7 s, where B's own timer fires on an already empty toast and only the tick count shows
  // it.
  h.advance(3s);
  EXPECT_EQ(root.read(h.app()).ticks, 2);
  EXPECT_EQ(h.dispatcher().pending_timers(), 0U);
}

TEST(Executors, DroppedTaskNeverRunsAndGoneViewDropsItsTimer) {
  TestHarness h;
  int ran = 0;
  {
    // The handle goes out of scope at the closing brace, which cancels the timer before the clock
    // moves.
    Task t = h.app().timer(10ms, [&](App&) { ++ran; });
  }
  h.app().timer(10ms, [&](App&) { ++ran; }).detach();
  auto field = h.app().new_entity<Field>([](Context<Field>&) { return Field{}; });
  // Adding 100 instead of 1 makes a wrongly fired view timer stand out from the plain one in the
  // final count.
  field.update(h.app(), [&](Field&, Context<Field>& cx) { cx.timer(5ms, [&](Field&, Context<Field>&) { ran += 100; }).detach(); });
  field = Entity<Field>();
  h.advance(20ms);
  EXPECT_EQ(ran, 1);
}

TEST(Executors, BackgroundResultReachesTheViewOnDemandAndIsDroppedWhenGone) {
  TestHarness h;
  auto field = h.app().new_entity<Field>([](Context<Field>&) { return Field{}; });
  // Queues a job that doubles the value without touching the view; the second callback then writes
  // the result into the field.
  auto start = [&](Entity<Field>& f, int value) {
    f.update(h.app(), [&](Field&, Context<Field>& cx) {
      cx.background([value] { return value * 2; },
                    [](Field& self, int result, Context<Field>&) { self.text = std::to_string(result); })
          .detach();
    });
  };
  start(field, 21);
  EXPECT_EQ(field.read(h.app()).text, "");
  EXPECT_EQ(h.dispatcher().pending_background_jobs(), 1U);
  EXPECT_EQ(h.run_background_jobs(), 1U);
  EXPECT_EQ(field.read(h.app()).text, "42");

  auto doomed = h.app().new_entity<Field>([](Context<Field>&) { return Field{}; });
  start(doomed, 1);
  doomed = Entity<Field>();
  EXPECT_EQ(h.run_background_jobs(), 1U);  // the job runs; its continuation is dropped

  bool detached_ran = false;
  h.app().background_detached([&] { detached_ran = true; });
  h.run_background_jobs();
  EXPECT_TRUE(detached_ran);
}

TEST(Executors, SpawnedTaskRunsAfterTheUpdateThatStartedIt) {
  TestHarness h;
  std::vector<std::string> order;
  h.app().update([&](App& app) {
    // Only queues the task, so "update" is recorded first even though this line comes before it.
    app.spawn([&](App&) { order.push_back("task"); }).detach();
    order.push_back("update");
  });
  h.settle();
  EXPECT_EQ(order, (std::vector<std::string>{"update", "task"}));
}

}  // namespace
