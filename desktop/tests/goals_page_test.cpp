// The goals page: filters, progress and the records its clicks write, then
// the page driven by element id in both languages.

#include <gtest/gtest.h>

#include <string>

#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/pages/goals_model.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using models::GoalStatus;

TEST(GoalsModel, ProgressRoundsHalfAwayFromZero) {
  const struct {
    int done, total, percent;
  } cases[] = {{0, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 13}, {3, 3, 100}, {0, 4, 0}};
  for (const auto& c : cases) {
    std::vector<models::GoalStep> steps;
    for (int i = 0; i < c.total; ++i) {
      models::GoalStep s;
      s.goal_id = "g";
      // The first c.done steps are the finished ones: for 2 of 3 the list is done, done, not done.
      s.is_done = i < c.done;
      steps.push_back(s);
    }
    // Every case also carries a finished step of another goal. If steps were not filtered by
    // goal_id, 0 of 4 would be counted as 1 of 5 and give 20 instead of 0, and the total would be
    // one too high.
    models::GoalStep other;
    other.goal_id = "other";
    other.is_done = true;
    steps.push_back(other);
    const auto p = goals_page::goal_progress(steps, "g");
    EXPECT_EQ(p.percent, c.percent) << c.done << "/" << c.total;
    EXPECT_EQ(p.total, static_cast<std::size_t>(c.total));
  }
}

TEST(GoalsModel, FiltersAndColourRotation) {
  models::Goal g;
  // One row for each status. Paused has no filter of its own, so a paused goal passes All and
  // nothing else; in particular it does not count as active.
  const struct {
    GoalStatus status;
    bool all, active, completed, archived;
  } cases[] = {
      {GoalStatus::Active, true, true, false, false},
      {GoalStatus::Paused, true, false, false, false},
      {GoalStatus::Completed, true, false, true, false},
      {GoalStatus::Archived, true, false, false, true},
  };
  for (const auto& c : cases) {
    g.status = c.status;
    EXPECT_EQ(goals_page::passes(g, GoalFilter::All), c.all);
    EXPECT_EQ(goals_page::passes(g, GoalFilter::Active), c.active);
    EXPECT_EQ(goals_page::passes(g, GoalFilter::Completed), c.completed);
    EXPECT_EQ(goals_page::passes(g, GoalFilter::Archived), c.archived);
  }
  // Colours are chosen by index and start over after six: index 5 is still sun, index 6 is rose
  // again like index 0.
  EXPECT_EQ(goals_page::rotation_color(0), "rose");
  EXPECT_EQ(goals_page::rotation_color(1), "mint");
  EXPECT_EQ(goals_page::rotation_color(5), "sun");
  EXPECT_EQ(goals_page::rotation_color(6), "rose");
}

// Goals and steps are put straight into the database through the store, then the page is opened
// and driven by element id. Results are checked in three places: the elements on screen, the
// view's state and the rows read back from the database.
class GoalsPage : public telvo::testing::ViewFixture {
 protected:
  // Returns the row as stored, not the one passed in, so that a test can compare later writes with
  // its version. The pin is left at the model's default, and PinCompleteAndReopen depends on that
  // default being pinned, since its first click must unpin.
  models::Goal add_goal(const std::string& title, GoalStatus status = GoalStatus::Active,
                        std::string color = "violet", std::optional<std::string> description = std::nullopt) {
    models::Goal g;
    g.id = util::new_id();
    g.title = title;
    g.status = status;
    g.color_token = std::move(color);
    g.description = std::move(description);
    auto stored = store::upsert_goal(db.conn(), g, true);
    EXPECT_TRUE(stored);
    return *stored;
  }
  // The id of the returned step is what the tests build element ids from, such as "gstep-chk-"
  // followed by the id.
  models::GoalStep add_step(const models::Goal& goal, const std::string& title, bool done) {
    models::GoalStep s;
    s.id = util::new_id();
    s.goal_id = goal.id;
    s.title = title;
    s.is_done = done;
    auto stored = store::upsert_goal_step(db.conn(), s, true);
    EXPECT_TRUE(stored);
    return *stored;
  }
  // Sets the page on the view directly instead of going through navigation. The field is changed
  // from outside, so notify() has to tell the view about it.
  void open_goals() {
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Goals;
      cx.notify();
    });
  }
  // The click puts the focus in the field, so it must come before the typing. A failed ASSERT_TRUE
  // leaves only this helper, not the test that called it.
  void type_into(const std::string& field, const std::string& text) {
    ASSERT_TRUE(h->click(field));
    h->type(text);
  }
  // Reads the table anew on each call, so an expectation sees what was really written and not what
  // the view holds in memory.
  std::vector<models::Goal> stored_goals() { return *store::list_goals(db.conn()); }
  // Colour comparisons hold only while these four choices match the settings the fixture opens the
  // view with. A test that sets another theme style needs another palette.
  theme::ThemePalette palette() {
    return theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful,
                                      models::AccentPreset::Coral, theme::WindowAppearance::Light);
  }
};

