// The goals page: the create form and filter chips, one card per goal shown
// with its progress and steps, and the page's clicks.

#include <algorithm>
#include <array>
#include <utility>

#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/goals_model.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/widgets.hpp"
#include "ui/text_trim.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using text_field::TextField;

namespace {

// The page's texts: (Persian, English).
constexpr Text kNewGoal{"+ هدف جدید", "+ New Goal"};
// These filter texts are used twice: kFilterChips pairs them with their filters, and
// render_goal_filter_chip starts from kFilterAll as its fallback label.
constexpr Text kFilterActive{"فعال", "Active"};
constexpr Text kFilterCompleted{"تکمیل\u200cشده", "Completed"};
constexpr Text kFilterArchived{"بایگانی", "Archived"};
constexpr Text kFilterAll{"همه", "All"};
// Pin and complete each have a pair of texts. The button shows the one that fits the goal's
// present state, so render_goal_card has to pick the text and the pressed look from the same
// condition.
constexpr Text kPin{"پین به هفته", "Pin to Week"};
constexpr Text kPinned{"پین هفته ★", "Pinned ★"};
constexpr Text kReopen{"بازگشایی", "Reopen"};
constexpr Text kComplete{"تکمیل", "Complete"};
constexpr Text kAddStep{"+ گام", "+ Step"};
constexpr Text kToday{"افزودن به امروز", "+ Today"};
constexpr Text kStepScheduled{"گام به برنامه امروز اضافه شد", "Step scheduled to today"};

// Picks the language from a plain flag, for click handlers that have no PageContext at hand;
// on_schedule_goal_step_today uses it for its toast. The rendering code calls tr with its context
// instead.
std::string tr(bool english, const Text& t) { return std::string(english ? t.en : t.fa); }

struct FilterChip {
  GoalFilter filter;
  Text label;
};
// The order here is the order of the chips on the page. render_goal_filter_chip also looks its
// label up in this table, so a filter missing here gets no chip and, if rendered directly, the
// label of All.
constexpr std::array<FilterChip, 4> kFilterChips{{
    {GoalFilter::Active, kFilterActive},
    {GoalFilter::Completed, kFilterCompleted},
    {GoalFilter::Archived, kFilterArchived},
    {GoalFilter::All, kFilterAll},
}};

}  // namespace

// Builds the page from the view's current lists and changes none of them. The click listeners
// receive the view as an argument when they run, so they hold no pointer to it, and a handler's
// change becomes visible when cx.notify() leads to another render.
Element TelvoAppView::render_goals_page(engine::Window& /*window*/, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element create = widgets::primary_button("create-goal-btn", tr(ctx, kNewGoal), p);
  on_click_id(create, "create-goal-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_create_goal(c); });

  Element chips = div();
  chips.id("goal-filters").flex_row().gap(6);
  for (const FilterChip& chip : kFilterChips) chips.child(render_goal_filter_chip(chip.filter, ctx, cx));

  Element form = widgets::card(p);
  // The title field is the long-lived goal_title_input held by the view, not something built here,
  // so the typed text survives a re-render. on_create_goal reads and clears that same field.
  form.id("goal-create-card")
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(div().flex_1().min_w(0.0F).child(engine::view(goal_title_input)))
                 .child(std::move(create)))
      .child(std::move(chips));

  Element page_body = div();
  page_body.w_full().flex_col().gap(16).pb(32).child(std::move(form));
  // Cards follow the order of `goals`. The filter is applied while drawing and the list itself
  // stays complete, so switching the filter needs no reload.
  for (const models::Goal& goal : goals) {
    if (goals_page::passes(goal, goal_filter)) page_body.child(render_goal_card(goal, ctx, cx));
  }
  return page_body;
}

