// Applying a proposed assistant action to the plan: a new task, goal or busy
// day, or a moved task.

#include "ui/jobs/assistant_actions.hpp"

#include <telvo/calendar.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/find_by_id.hpp"
#include "ui/i18n.hpp"
#include "ui/item_moves.hpp"
#include "ui/jobs/store_write.hpp"
#include "ui/new_item.hpp"

namespace telvo {

namespace {

// Turns one proposed action into at most one record and stores it. assistant_action_write does the
// choosing without touching the view or the store: it returns a variant holding a task, a goal, a
// busy day or NoWrite. apply_assistant_action fills its inputs from the view, upserts whichever
// record came back inside write_store, then marks the action applied, reloads and shows a toast. A
// failed store write returns before those last steps.
struct Texts {
  const char* new_activity_en;
  const char* new_activity_fa;
  const char* applied_en;
  const char* applied_fa;
};

constexpr Texts kTexts{"New activity", "فعالیت جدید", "Action applied to your plan", "پیشنهاد روی برنامه اعمال شد"};

// The order of the list is the order of preference. The test is for presence, not truth, so a
// start minute of 0 (midnight) counts: {none, 0, 540} gives 0.
template <class T>
std::optional<T> first_of(std::initializer_list<std::optional<T>> options) {
  for (const auto& o : options) {
    if (o) return o;
  }
  return std::nullopt;
}

}  // namespace

namespace jobs {

// Absent and unparsable text both give none, so in a first_of list a bad date simply lets the next
// source speak.
std::optional<std::string> valid_service_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto parsed = calendar::parse_iso_date(*text);
  if (!parsed) return std::nullopt;
  return calendar::to_iso(*parsed);
}

ActionWrite assistant_action_write(const api::AssistantAction& a, const ActionInputs& in) {
  // Only the first candidate serves as a fallback; the others matter only if the user picked one,
  // and that choice arrives through the slot fields of `in`.
  const std::optional<api::AssistantSlotCandidate> first =
      a.candidates.empty() ? std::nullopt : std::optional(a.candidates.front());

  // Applying a slot suggestion creates a task just as create_item does, so both types share one
  // branch.
  if (a.type == "create_item" || a.type == "suggest_slots") {
    models::PlannerItem item = new_local_item(
        in.new_id,
        a.title && !util::is_blank(*a.title)
            ? *a.title
            : std::string(in.english ? kTexts.new_activity_en : kTexts.new_activity_fa),
        in.owner_id, in.items ? in.items->size() : 0, in.now_ms);
    item.notes = a.notes;
    item.kind = models::parse<models::PlannerItemKind>(a.kind.value_or("task"));
    // The picked slot wins, then the action's own date, then the first candidate's, then today.
    // With no slot picked and a scheduled date of "2024-02-31", the candidate's date is used.
    item.scheduled_date = first_of<std::string>({valid_service_date(in.slot_date), valid_service_date(a.scheduled_date),
                                                 valid_service_date(first ? std::optional(first->date) : std::nullopt)})
                              .value_or(in.today);
    // Same preference as the date but with no default at the end: when no source has a time, the
    // task gets a day and no start.
    item.start_minute = first_of<std::int32_t>(
        {in.slot_start_minute, a.start_minute, first ? first->start_minute : std::nullopt});
    item.duration_minutes = a.duration_minutes.value_or(60);
    item.is_pinned = a.is_pinned.value_or(false);
    item.priority = 2;
    return item;
  }
  if (a.type == "create_goal") {
    if (!a.title) return NoWrite{};
    models::Goal goal;
    goal.id = in.new_id;
    goal.owner_id = in.owner_id;
    goal.title = *a.title;
    goal.description = a.notes;
    goal.period_type = models::GoalPeriod::Month;
    goal.status = models::GoalStatus::Active;
    goal.is_pinned_to_week = true;
    goal.color_token = "violet";
    // With three goals in the list the new one gets 3, which follows 0, 1 and 2.
    goal.sort_order = static_cast<double>(in.goal_count);
    goal.version = 1;
    return goal;
  }
  if (a.type == "set_busy_day") {
    // There is no fallback to today here: without a valid date no busy day is written.
    const auto date = first_of<std::string>({valid_service_date(a.date), valid_service_date(a.from_date)});
    if (!date) return NoWrite{};
    models::BusyDay day;
    day.id = in.new_id;
    day.date = *date;
    day.level = models::parse<models::BusyDayLevel>(a.level.value_or("busy"));
    // Minutes given by the service win even when they are 0; the level decides only when they are
    // absent. The 120, 60 and 0 below match the steps in busy_days.cpp, so change both together.
    if (a.available_minutes) {
      day.available_minutes = *a.available_minutes;
    } else {
      switch (day.level) {
        case models::BusyDayLevel::Normal: day.available_minutes = in.default_daily_capacity; break;
        case models::BusyDayLevel::Reduced: day.available_minutes = 120; break;
        case models::BusyDayLevel::Busy: day.available_minutes = 60; break;
        case models::BusyDayLevel::Unavailable: day.available_minutes = 0; break;
      }
    }
    day.label = a.label;
    day.version = 1;
    return day;
  }
  if (a.type == "reschedule_item") {
    if (!a.item_id || !in.items) return NoWrite{};
    const models::PlannerItem* found = find_by_id(*in.items, *a.item_id);
    if (!found) return NoWrite{};
    // No usable date leaves the item on its day rather than unscheduling it.
    const auto date = first_of<std::string>(
        {valid_service_date(in.slot_date), valid_service_date(a.to_date), valid_service_date(a.scheduled_date)});
    // The move works on a copy, because `found` points into the view's own list, which changes
    // only through the reload after the store write.
    models::PlannerItem moved = date ? item_moves::moved_to_day(*found, *date) : *found;
    // Without a picked or proposed start, the task keeps the start it has after the move.
    if (const auto start = first_of<std::int32_t>({in.slot_start_minute, a.start_minute})) moved.start_minute = start;
    return moved;
  }
  return NoWrite{};
}

}  // namespace jobs