TEST_F(GoalsPage, CreateGoalPinnedActiveRotatedAndSelected) {
  set_settings(true);
  add_goal("Existing", GoalStatus::Archived);
  open_goals();
  // Blank titles create nothing and keep the field.
  type_into("goal-title-input", "   ");
  ASSERT_TRUE(h->click("create-goal-btn"));
  EXPECT_EQ(stored_goals().size(), 1U);
  EXPECT_EQ(state().goal_title_input.read(h->app()).text(), "   ");
  // A refused title stays in the field, so it is cleared before the next one is typed; otherwise
  // the two would run together.
  const auto clear_title = [this] {
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.goal_title_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
    });
  };
  // So do titles of characters that draw nothing.
  clear_title();
  // A zero width space, a zero width non-joiner and a right-to-left mark. Trimming ordinary spaces
  // would leave all three, and the goal would have a title nobody can see.
  type_into("goal-title-input", "\u200b\u200c\u200f");
  ASSERT_TRUE(h->click("create-goal-btn"));
  EXPECT_EQ(stored_goals().size(), 1U);
  EXPECT_EQ(state().goal_title_input.read(h->app()).text(), "\u200b\u200c\u200f");

  clear_title();
  // The outer spaces must go and the inner one must stay.
  type_into("goal-title-input", "  Learn Persian  ");
  ASSERT_TRUE(h->click("create-goal-btn"));
  const auto goals = stored_goals();
  ASSERT_EQ(goals.size(), 2U);
  // The new goal is looked up by title, so the order of the list does not matter here. If neither
  // title matches, goals[1] is taken and the next expectation fails.
  const auto& created = goals[0].title == "Learn Persian" ? goals[0] : goals[1];
  EXPECT_EQ(created.title, "Learn Persian");
  EXPECT_EQ(created.status, GoalStatus::Active);
  EXPECT_TRUE(created.is_pinned_to_week);
  EXPECT_EQ(created.color_token, "mint");  // the second goal, archived ones counted
  EXPECT_EQ(created.sort_order, 1.0);
  EXPECT_EQ(state().goal_title_input.read(h->app()).text(), "");
  // Creating a goal also selects it, and the selection is what brings up its add-step button
  // below.
  EXPECT_EQ(state().selected_goal_id, created.id);
  EXPECT_TRUE(h->exists("goal-card-" + created.id));
  EXPECT_TRUE(h->exists("add-gstep-" + created.id));
  EXPECT_EQ(h->text_of("goal-percent-" + created.id), "0%");
  EXPECT_EQ(h->text_of("goal-pin-" + created.id), "Pinned ★");
}

