/*
 * Turns the planner's lists into the figures of one week, picks the open items to move into the
 * next week and builds the record that a save stores. The dates and next start found by the
 * summary are what the carry-over takes, so both work on the same seven days. Nothing here writes
 * to the store: the functions return new values and the caller saves them.
 */
#include "ui/pages/wrap_up_model.hpp"

#include <algorithm>

#include <telvo/calendar.hpp>
#include <telvo/schedule.hpp>
#include <telvo/util.hpp>

#include "ui/item_moves.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/text_trim.hpp"

namespace telvo::wrap_up_page {


WeekSummary week_summary(const WeekInputs& in) {
  WeekSummary s;
  s.start = calendar::week_start_iso(in.anchor_date, in.week_start_day);
  // Counting in day numbers makes month and year ends need no special care: a start at day 100
  // gives days 100 to 106 and a next start of 107.
  const std::int32_t first = calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(s.start));
  for (std::int32_t i = 0; i < 7; ++i) s.dates.push_back(calendar::day_number_to_iso(first + i));
  s.end = s.dates.back();
  s.next_start = calendar::day_number_to_iso(first + 7);

  std::optional<item_index::ItemIndex> own_index;
  // Builds an index only when the caller gave none. The optional is declared outside the
  // expression so that it owns that index for as long as the reference is used. The subtasks are
  // left empty.
  const item_index::ItemIndex& index = in.index ? *in.index : own_index.emplace(in.items, std::span<const models::ItemSubtask>{});
  for (const std::string& date : s.dates) s.unfinished += index.counts(date).unfinished;
  const schedule::WeekPlan plan =
      item_index::plan_week(index, s.dates, in.busy_days, in.blocks, in.default_capacity, in.today);
  s.total_items = plan.total_items;
  s.total_done = plan.total_done;
  s.completion_rate = pages::fraction_of(plan.total_done, plan.total_items);
  s.completion_percent = pages::rounded_percent(plan.total_done, plan.total_items);
  s.planned_minutes = plan.total_planned_minutes;
  s.completed_minutes = plan.total_completed_minutes;
  return s;
}

// An item without a scheduled date belongs to no week, so it is never counted here or carried
// over.
bool is_unfinished(const models::PlannerItem& item, std::span<const std::string> dates) {
  if (!schedule::is_open(item.status)) return false;
  if (!item.scheduled_date) return false;
  return std::ranges::find(dates, *item.scheduled_date) != dates.end();
}

// Works on copies; the input list stays as it was.
std::vector<models::PlannerItem> carry_over(std::span<const models::PlannerItem> items,
                                            std::span<const std::string> dates, const std::string& next_week_start) {
  std::vector<models::PlannerItem> moved;
  for (const auto& item : items) {
    if (is_unfinished(item, dates)) moved.push_back(item_moves::moved_to_day(item, next_week_start));
  }
  return moved;
}

models::WrapUp wrap_up_record(const models::WrapUp& shown, std::string_view wins, std::string_view blockers,
                              std::string_view next_focus, std::int32_t mood, std::int64_t now_ms) {
  // Trims a note and turns one of nothing but blanks into no value rather than an empty string.
  const auto note = [](std::string_view text) -> std::optional<std::string> {
    const std::string_view trimmed = text_trim::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  };
  models::WrapUp w;
  // Every call makes a new id, even for the same week.
  w.id = util::new_id();
  w.period_type = models::WrapUpPeriod::Week;
  w.period_start_date = shown.period_start_date;
  w.period_end_date = shown.period_end_date;
  w.planned_minutes = shown.planned_minutes;
  w.completed_minutes = shown.completed_minutes;
  w.tasks_total = shown.tasks_total;
  w.tasks_done = shown.tasks_done;
  w.wins_note = note(wins);
  w.blockers_note = note(blockers);
  w.next_focus_note = note(next_focus);
  w.mood_score = mood;
  w.reviewed_at = now_ms;
  w.version = 1;
  return w;
}

}  // namespace telvo::wrap_up_page
