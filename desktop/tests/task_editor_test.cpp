// The task editor: opening from the sidebar, the day card, an item row and a
// search hit; chips, day stepper, conflict warning and checklist; and saving,
// which writes everything or nothing. Today is Wednesday 2026-05-13.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>

#include "ui/pages/task_editor_rules.hpp"
#include "ui/pages/task_modal.hpp"
#include "view_fixture.hpp"

namespace telvo {
namespace {

using models::PlannerItemStatus;
using testing::ViewFixture;

// Adds editor shortcuts to the view fixture. The helpers that store rows write straight to the
// database, so they are called before the window opens; the stored_ helpers read the database
// again, so they show what a save really wrote rather than what the view holds.
class TaskEditorTest : public ViewFixture {
 protected:
  // The height of 2600 leaves room for the day's rows and the whole editor card, so tests can
  // click them without scrolling first.
  void open_tall() {
    open();
    h->window().set_viewport(1280, 2600);
    h->settle();
  }
  // Valid only while the editor is open; check state().task_modal before calling it.
  const TaskModal& modal() { return *state().task_modal; }
  // Reads what the field draws, so an empty field gives its placeholder, not an empty string.
  std::string field(const char* id) { return h->text_of(std::string(id) + "-text"); }
  // The click gives the field focus and the text is added to what is already there. To replace a
  // text, delete it first.
  void type_into(const char* id, std::string_view text) {
    ASSERT_TRUE(h->click(id));
    h->type(text);
  }
  void add_fixed_block(std::string title, std::int32_t start, std::int32_t end, std::vector<std::uint8_t> days) {
    models::DailyTimeBlock b;
    // The id is built before the title is moved from. It depends on the title alone, so two blocks
    // in one test need different titles.
    b.id = "blk-" + title;
    b.title = std::move(title);
    b.start_minute = start;
    b.end_minute = end;
    b.is_fixed = true;
    b.weekdays = std::move(days);
    ASSERT_TRUE(store::upsert_daily_block(db.conn(), b, true));
  }
  // Subtasks "Step 0" … of the item, in that order.
  void add_steps(const std::string& item_id, int count) {
    for (int i = 0; i < count; ++i) {
      models::ItemSubtask s;
      // The ids do not include the item's id, so a second item given steps in the same test would
      // take over these rows.
      s.id = "s" + std::to_string(i);
      s.item_id = item_id;
      s.title = "Step " + std::to_string(i);
      s.sort_order = i;
      ASSERT_TRUE(store::upsert_item_subtask(db.conn(), s, true));
    }
  }
  std::vector<models::ItemSubtask> stored_subtasks() {
    auto s = store::list_item_subtasks(db.conn());
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. A failed read is recorded and looks like an empty list.
    EXPECT_TRUE(s);
    return s ? *s : std::vector<models::ItemSubtask>{};
  }
  std::vector<models::PlannerItem> stored_items() {
    auto s = store::list_planner_items(db.conn());
    EXPECT_TRUE(s);
    return s ? *s : std::vector<models::PlannerItem>{};
  }
};

TEST(TaskEditorRules, StartTexts) {
  struct Case {
    const char* text;
    bool valid;
    std::optional<std::int32_t> minute;
  };
  // Blank text is valid and means no start time. Single digits are accepted, so "7:5" is 7 * 60 +
  // 5 = 425, and both Persian and Arabic digits give 8 * 60 + 30 = 510. "24:00" is the last
  // accepted time, 1440; one minute more is refused.
  const std::vector<Case> cases = {
      {"", true, std::nullopt},        {"   ", true, std::nullopt},   {"7:5", true, 425},
      {" 07:05 ", true, 425},          {"24:00", true, 1440},          {"۰۸:۳۰", true, 510},
      {"٠٨:٣٠", true, 510},            {"24:01", false, std::nullopt}, {"7.30", false, std::nullopt},
      {"7:", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const task_editor::StartTime t = task_editor::read_start_text(c.text);
    EXPECT_EQ(t.valid, c.valid) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
  }
  EXPECT_EQ(task_editor::start_field_text(1440), "24:00");
  // Minutes below the day are clamped: -3 is shown as 00:00, not as a negative time.
  EXPECT_EQ(task_editor::start_field_text(-3), "00:00");
  EXPECT_EQ(task_editor::start_field_text(90), "01:30");
}

TEST_F(TaskEditorTest, NewTaskFromTheSidebarInBothLanguages) {
  for (bool english : {false, true}) {
    set_settings(english);
    open_tall();
    // Picks a day other than today, which shows that the sidebar button takes the selected day and
    // not the clock's.
    ASSERT_TRUE(h->click("week-day-pill-2026-05-15"));
    ASSERT_TRUE(h->click("sidebar-add-task"));
    ASSERT_TRUE(state().task_modal);
    EXPECT_EQ(modal().date, "2026-05-15");
    EXPECT_EQ(modal().duration_minutes, 45);
    EXPECT_FALSE(modal().editing_item_id);
    EXPECT_EQ(h->text_of("modal-heading"), english ? "New Task" : "کار جدید");
    EXPECT_EQ(field("modal-task-title"), english ? "Task title..." : "عنوان کار...");
    EXPECT_EQ(field("modal-task-start"), "HH:MM (e.g. 16:30)");
    EXPECT_EQ(h->text_of("modal-day-label"), english ? "Fri, May 15, 2026" : "جمعه، ۲۵ اردیبهشت ۱۴۰۵");
    EXPECT_TRUE(h->get("modal-task-title").focused);
    // Duration chips: 45 is chosen; labels in the chosen digits.
    EXPECT_EQ(h->text_of("dur-chip-90"), english ? "1h 30m" : "۱س ۳۰د");
    // The chosen chip is recognised by its colour: it shares the background of the add button, and
    // a chip that is not chosen does not.
    EXPECT_EQ(h->get("dur-chip-45").box.background, h->get("modal-add-subtask-btn").box.background);
    EXPECT_NE(h->get("dur-chip-60").box.background, h->get("modal-add-subtask-btn").box.background);
    EXPECT_EQ(h->text_of("kind-chip-Routine"), english ? "Routine" : "روتین");
    ASSERT_TRUE(h->click("modal-cancel-btn"));
    EXPECT_FALSE(state().task_modal);
    EXPECT_EQ(h->missing_lookups(), 0);
    // The second round opens a new window on the same database, so the view is released before the
    // harness that holds it, as in the fixture's destructor.
    view = {};
    h.reset();
  }
}

TEST_F(TaskEditorTest, ChipsPinAndDayStepper) {
  set_settings(true);
  open_tall();
  // Starts on 1 March of a leap year, so that one step back must land on 29 February.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_new_task_modal("2024-03-01", cx); });
  ASSERT_TRUE(h->click("dur-chip-90"));
  ASSERT_TRUE(h->click("kind-chip-Trip"));
  ASSERT_TRUE(h->click("modal-pin-toggle"));
  EXPECT_EQ(modal().duration_minutes, 90);
  EXPECT_EQ(modal().kind, models::PlannerItemKind::Trip);
  EXPECT_TRUE(modal().is_pinned);
  EXPECT_EQ(h->text_of("modal-pin-toggle"), "Pinned \u2605");
  ASSERT_TRUE(h->click("modal-day-prev"));
  EXPECT_EQ(modal().date, "2024-02-29");
  // Sets the date directly to reach the year's end without hundreds of clicks; the next step must
  // carry both month and year.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.task_modal->date = "2024-12-31"; cx.notify(); });
  ASSERT_TRUE(h->click("modal-day-next"));
  EXPECT_EQ(modal().date, "2025-01-01");
  // A duration outside the chips selects none of them.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_select_duration(50, cx); });
  // Two chips that are both unselected look alike. If 50 were rounded to 45 or to 60, one of them
  // would be highlighted and the colours would differ.
  EXPECT_EQ(h->get("dur-chip-45").box.background, h->get("dur-chip-60").box.background);
}

TEST_F(TaskEditorTest, ConflictWarningFollowsStartDurationAndDay) {
  set_settings(false);
  // The block runs from 09:00 to 17:00 (540 to 1020) and is stored before the window opens, so the
  // view has it from the start.
  add_fixed_block("کار", 540, 1020, {3});  // Wednesdays
  open_tall();
  ASSERT_TRUE(h->click("day-add-task-btn"));
  // Without a start time there is nothing to compare, so no warning shows although today is a
  // Wednesday.
  EXPECT_FALSE(h->exists("modal-conflict"));
  // 08:50 is minute 530; with the default 45 minutes the task ends at 575, past the block's start
  // at 540.
  type_into("modal-task-start", "۰۸:۵۰");  // Persian digits, as the Persian keyboard types them
  ASSERT_TRUE(h->exists("modal-conflict"));
  // The title sits between Unicode isolate marks, so that a title in the other writing direction
  // cannot reorder the quotes and times around it. The times keep Latin digits in the Persian text
  // too.
  EXPECT_EQ(h->text_of("modal-conflict"), "تداخل با زمان ثابت «\u2068کار\u2069» (09:00\u201317:00)");
  ASSERT_TRUE(h->click("dur-chip-15"));  // 08:50 to 09:05 still overlaps
  EXPECT_TRUE(h->exists("modal-conflict"));
  ASSERT_TRUE(h->click("modal-day-next"));  // Thursday has no fixed block
  EXPECT_FALSE(h->exists("modal-conflict"));
  ASSERT_TRUE(h->click("modal-day-prev"));
  // Five minutes would end at 535, before the block. The warning appears only because the check
  // uses at least 15 minutes, which ends at 545.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.on_select_duration(5, cx); });  // counted as 15
  EXPECT_TRUE(h->exists("modal-conflict"));
}

TEST_F(TaskEditorTest, ConflictTextInEnglish) {
  models::DailyTimeBlock b;
  b.title = "Work";
  b.start_minute = -10;
  b.end_minute = 1500;
  // Times outside the day are clamped for display: -10 becomes 00:00 and 1500 becomes 24:00.
  EXPECT_EQ(task_editor::conflict_text(b, true), "Overlaps fixed block \"\u2068Work\u2069\" (00:00\u201324:00)");
}

TEST_F(TaskEditorTest, EditOpensWithTheItemAndSavesTheChecklist) {
  set_settings(true);
  models::PlannerItem item = add_item("Write report", "2026-05-13", PlannerItemStatus::InProgress, 425, 60);
  item.notes = "draft first";
  item.recurrence_rule = "FREQ=WEEKLY";
  // Stores the item again under its id, now with notes and a recurrence rule, so there is still
  // one row. The test never touches the rule in the editor; saving must carry it over from the
  // stored item.
  item = add_item(item);
  add_steps(item.id, 3);
  open_tall();
  ASSERT_TRUE(h->click("edit-row-" + item.id));
  ASSERT_TRUE(state().task_modal);
  EXPECT_EQ(h->text_of("modal-heading"), "Edit Task");
  EXPECT_EQ(field("modal-task-title"), "Write report");
  EXPECT_EQ(field("modal-task-notes"), "draft first");
  EXPECT_EQ(field("modal-task-start"), "07:05");
  ASSERT_EQ(modal().checklist.size(), 3U);

  // Remove the first entry: the others move up; add one; a blank one is not added.
  ASSERT_TRUE(h->click("modal-sub-del-0"));
  EXPECT_EQ(h->text_of("modal-sub-toggle-0"), "\u2610Step 1");
  // Entries are addressed by position: with two left, only 0 and 1 exist, and the old "Step 1" now
  // answers to index 0.
  EXPECT_FALSE(h->exists("modal-sub-toggle-2"));
  type_into("modal-subtask-add", "   ");
  ASSERT_TRUE(h->click("modal-add-subtask-btn"));
  EXPECT_EQ(modal().checklist.size(), 2U);
  // A refused entry stays in the field, while an accepted one clears it.
  EXPECT_EQ(field("modal-subtask-add"), "   ");
  // A zero-width space and a direction mark draw nothing, so they count as blank even though they
  // are not ordinary spaces.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.task_modal->subtask_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.set_text("\u200b\u200e", fcx); });
  });
  ASSERT_TRUE(h->click("modal-add-subtask-btn"));
  EXPECT_EQ(modal().checklist.size(), 2U);
  // Puts back three plain spaces, so that the three backspaces below empty the field through the
  // keyboard.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.task_modal->subtask_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.set_text("   ", fcx); });
  });
  ASSERT_TRUE(h->click("modal-subtask-add"));
  for (int i = 0; i < 3; ++i) h->key("backspace");
  h->type("Send it");
  ASSERT_TRUE(h->click("modal-add-subtask-btn"));
  ASSERT_EQ(modal().checklist.size(), 3U);
  // The placeholder is back, which shows that adding the entry emptied the field.
  EXPECT_EQ(field("modal-subtask-add"), "Add subtask...");
  ASSERT_TRUE(h->click("modal-sub-toggle-2"));
  EXPECT_TRUE(modal().checklist[2].is_done);
  ASSERT_TRUE(h->click("modal-day-next"));
  ASSERT_TRUE(h->click("modal-save-btn"));

  EXPECT_FALSE(state().task_modal);
  EXPECT_EQ(state().toast, "Task saved");
  // The page follows the saved task to its new day; otherwise the task would vanish from view
  // after the save.
  EXPECT_EQ(state().selected_date, "2026-05-14");
  const auto items = stored_items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].scheduled_date, "2026-05-14");
  EXPECT_EQ(items[0].status, PlannerItemStatus::InProgress);  // kept from the stored item
  EXPECT_EQ(items[0].recurrence_rule, "FREQ=WEEKLY");
  EXPECT_EQ(items[0].start_minute, 425);
  const auto subs = stored_subtasks();
  ASSERT_EQ(subs.size(), 3U);
  EXPECT_EQ(subs[0].title, "Step 1");
  // "Step 1" was stored with order 1. Saving numbers the checklist by its present positions, so it
  // becomes 0 once the first entry is gone.
  EXPECT_EQ(subs[0].sort_order, 0.0);
  EXPECT_EQ(subs[1].title, "Step 2");
  EXPECT_EQ(subs[2].title, "Send it");
  EXPECT_TRUE(subs[2].is_done);
}

