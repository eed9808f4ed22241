// The built-in suggestions and the offline assistant reply.
#include <telvo/assistant.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace telvo::assistant {
namespace {

// A fixed week, Saturday 2030-03-02 to Friday 2030-03-08. Tests refer to days by index, so the
// dates must stay consecutive and ascending: among equally free days the lower index is expected
// to win.
const std::vector<std::string> kWeek = {"2030-03-02", "2030-03-03", "2030-03-04", "2030-03-05",
                                        "2030-03-06", "2030-03-07", "2030-03-08"};

// Sets just the fields the load figures depend on. Status and pin keep the model's defaults, which
// the tests below count as open and movable. The title reads item.id rather than the parameter,
// because id has already been moved from by then.
models::PlannerItem item_on(std::string id, std::string date, std::int32_t minutes) {
  models::PlannerItem item;
  item.id = std::move(id);
  item.title = "Task " + item.id;
  item.scheduled_date = std::move(date);
  item.duration_minutes = minutes;
  return item;
}

// Returns the first action of the given type, or null if there is none. The pointer refers into
// r.actions, so the response must be held in a variable for as long as the result is used; with a
// temporary it would dangle.
const api::AssistantAction* find_action(const api::AssistantChatResponse& r, std::string_view type) {
  for (const auto& a : r.actions)
    if (a.type == type) return &a;
  return nullptr;
}

TEST(BuiltinSuggestions, FourInOrderWithExactTexts) {
  const auto s = builtin_suggestions();
  // ASSERT ends the test here, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].id, "best_spot");
  EXPECT_EQ(s[1].id, "organize_week");
  EXPECT_EQ(s[2].id, "light_busy");
  EXPECT_EQ(s[3].id, "goal_plan");
  EXPECT_EQ(s[0].prompt_fa, "بهترین زمان برای اضافه کردن یک کار ۱ ساعته این هفته کیه؟");
  EXPECT_EQ(s[1].label_fa, "مرتب\u200cسازی برنامه هفته");
  EXPECT_EQ(s[2].prompt_fa, "اگر روزی زیادی شلوغ شده، کار\u200cهای غیرپین\u200cشده رو به روز\u200cهای آزادتر منتقل کن.");
  EXPECT_EQ(s[3].prompt_fa, "بر اساس اهداف فعالم، قدم\u200cهای بعدی رو پیشنهاد بده و زمان\u200cبندی کن.");
  EXPECT_EQ(s[2].label_en, "Rebalance busy days");
  EXPECT_EQ(s[3].prompt_en, "Suggest and schedule next steps for my active goals.");
  // A second call must give an equal list, so nothing in the suggestions may vary between calls.
  EXPECT_EQ(builtin_suggestions(), s);
}

// An empty date list is valid input: the totals come out as zero, no action is built, and the
// reply ends with the sentence for a week without slots.
TEST(OfflineReply, NoDatesGivesNoActions) {
  const auto r = offline_assistant_reply("hello", true, {}, {}, {}, {}, 240);
  EXPECT_EQ(r.conversation_id, "offline-local");
  EXPECT_EQ(r.mode, "heuristic_fallback");
  EXPECT_EQ(r.provider, std::nullopt);
  EXPECT_TRUE(r.actions.empty());
  EXPECT_EQ(r.reply,
            "Offline smart planner active. This week you've completed 0/0 tasks with 0h free capacity remaining. "
            "No free slot is left this week.");
}

TEST(OfflineReply, EmptyWeekProposesThreeSlotsOnTheEarliestFreestDays) {
  const auto r = offline_assistant_reply("Gym", true, kWeek, {}, {}, {}, 240);
  // An empty week has no overloaded day, so the slots action comes without a move.
  ASSERT_EQ(r.actions.size(), 1u);
  const auto& slots = r.actions[0];
  EXPECT_EQ(slots.id, "offline-act-slots");
  EXPECT_EQ(slots.type, "suggest_slots");
  EXPECT_EQ(slots.title, "Gym");
  EXPECT_EQ(slots.kind, "task");
  EXPECT_EQ(slots.start_minute, 960);
  EXPECT_EQ(slots.duration_minutes, 60);
  ASSERT_EQ(slots.candidates.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& c = slots.candidates[i];
    // All seven days tie at 240 free minutes, so the order falls back to the earliest date, and
    // the list stops after three.
    EXPECT_EQ(c.date, kWeek[i]);
    EXPECT_EQ(c.label, kWeek[i]);
    // Minute 60 is 01:00. The candidates carry their own start minute, separate from the 960
    // (16:00) on the action itself, and it is this one that decides below whether today is still
    // offered.
    EXPECT_EQ(c.start_minute, 60);
    EXPECT_EQ(c.capacity_minutes, 240);
    EXPECT_EQ(c.planned_minutes_before, 0);
    // The figures count the proposed 60 minutes as already placed: 240 - 0 - 60 = 180 left, and 60
    // of 240 is 25 percent.
    EXPECT_EQ(c.free_minutes_after, 180);
    EXPECT_EQ(c.load_percent_after, 25);
    EXPECT_EQ(c.reason, "240m free capacity available");
  }
  // The action repeats the date and reason of its top candidate.
  EXPECT_EQ(slots.scheduled_date, kWeek[0]);
  EXPECT_EQ(slots.reason, "240m free capacity available");
  // Seven days of 240 minutes make 1680 minutes, or 28 hours. The proposed slot is not subtracted
  // here.
  EXPECT_NE(r.reply.find("0/0 tasks with 28h free"), std::string::npos) << r.reply;
}

TEST(OfflineReply, CandidateFiguresAndRanking) {
  // Every day but the last is nearly full, so the last ranks first.
  std::vector<models::PlannerItem> items;
  // Writing the bound as i + 1 < size leaves out the last day, which stays at 240 free minutes
  // while the other six have 40.
  for (std::size_t i = 0; i + 1 < kWeek.size(); ++i) items.push_back(item_on("i" + std::to_string(i), kWeek[i], 200));
  const auto r = offline_assistant_reply("x", true, kWeek, items, {}, {}, 240);
  const auto* slots = find_action(r, "suggest_slots");
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(slots->candidates.size(), 3u);
  EXPECT_EQ(slots->candidates[0].date, kWeek[6]);
  // The six busy days tie at 40 free minutes, so the earliest of them comes second.
  EXPECT_EQ(slots->candidates[1].date, kWeek[0]);
  const auto& busy = slots->candidates[1];
  EXPECT_EQ(busy.planned_minutes_before, 200);
  // 240 - 200 - 60 would be -20; free time is clamped at zero.
  EXPECT_EQ(busy.free_minutes_after, 0);
  // (200 + 60) * 100 / 240 is 108.33, cut to a whole 108. Unlike the free minutes, the load may
  // pass its natural limit and show by how much the day would overflow.
  EXPECT_EQ(busy.load_percent_after, 108);
  // The reason quotes the free time before the slot is placed, 240 - 200 = 40, not the zero left
  // afterwards.
  EXPECT_EQ(busy.reason, "40m free capacity available");
  // 200 planned minutes are below the capacity of 240, so no day counts as overloaded and no move
  // is offered.
  EXPECT_EQ(find_action(r, "reschedule_item"), nullptr);
}

// A busy day's available_minutes replaces the default capacity of 240 for its date. With zero
// capacity a percentage can't be divided out, so the load is fixed at 100. The day is still listed
// as a candidate when there is nothing better.
TEST(OfflineReply, UnavailableDayLoadIsAHundred) {
  models::BusyDay off;
  off.id = "b";
  off.date = kWeek[0];
  off.level = models::BusyDayLevel::Unavailable;
  off.available_minutes = 0;
  const auto r = offline_assistant_reply("x", true, {kWeek[0]}, {}, {off}, {}, 240);
  const auto* slots = find_action(r, "suggest_slots");
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(slots->candidates.size(), 1u);
  EXPECT_EQ(slots->candidates[0].capacity_minutes, 0);
  EXPECT_EQ(slots->candidates[0].load_percent_after, 100);
}

// With a capacity of 1, the load is (2147483647 + 60) * 100 percent. Both the sum and the product
// exceed 32 bits, so they need wider arithmetic, and the result is capped at the largest int32
// instead of wrapping to a negative number.
TEST(OfflineReply, HugePlannedTotalSaturatesTheLoadPercent) {
  const auto r = offline_assistant_reply(
      "x", true, {kWeek[0]}, {item_on("huge", kWeek[0], std::numeric_limits<std::int32_t>::max())}, {}, {},
      1);
  const auto* slots = find_action(r, "suggest_slots");
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(slots->candidates.size(), 1u);
  EXPECT_EQ(slots->candidates[0].load_percent_after, std::numeric_limits<std::int32_t>::max());
}

TEST(OfflineReply, MovesOneOpenItemOffTheFirstOverloadedDay) {
  // The pinned 300 minutes alone exceed the capacity of 240, so the day is overloaded, yet neither
  // this item nor the finished one may be chosen for the move. That leaves the item in progress,
  // which counts as open.
  auto pinned = item_on("pinned", kWeek[1], 300);
  pinned.is_pinned = true;
  auto done = item_on("done", kWeek[1], 100);
  done.status = models::PlannerItemStatus::Done;
  auto open = item_on("open", kWeek[1], 60);
  open.start_minute = 600;
  open.status = models::PlannerItemStatus::InProgress;
  // This day is overloaded as well, but it comes later and gets no move of its own: two actions
  // are expected in all.
  auto later = item_on("later", kWeek[3], 500);
  const auto r = offline_assistant_reply("x", false, kWeek, {pinned, done, open, later}, {}, {}, 240);
  ASSERT_EQ(r.actions.size(), 2u);
  // The move comes before the slots action in the list.
  const auto& move = r.actions[0];
  EXPECT_EQ(move.id, "offline-act-1");
  EXPECT_EQ(move.type, "reschedule_item");
  EXPECT_EQ(move.item_id, "open");
  EXPECT_EQ(move.item_title, "Task open");
  EXPECT_EQ(move.from_date, kWeek[1]);
  // Five days are entirely free; the earliest is the target, although it lies before the
  // overloaded day. No today is passed here, so no day is treated as past.
  EXPECT_EQ(move.to_date, kWeek[0]);
  EXPECT_EQ(move.scheduled_date, kWeek[0]);
  // The item keeps its time of day and its length; the date is what changes.
  EXPECT_EQ(move.start_minute, 600);
  EXPECT_EQ(move.duration_minutes, 60);
  EXPECT_TRUE(move.candidates.empty());
  EXPECT_EQ(move.reason, "کاهش فشار روز " + kWeek[1] + " با انتقال به " + kWeek[0]);
  EXPECT_EQ(r.actions[1].type, "suggest_slots");
}

// The search for something to move stops at the first overloaded day even when everything there is
// pinned. The open 500-minute item two days later is therefore left where it is.
TEST(OfflineReply, OnlyTheFirstOverloadedDayIsConsidered) {
  auto pinned = item_on("pinned", kWeek[1], 500);
  pinned.is_pinned = true;
  const auto later = item_on("later", kWeek[3], 500);
  const auto r = offline_assistant_reply("x", true, kWeek, {pinned, later}, {}, {}, 240);
  EXPECT_EQ(find_action(r, "reschedule_item"), nullptr);
}

// Free minutes by day are 240, 240, 240, 140, 0, 40 and 190, with the fifth day 60 minutes over.
// From the fourth day on, the order is thus 190, 140, 40: the seventh day, the fourth, the sixth.
TEST(OfflineReply, NoDayBeforeTodayIsProposed) {
  // The past days are the freest; the fifth is overloaded by one open task.
  const std::vector<models::PlannerItem> items = {item_on("a", kWeek[3], 100), item_on("b", kWeek[4], 300),
                                                  item_on("c", kWeek[5], 200), item_on("d", kWeek[6], 50)};
  struct Case {
    std::string today;
    std::vector<std::string> candidates;
    std::optional<std::string> move_to;
  };
  const std::vector<Case> cases = {
      {"2030-03-01", {kWeek[0], kWeek[1], kWeek[2]}, kWeek[0]},  // the week lies ahead
      {kWeek[3], {kWeek[6], kWeek[3], kWeek[5]}, kWeek[6]},
      {kWeek[5], {kWeek[6], kWeek[5]}, kWeek[6]},  // the overloaded day itself is past
      {kWeek[6], {kWeek[6]}, kWeek[6]},
      {"2030-03-09", {}, std::nullopt},  // wholly past: nothing to propose
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today);
    const auto r = offline_assistant_reply("x", true, kWeek, items, {}, {}, 240, c.today);
    const auto* slots = find_action(r, "suggest_slots");
    const auto* move = find_action(r, "reschedule_item");
    std::vector<std::string> dates;
    if (slots != nullptr) {
      for (const auto& candidate : slots->candidates) dates.push_back(candidate.date);
      // The action's own date must follow the ranking, not the calendar.
      EXPECT_EQ(slots->scheduled_date, dates.front());
    }
    EXPECT_EQ(dates, c.candidates);
    // A missing move is turned into nullopt, so one comparison covers both the target date and the
    // case where no move may appear.
    EXPECT_EQ(move ? move->to_date : std::nullopt, c.move_to);
    if (move != nullptr) {
      // The source day may lie in the past: work left over there can still be moved forward. The
      // limit to today and later applies to the target.
      EXPECT_EQ(move->from_date, kWeek[4]);
    }
    // The two flags add up as integers, so an action of some other type would make the totals
    // differ.
    EXPECT_EQ(r.actions.size(), static_cast<std::size_t>((slots != nullptr) + (move != nullptr)));
    // The task count covers the whole week, past days included, whatever today is.
    EXPECT_NE(r.reply.find("0/4 tasks"), std::string::npos) << r.reply;
  }
}

