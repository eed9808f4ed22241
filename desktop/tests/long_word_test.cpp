// A word longer than its box (a pasted link as a title, a long Persian
// compound) in every place that shows what the user typed, in a 900×620
// window in either language: the text breaks inside its box or ends in "…",
// within its card and clear of the buttons beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/util.hpp>

#include "job_helpers.hpp"
#include "ui/jobs/quick_capture.hpp"
#include "view_fixture.hpp"

namespace telvo {
namespace {

using engine::Bounds;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kLink = "https://example.com/watch?v=" + repeat("dQw4w9WgXcQ", 30);
const std::string kPersianWord = repeat("برنامه\u200cریزی", 24);

// A text element that must stay inside `box` and off each of `buttons`.
struct Placed {
  std::string text;
  std::string box;
  std::vector<std::string> buttons;
};

bool overlap(const Bounds& a, const Bounds& b) {
  constexpr float slack = 0.5F;  // sub-pixel round-off of box edges
  return a.x < b.right() - slack && b.x < a.right() - slack && a.y < b.bottom() - slack && b.y < a.bottom() - slack;
}

class LongWord : public testing::ViewFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool english() const { return GetParam(); }
  // The word of this run's language; items are titled with the link in both.
  const std::string& word() const { return english() ? kLink : kPersianWord; }

  void open_small() {
    open();
    h->window().set_viewport(900, 620);
    h->settle();
  }

  void expect_placed(const Placed& p) {
    SCOPED_TRACE(p.text);
    const auto drawn = h->drawn_text(p.text);
    ASSERT_TRUE(drawn.has_value());
    const std::string whole = h->text_of(p.text);
    // Broken inside its box, or on one line ending in an ellipsis.
    if (drawn->shown == whole) {
      EXPECT_GT(drawn->line_starts.size(), 1U);
    } else {
      EXPECT_TRUE(drawn->shown.ends_with("\u2026")) << drawn->shown;
    }
    const Bounds box = h->bounds_of(p.box);
    const Bounds& lines = drawn->lines;
    EXPECT_GE(lines.x, box.x - 0.5F);
    EXPECT_LE(lines.right(), box.right() + 0.5F);
    EXPECT_LE(lines.right(), 900.0F);
    for (const std::string& button : p.buttons) {
      EXPECT_FALSE(overlap(lines, h->bounds_of(button))) << button;
    }
    EXPECT_EQ(h->missing_lookups(), 0);
  }

  void show(AppPage page) {
    update([page](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = page;
      cx.notify();
    });
  }
};

TEST_P(LongWord, WeekRowsAndTheirSubtasks) {
  set_settings(english());
  const models::PlannerItem item = add_item(kLink, now.today);
  models::ItemSubtask subtask;
  subtask.id = util::new_id();
  subtask.item_id = item.id;
  subtask.title = word();
  ASSERT_TRUE(store::upsert_item_subtask(db.conn(), subtask, true));
  open_small();
  expect_placed({"title-" + item.id, "day-item-" + item.id, {"del-" + item.id, "chk-" + item.id}});
  expect_placed({"subtask-title-" + subtask.id, "day-item-" + item.id, {"del-" + item.id}});
  picture(std::string("long_word_week_") + (english() ? "en" : "fa"));

  // The editor lists the subtask beside its remove button.
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_edit_task_modal(item.id, cx); });
  expect_placed({"modal-sub-title-0", "task-modal-card", {"modal-sub-del-0"}});
}

TEST_P(LongWord, MonthDayAndSearchHits) {
  set_settings(english());
  const models::PlannerItem item = add_item(kLink, now.today);
  models::BusyDay busy;
  busy.id = util::new_id();
  busy.date = now.today;
  busy.level = models::BusyDayLevel::Busy;
  busy.label = word();
  ASSERT_TRUE(store::upsert_busy_day(db.conn(), busy, true));
  open_small();
  show(AppPage::Month);
  expect_placed({"month-item-title-" + item.id, "month-item-" + item.id, {}});
  expect_placed({"month-day-busy", "month-day-card", {"month-cycle-busy", "month-add-task"}});

  ASSERT_TRUE(h->click("hdr-search-toggle"));
  expect_placed({"search-hit-title-" + item.id, "search-hit-" + item.id, {}});
}

TEST_P(LongWord, GoalsAndTheirSteps) {
  set_settings(english());
  models::Goal goal;
  goal.id = util::new_id();
  goal.title = word();
  goal.description = kLink;
  ASSERT_TRUE(store::upsert_goal(db.conn(), goal, true));
  models::GoalStep step;
  step.id = util::new_id();
  step.goal_id = goal.id;
  step.title = word();
  ASSERT_TRUE(store::upsert_goal_step(db.conn(), step, true));
  open_small();
  show(AppPage::Goals);
  const std::vector<std::string> buttons = {"goal-pin-" + goal.id, "goal-complete-" + goal.id};
  expect_placed({"goal-title-" + goal.id, "goal-card-" + goal.id, buttons});
  expect_placed({"gstep-title-" + step.id, "gstep-" + step.id, {"gstep-sched-" + step.id}});
}

