// The week page's 7-day capacity rhythm, the selected day's daily hours
// (donut, blocks and free slots) and the goals pinned to the week.

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/week_data.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// One constexpr instance of an unnamed struct holds the labels of all the cards here. Each pair is
// Persian first, then English, and ctx.tr is handed the pair at the point of use.
constexpr struct {
  Text rhythm{"ظرفیت ۷ روز هفته", "7-Day Capacity Rhythm"};
  Text prev{"هفته قبل", "← Prev"};
  Text next{"هفته بعد", "Next →"};
  Text free{"آزاد", "free"};
  Text hours{"ساعت\u200cهای روزانه", "Daily Hours"};
  Text free_for_goals{"آزاد برای اهداف", "free for goals"};
  Text edit_hours{"ویرایش ساعت\u200cها", "Edit Hours"};
  Text free_slot{"آزاد", "Free"};
  Text goals_now{"اهداف فعلی", "Goals Now"};
  Text all_goals{"همه اهداف", "All Goals"};
} kText;

// "HH:MM–HH:MM" in the chosen digits.
std::string span_text(std::int32_t start, std::int32_t end, bool latin) {
  return week_page::start_time_text(start, latin) + "\u2013" + week_page::start_time_text(end, latin);
}

Element card_title(std::string_view s, float size, const PageContext& ctx) {
  return text(std::string(s)).text_size(size).font_weight(700).text_color(ctx.color(ctx.palette.text));
}

}  // namespace

// Builds the card from the outside in reverse: buttons and pills first, complete with their
// listeners, then the card that takes them over by std::move. Nothing may touch prev, next or
// pills after those moves.
Element TelvoAppView::render_capacity_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element prev = widgets::toggle_button("week-prev-btn", std::string(ctx.tr(kText.prev)), p, false);
  // The listener receives the view as an argument and captures nothing, so it holds no pointer to
  // this render's data.
  on_click_id(prev, "week-prev-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_previous_week(c); });
  Element next = widgets::toggle_button("week-next-btn", std::string(ctx.tr(kText.next)), p, false);
  on_click_id(next, "week-next-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_next_week(c); });

  Element pills = div();
  pills.id("week-day-pills").flex_row().gap(8);
  // Entry i of both lists describes the same day, because the plan was computed from the dates of
  // week_days. Stopping at the shorter list keeps both subscripts in range.
  for (std::size_t i = 0; i < data.week_days.size() && i < data.week_plan.days.size(); ++i) {
    pills.child(render_day_pill(data.week_days[i], data.week_plan.days[i], ctx, cx));
  }

  Element card = widgets::card(p);
  card.id("week-capacity-card")
      .p(14)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(card_title(ctx.tr(kText.rhythm), 13.5F, ctx))
                 .child(div().flex_row().items_center().gap(6).child(std::move(prev)).child(std::move(next))))
      .child(std::move(pills));
  return card;
}