// The target is picked from the ranked days, leaving out those over capacity. A day planned to
// exactly 240 of 240 minutes is full but not overloaded, so it still qualifies, as the last case
// shows.
TEST(OfflineReply, AMoveNeverLandsOnItsOwnOrAnotherOverloadedDay) {
  struct Case {
    std::string name;
    std::string today;
    std::vector<models::PlannerItem> items;
    std::optional<std::string> move_to;
  };
  const std::vector<Case> cases = {
      // Today is the last day of the week and overloaded; the rest is past.
      {"last day", kWeek[6], {item_on("a", kWeek[6], 300)}, std::nullopt},
      // Every day from today on is overloaded.
      {"all overloaded", kWeek[4],
       {item_on("a", kWeek[4], 300), item_on("b", kWeek[5], 300), item_on("c", kWeek[6], 300)},
       std::nullopt},
      // A full day ranks level with the overloaded one (no free minutes
      // either) but comes after it; it is the target.
      {"full day after", kWeek[5], {item_on("a", kWeek[5], 300), item_on("b", kWeek[6], 240)}, kWeek[6]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = offline_assistant_reply("x", true, kWeek, c.items, {}, {}, 240, c.today);
    const auto* move = find_action(r, "reschedule_item");
    EXPECT_EQ(move ? move->to_date : std::nullopt, c.move_to);
    if (move != nullptr) {
      EXPECT_NE(move->to_date, move->from_date);
      EXPECT_EQ(move->scheduled_date, move->to_date);
    }
  }
}

// The slot starts at minute 60, so today is offered at minute 59 and dropped at minute 60 itself.
// Its 240 minutes leave the free total at the same moment: 28 hours become 24.
TEST(OfflineReply, TodayIsProposedOnlyWhileItsSlotLiesAhead) {
  struct Case {
    std::string today;
    std::int32_t now_minute;
    std::vector<std::string> candidates;
    std::string free_hours;
  };
  const std::vector<Case> cases = {
      {kWeek[0], 0, {kWeek[0], kWeek[1], kWeek[2]}, "with 28h free"},
      {kWeek[0], 59, {kWeek[0], kWeek[1], kWeek[2]}, "with 28h free"},
      {kWeek[0], 60, {kWeek[1], kWeek[2], kWeek[3]}, "with 24h free"},
      {kWeek[0], 6 * 60 + 6, {kWeek[1], kWeek[2], kWeek[3]}, "with 24h free"},
      // Past days count neither as slots nor as free time.
      {kWeek[3], 0, {kWeek[3], kWeek[4], kWeek[5]}, "with 16h free"},
      {kWeek[6], 6 * 60 + 6, {}, "with 0h free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today + " " + std::to_string(c.now_minute));
    const auto r = offline_assistant_reply("x", true, kWeek, {}, {}, {}, 240, c.today, c.now_minute);
    const auto* slots = find_action(r, "suggest_slots");
    std::vector<std::string> dates;
    if (slots != nullptr) {
      for (const auto& candidate : slots->candidates) dates.push_back(candidate.date);
    }
    EXPECT_EQ(dates, c.candidates);
    EXPECT_NE(r.reply.find(c.free_hours), std::string::npos) << r.reply;
  }
  // Nor is today the target of a move once its slot has passed.
  const auto r = offline_assistant_reply("x", true, {kWeek[0], kWeek[1]}, {item_on("a", kWeek[1], 300)}, {}, {},
                                         240, kWeek[0], 6 * 60 + 6);
  // Today is out because 06:06 is past its slot, and the other day is the overloaded one itself,
  // so no target remains.
  EXPECT_EQ(find_action(r, "reschedule_item"), nullptr);
}

// The closing sentence must agree with the actions. The free hours also follow the slot: the last
// day has 240 - 30 = 210 minutes, reported as 3 hours while it is offered and as 0 afterwards.
TEST(OfflineReply, PromisesSlotsOnlyWhenItHasSome) {
  // The last day of the week: Friday in the Persian week (Saturday first),
  // Sunday in the English one (Monday first); its slot is at 01:00.
  const std::vector<std::string> monday_week = {"2030-03-04", "2030-03-05", "2030-03-06", "2030-03-07",
                                                "2030-03-08", "2030-03-09", "2030-03-10"};
  struct Case {
    bool english;
    const std::vector<std::string>* week;
    std::int32_t now_minute;
    std::size_t candidates;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {false, &kWeek, 60, 0,
       "حالت هوشمند آفلاین فعال است. این هفته 1 از 2 کار انجام شده و 0 ساعت زمان آزاد دارید. "
       "دیگر بازه\u200cی آزادی در این هفته باقی نمانده است."},
      {true, &monday_week, 23 * 60 + 59, 0,
       "Offline smart planner active. This week you've completed 1/2 tasks with 0h free capacity remaining. "
       "No free slot is left this week."},
      // Before the slot's hour the day is still offered, and promised.
      {false, &kWeek, 59, 1,
       "حالت هوشمند آفلاین فعال است. این هفته 1 از 2 کار انجام شده و 3 ساعت زمان آزاد دارید. "
       "بهترین بازه\u200cهای پیشنهادی زیر آماده اعمال هستند:"},
      {true, &monday_week, 0, 1,
       "Offline smart planner active. This week you've completed 1/2 tasks with 3h free capacity remaining. "
       "Best candidate slots are ready to apply below:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.english) + " " + std::to_string(c.now_minute));
    const auto& week = *c.week;
    // The finished task sits on the first day, already past, and still counts in the 1 of 2.
    auto done = item_on("d", week[0], 30);
    done.status = models::PlannerItemStatus::Done;
    const std::vector<models::PlannerItem> items = {done, item_on("t", week[6], 30)};
    const auto r = offline_assistant_reply("x", c.english, week, items, {}, {}, 240, week[6], c.now_minute);
    const auto* slots = find_action(r, "suggest_slots");
    EXPECT_EQ(slots ? slots->candidates.size() : 0u, c.candidates);
    // No day is overloaded here, so the slots action, with its one candidate, is the single action
    // possible.
    EXPECT_EQ(r.actions.size(), c.candidates);
    EXPECT_EQ(r.reply, c.reply);
  }
}

// The message serves as the title up to 48 characters; a longer one is replaced by a fixed title
// in the reply's language. Surrounding spaces are trimmed from the title, and an empty message
// gives an empty title, not the fixed one.
TEST(OfflineReply, SlotTitleByMessageLength) {
  const std::string forty_eight(48, 'a');
  const std::string padded_48 = " " + std::string(46, 'b') + " ";
  struct Case {
    std::string message;
    bool english;
    std::string title;
  };
  std::string fa48;
  // This letter takes two bytes in UTF-8, so the string is 96 bytes long. The limit has to count
  // code points, or Persian messages would be cut off at half the length.
  for (int i = 0; i < 48; ++i) fa48 += "س";
  const std::vector<Case> cases = {
      {forty_eight, true, forty_eight},
      {forty_eight + "a", true, "Suggested task"},
      {forty_eight + "a", false, "فعالیت پیشنهادی"},
      {padded_48, true, std::string(46, 'b')},
      {fa48, false, fa48},
      {fa48 + "س", false, "فعالیت پیشنهادی"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    const auto r = offline_assistant_reply(c.message, c.english, {kWeek[0]}, {}, {}, {}, 240);
    const auto* slots = find_action(r, "suggest_slots");
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->title, c.title) << c.message;
  }
}

TEST(OfflineReply, WholeHoursOfFreeTimeInBothLanguages) {
  // 390 minutes are 6.5 hours, and the half is dropped. The 59 minutes below likewise give 0, not
  // 1.
  auto r = offline_assistant_reply("x", true, {kWeek[0]}, {}, {}, {}, 390);
  EXPECT_NE(r.reply.find("with 6h free"), std::string::npos) << r.reply;
  r = offline_assistant_reply("x", true, {kWeek[0]}, {}, {}, {}, 59);
  EXPECT_NE(r.reply.find("with 0h free"), std::string::npos) << r.reply;

  auto done = item_on("d", kWeek[0], 30);
  done.status = models::PlannerItemStatus::Done;
  r = offline_assistant_reply("x", false, {kWeek[0]}, {done, item_on("t", kWeek[0], 30)}, {}, {}, 240);
  EXPECT_EQ(r.reply,
            "حالت هوشمند آفلاین فعال است. این هفته 1 از 2 کار انجام شده و 3 ساعت زمان آزاد دارید. "
            "بهترین بازه\u200cهای پیشنهادی زیر آماده اعمال هستند:");
  // A finished task still uses up its day: 240 - 30 - 30 leaves 180 minutes. The slots action is
  // the last one in the list.
  EXPECT_EQ(r.actions.back().candidates[0].reason, "180 دقیقه زمان آزاد موجود است");
}

}  // namespace
}  // namespace telvo::assistant
