/*
 * Drives the day and week planner with hand-made blocks, items and busy days and compares the
 * figures it returns. Times are minutes after midnight, up to 1440, and weekdays run from 1 for
 * Monday. Merging intervals comes first because plan_day counts overlapping blocks once; plan_week
 * then builds its days from blocks, busy days and items matched by date text.
 * plan_week_from_tallies must give the same week from sums made beforehand. The test for an
 * unreadable date also reads the clock.
 */
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telvo/calendar.hpp"
#include "telvo/schedule.hpp"

namespace sch = telvo::schedule;
using telvo::models::BusyDay;
using telvo::models::DailyTimeBlock;
using telvo::models::PlannerItem;
using telvo::models::PlannerItemStatus;
using Intervals = std::vector<sch::Interval>;

namespace {

const std::vector<std::uint8_t> kEveryDay = {1, 2, 3, 4, 5, 6, 7};

DailyTimeBlock block(std::string id, std::int32_t start, std::int32_t end, bool fixed,
                     std::vector<std::uint8_t> weekdays = kEveryDay, bool enabled = true,
                     std::int32_t sort_order = 0) {
  DailyTimeBlock b;
  b.id = std::move(id);
  b.title = b.id;
  b.start_minute = start;
  b.end_minute = end;
  b.is_fixed = fixed;
  b.weekdays = std::move(weekdays);
  b.is_enabled = enabled;
  b.sort_order = sort_order;
  return b;
}

PlannerItem item(std::optional<std::string> date, std::int32_t duration,
                 PlannerItemStatus status = PlannerItemStatus::Todo, bool pinned = false) {
  PlannerItem i;
  i.id = "i";
  i.title = "t";
  i.scheduled_date = std::move(date);
  i.duration_minutes = duration;
  i.status = status;
  i.is_pinned = pinned;
  return i;
}

BusyDay busy(std::string date, std::int32_t available) {
  BusyDay b;
  // The id reads date before the next line moves it away; swapping the two lines would leave the
  // text unspecified.
  b.id = "b-" + date;
  b.date = std::move(date);
  b.available_minutes = available;
  return b;
}

std::vector<std::string> ids(const std::vector<DailyTimeBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.id);
  return out;
}

}  // namespace