// In a short window the card stays inside it: ✕ at the top, and Save after
// scrolling the card, are wholly on screen.
TEST_F(TaskEditorTest, ShortWindowKeepsCloseAndSaveReachable) {
  set_settings(false);
  const models::PlannerItem item = add_item("Plan trip", "2026-05-13");
  add_steps(item.id, 6);
  open_tall();
  ASSERT_TRUE(h->click("edit-row-" + item.id));
  h->window().set_viewport(900, 620);
  h->settle();
  const engine::Bounds card = h->bounds_of("task-modal-card");
  // The card keeps a margin of 24 at both ends, so in a window 620 high its bottom edge may reach
  // 596 at most.
  EXPECT_GE(card.y, 24.0F);
  EXPECT_LE(card.y + card.height, 620.0F - 24.0F);
  // Clipping shows as a visible size smaller than the full one. The height is checked first
  // because an element with no size would pass that comparison.
  auto wholly_shown = [&](const char* id) {
    const engine::ElementInfo e = h->get(id);
    EXPECT_GT(e.bounds.height, 0.0F) << id;
    EXPECT_FLOAT_EQ(e.visible.height, e.bounds.height) << id;
    EXPECT_FLOAT_EQ(e.visible.width, e.bounds.width) << id;
    EXPECT_GE(e.bounds.y, 0.0F) << id;
    EXPECT_LE(e.bounds.y + e.bounds.height, 620.0F) << id;
  };
  wholly_shown("modal-close-x");
  // 5000 is far more than the card's content, so the scroll ends at the bottom whatever the exact
  // height is.
  ASSERT_TRUE(h->scroll("task-modal-card", {0, 5000}));
  wholly_shown("modal-save-btn");
  ASSERT_TRUE(h->click("modal-save-btn"));
  EXPECT_FALSE(state().task_modal);
}