Element TelvoAppView::render_goal_filter_chip(GoalFilter filter, const PageContext& ctx, Cx& cx) {
  // Stays as the label when no table entry matches the filter.
  Text label = kFilterAll;
  for (const FilterChip& chip : kFilterChips) {
    if (chip.filter == filter) label = chip.label;
  }
  // One id serves both the button and its click registration; the two must stay equal. It is built
  // from filter_name and not from the label, so it does not change with the language.
  const std::string id = "goal-filter-" + std::string(goals_page::filter_name(filter));
  Element chip = widgets::toggle_button(id, tr(ctx, label), ctx.palette, goal_filter == filter);
  // The filter is captured by value because the listener runs long after this function has
  // returned.
  on_click_id(chip, id, cx, [filter](TelvoAppView& v, engine::Window&, Cx& c) { v.on_set_goal_filter(filter, c); });
  return chip;
}

// Draws one goal: title block, percent badge with the pin and complete buttons, progress bar,
// steps and, for the selected goal, the row that adds a step. Ids carry goal.id as a suffix so
// that several cards can stand on one page without clashing.
Element TelvoAppView::render_goal_card(models::Goal goal, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const theme::TokenColors set = theme::token_colors(p, goal.color_token);
  // Progress is worked out from goal_steps at each render and is not kept on the card, so a ticked
  // step shows in the badge and the bar as soon as the list has been reloaded. Both take their
  // figure from this one result.
  const goals_page::Progress progress = goals_page::goal_progress(goal_steps, goal.id);
  // The optional is tested before it is read, since no goal need be selected.
  const bool selected = selected_goal_id && *selected_goal_id == goal.id;

  Element title_block = div();
  title_block.flex_col().gap(4).child(
      text(goal.title).id("goal-title-" + goal.id).break_anywhere().text_size(15.5F).font_weight(700).text_color(
          ctx.color(set.text)));
  if (goal.description) {
    title_block.child(text(*goal.description).break_anywhere().text_size(12).text_color(ctx.color(p.text_secondary)));
  }
  // Only the title block selects the goal; pin, complete and the steps have listeners of their
  // own. The id is copied into the listener because `goal` is a parameter and is gone by the time
  // of a click.
  on_click_id(title_block, "goal-hdr-" + goal.id, cx,
              [id = goal.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_goal(id, c); });

  Element pin = widgets::toggle_button("goal-pin-" + goal.id, tr(ctx, goal.is_pinned_to_week ? kPinned : kPin), p,
                                       goal.is_pinned_to_week);
  on_click_id(pin, "goal-pin-" + goal.id, cx,
              [id = goal.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_goal_pin(id, c); });
  // Any status other than Completed shows the Complete text, which agrees with
  // on_toggle_goal_complete: it turns each such status into Completed.
  const bool completed = goal.status == models::GoalStatus::Completed;
  Element complete =
      widgets::toggle_button("goal-complete-" + goal.id, tr(ctx, completed ? kReopen : kComplete), p, completed);
  on_click_id(complete, "goal-complete-" + goal.id, cx,
              [id = goal.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_goal_complete(id, c); });

  Element cluster = div();
  cluster.flex_row()
      .items_center()
      .gap(6)
      .child(widgets::badge_pill(ctx.signed_count(progress.percent) + "%", p.surface, set.text)
                 .id("goal-percent-" + goal.id))
      .child(std::move(pin))
      .child(std::move(complete));

  Element steps = div();
  steps.id("goal-steps-" + goal.id).flex_col().gap(6);
  // Every step is moved into render_goal_step, so this loop relies on steps_of handing out copies.
  // Were it to hand out the elements of goal_steps themselves, drawing would empty the view's
  // list.
  for (models::GoalStep& step : goals_page::steps_of(goal_steps, goal.id)) {
    steps.child(render_goal_step(std::move(step), goal, ctx, cx));
  }

  Element card = widgets::tinted_card(p, set);
  card.id("goal-card-" + goal.id)
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .gap(10)
                 .child(std::move(title_block))
                 .child(std::move(cluster)))
      .child(widgets::progress_bar(set.solid, p.surface, progress.fraction, 6).id("goal-progress-" + goal.id))
      .child(std::move(steps));
  // There is one goal_step_input for the whole page, so it may appear in one card at a time.
  // Showing it for the selected goal alone ensures that, and it is also why the row's id needs no
  // goal id.
  if (selected) {
    Element add = widgets::primary_button("add-gstep-" + goal.id, tr(ctx, kAddStep), p);
    on_click_id(add, "add-gstep-" + goal.id, cx,
                [id = goal.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_add_goal_step(id, c); });
    card.child(div()
                   .id("goal-add-step-row")
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .child(div().flex_1().min_w(0.0F).child(engine::view(goal_step_input)))
                   .child(std::move(add)));
  }
  return card;
}