// Picks the pill's colours by precedence: selected first, then busy, then overloaded, then plain.
// A day can be several of these at once, so the order of the branches decides what shows. A
// selected day keeps the accent background and border, and only its bar tells that it is also busy
// or overloaded.
Element TelvoAppView::render_day_pill(const calendar::WeekDayInfo& day, const schedule::DayLoad& load,
                                      const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const bool selected = day.iso_date == selected_date;
  const bool busy = load.busy_day.has_value();
  // Without the item_count test an empty day would count as complete, since 0 equals 0, and would
  // get the success colour.
  const bool all_done = load.item_count > 0 && load.done_count == load.item_count;
  const theme::Rgba calm_indicator = all_done ? p.success : p.accent;

  theme::Rgba background;
  theme::Rgba border;
  theme::Rgba indicator;
  if (selected) {
    background = p.accent_tint;
    border = p.accent;
    // The || binds tighter than the ?:, so this reads as (busy || overloaded) ? highlight :
    // calm_indicator.
    indicator = busy || load.overloaded ? p.highlight : calm_indicator;
  } else if (busy) {
    background = p.highlight_soft;
    border = p.highlight;
    indicator = p.highlight;
  } else if (load.overloaded) {
    // An overloaded day that is not busy keeps the plain background; the highlight goes to its
    // border and bar, and to the load text further down.
    background = p.surface_muted;
    border = p.highlight;
    indicator = p.highlight;
  } else {
    background = p.surface_muted;
    border = p.border;
    indicator = calm_indicator;
  }

  // Fewer than one planned minute shows the word for free in place of a zero duration.
  const std::string load_text = load.planned_minutes < 1
                                    ? std::string(ctx.tr(kText.free))
                                    : calendar::format_duration_compact(load.planned_minutes, ctx.english, ctx.latin);
  Element pill = div();
  pill.flex_1()
      .flex_col()
      .items_center()
      .gap(5)
      .p(10)
      .rounded(16)
      .bg(ctx.color(background))
      .border(1)
      .border_color(ctx.color(border));
  // Has to come after border(1), whose width it replaces side by side; the heavier bottom edge
  // gives the selected pill a raised look in the Playful style.
  if (selected && p.style == models::ThemeStyle::Playful) pill.border_t(2).border_l(2).border_r(2).border_b(3.5F);
  // The two accents mean different things: the weekday name takes it when the day is selected, the
  // day number when day.is_current is set.
  pill.child(text(std::string(day.weekday_short))
                 .text_size(11)
                 .font_weight(600)
                 .text_color(ctx.color(selected ? p.accent : p.text_secondary)))
      .child(text(day.day_number_text)
                 .id("week-day-number-" + day.iso_date)
                 .text_size(16)
                 .font_weight(700)
                 .text_color(ctx.color(day.is_current ? p.accent : p.text)))
      .child(text(load_text)
                 .id("week-day-load-" + day.iso_date)
                 .text_size(10.5F)
                 .text_color(ctx.color(load.overloaded ? p.highlight : p.text_faint)))
      .child(widgets::progress_bar(indicator, p.surface, load.load, 4).id("week-day-bar-" + day.iso_date));
  // The click arrives after this function has returned, so the listener captures its own copy of
  // the date and not the day reference.
  const std::string date = day.iso_date;
  on_click_id(pill, "week-day-pill-" + day.iso_date, cx,
              [date](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_day(date, c); });
  return pill;
}

// Shows one day plan twice: as a donut of fixed, flexible, planned and free minutes, and as a
// wrapping row of blocks and gaps. The planned part comes from data.selected_planned_minutes, the
// same figure plan_day was given, so the donut and the free time rest on one total.
Element TelvoAppView::render_week_hours_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const schedule::DayPlan& plan = data.day_plan;
  Element edit = widgets::toggle_button("week-edit-hours-btn", std::string(ctx.tr(kText.edit_hours)), p, false);
  on_click_id(edit, "week-edit-hours-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_edit_hours(c); });

  // Duration and label are joined first and passed through ctx.rtl as one phrase, so the number
  // and the words are treated together.
  const std::string badge = ctx.rtl(calendar::format_duration_long(plan.free_minutes, ctx.english, ctx.latin) + " " +
                                    std::string(ctx.tr(kText.free_for_goals)));
  Element area = div();
  area.id("week-hours-slots").flex_1().flex_row().flex_wrap().gap(8);
  // All blocks come first and all gaps after them, so the row is grouped by type and does not run
  // through the day in time order.
  for (const models::DailyTimeBlock& block : plan.day_blocks) area.child(render_week_block_row(block, ctx));
  for (const schedule::Interval& gap : plan.free_gaps) area.child(render_free_slot_row(gap, ctx));

  Element card = widgets::card(p);
  card.id("week-hours-card")
      .p(14)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(div()
                            .flex_row()
                            .items_center()
                            .gap(8)
                            .child(card_title(ctx.tr(kText.hours), 13.5F, ctx))
                            .child(widgets::badge_pill(badge, p.mint.background, p.mint.text).id("week-hours-free")))
                 .child(std::move(edit)))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(16)
                 .child(widgets::donut_chart(plan.fixed_minutes, plan.flexible_minutes, data.selected_planned_minutes,
                                             plan.free_minutes, p, 104, ctx.english, ctx.latin)
                            .id("week-hours-donut"))
                 .child(std::move(area)));
  return card;
}