TEST_F(GoalsPage, FilterChipsChooseTheCards) {
  set_settings(true);
  const auto active = add_goal("Run 10k");
  const auto paused = add_goal("Paint", GoalStatus::Paused);
  const auto done = add_goal("Read 12 books", GoalStatus::Completed);
  const auto archived = add_goal("Old plan", GoalStatus::Archived);
  open_goals();
  // Each chip is checked for the cards it hides as well as those it shows. All comes last, so the
  // cards that Archived had hidden must come back.
  const struct {
    const char* chip;
    bool active, paused, done, archived;
  } cases[] = {
      {"goal-filter-Active", true, false, false, false},
      {"goal-filter-Completed", false, false, true, false},
      {"goal-filter-Archived", false, false, false, true},
      {"goal-filter-All", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    ASSERT_TRUE(h->click(c.chip));
    // The chosen chip is told apart by its tint. With value_or, a chip without a background
    // compares as a default colour instead of reading an empty optional.
    EXPECT_EQ(h->get(c.chip).box.background.value_or(engine::Rgba{}), widgets::color(palette().accent_tint));
    EXPECT_EQ(h->exists("goal-card-" + active.id), c.active);
    EXPECT_EQ(h->exists("goal-card-" + paused.id), c.paused);
    EXPECT_EQ(h->exists("goal-card-" + done.id), c.done);
    EXPECT_EQ(h->exists("goal-card-" + archived.id), c.archived);
  }
  // All was the last chip clicked, so both cards are on the page and their buttons can be read.
  EXPECT_EQ(h->text_of("goal-complete-" + done.id), "Reopen");
  EXPECT_EQ(h->text_of("goal-complete-" + active.id), "Complete");
  // The selected goal (the first) is hidden under Completed: no add-step row anywhere.
  ASSERT_TRUE(h->click("goal-filter-Completed"));
  EXPECT_FALSE(h->exists("goal-add-step-row"));
}

TEST_F(GoalsPage, ProgressStepsAndPersianDigits) {
  set_settings(false);
  const auto goal = add_goal("یادگیری زبان", GoalStatus::Active, "unknown-token", "روزی ۲۰ دقیقه");
  add_step(goal, "الفبا", true);
  add_step(goal, "واژه\u200cها", true);
  const auto open_step = add_step(goal, "گرامر", false);
  open_goals();
  // Two of three steps is 66.67, rounded to 67. The digits are Persian, while the percent sign
  // stays the ASCII one.
  EXPECT_EQ(h->text_of("goal-percent-" + goal.id), "۶۷%");
  EXPECT_EQ(h->text_of("goal-pin-" + goal.id), "پین هفته ★");
  EXPECT_EQ(h->text_of("goal-complete-" + goal.id), "تکمیل");
  EXPECT_EQ(h->text_of("goal-filter-Completed"), "تکمیل\u200cشده");
  EXPECT_EQ(h->text_of("gstep-mark-" + open_step.id), "☐");
  // An unknown colour token draws the mint set.
  EXPECT_EQ(h->get("goal-card-" + goal.id).box.background.value_or(engine::Rgba{}),
            widgets::color(palette().mint.background));

  // The mark is a toggle: the first click makes it 3 of 3, the second brings back 2 of 3.
  // Percentage and strikethrough must follow in both directions.
  ASSERT_TRUE(h->click("gstep-chk-" + open_step.id));
  EXPECT_EQ(h->text_of("goal-percent-" + goal.id), "۱۰۰%");
  EXPECT_EQ(h->text_of("gstep-mark-" + open_step.id), "☑");
  EXPECT_TRUE(h->get("gstep-title-" + open_step.id).text_style.strikethrough);
  ASSERT_TRUE(h->click("gstep-chk-" + open_step.id));
  EXPECT_EQ(h->text_of("goal-percent-" + goal.id), "۶۷%");
  EXPECT_FALSE(h->get("gstep-title-" + open_step.id).text_style.strikethrough);
}

TEST_F(GoalsPage, PinCompleteAndReopen) {
  set_settings(true);
  // Starting from paused makes the last expectation meaningful: with an active goal, restoring the
  // earlier status and setting it to active would look the same.
  const auto goal = add_goal("Paint", GoalStatus::Paused);
  open_goals();
  // A paused goal passes only the All filter, so its card cannot be clicked before this. All also
  // keeps the card in place when the goal becomes completed further down.
  ASSERT_TRUE(h->click("goal-filter-All"));
  ASSERT_TRUE(h->click("goal-pin-" + goal.id));
  EXPECT_FALSE(stored_goals()[0].is_pinned_to_week);
  EXPECT_EQ(h->text_of("goal-pin-" + goal.id), "Pin to Week");
  ASSERT_TRUE(h->click("goal-pin-" + goal.id));
  EXPECT_TRUE(stored_goals()[0].is_pinned_to_week);
  // Each click on the pin raises the version by exactly one, so two clicks end at the starting
  // version plus 2. A click that wrote the row twice would show up here.
  EXPECT_EQ(stored_goals()[0].version, goal.version + 2);

  ASSERT_TRUE(h->click("goal-complete-" + goal.id));
  EXPECT_EQ(stored_goals()[0].status, GoalStatus::Completed);
  EXPECT_EQ(h->text_of("goal-complete-" + goal.id), "Reopen");
  ASSERT_TRUE(h->click("goal-complete-" + goal.id));
  EXPECT_EQ(stored_goals()[0].status, GoalStatus::Active);  // reopened as active, not paused
}

TEST_F(GoalsPage, AddStepToTheSelectedGoal) {
  set_settings(true);
  const auto first = add_goal("First");
  const auto second = add_goal("Second");
  add_step(first, "one", false);
  open_goals();
  // No goal has been clicked yet: opening the page selects the first one, and only the selected
  // goal offers the add-step button.
  EXPECT_TRUE(h->exists("add-gstep-" + first.id));
  EXPECT_FALSE(h->exists("add-gstep-" + second.id));
  ASSERT_TRUE(h->click("goal-hdr-" + second.id));
  EXPECT_EQ(state().selected_goal_id, second.id);
  EXPECT_FALSE(h->exists("add-gstep-" + first.id));
  // A step title that draws nothing adds no step.
  type_into("goal-step-input", " \u200e\u2060 ");
  ASSERT_TRUE(h->click("add-gstep-" + second.id));
  // The one step is "one" of the first goal, stored before the page was opened.
  EXPECT_EQ(store::list_goal_steps(db.conn())->size(), 1U);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.goal_step_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
  });
  type_into("goal-step-input", " Draft outline ");
  ASSERT_TRUE(h->click("add-gstep-" + second.id));
  const auto steps = *store::list_goal_steps(db.conn());
  ASSERT_EQ(steps.size(), 2U);
  EXPECT_EQ(steps[1].title, "Draft outline");
  EXPECT_EQ(steps[1].goal_id, second.id);
  EXPECT_EQ(steps[1].sort_order, 1.0);  // the steps of every goal counted
  EXPECT_EQ(state().goal_step_input.read(h->app()).text(), "");
  // The new step is not done, so the goal stands at 0 of 1.
  EXPECT_EQ(h->text_of("goal-percent-" + second.id), "0%");
}