// Draws one step as a row with two click areas: mark and title toggle it, the button at the end
// schedules it. From `goal` only the id is needed, for the scheduled task.
Element TelvoAppView::render_goal_step(models::GoalStep step, const models::Goal& goal, const PageContext& ctx,
                                       Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element title = text(step.title);
  title.id("gstep-title-" + step.id).break_anywhere().text_size(13).text_color(
      ctx.color(step.is_done ? p.text_faint : p.text));
  if (step.is_done) title.line_through();
  // flex_1 lets this area take the width the button leaves free, so a click beside a short title
  // still toggles the step.
  Element check = div();
  check.flex_1()
      .flex_row()
      .items_center()
      .gap(8)
      .child(text(step.is_done ? "\u2611" : "\u2610").id("gstep-mark-" + step.id))
      .child(std::move(title));
  on_click_id(check, "gstep-chk-" + step.id, cx,
              [id = step.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_goal_step(id, c); });

  Element today_btn = widgets::toggle_button("gstep-sched-" + step.id, tr(ctx, kToday), p, false);
  today_btn.pt(3).pb(3).pl(8).pr(8).text_size(11);
  // Title and goal id are captured, not the step's id: the handler creates a task from the text as
  // it was drawn and does not look the step up again.
  on_click_id(today_btn, "gstep-sched-" + step.id, cx,
              [title = step.title, goal_id = goal.id](TelvoAppView& v, engine::Window&, Cx& c) {
                v.on_schedule_goal_step_today(title, goal_id, c);
              });

  return div()
      .id("gstep-" + step.id)
      .flex_row()
      .items_center()
      .justify_between()
      .gap(8)
      .pt(7)
      .pb(7)
      .pl(10)
      .pr(10)
      .rounded(11)
      .bg(ctx.color(p.surface))
      .child(std::move(check))
      .child(std::move(today_btn));
}

// Stores a goal made from the title field. The order matters: the field is cleared and the
// selection moved only after the store has accepted the goal, so a failed save costs the user
// nothing typed.
void TelvoAppView::on_create_goal(Cx& cx) {
  const std::string title(text_trim::trim(goal_title_input.read(cx.app()).text()));
  // An empty or blank title is ignored without a toast.
  if (util::is_blank(title)) return;
  // Stays empty when there is no session, so a goal can be created without an account.
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  // new_goal receives the current length of the whole list, whatever the filter shows: with 3
  // goals loaded it gets 3.
  const models::Goal goal = goals_page::new_goal(title, goals.size(), std::move(owner));
  const auto stored = pages::with_store(db, [&](store::Connection& c) { return store::upsert_goal(c, goal, true); });
  if (!stored) {
    // Nothing was stored: the typed title stays for another try.
    show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
    return;
  }
  goal_title_input.update(cx.app(), [](TextField& f, auto& fcx) { f.clear(fcx); });
  // Selecting the new goal makes its card offer the add-step row at the next render, provided the
  // current filter lets the goal through.
  selected_goal_id = goal.id;
  // `goals` is not edited here; the new entry reaches the view through reload(), which therefore
  // comes before notify().
  reload();
  cx.notify();
}

// The filter is plain view state: nothing is written to the store and the lists stay as they are.
void TelvoAppView::on_set_goal_filter(GoalFilter filter, Cx& cx) {
  goal_filter = filter;
  cx.notify();
}

// Clicking the selected goal again leaves it selected; this handler has no way to clear the
// selection.
void TelvoAppView::on_select_goal(const std::string& goal_id, Cx& cx) {
  selected_goal_id = goal_id;
  cx.notify();
}