TEST(Schedule, MergeIntervals) {
  // In the first case 600..700, 650..800 and 800..900 join into one, because touching ends merge.
  // -30..10 is clipped to 0..10, 1500..1600 lies past 1440 and vanishes, and 1000..900 runs
  // backwards and is dropped. Input order does not matter, as the fourth case shows.
  const std::vector<std::pair<Intervals, Intervals>> cases = {
      {{{600, 700}, {650, 800}, {800, 900}, {-30, 10}, {1500, 1600}, {1000, 900}},
       {{0, 10}, {600, 900}}},
      {{}, {}},
      {{{100, 100}, {1440, 1500}}, {}},
      {{{300, 400}, {100, 200}, {150, 350}}, {{100, 400}}},
      {{{0, 1440}, {10, 20}}, {{0, 1440}}},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(sch::merge_intervals(in), expected);
  EXPECT_EQ(sch::total_length(Intervals{{0, 10}, {600, 900}}), 310);
}

TEST(Schedule, PlanDayTable) {
  // Read a row as blocks and planned minutes in, then fixed, flexible, capacity, gaps and free
  // minutes out. The empty day offers 480 to 1320, that is 840 minutes. Capacity is 840 less the
  // fixed minutes, not below 0, and free is capacity less flexible and planned minutes, with
  // negative planned counted as 0.
  struct Case {
    std::string name;
    std::vector<DailyTimeBlock> blocks;
    std::int32_t planned;
    std::int32_t fixed;
    std::int32_t flexible;
    std::int32_t capacity;
    Intervals gaps;
    std::int32_t free;
  };
  // In the fixed and flexible row the two flexible blocks merge to 1080..1230, 150 minutes, so
  // free is 840 - 480 - 150 - 200 = 10. Free time is not the sum of the gaps: the short first gap
  // row leaves out 480..500, yet has 820 free against a listed gap of 800. Sleep from 0 to 420
  // lies outside 480..1320 but still costs 420 of capacity.
  const std::vector<Case> cases = {
      {"no blocks", {}, 100, 0, 0, 840, {{480, 1320}}, 740},
      {"negative planned", {}, -50, 0, 0, 840, {{480, 1320}}, 840},
      {"work hours", {block("w", 540, 1020, true)}, 0, 480, 0, 360, {{480, 540}, {1020, 1320}}, 360},
      {"short first gap", {block("f", 500, 520, true)}, 0, 20, 0, 820, {{520, 1320}}, 820},
      {"late block", {block("l", 1300, 1400, false)}, 0, 0, 100, 840, {{480, 1300}}, 740},
      {"after window", {block("a", 1380, 1410, false)}, 0, 0, 30, 840, {{480, 1380}}, 810},
      {"sleep", {block("s", 0, 420, true)}, 0, 420, 0, 420, {{480, 1320}}, 420},
      {"overnight ignored", {block("o", 1380, 420, true)}, 0, 0, 0, 840, {{480, 1320}}, 840},
      {"disabled and other weekday",
       {block("d", 600, 700, true, kEveryDay, false), block("x", 600, 700, true, {2})},
       0, 0, 0, 840, {{480, 1320}}, 840},
      {"fixed and flexible",
       {block("w", 540, 1020, true), block("g", 1080, 1200, false), block("g2", 1150, 1230, false)},
       200, 480, 150, 360, {{480, 540}, {1020, 1080}, {1230, 1320}}, 10},
      {"overbooked floors at zero", {block("w", 0, 1440, true)}, 30, 1440, 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    const auto plan = sch::plan_day(c.blocks, 1, c.planned);
    EXPECT_EQ(plan.fixed_minutes, c.fixed) << c.name;
    EXPECT_EQ(plan.flexible_minutes, c.flexible) << c.name;
    EXPECT_EQ(plan.capacity_minutes, c.capacity) << c.name;
    // A block beyond 1320 stretches the gap: with a block at 1380 the gap runs from 480 to 1380,
    // while capacity stays 840.
    EXPECT_EQ(plan.free_gaps, c.gaps) << c.name;
    EXPECT_EQ(plan.free_minutes, c.free) << c.name;
  }
}

TEST(Schedule, PlanDayListsAndOrdersBlocks) {
  const std::vector<DailyTimeBlock> blocks = {
      block("late", 900, 960, false, kEveryDay, true, 0),
      block("b", 600, 660, true, kEveryDay, true, 2),
      block("overnight", 1380, 420, true),
      block("a", 600, 630, false, kEveryDay, true, 1),
      block("a2", 600, 640, true, kEveryDay, true, 1),
      block("off", 500, 550, true, kEveryDay, false),
  };
  const auto plan = sch::plan_day(blocks, 3, 0);
  // Blocks sort by start minute, then sort_order: b starts at 600 like a and a2 but has order 2,
  // and late has order 0 yet still follows them. overnight ends before it starts, so it is listed
  // although it adds no minutes; the disabled block is left out.
  EXPECT_EQ(ids(plan.day_blocks), (std::vector<std::string>{"a", "a2", "b", "late", "overnight"}));
  EXPECT_EQ(ids(plan.fixed_blocks), (std::vector<std::string>{"a2", "b", "overnight"}));
  EXPECT_EQ(ids(plan.flexible_blocks), (std::vector<std::string>{"a", "late"}));
}

// Capacity starts at the default of 240 passed in. A busy day replaces it, and fixed blocks lower
// it when 840 less their minutes is smaller: 700 fixed gives 140, while 300 would leave 540 and
// changes nothing. Load is planned over capacity, so 90 on 60 is 1.5.
TEST(Schedule, PlanWeekBusyDaysAndCapacity) {
  struct Case {
    std::string name;
    std::vector<BusyDay> busy;
    std::vector<DailyTimeBlock> blocks;
    std::vector<std::int32_t> durations;
    std::int32_t capacity;
    std::int32_t free;
    float load;
    bool overloaded;
  };
  // 2026-12-14 is a Monday (weekday 1).
  const std::vector<Case> cases = {
      {"busy 60, planned 90", {busy("2026-12-14", 60)}, {}, {90}, 60, 0, 1.5F, true},
      {"busy 0, planned 30", {busy("2026-12-14", 0)}, {}, {30}, 0, 0, 1.5F, true},
      {"busy 0, nothing planned", {busy("2026-12-14", 0)}, {}, {}, 0, 0, 0.0F, false},
      {"negative available", {busy("2026-12-14", -20)}, {}, {}, 0, 0, 0.0F, false},
      {"later busy day wins", {busy("2026-12-14", 10), busy("2026-12-14", 120)}, {}, {60}, 120,
       60, 0.5F, false},
      {"fixed 700 caps at 140", {}, {block("w", 400, 1100, true)}, {70}, 140, 70, 0.5F, false},
      {"fixed 300 keeps default", {}, {block("w", 600, 900, true)}, {}, 240, 240, 0.0F, false},
      {"flexible only keeps default", {}, {block("g", 600, 1200, false)}, {}, 240, 240, 0.0F, false},
      {"zero and negative durations", {}, {}, {0, -10, 30}, 240, 210, 0.125F, false},
  };
  for (const auto& c : cases) {
    std::vector<PlannerItem> items;
    for (auto d : c.durations) items.push_back(item("2026-12-14", d));
    const std::vector<std::string> dates = {"2026-12-14"};
    const auto week = sch::plan_week(dates, items, c.busy, c.blocks, 240, "2026-12-14");
    ASSERT_EQ(week.days.size(), 1u);
    const auto& day = week.days[0];
    EXPECT_EQ(day.capacity_minutes, c.capacity) << c.name;
    EXPECT_EQ(day.free_minutes, c.free) << c.name;
    // With capacity 0 there is nothing to divide by: planned work gives a load of 1.5 and an empty
    // day gives 0.
    EXPECT_FLOAT_EQ(day.load, c.load) << c.name;
    EXPECT_EQ(day.overloaded, c.overloaded) << c.name;
    // Items of zero or negative length still count as items: 0, -10 and 30 give three items but 30
    // planned minutes.
    EXPECT_EQ(day.item_count, c.durations.size()) << c.name;
    EXPECT_EQ(day.busy_day.has_value(), !c.busy.empty()) << c.name;
  }
}

TEST(Schedule, PlanWeekCountsAndTotals) {
  const std::vector<std::string> dates = {"2026-12-14", "2026-12-15", "bad date"};
  // Dates are compared as text, so the trailing space keeps one item out of every day and the
  // unreadable date still collects its own.
  const std::vector<PlannerItem> items = {
      item("2026-12-14", 30),
      item("2026-12-14", 45, PlannerItemStatus::Done),
      item("2026-12-14", 60, PlannerItemStatus::Cancelled),
      item("2026-12-15", 20, PlannerItemStatus::InProgress),
      item("2026-12-15 ", 20),  // not byte-for-byte the date
      item("bad date", 15),     // matched against the text as given
      item("2026-12-20", 10, PlannerItemStatus::Todo, true),
      item("2026-12-10", 10),
      item(std::nullopt, 10),
      item(std::nullopt, 10, PlannerItemStatus::Todo, true),
      item("2026-12-01", 10, PlannerItemStatus::Done, true),
  };
  const auto week = sch::plan_week(dates, items, {}, {}, 240, "2026-12-14");
  ASSERT_EQ(week.days.size(), 3u);
  EXPECT_EQ(week.days[0].date, "2026-12-14");
  EXPECT_EQ(week.days[0].planned_minutes, 75);
  EXPECT_EQ(week.days[0].completed_minutes, 45);
  EXPECT_EQ(week.days[0].item_count, 2u);
  EXPECT_EQ(week.days[0].done_count, 1u);
  EXPECT_EQ(week.days[1].planned_minutes, 20);
  EXPECT_EQ(week.days[2].date, "bad date");
  EXPECT_EQ(week.days[2].planned_minutes, 15);
  EXPECT_EQ(week.total_items, 4u);
  EXPECT_EQ(week.total_done, 1u);
  EXPECT_EQ(week.total_capacity_minutes, 720);
  EXPECT_EQ(week.total_planned_minutes, 110);
  EXPECT_EQ(week.total_completed_minutes, 45);
  // Done work is not given back: (240 - 75) + (240 - 20) + (240 - 15) = 610.
  EXPECT_EQ(week.total_free_minutes, 610);
  // Open and (pinned or due by today): 2026-12-14 todo, 2026-12-20 pinned, 2026-12-10,
  // the pinned undated one; "bad date" sorts after today's text and is not due.
  EXPECT_EQ(week.open_due_count, 4u);
}

TEST(Schedule, PlanWeekRepeatedDatesAndTallies) {
  // A date given twice counts its items at both places; the plan made from
  // the tallies equals the plan made from the items.
  const std::vector<std::string> dates = {"2026-12-15", "2026-12-14", "2026-12-15"};
  const std::vector<PlannerItem> items = {
      item("2026-12-15", 30),
      item("2026-12-14", 45, PlannerItemStatus::Done),
      item("2026-12-15", 20, PlannerItemStatus::Done, true),
      item("2026-12-16", 10),
      item(std::nullopt, 10, PlannerItemStatus::Todo, true),
  };
  const auto week = sch::plan_week(dates, items, {}, {}, 240, "2026-12-14");
  ASSERT_EQ(week.days.size(), 3u);
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_EQ(week.days[i].item_count, 2u) << i;
    EXPECT_EQ(week.days[i].done_count, 1u) << i;
    EXPECT_EQ(week.days[i].planned_minutes, 50) << i;
    EXPECT_EQ(week.days[i].completed_minutes, 20) << i;
  }
  EXPECT_EQ(week.days[1].planned_minutes, 45);
  EXPECT_EQ(week.total_items, 5u);
  EXPECT_EQ(week.total_planned_minutes, 145);

  // The open and due count is passed separately because it includes items outside the listed
  // dates; here the one hit is the pinned item with no date.
  const auto tallies = sch::tally_dates(dates, items);
  const auto open_due = static_cast<std::size_t>(std::count_if(
      items.begin(), items.end(), [](const PlannerItem& i) { return sch::is_open_due(i, "2026-12-14"); }));
  EXPECT_EQ(open_due, week.open_due_count);
  const auto again = sch::plan_week_from_tallies(dates, tallies, open_due, {}, {}, 240);
  ASSERT_EQ(again.days.size(), week.days.size());
  for (std::size_t i = 0; i < week.days.size(); ++i) {
    EXPECT_EQ(again.days[i].date, week.days[i].date);
    EXPECT_EQ(again.days[i].item_count, week.days[i].item_count);
    EXPECT_EQ(again.days[i].planned_minutes, week.days[i].planned_minutes);
    EXPECT_EQ(again.days[i].free_minutes, week.days[i].free_minutes);
    EXPECT_FLOAT_EQ(again.days[i].load, week.days[i].load);
  }
  EXPECT_EQ(again.total_free_minutes, week.total_free_minutes);
  EXPECT_EQ(again.open_due_count, week.open_due_count);
}

TEST(Schedule, PlanWeekUnreadableDateTakesTodaysWeekday) {
  // A fixed block on every weekday except today's: an unreadable date must see none of it.
  const std::uint8_t today_weekday =
      telvo::calendar::iso_weekday(telvo::calendar::gregorian_to_day_number(telvo::calendar::today()));
  std::vector<std::uint8_t> others;
  for (std::uint8_t w = 1; w <= 7; ++w) {
    if (w != today_weekday) others.push_back(w);
  }
  const std::vector<DailyTimeBlock> blocks = {block("w", 0, 1300, true, others)};
  const std::vector<std::string> dates = {"??"};
  const auto week = sch::plan_week(dates, {}, {}, blocks, 240, "2026-12-14");
  // If the planner took another weekday, the 1300 fixed minutes would push capacity to 0. The 240
  // shows that it used the clock's weekday, not that of the today argument.
  EXPECT_EQ(week.days[0].capacity_minutes, 240);
}

TEST(Schedule, FixedBlockConflicts) {
  const std::vector<DailyTimeBlock> blocks = {
      block("disabled", 600, 700, true, kEveryDay, false),
      block("flexible", 600, 700, false),
      block("tuesday", 600, 700, true, {2}),
      block("fixed", 610, 700, true),
      block("second", 600, 700, true),
  };
  struct Case {
    std::optional<std::int32_t> start;
    std::int32_t duration;
    std::uint8_t weekday;
    const char* expected;
  };
  // The first matching block in list order wins: at 600 both fixed and second overlap, and fixed
  // comes first although it starts later. The 5 minutes are stretched to 15, without which
  // 600..605 would miss fixed at 610. Ends are exclusive, so a start at 700 is free, and a missing
  // or negative start gives no conflict.
  const std::vector<Case> cases = {
      {600, 5, 1, "fixed"},       // span 600..615
      {595, 15, 1, "second"},     // 595..610 misses "fixed" but overlaps "second"
      {std::nullopt, 30, 1, nullptr},
      {-5, 30, 1, nullptr},
      {600, 30, 2, "tuesday"},
      {700, 60, 1, nullptr},
      {1430, 100000, 1, nullptr},
  };
  for (const auto& c : cases) {
    const auto* hit = sch::find_fixed_block_conflict(blocks, c.weekday, c.start, c.duration);
    if (c.expected == nullptr) {
      EXPECT_EQ(hit, nullptr) << c.start.value_or(-1);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->id, c.expected);
      // The result must point into the caller's vector, not at a copy, so it is valid no longer
      // than blocks is.
      EXPECT_GE(hit, blocks.data());
      EXPECT_LT(hit, blocks.data() + blocks.size());
    }
  }
  const std::vector<DailyTimeBlock> only_610 = {block("fixed", 610, 700, true)};
  EXPECT_EQ(sch::find_fixed_block_conflict(only_610, 1, 595, 15), nullptr);
  // Start plus duration does not fit in 32 bits here, and the answer must still be no conflict.
  EXPECT_EQ(sch::find_fixed_block_conflict(only_610, 1, std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int32_t>::max()),
            nullptr);
}

TEST(Schedule, ParseClockTime) {
  // Hours times 60 plus minutes: 8:05 is 485. One-digit minutes and a leading plus are accepted,
  // and outer white space is trimmed, the Unicode em space included, but not space inside. 24:00
  // is allowed as the end of the day while 24:01 is not, and the Persian digits are refused.
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {" 8:05 ", 485}, {"08:5", 485},  {"+8:30", 510},    {"8", std::nullopt},
      {"8:60", std::nullopt},          {"-1:00", std::nullopt},
      {"12:30:00", std::nullopt},      {"۰۸:۳۰", std::nullopt},
      {"24:00", 1440},                 {"24:01", std::nullopt},
      {"0:00", 0},                     {"23:59", 1439},
      {"8 :30", std::nullopt},         {":30", std::nullopt},
      {"8:", std::nullopt},            {"+:30", std::nullopt},
      {"99999999999:00", std::nullopt}, {"\u20038:00\u2003", 480},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sch::parse_clock_time(text), expected) << text;
}
