/*
 * Checks calendar-day arithmetic on ISO date strings, and how moving a planner item to another day
 * carries its end date along: the end shifts by as many days as the start when both dates can be
 * read.
 */
#include <gtest/gtest.h>

#include "ui/item_moves.hpp"

namespace {

using namespace telvo;

TEST(ItemMoves, AddDaysAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(item_moves::add_days("2024-02-28", 1), "2024-02-29");
  EXPECT_EQ(item_moves::add_days("2025-02-28", 1), "2025-03-01");
  EXPECT_EQ(item_moves::add_days("2025-12-31", 1), "2026-01-01");
  EXPECT_EQ(item_moves::add_days("2026-01-01", -1), "2025-12-31");
  EXPECT_EQ(item_moves::add_days("not a date", 1), std::nullopt);
}

TEST(ItemMoves, EndDateKeepsTheSpan) {
  struct Case {
    std::optional<std::string> start, end;
    std::string to;
    std::optional<std::string> want_end;
  };
  const Case cases[] = {
      {"2026-05-10", "2026-05-14", "2026-05-20", "2026-05-24"},  // forward
      {"2026-05-10", "2026-05-14", "2026-05-01", "2026-05-05"},  // back
      {"2026-05-10", std::nullopt, "2026-05-20", std::nullopt},  // no end date
      {std::nullopt, "2026-05-14", "2026-05-20", "2026-05-14"},  // unscheduled: end left
      {"2026-05-10", "garbage", "2026-05-20", "garbage"},        // unreadable end left
  };
  for (const Case& c : cases) {
    models::PlannerItem item;
    item.scheduled_date = c.start;
    item.end_date = c.end;
    // In the first case the start moves ten days, from 10 to 20 May, so the end goes from the 14th
    // to the 24th and the four-day span survives.
    const models::PlannerItem moved = item_moves::moved_to_day(item, c.to);
    EXPECT_EQ(moved.scheduled_date, c.to);
    EXPECT_EQ(moved.end_date, c.want_end) << c.to;
  }
}

}  // namespace
