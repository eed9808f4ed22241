#pragma once

// The item and subtask lists grouped the way the pages read them, made once
// when the lists are read instead of on every frame: the items of each
// scheduled date (in list order) with the date's counts, the open items that
// count as due, and the subtasks of each item (in subtask order). A frame then
// costs what it shows, not what the store holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <telvo/models/records.hpp>
#include <telvo/schedule.hpp>

namespace telvo::item_index {

// What the pages count of the items of one date.
struct DateCounts {
  schedule::DayTally tally;     // the day's one count, as every page reads it
  std::size_t unfinished = 0;  // todo or in progress
};

class ItemIndex {
 public:
  ItemIndex() = default;
  // Both lists at once (the page models' own use, when no view index is at hand).
  ItemIndex(std::span<const models::PlannerItem> items, std::span<const models::ItemSubtask> subtasks);

  // Regroups after the item list was read again; positions refer to `items`.
  void index_items(std::span<const models::PlannerItem> items);
  // Regroups after the subtask list was read again; positions refer to `subtasks`.
  void index_subtasks(std::span<const models::ItemSubtask> subtasks);

  // Positions of the items scheduled on `date` (byte for byte), cancelled ones
  // included, in list order.
  std::span<const std::uint32_t> on_date(std::string_view date) const;
  // The counts of `date`; zeros for a date without items.
  const DateCounts& counts(std::string_view date) const;
  // The week plan's open-due count for `today` (schedule::is_open_due).
  std::size_t open_due_count(std::string_view today) const;
  // Positions of the item's subtasks, in subtask order.
  std::span<const std::uint32_t> subtasks_of(std::string_view item_id) const;

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using StringMap = std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>>;
  struct DateGroup {
    std::string date;
    std::uint32_t begin = 0;  // its positions are positions_[begin, begin + size)
    std::uint32_t size = 0;
    DateCounts counts;
    std::size_t open_unpinned = 0;  // todo or in progress, not pinned
  };
  const DateGroup* group_of(std::string_view date) const;

  std::vector<DateGroup> groups_;
  std::vector<std::uint32_t> positions_;
  // Dates written "YYYY-MM-DD" find their group through a table over a window
  // of their numbers (slot + 1, 0 for none); any other text through the map.
  std::int32_t window_start_ = 0;
  std::vector<std::uint32_t> window_;
  StringMap other_dates_;
  // The groups holding open unpinned items, by ascending date, with the running
  // count of those items up to and including each: the due ones are a prefix.
  std::vector<std::uint32_t> open_groups_;
  std::vector<std::size_t> open_running_;
  std::size_t open_pinned_ = 0;
  // Scratch of the last grouping, kept for its room.
  std::vector<std::uint32_t> group_of_item_;
  StringMap subtasks_;
  std::vector<std::vector<std::uint32_t>> subtask_positions_;
};

// schedule::plan_week from the grouped items: the same plan, without a pass
// over the item list.
schedule::WeekPlan plan_week(const ItemIndex& index, std::span<const std::string> dates,
                             std::span<const models::BusyDay> busy_days,
                             std::span<const models::DailyTimeBlock> blocks, std::int32_t default_capacity,
                             std::string_view today);

}  // namespace telvo::item_index