// The editor opens at its top, however far the card was scrolled when it
// last closed: heading, title field and ✕ in sight.
TEST_F(TaskEditorTest, OpensAtItsTopAfterAScrolledOne) {
  set_settings(true);
  const models::PlannerItem item = add_item("Plan trip", "2026-05-13");
  add_steps(item.id, 6);
  open_tall();
  // Opened from the tall window's row, then seen in a short window.
  const auto open_in_short_window = [&] {
    h->window().set_viewport(1280, 2600);
    h->settle();
    ASSERT_TRUE(h->click("edit-row-" + item.id));
    h->window().set_viewport(900, 620);
    h->settle();
  };
  // Checks each element against the card's top edge as well as for clipping, since a scrolled card
  // would push the heading above that edge.
  const auto at_top = [&] {
    const engine::Bounds card = h->bounds_of("task-modal-card");
    for (const char* id : {"modal-heading", "modal-close-x", "modal-task-title"}) {
      const engine::ElementInfo e = h->get(id);
      EXPECT_GT(e.visible.height, 0.0F) << id;
      EXPECT_FLOAT_EQ(e.visible.height, e.bounds.height) << id;
      EXPECT_GE(e.bounds.y, card.y) << id;
    }
  };
  open_in_short_window();
  at_top();
  ASSERT_TRUE(h->scroll("task-modal-card", {0, 5000}));
  // Makes sure the scroll really moved the content. Without this, the second at_top() could pass
  // with nothing to reset.
  ASSERT_LT(h->bounds_of("modal-heading").y, h->bounds_of("task-modal-card").y);  // scrolled out of sight
  ASSERT_TRUE(h->click("modal-cancel-btn"));
  ASSERT_FALSE(state().task_modal);
  open_in_short_window();
  at_top();
}