TEST_P(LongWord, BoardTabsColumnsAndCards) {
  set_settings(english());
  models::Board board;
  board.id = util::new_id();
  board.title = word();
  ASSERT_TRUE(store::upsert_board(db.conn(), board, true));
  std::vector<std::string> columns;
  for (int c = 0; c < 2; ++c) {
    models::BoardColumn column;
    column.id = util::new_id();
    column.board_id = board.id;
    column.title = c == 0 ? word() : std::string("Done");
    column.sort_order = c;
    ASSERT_TRUE(store::upsert_board_column(db.conn(), column, true));
    columns.push_back(column.id);
  }
  models::PlannerItem card;
  card.title = kLink;
  card.board_id = board.id;
  card.board_column_id = columns[0];
  card = add_item(card);
  open_small();
  show(AppPage::Boards);
  expect_placed({"board-tab-" + board.id, "board-top-card", {}});
  expect_placed({"board-column-title-" + columns[0], "board-column-" + columns[0], {"board-count-" + columns[0]}});
  expect_placed({"kcard-title-" + card.id, "kcard-" + card.id, {"knext-" + card.id}});
  picture(std::string("long_word_boards_") + (english() ? "en" : "fa"));
}

// A long value typed into a field does not widen it: the button beside it
// stays inside its card.
TEST_P(LongWord, TypedFieldsKeepTheirButtonsInTheirCards) {
  set_settings(english());
  models::Board board;
  board.id = util::new_id();
  board.title = "Sprint";
  ASSERT_TRUE(store::upsert_board(db.conn(), board, true));
  open_small();
  testing::set_field_text(*h, state().quick_capture_input, word());
  const auto inside = [&](const std::string& inner, const std::string& outer) {
    const Bounds a = h->bounds_of(inner);
    const Bounds b = h->bounds_of(outer);
    EXPECT_TRUE(a.x >= b.x - 0.5F && a.right() <= b.right() + 0.5F) << inner << " leaves " << outer;
  };
  inside("quick-capture-submit", "quick-capture-card");
  show(AppPage::Boards);
  testing::set_field_text(*h, state().board_card_input, word());
  inside("board-add-card-btn", "board-add-card");
}

// The toast quotes what the user typed: a captured 300-character word or link
// wraps inside the toast, and the toast stays inside the window. So does a
// message of a megabyte, which shows its start.
TEST_P(LongWord, ToastsKeepTheirTextInsideThemAndTheWindow) {
  set_settings(english());
  open_small();
  const Bounds window{0.0F, 0.0F, 900.0F, 620.0F};
  const auto inside = [](const Bounds& inner, const Bounds& outer) {
    constexpr float slack = 0.5F;
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.right() <= outer.right() + slack &&
           inner.bottom() <= outer.bottom() + slack;
  };
  const std::string persian = repeat("برنامه\u200cریزی", 27) + "های";
  const std::string link = "https://example.com/" + repeat("a1B2c3D4e5", 28);
  const auto characters = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  ASSERT_EQ(characters(persian), 300);
  ASSERT_EQ(characters(link), 300);
  std::string megabyte;
  while (megabyte.size() < (1U << 20)) megabyte += link;

  // Each word captured through quick capture, then the megabyte shown as it is.
  struct Toast {
    const std::string& text;
    bool captured;
  };
  for (const Toast& t : {Toast{persian, true}, Toast{link, true}, Toast{megabyte, false}}) {
    SCOPED_TRACE(t.text.substr(0, 40));
    if (t.captured) {
      testing::set_field_text(*h, state().quick_capture_input, t.text);
      testing::press_enter(*h, state().quick_capture_input);
      ASSERT_EQ(state().toast, jobs::quick_capture_toast(t.text, english()));
    } else {
      update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.show_toast(t.text, cx); });
    }
    const Bounds box = h->bounds_of("toast");
    EXPECT_TRUE(inside(box, window)) << box.x << "," << box.y << " " << box.width << "x" << box.height;
    const auto drawn = h->drawn_text("toast-text");
    ASSERT_TRUE(drawn.has_value());
    const Bounds& lines = drawn->lines;
    EXPECT_TRUE(inside(lines, box)) << lines.x << "," << lines.y << " " << lines.width << "x" << lines.height;
    if (t.captured) {
      EXPECT_GT(drawn->line_starts.size(), 1U);
    }
  }
  picture(std::string("long_word_toast_") + (english() ? "en" : "fa"));
}

INSTANTIATE_TEST_SUITE_P(Languages, LongWord, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "English" : "Persian");
                         });

}  // namespace
}  // namespace telvo