void TelvoAppView::apply_assistant_action(std::size_t message_index, std::size_t action_index,
                                          const api::AssistantAction& action, std::optional<std::string> slot_date,
                                          std::optional<std::int32_t> slot_start_minute, Cx& cx) {
  jobs::ActionInputs in;
  in.slot_date = std::move(slot_date);
  in.slot_start_minute = slot_start_minute;
  if (session) in.owner_id = session->user.id;
  // Borrowed, not copied: the list must stay unchanged until assistant_action_write returns. The
  // record it returns is a copy, so the later reload cannot disturb it.
  in.items = &items;
  in.goal_count = goals.size();
  // Runs before `today` is copied, since that copy is the day a new task falls back to.
  follow_clock_date();
  in.today = today;
  in.english = english();
  in.default_daily_capacity = settings.default_daily_capacity_m;
  in.new_id = util::new_id();
  in.now_ms = util::now_ms();
  const jobs::ActionWrite write = jobs::assistant_action_write(action, in);

  if (!std::holds_alternative<jobs::NoWrite>(write)) {
    const auto written = jobs::write_store(db, [&](store::Connection& conn) -> Result<void> {
      // Starts as success and is overwritten only by a failed upsert, so returning it carries the
      // store's error out into `written`.
      Result<void> outcome;
      if (const auto* item = std::get_if<models::PlannerItem>(&write)) {
        if (auto r = store::upsert_planner_item(conn, *item, true); !r) outcome = fail(r.error());
      } else if (const auto* goal = std::get_if<models::Goal>(&write)) {
        if (auto r = store::upsert_goal(conn, *goal, true); !r) outcome = fail(r.error());
      } else if (const auto* day = std::get_if<models::BusyDay>(&write)) {
        if (auto r = store::upsert_busy_day(conn, *day, true); !r) outcome = fail(r.error());
      }
      return outcome;
    });
    if (!written) {
      // The plan did not change: the action stays open and the error shows.
      jobs::log_failed_write("Assistant action", written.error());
      show_toast(i18n::save_failed_text(written.error().display(), english()), cx);
      return;
    }
  }
  // The indexes serve only to find the proposal in the conversation. The bound is checked because
  // the list may be shorter than the index by now.
  if (message_index < assistant_messages.size()) assistant_messages[message_index].mark_applied(action_index);
  reload();
  show_toast(english() ? kTexts.applied_en : kTexts.applied_fa, cx);
}

}  // namespace telvo