// Colours come from the block's own token, looked up in the current palette, so a block follows a
// theme change. A fixed block is marked by a lock sign (U+1F512) put before its title; the stored
// title is unchanged.
Element TelvoAppView::render_week_block_row(const models::DailyTimeBlock& block, const PageContext& ctx) {
  const theme::TokenColors tokens = theme::token_colors(ctx.palette, block.color_token);
  std::string title = block.is_fixed ? "\U0001F512 " + block.title : block.title;
  return div()
      .id("week-block-" + block.id)
      .flex_row()
      .items_center()
      .gap(8)
      .py(7)
      .px(11)
      .rounded(12)
      .bg(ctx.color(tokens.background))
      .border(1)
      .border_color(ctx.color(tokens.border))
      .child(text(std::move(title)).break_anywhere().text_size(11.5F).font_weight(700).text_color(
          ctx.color(tokens.text)))
      .child(text(span_text(block.start_minute, block.end_minute, ctx.latin))
                 .text_size(11)
                 .text_color(ctx.color(ctx.palette.text_secondary)));
}

// A gap is just a pair of minutes with no id of its own, so the element id is made from its
// bounds: 540 to 600 gives week-free-540-600. Gaps with different bounds therefore get different
// ids.
Element TelvoAppView::render_free_slot_row(const schedule::Interval& gap, const PageContext& ctx) {
  const std::string label =
      ctx.rtl(std::string(ctx.tr(kText.free_slot)) + " " + span_text(gap.first, gap.second, ctx.latin));
  return widgets::badge_pill(label, ctx.palette.surface_muted, ctx.palette.text_secondary)
      .id("week-free-" + std::to_string(gap.first) + "-" + std::to_string(gap.second));
}

// Lists data.pinned_goals in the order compute_week_page collected them. With no pinned goal the
// strip row is empty, but the title and the button to the goals page remain.
Element TelvoAppView::render_goals_now_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element all = widgets::toggle_button("open-all-goals-btn", std::string(ctx.tr(kText.all_goals)), p, false);
  on_click_id(all, "open-all-goals-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_open_all_goals(c); });
  Element strips = div();
  strips.flex_row().flex_wrap().gap(10);
  for (const models::Goal& goal : data.pinned_goals) strips.child(render_pinned_goal_strip(goal, ctx, cx));
  Element card = widgets::card(p);
  card.id("goals-now-card")
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(card_title(ctx.tr(kText.goals_now), 14.5F, ctx))
                 .child(std::move(all)))
      .child(std::move(strips));
  return card;
}

// The step counts are taken from the view's goal_steps on each call, not from WeekPageData, which
// carries the goals without their steps. The whole strip is the click target and opens its goal.
Element TelvoAppView::render_pinned_goal_strip(const models::Goal& goal, const PageContext& ctx, Cx& cx) {
  const theme::TokenColors tokens = theme::token_colors(ctx.palette, goal.color_token);
  const auto [done, total] = week_page::goal_step_counts(goal_steps, goal.id);
  const std::string progress = ctx.english
                                   ? std::to_string(done) + " of " + std::to_string(total) + " steps done"
                                   : ctx.count(done) + " از " + ctx.count(total) + " گام انجام شد";
  // A goal with no steps gets an empty bar, which avoids dividing zero by zero. Otherwise 3 of 4
  // steps gives 0.75; the casts come before the division because integer division would yield 0
  // for every unfinished goal.
  const float fraction = total == 0 ? 0.0F : static_cast<float>(done) / static_cast<float>(total);
  Element strip = div();
  strip.min_w(230)
      .flex_grow(1)
      .flex_shrink(1)
      .p(12)
      .rounded(16)
      .bg(ctx.color(tokens.background))
      .border(1)
      .border_color(ctx.color(tokens.border))
      .flex_col()
      .gap(8)
      .child(text(goal.title).break_anywhere().text_size(13.5F).font_weight(700).text_color(ctx.color(tokens.text)))
      .child(text(progress)
                 .id("goal-strip-progress-" + goal.id)
                 .text_size(11.5F)
                 .text_color(ctx.color(ctx.palette.text_secondary)))
      .child(widgets::progress_bar(tokens.solid, ctx.palette.surface, fraction, 5));
  // Copied for the listener, which outlives the goal reference passed in here.
  const std::string id = goal.id;
  on_click_id(strip, "goal-strip-" + goal.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_open_pinned_goal(id, c); });
  return strip;
}

}  // namespace telvo
