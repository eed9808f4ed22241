/*
 * Turns ISO dates into day numbers, shifts them there and writes them back, so month ends and leap
 * years need no handling here.
 */
#include "ui/item_moves.hpp"

#include <telvo/calendar.hpp>

namespace telvo::item_moves {

namespace {

std::optional<std::int32_t> day_number(std::string_view date) {
  const auto d = calendar::parse_iso_date(date);
  if (!d) return std::nullopt;
  return calendar::gregorian_to_day_number(*d);
}

}  // namespace

std::optional<std::string> add_days(std::string_view date, std::int32_t days) {
  const auto n = day_number(date);
  if (!n) return std::nullopt;
  return calendar::day_number_to_iso(*n + days);
}

models::PlannerItem moved_to_day(models::PlannerItem item, const std::string& new_date) {
  if (item.end_date && item.scheduled_date) {
    const auto from = day_number(*item.scheduled_date);
    const auto to = day_number(new_date);
    if (from && to) {
      // Moving a start of 2024-03-30 to 2024-04-01 shifts by 2, so an end of 2024-04-02 becomes
      // 2024-04-04.
      if (auto end = add_days(*item.end_date, *to - *from)) item.end_date = std::move(*end);
    }
  }
  item.scheduled_date = new_date;
  return item;
}

}  // namespace telvo::item_moves