TEST_F(TaskEditorTest, SearchHitAndUndatedItemOpenOnTheSelectedDay) {
  set_settings(true);
  const models::PlannerItem undated = add_item("Inbox thought", std::nullopt);
  open_tall();
  // Selects Monday the 11th while today is the 13th, so the date given to the undated item can
  // only come from the selection.
  ASSERT_TRUE(h->click("week-day-pill-2026-05-11"));
  ASSERT_TRUE(h->click("hdr-search-toggle"));
  ASSERT_TRUE(h->click("search-hit-" + undated.id));
  EXPECT_FALSE(state().search_open);
  ASSERT_TRUE(state().task_modal);
  // The item is opened for editing, not copied into a new task, even though it has no day of its
  // own.
  EXPECT_EQ(modal().editing_item_id, undated.id);
  EXPECT_EQ(modal().date, "2026-05-11");
  // An id that has gone from the list opens nothing.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.task_modal.reset();
    v.on_open_item_editor("gone", cx);
  });
  EXPECT_FALSE(state().task_modal);
}

TEST_F(TaskEditorTest, TitleAndStartAreCheckedBeforeAnyWrite) {
  set_settings(false);
  open_tall();
  ASSERT_TRUE(h->click("sidebar-add-task"));
  type_into("modal-task-title", "   ");
  ASSERT_TRUE(h->click("modal-save-btn"));
  ASSERT_TRUE(state().task_modal);
  EXPECT_EQ(state().toast, "عنوان کار نمی\u200cتواند خالی باشد");
  // Characters that draw nothing make no title either.
  const auto set_title = [this](std::string text) {
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.task_modal->title_input.update(cx.app(), [&](text_field::TextField& f, auto& fcx) { f.set_text(text, fcx); });
    });
  };
  // A non-joiner and two direction marks: the title is not empty as a string, but nothing of it
  // would be seen.
  set_title("\u200c\u200f\u2067");
  // Clears the earlier message. The next one has the same text, so a stale toast would let the
  // check pass.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.show_toast("", cx); });
  ASSERT_TRUE(h->click("modal-save-btn"));
  ASSERT_TRUE(state().task_modal);
  EXPECT_EQ(state().toast, "عنوان کار نمی\u200cتواند خالی باشد");
  EXPECT_TRUE(stored_items().empty());
  // Leaves spaces in the field on purpose: the title typed next is added after them, and the saved
  // title must have lost the blanks at both ends.
  set_title("   ");

  type_into("modal-task-title", " جلسه تیم ");
  type_into("modal-task-start", "7.30");
  ASSERT_TRUE(h->click("modal-save-btn"));
  ASSERT_TRUE(state().task_modal);  // kept open with what was typed
  EXPECT_EQ(state().toast, "زمان شروع نامعتبر است؛ به شکل HH:MM بنویسید");
  EXPECT_EQ(field("modal-task-start"), "7.30");
  // The title is good by now, so an empty table shows that the start time is also checked before
  // the item is written.
  EXPECT_TRUE(stored_items().empty());

  ASSERT_TRUE(h->click("modal-task-start"));
  // One backspace for each character of "7.30", since typing adds to the field's text.
  for (int i = 0; i < 4; ++i) h->key("backspace");
  h->type("۱۶:۳۰");
  ASSERT_TRUE(h->click("modal-save-btn"));
  EXPECT_FALSE(state().task_modal);
  EXPECT_EQ(state().toast, "کار با موفقیت ذخیره شد");
  const auto items = stored_items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].title, "جلسه تیم");
  // 16 * 60 + 30 = 990, read from Persian digits.
  EXPECT_EQ(items[0].start_minute, 990);
  EXPECT_EQ(items[0].duration_minutes, 45);
  EXPECT_EQ(items[0].priority, 1);
  EXPECT_EQ(items[0].scheduled_date, "2026-05-13");
  // Notes left blank are stored as none, not as an empty string.
  EXPECT_FALSE(items[0].notes);
}