void TelvoAppView::on_toggle_goal_pin(const std::string& goal_id, Cx& cx) {
  edit_goal(goal_id, [](models::Goal& g) { g.is_pinned_to_week = !g.is_pinned_to_week; }, cx);
}

void TelvoAppView::on_toggle_goal_complete(const std::string& goal_id, Cx& cx) {
  // Reopening leads to Active whatever the status was before completion. An Archived goal becomes
  // Completed at the first click and Active at the second.
  edit_goal(goal_id, [](models::Goal& g) {
    g.status = g.status == models::GoalStatus::Completed ? models::GoalStatus::Active : models::GoalStatus::Completed;
  }, cx);
}

// Shared path of the pin and complete handlers: find the goal, change a copy, store it, reload. A
// new one-field change to a goal can be added by passing another `edit`.
void TelvoAppView::edit_goal(const std::string& goal_id, const std::function<void(models::Goal&)>& edit, Cx& cx) {
  const auto it = std::ranges::find(goals, goal_id, &models::Goal::id);
  // The id was captured at render time, so the goal may have left the list since; the click then
  // does nothing.
  if (it == goals.end()) return;
  // The edit goes to a copy, so a failed write does not leave the view's list with a value that
  // was never stored.
  models::Goal changed = *it;
  edit(changed);
  const auto stored = pages::with_store(db, [&](store::Connection& c) { return store::upsert_goal(c, changed, true); });
  // Runs after success and failure alike. `it` points into `goals` and must not be used after this
  // call, which may replace the list.
  reload();
  if (!stored) show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
  cx.notify();
}

// Adds a step from the field shared by all goals; goal_id comes from the card whose button was
// clicked. The selection is left alone, so the row stays open for the next step.
void TelvoAppView::on_add_goal_step(const std::string& goal_id, Cx& cx) {
  const std::string title(text_trim::trim(goal_step_input.read(cx.app()).text()));
  if (util::is_blank(title)) return;
  // goal_steps holds the steps of all goals, so the number passed is the overall count: with 3
  // steps in one goal and 4 in another, the new step gets 7.
  const models::GoalStep step = goals_page::new_step(goal_id, title, goal_steps.size());
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_goal_step(c, step, true); });
  // Returning here keeps the typed text for another try, as in on_create_goal.
  if (!stored) {
    show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
    return;
  }
  goal_step_input.update(cx.app(), [](TextField& f, auto& fcx) { f.clear(fcx); });
  reload();
  cx.notify();
}

// Follows the same pattern as edit_goal, but on goal_steps: an unknown id is ignored, a copy is
// changed and stored, and the list is reloaded whether or not the write succeeded.
void TelvoAppView::on_toggle_goal_step(const std::string& step_id, Cx& cx) {
  const auto it = std::ranges::find(goal_steps, step_id, &models::GoalStep::id);
  if (it == goal_steps.end()) return;
  models::GoalStep changed = *it;
  changed.is_done = !changed.is_done;
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_goal_step(c, changed, true); });
  reload();
  if (!stored) show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
  cx.notify();
}

// Creates a separate planner item for today. The step itself is neither changed nor marked done,
// and each further click builds and stores another task.
void TelvoAppView::on_schedule_goal_step_today(const std::string& step_title, const std::string& goal_id, Cx& cx) {
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  // Must come before `today` is read below, so that the task takes the date as it stands after
  // this call.
  follow_clock_date();
  // The duration comes from the user's default task length, and the count passed is that of all
  // loaded items, not just today's.
  const models::PlannerItem task =
      goals_page::task_from_step(step_title, goal_id, today, settings.default_task_duration_m, items.size(),
                                 std::move(owner), util::now_ms());
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_planner_item(c, task, true); });
  reload();
  // The success toast only for a task that was stored.
  show_toast(stored ? tr(english(), kStepScheduled)
                    : i18n::save_failed_text(stored.error().display(), english()),
             cx);
}

}  // namespace telvo
