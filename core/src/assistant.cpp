/*
 * Builds the assistant's answer locally from the week's plan, with no call to a service. The
 * plan's days are filtered to those still open and ranked by free time, and that one ranking feeds
 * both the slot candidates and the target for moving an item off an overloaded day. The results
 * become at most two actions, the move first and the slots second, and the closing sentence of the
 * reply depends on whether there are any. Nothing is changed here: the actions are only proposals.
 */
#include <telvo/assistant.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <telvo/calendar.hpp>
#include <telvo/schedule.hpp>

#include "utf8_text.hpp"

namespace telvo::assistant {
namespace {

constexpr std::int32_t kSlotMinutes = 60;
constexpr std::int32_t kCandidateStart = 60;
constexpr std::int32_t kSlotActionStart = 960;
constexpr std::size_t kCandidateCount = 3;
// Counted in code points, not bytes, so Persian text gets the same allowance as English.
constexpr std::size_t kShortMessage = 48;

// Gives the load of a day once one more slot is added. With 300 minutes planned and a capacity of
// 480, it is 360 / 480, or 75 percent. A capacity of 0 is reported as 100 to avoid the division.
std::int32_t load_percent_after(std::int32_t planned, std::int32_t capacity) {
  if (capacity == 0) return 100;
  // The sum is taken in 64 bits: a saturated planned total must not overflow.
  const float value =
      static_cast<float>(std::int64_t{planned} + kSlotMinutes) / static_cast<float>(capacity) * 100.0F;
  const float rounded = std::round(value);  // halves away from zero
  // As a float the int32 maximum rounds up to 2147483648, so the test has to be >= to catch each
  // value that does not fit. Casting such a value would be undefined behaviour.
  if (rounded >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::vector<api::AssistantSuggestion> builtin_suggestions() {
  return {
      {"best_spot", "بهترین زمان برای فعالیت جدید", "Pick best spot for an activity",
       "بهترین زمان برای اضافه کردن یک کار ۱ ساعته این هفته کیه؟",
       "Pick the best spot for a 1-hour activity this week."},
      {"organize_week", "مرتب\u200cسازی برنامه هفته", "Organize my week",
       "برنامه این هفته\u200cام رو بررسی کن و به شکل متعادل مرتبش کن.",
       "Review and organize my week plan for balanced days."},
      {"light_busy", "سبک کردن روز\u200cهای شلوغ", "Rebalance busy days",
       "اگر روزی زیادی شلوغ شده، کار\u200cهای غیرپین\u200cشده رو به روز\u200cهای آزادتر منتقل کن.",
       "Move unpinned tasks from overloaded or busy days to lighter days."},
      {"goal_plan", "تبدیل هدف به برنامه", "Plan my goals",
       "بر اساس اهداف فعالم، قدم\u200cهای بعدی رو پیشنهاد بده و زمان\u200cبندی کن.",
       "Suggest and schedule next steps for my active goals."},
  };
}

api::AssistantChatResponse offline_assistant_reply(std::string_view message, bool english,
                                                   const std::vector<std::string>& week_dates,
                                                   const std::vector<models::PlannerItem>& items,
                                                   const std::vector<models::BusyDay>& busy_days,
                                                   const std::vector<models::DailyTimeBlock>& blocks,
                                                   std::int32_t default_capacity, std::string_view today,
                                                   std::int32_t now_minute) {
  // An empty today means the system's local date. now_minute has no such fallback, so it must
  // belong to the same day as the date used here.
  const std::string today_text = today.empty() ? calendar::today_iso() : std::string(today);
  const schedule::WeekPlan plan =
      schedule::plan_week(week_dates, items, busy_days, blocks, default_capacity, today_text);

  // Freest days first; equal days keep the order of the dates. Only days whose
  // slot still lies ahead are proposed, as slots, as move targets and in the
  // free time of the reply: no past day, and today only before its slot's hour.
  const auto day_number = [](std::string_view date) {
    // A date that does not parse counts as the current day, because the parser falls back to it.
    return calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(date));
  };
  const std::int32_t today_number = day_number(today_text);
  // At minute 59 today can still be proposed; from minute 60 on, the first open day is tomorrow.
  const std::int32_t first_open_day = now_minute < kCandidateStart ? today_number : today_number + 1;
  // Holds pointers into plan.days, which stay valid because plan is const and outlives the
  // ranking.
  std::vector<const schedule::DayLoad*> ranked;
  ranked.reserve(plan.days.size());
  // Summed over the open days only, so the hours named in the reply leave out days that have
  // passed.
  std::int64_t open_free_minutes = 0;
  for (const auto& day : plan.days) {
    if (day_number(day.date) < first_open_day) continue;
    ranked.push_back(&day);
    open_free_minutes += day.free_minutes;
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto* a, const auto* b) { return a->free_minutes > b->free_minutes; });

  std::vector<api::AssistantSlotCandidate> candidates;
  for (std::size_t i = 0; i < ranked.size() && i < kCandidateCount; ++i) {
    const auto& day = *ranked[i];
    api::AssistantSlotCandidate c;
    c.date = day.date;
    c.label = day.date;
    c.start_minute = kCandidateStart;
    c.capacity_minutes = day.capacity_minutes;
    c.planned_minutes_before = day.planned_minutes;
    // A day with 180 free minutes keeps 120 after the slot; one with 30 is shown as 0, not as a
    // negative number.
    c.free_minutes_after = std::max(0, day.free_minutes - kSlotMinutes);
    c.load_percent_after = load_percent_after(day.planned_minutes, day.capacity_minutes);
    c.reason = english ? fmt::format("{}m free capacity available", day.free_minutes)
                       : fmt::format("{} دقیقه زمان آزاد موجود است", day.free_minutes);
    candidates.push_back(std::move(c));
  }

  api::AssistantChatResponse reply;
  reply.conversation_id = "offline-local";
  reply.mode = "heuristic_fallback";

  // Only the first overloaded day is eased, by one open, unpinned item.
  const auto overloaded =
      std::find_if(plan.days.begin(), plan.days.end(), [](const auto& d) { return d.overloaded; });
  // The target is the freest other day that is not overloaded itself: moving
  // onto the same or another overloaded day eases nothing.
  const auto target_day =
      overloaded == plan.days.end()
          ? ranked.end()
          : std::find_if(ranked.begin(), ranked.end(), [&](const schedule::DayLoad* d) {
              return !d->overloaded && d->date != overloaded->date;
            });
  if (target_day != ranked.end() && !items.empty()) {
    // Takes the first match in the order of items, not the longest or the best fitting one.
    const auto movable = std::find_if(items.begin(), items.end(), [&](const models::PlannerItem& item) {
      return item.scheduled_date == overloaded->date && !item.is_pinned && schedule::is_open(item.status);
    });
    if (movable != items.end()) {
      const std::string& target = (*target_day)->date;
      api::AssistantAction move;
      move.id = "offline-act-1";
      move.type = "reschedule_item";
      move.item_id = movable->id;
      move.item_title = movable->title;
      move.from_date = overloaded->date;
      move.to_date = target;
      move.scheduled_date = target;
      // Only the date changes; the item keeps its start and its duration.
      move.start_minute = movable->start_minute;
      move.duration_minutes = movable->duration_minutes;
      move.reason = english ? fmt::format("Ease overload on {} by moving to {}", overloaded->date, target)
                            : fmt::format("کاهش فشار روز {} با انتقال به {}", overloaded->date, target);
      reply.actions.push_back(std::move(move));
    }
  }

  if (!candidates.empty()) {
    api::AssistantAction slots;
    slots.id = "offline-act-slots";
    slots.type = "suggest_slots";
    // The length is checked before trimming, so surrounding white space counts towards the limit.
    if (utf8_text::count_code_points(message) <= kShortMessage) {
      slots.title = std::string(utf8_text::trim(message));
    } else {
      slots.title = english ? "Suggested task" : "فعالیت پیشنهادی";
    }
    slots.scheduled_date = candidates.front().date;
    slots.start_minute = kSlotActionStart;
    slots.duration_minutes = kSlotMinutes;
    slots.kind = "task";
    slots.reason = candidates.front().reason;
    // Must come after the reads of candidates.front() above, since the move empties the vector.
    slots.candidates = std::move(candidates);
    reply.actions.push_back(std::move(slots));
  }

  // Whole hours, rounded down: 119 free minutes are shown as 1h.
  const auto hours = open_free_minutes / 60;
  reply.reply = english ? fmt::format("Offline smart planner active. This week you've completed {}/{} tasks with {}h "
                                      "free capacity remaining.",
                                      plan.total_done, plan.total_items, hours)
                        : fmt::format("حالت هوشمند آفلاین فعال است. این هفته {} از {} کار انجام شده و {} ساعت زمان "
                                      "آزاد دارید.",
                                      plan.total_done, plan.total_items, hours);
  // Slots are promised only when some are shown: once the week's last slot
  // has passed there is nothing below the reply.
  if (reply.actions.empty()) {
    reply.reply += english ? " No free slot is left this week." : " دیگر بازه\u200cی آزادی در این هفته باقی نمانده است.";
  } else {
    reply.reply += english ? " Best candidate slots are ready to apply below:"
                           : " بهترین بازه\u200cهای پیشنهادی زیر آماده اعمال هستند:";
  }
  return reply;
}

}  // namespace telvo::assistant
