#pragma once

// What the month page computes from the view's lists: the weekday header, the
// day totals of the grid, busy records and markers, the selected day's list
// and each cell's look. Plain functions, tested without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <telvo/calendar_labels.hpp>
#include <telvo/models/records.hpp>

#include "ui/item_index.hpp"
#include "ui/theme.hpp"

namespace telvo::month_page {

// The seven column names, column 0 the week start day. The start is read the
// way the calendar reads it (0 as Monday's 1, above 7 as Sunday's 7), so every
// stored value names the grid's own columns.
std::array<std::string_view, 7> weekday_header(std::uint8_t week_start_day, bool english);

struct DayTotals {
  std::size_t count = 0;
  std::int32_t planned_minutes = 0;
};

// Each date's item count and planned minutes as schedule::DayTally counts them,
// for the dates of `grid` only; `index` groups the items (the view's).
std::unordered_map<std::string, DayTotals> grid_totals(const std::vector<std::vector<calendar::MonthDayCell>>& grid,
                                                       std::span<const models::PlannerItem> items);
std::unordered_map<std::string, DayTotals> grid_totals(const std::vector<std::vector<calendar::MonthDayCell>>& grid,
                                                       const item_index::ItemIndex& index);

// The first busy record of `date`, or null.
const models::BusyDay* busy_record(std::span<const models::BusyDay> busy_days, std::string_view date);

// "", "◐", "●", "✕" for normal, reduced, busy, unavailable.
std::string_view busy_marker(models::BusyDayLevel level);

// The selected day's badge: "{label} ({available})", the stored label isolated,
// `unlabelled` standing for a missing label.
std::string busy_badge_text(const models::BusyDay& day, std::string_view unlabelled, bool english, bool latin);

// Copies of the items scheduled on `date` that are not cancelled, in list order.
std::vector<models::PlannerItem> day_items(std::span<const models::PlannerItem> items, std::string_view date);
std::vector<models::PlannerItem> day_items(std::span<const models::PlannerItem> items,
                                           const item_index::ItemIndex& index, std::string_view date);

// "{count} · {planned}" of a cell; empty when the day has no items.
std::string totals_text(const DayTotals& totals, bool english, bool latin);

// The colours and weight of one day cell.
struct CellLook {
  theme::Rgba background;
  theme::Rgba border;
  theme::Rgba number_color;
  int number_weight = 500;
};
CellLook cell_look(const calendar::MonthDayCell& cell, bool selected, bool busy, const theme::ThemePalette& palette);

}  // namespace telvo::month_page
