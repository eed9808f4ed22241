/*
 * Computes the data behind a month view from plain values, without touching the view or the store.
 * Grid cells come in with the planner items or an index over them, and go out as totals keyed by
 * ISO date, the day's list and the colours of a cell. The overloads that take bare items build a
 * temporary index and forward to the ones that take an index, so both give the same result. A
 * caller that already holds an index should pass it to avoid regrouping the items, and it must
 * match the item list it is used with.
 */
#include "ui/pages/month_model.hpp"

#include <fmt/format.h>

#include <telvo/calendar.hpp>

#include "ui/i18n.hpp"

namespace telvo::month_page {

using models::PlannerItemStatus;

std::array<std::string_view, 7> weekday_header(std::uint8_t week_start_day, bool english) {
  const int start = calendar::clamp_week_start(week_start_day);  // 1..7
  std::array<std::string_view, 7> names;
  // Example with start 6: column 0 gives (5 + 0) % 7 = 5, which is ISO day 6; column 2 gives 7 % 7
  // = 0, which wraps round to ISO day 1.
  for (int i = 0; i < 7; ++i) {
    // Index 0 is Monday; a true modulo keeps every column in 0..6.
    const int index = ((start - 1 + i) % 7 + 7) % 7;
    const auto iso = static_cast<std::uint8_t>(index + 1);
    names[static_cast<std::size_t>(i)] = english ? calendar::weekday_short_en(iso) : calendar::weekday_head_fa(iso);
  }
  return names;
}

std::unordered_map<std::string, DayTotals> grid_totals(const std::vector<std::vector<calendar::MonthDayCell>>& grid,
                                                       std::span<const models::PlannerItem> items) {
  return grid_totals(grid, item_index::ItemIndex(items, {}));
}

std::unordered_map<std::string, DayTotals> grid_totals(const std::vector<std::vector<calendar::MonthDayCell>>& grid,
                                                       const item_index::ItemIndex& index) {
  std::unordered_map<std::string, DayTotals> totals;
  for (const auto& row : grid) {
    for (const auto& cell : row) {
      const item_index::DateCounts& counts = index.counts(cell.iso_date);
      // emplace keeps the first entry if a date appears twice in the grid. The minutes are
      // narrowed to 32 bits through saturate_minutes rather than by a bare cast.
      totals.emplace(cell.iso_date,
                     DayTotals{counts.tally.item_count, schedule::saturate_minutes(counts.tally.planned_minutes)});
    }
  }
  return totals;
}

// The pointer refers into the caller's own list, so it must not be kept once that list changes.
const models::BusyDay* busy_record(std::span<const models::BusyDay> busy_days, std::string_view date) {
  for (const auto& day : busy_days) {
    if (day.date == date) return &day;
  }
  return nullptr;
}

std::string_view busy_marker(models::BusyDayLevel level) {
  switch (level) {
    case models::BusyDayLevel::Normal: return "";
    case models::BusyDayLevel::Reduced: return "\u25d0";
    case models::BusyDayLevel::Busy: return "\u25cf";
    case models::BusyDayLevel::Unavailable: return "\u2715";
  }
  // Reached only by a value outside the enumerators, which is drawn like Normal.
  return "";
}

std::string busy_badge_text(const models::BusyDay& day, std::string_view unlabelled, bool english, bool latin) {
  // An empty optional takes the fallback; a label that is present but empty is still used as it
  // is.
  const std::string label = day.label ? i18n::isolate(*day.label) : std::string(unlabelled);
  return fmt::format("{} ({})", label, calendar::format_duration_compact(day.available_minutes, english, latin));
}

std::vector<models::PlannerItem> day_items(std::span<const models::PlannerItem> items, std::string_view date) {
  return day_items(items, item_index::ItemIndex(items, {}), date);
}

std::vector<models::PlannerItem> day_items(std::span<const models::PlannerItem> items,
                                           const item_index::ItemIndex& index, std::string_view date) {
  std::vector<models::PlannerItem> out;
  for (const std::uint32_t position : index.on_date(date)) {
    // The index stores positions, not items. The bounds check skips positions beyond the list, but
    // an index built from a different list of equal length would pass it and yield the wrong
    // items.
    if (position < items.size() && items[position].status != PlannerItemStatus::Cancelled) {
      out.push_back(items[position]);
    }
  }
  return out;
}

std::string totals_text(const DayTotals& totals, bool english, bool latin) {
  if (totals.count == 0) return {};
  return fmt::format("{}{}{}", i18n::format_count(totals.count, latin), i18n::figure_separator(latin),
                     calendar::format_duration_compact(totals.planned_minutes, english, latin));
}

// Background, border and number are decided separately, each with its own precedence. A selected
// cell outside the month gets the accent_tint background, the accent border and weight 700, yet
// keeps a faint number.
CellLook cell_look(const calendar::MonthDayCell& cell, bool selected, bool busy, const theme::ThemePalette& palette) {
  CellLook look;
  // Selection beats busy, and busy beats the in-month distinction, so a selected busy day shows
  // the selection colour and is recognised as busy by its marker.
  if (selected) {
    look.background = palette.accent_tint;
  } else if (busy) {
    look.background = palette.highlight_soft;
  } else if (cell.in_month) {
    look.background = palette.surface_muted;
  } else {
    look.background = palette.window_background;
  }
  // Busy has no say in the border.
  if (selected) {
    look.border = palette.accent;
  } else if (cell.is_current) {
    look.border = palette.chip_border;
  } else {
    look.border = palette.border;
  }
  look.number_weight = selected || cell.is_current ? 700 : 500;
  // Tested first so that days of the neighbouring months stay faint even when selected or current.
  if (!cell.in_month) {
    look.number_color = palette.text_faint;
  } else if (selected || cell.is_current) {
    look.number_color = palette.accent;
  } else {
    look.number_color = palette.text;
  }
  return look;
}

}  // namespace telvo::month_page