TEST_F(TaskEditorTest, FailedWriteKeepsTheEditorAndWritesNothing) {
  set_settings(true);
  const models::PlannerItem item = add_item("Plan trip", "2026-05-13");
  // Makes each insert of a subtask fail while writes to the item's own table still work, so the
  // save breaks halfway through.
  ASSERT_TRUE(db.conn().execute_batch("CREATE TRIGGER no_subtasks BEFORE INSERT ON item_subtasks "
                                      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  open_tall();
  ASSERT_TRUE(h->click("edit-row-" + item.id));
  ASSERT_TRUE(h->click("modal-task-title"));
  // Typed at the end of the existing title, which gives "Plan trip v2".
  h->type(" v2");
  type_into("modal-subtask-add", "Book hotel");
  ASSERT_TRUE(h->click("modal-add-subtask-btn"));
  ASSERT_TRUE(h->click("modal-save-btn"));

  ASSERT_TRUE(state().task_modal);
  EXPECT_EQ(field("modal-task-title"), "Plan trip v2");
  // The new entry lives in the editor until a save succeeds, so the failed one does not lose it
  // and the user can try again.
  EXPECT_EQ(modal().checklist.size(), 1U);
  ASSERT_TRUE(state().toast);
  // rfind with position 0 tests for a prefix; what follows it is the database's own message, which
  // the test leaves open.
  EXPECT_EQ(state().toast->rfind("Couldn't save: database error: ", 0), 0U) << *state().toast;
  // The item write before the failing subtask was rolled back.
  const auto items = stored_items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].title, "Plan trip");
  EXPECT_EQ(items[0].version, item.version);
  EXPECT_TRUE(stored_subtasks().empty());
}