TEST_F(GoalsPage, ScheduleStepForTodayTwice) {
  set_settings(true);
  const auto goal = add_goal("Fitness");
  const auto step = add_step(goal, "Stretch 10 min", false);
  open_goals();
  // Scheduling does not use up the step: each click creates a separate planner item, and the step
  // itself stays open.
  ASSERT_TRUE(h->click("gstep-sched-" + step.id));
  ASSERT_TRUE(h->click("gstep-sched-" + step.id));
  EXPECT_EQ(h->text_of("toast"), "Step scheduled to today");
  const auto items = *store::list_planner_items(db.conn());
  ASSERT_EQ(items.size(), 2U);
  for (const auto& item : items) {
    EXPECT_EQ(item.title, "Stretch 10 min");
    EXPECT_EQ(item.scheduled_date, "2026-05-13");
    EXPECT_EQ(item.priority, 2);
    EXPECT_EQ(item.duration_minutes, 45);
    EXPECT_EQ(item.goal_id, goal.id);
    EXPECT_FALSE(item.is_pinned);
  }
  EXPECT_FALSE((*store::list_goal_steps(db.conn()))[0].is_done);
}

// A write that fails is never reported as success: the step's task shows the
// error, and a goal title that could not be stored stays in its field.
TEST_F(GoalsPage, FailedWritesShowTheErrorAndKeepTheTitle) {
  // Both languages run against the same database, so each pass has to remove what it created
  // before the next begins.
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    const auto goal = add_goal("Fitness");
    const auto step = add_step(goal, "Stretch", false);
    open_goals();
    // The triggers make every insert into the two tables fail while reads still work. They are
    // created after the goal and step are stored, because no_goals would reject add_goal() as
    // well.
    db.exec("CREATE TRIGGER no_items BEFORE INSERT ON planner_items BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    db.exec("CREATE TRIGGER no_goals BEFORE INSERT ON goals BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    ASSERT_TRUE(h->click("gstep-sched-" + step.id));
    const std::string toast = h->text_of("toast");
    const char* error = english ? "Couldn't save: database error" : "ذخیره نشد: \u2066database error";
    // rfind with position 0 can match only at the start, so this is a prefix test. In Persian the
    // error text opens with a left-to-right isolate, which is part of the expected prefix.
    EXPECT_EQ(toast.rfind(error, 0), 0U) << toast;
    EXPECT_TRUE(store::list_planner_items(db.conn())->empty());

    type_into("goal-title-input", "Sleep early");
    ASSERT_TRUE(h->click("create-goal-btn"));
    EXPECT_EQ(state().goal_title_input.read(h->app()).text(), "Sleep early");
    EXPECT_EQ(h->text_of("toast").rfind(english ? "Couldn't save: " : "ذخیره نشد: ", 0), 0U);
    EXPECT_EQ(stored_goals().size(), 1U);
    // With the triggers left in place, add_goal() would fail in the second pass; with the goal
    // left, the count of 1 above would be 2.
    db.exec("DROP TRIGGER no_items");
    db.exec("DROP TRIGGER no_goals");
    db.exec("DELETE FROM goal_steps");
    db.exec("DELETE FROM goals");
  }
}

}  // namespace
