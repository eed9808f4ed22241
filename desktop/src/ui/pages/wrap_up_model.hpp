#pragma once

// What the weekly wrap-up page computes: the shown week's figures, the items
// a carry-over moves and the record a save writes. Plain functions, tested
// without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

#include "ui/item_index.hpp"

namespace telvo::wrap_up_page {

struct WeekSummary {
  std::string start;       // first day of the week holding the anchor
  std::string end;         // start + 6 days
  std::string next_start;  // start + 7 days
  std::vector<std::string> dates;  // the seven days
  std::size_t total_items = 0;     // not cancelled, on one of the days
  std::size_t total_done = 0;
  float completion_rate = 0.0F;
  std::int32_t completion_percent = 0;  // rounded half away from zero
  std::int32_t planned_minutes = 0;
  std::int32_t completed_minutes = 0;
  std::size_t unfinished = 0;  // todo or in progress, on one of the days
};

struct WeekInputs {
  std::string_view anchor_date{};
  std::uint8_t week_start_day = 6;
  std::span<const models::PlannerItem> items{};
  std::span<const models::BusyDay> busy_days{};
  std::span<const models::DailyTimeBlock> blocks{};
  std::int32_t default_capacity = 240;
  std::string_view today{};
  // `items` grouped by date (the view's); none: grouped here.
  const item_index::ItemIndex* index = nullptr;
};
WeekSummary week_summary(const WeekInputs& in);

// Todo or in progress and scheduled on one of `dates`.
bool is_unfinished(const models::PlannerItem& item, std::span<const std::string> dates);

// The week's unfinished items moved to `next_week_start`, in list order; an
// item with an end date keeps its span.
std::vector<models::PlannerItem> carry_over(std::span<const models::PlannerItem> items,
                                            std::span<const std::string> dates, const std::string& next_week_start);

// The week's wrap-up: the shown figures, the trimmed notes (none when blank),
// the mood, reviewed now.
models::WrapUp wrap_up_record(const models::WrapUp& shown, std::string_view wins, std::string_view blockers,
                              std::string_view next_focus, std::int32_t mood, std::int64_t now_ms);

}  // namespace telvo::wrap_up_page