TEST_F(TaskEditorTest, DayStepperKeepsAnEndDatesSpan) {
  set_settings(true);
  models::PlannerItem trip = add_item("Trip to Shiraz", "2026-05-13");
  trip.kind = models::PlannerItemKind::Trip;
  // The trip spans three days, from the 13th to the 16th. Moving the start by two days must move
  // the end from the 16th to the 18th; an end left in place would shorten the trip to one day.
  trip.end_date = "2026-05-16";
  trip = add_item(trip);
  open_tall();
  ASSERT_TRUE(h->click("edit-row-" + trip.id));
  ASSERT_TRUE(h->click("modal-day-next"));
  ASSERT_TRUE(h->click("modal-day-next"));
  ASSERT_TRUE(h->click("modal-save-btn"));
  const auto items = stored_items();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].scheduled_date, "2026-05-15");
  EXPECT_EQ(items[0].end_date, "2026-05-18");
}

TEST_F(TaskEditorTest, CancelWritesNothingAndRemovedIdsAreDeletedOnSave) {
  set_settings(true);
  const models::PlannerItem item = add_item("Read", "2026-05-13");
  models::ItemSubtask s;
  s.id = "keep-me";
  s.item_id = item.id;
  s.title = "Chapter 1";
  ASSERT_TRUE(store::upsert_item_subtask(db.conn(), s, true));
  open_tall();
  ASSERT_TRUE(h->click("edit-row-" + item.id));
  ASSERT_TRUE(h->click("modal-sub-del-0"));
  // The removal was made only in the editor's checklist, so closing without saving drops it and
  // the stored row remains.
  ASSERT_TRUE(h->click("modal-close-x"));
  EXPECT_EQ(stored_subtasks().size(), 1U);

  ASSERT_TRUE(h->click("edit-row-" + item.id));
  // Index 0 exists again because reopening fills the checklist from the stored subtasks. This time
  // the save deletes the row that was taken out.
  ASSERT_TRUE(h->click("modal-sub-del-0"));
  ASSERT_TRUE(h->click("modal-save-btn"));
  EXPECT_TRUE(stored_subtasks().empty());
}

}  // namespace
}  // namespace telvo
