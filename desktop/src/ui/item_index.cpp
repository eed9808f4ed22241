/*
 * Groups the item list by scheduled date in the manner of a counting sort: one pass finds the
 * range of dates, a second gives each item its group and tallies it, and a third writes item
 * positions into one shared array, of which each group owns a slice. Lookups go through group_of,
 * which must choose between the window table and the text map exactly as index_items did. Results
 * are positions and not items, so they hold only for the list last indexed, and a regrouping
 * invalidates spans handed out before it. Subtasks are grouped independently of items.
 */
#include "ui/item_index.hpp"

#include <algorithm>
#include <limits>

namespace telvo::item_index {

using models::PlannerItemStatus;

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// "YYYY-MM-DD" with a month 01..12 and a day 01..31 as a number that orders as
// the text does; -1 for any other text. Grouping 50 000 items by a number
// costs a fraction of hashing and comparing their texts.
std::int32_t date_number(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return -1;
  std::int32_t digits[8];
  constexpr std::size_t kAt[8] = {0, 1, 2, 3, 5, 6, 8, 9};
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = s[kAt[i]];
    if (c < '0' || c > '9') return -1;
    digits[i] = c - '0';
  }
  const std::int32_t year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const std::int32_t month = digits[4] * 10 + digits[5];
  const std::int32_t day = digits[6] * 10 + digits[7];
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  // Months are taken as 31 days wide, so the order holds without calendar work, and days that do
  // not exist merely leave unused slots: 2024-02-29 gives 752987 and 2024-03-01 gives 752990.
  return (year * 12 + month - 1) * 31 + day - 1;
}

// A window larger than this many slots per item is not worth its memory.
constexpr std::size_t kSlotsPerItem = 8;
// Added whatever the item count, so a short list with dates years apart still gets a table: 100
// items allow 100 * 8 + 4096 = 4896 slots, about 13 years at 372 a year.
constexpr std::size_t kLeastWindow = 4096;

}  // namespace

ItemIndex::ItemIndex(std::span<const models::PlannerItem> items, std::span<const models::ItemSubtask> subtasks) {
  index_items(items);
  index_subtasks(subtasks);
}

void ItemIndex::index_items(std::span<const models::PlannerItem> items) {
  groups_.clear();
  other_dates_.clear();
  open_groups_.clear();
  open_running_.clear();
  open_pinned_ = 0;

  // The window: from the least date number to the greatest, when not too wide.
  std::int32_t least = std::numeric_limits<std::int32_t>::max();
  std::int32_t greatest = -1;
  for (const models::PlannerItem& item : items) {
    if (!item.scheduled_date) continue;
    const std::int32_t n = date_number(*item.scheduled_date);
    if (n < 0) continue;
    least = std::min(least, n);
    greatest = std::max(greatest, n);
  }
  window_start_ = greatest < 0 ? 0 : least;
  std::size_t width = greatest < 0 ? 0 : static_cast<std::size_t>(greatest - least) + 1;
  // The window starts at the least date, so the cap cuts off the latest ones; those go to
  // other_dates_ together with texts that are no date.
  width = std::min(width, items.size() * kSlotsPerItem + kLeastWindow);
  window_.assign(width, 0);

  // Each item's group, groups numbered as their dates are first met.
  group_of_item_.assign(items.size(), kNone);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const models::PlannerItem& item = items[i];
    const bool open = schedule::is_open(item.status);
    if (open && item.is_pinned) ++open_pinned_;
    if (!item.scheduled_date) continue;
    const std::string& date = *item.scheduled_date;
    const std::int32_t n = date_number(date);
    std::uint32_t g = kNone;
    // Text that is no date has -1, below any window_start_, and falls through to the map like a
    // date past the window's end.
    if (n >= window_start_ && static_cast<std::size_t>(n - window_start_) < window_.size()) {
      std::uint32_t& slot = window_[static_cast<std::size_t>(n - window_start_)];
      if (slot == 0) {
        groups_.emplace_back().date = date;
        slot = static_cast<std::uint32_t>(groups_.size());
      }
      g = slot - 1;
    } else {
      // The number handed in is the index the new group is about to get, so the emplace_back must
      // follow directly when the date was added.
      auto [found, added] = other_dates_.try_emplace(date, static_cast<std::uint32_t>(groups_.size()));
      if (added) groups_.emplace_back().date = date;
      g = found->second;
    }
    group_of_item_[i] = g;
    // Taken only now, since adding a group may move the vector's elements.
    DateGroup& group = groups_[g];
    ++group.size;
    group.counts.tally.add(item);
    if (open) ++group.counts.unfinished;
    if (open && !item.is_pinned) ++group.open_unpinned;
  }

  // The positions, group after group, each group in list order.
  std::uint32_t next = 0;
  // Sizes become start offsets, as sizes 2 and 3 give begin 0 and 2; size restarts at zero to
  // serve as the fill position below and ends at its old value.
  for (DateGroup& group : groups_) {
    group.begin = next;
    next += group.size;
    group.size = 0;
  }
  positions_.resize(next);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (group_of_item_[i] == kNone) continue;
    DateGroup& group = groups_[group_of_item_[i]];
    positions_[group.begin + group.size++] = static_cast<std::uint32_t>(i);
  }

  // The open groups by date: the window holds its dates in order already;
  // the other texts are sorted and merged in.
  for (const std::uint32_t slot : window_) {
    if (slot != 0 && groups_[slot - 1].open_unpinned > 0) open_groups_.push_back(slot - 1);
  }
  // Kept as an offset, since the pushes below may reallocate and invalidate an iterator.
  const auto in_window = static_cast<std::ptrdiff_t>(open_groups_.size());
  for (const auto& [date, g] : other_dates_) {
    if (groups_[g].open_unpinned > 0) open_groups_.push_back(g);
  }
  const auto by_date = [&](std::uint32_t a, std::uint32_t b) { return groups_[a].date < groups_[b].date; };
  std::sort(open_groups_.begin() + in_window, open_groups_.end(), by_date);
  std::inplace_merge(open_groups_.begin(), open_groups_.begin() + in_window, open_groups_.end(), by_date);
  std::size_t running = 0;
  for (const std::uint32_t g : open_groups_) {
    running += groups_[g].open_unpinned;
    open_running_.push_back(running);
  }
}

void ItemIndex::index_subtasks(std::span<const models::ItemSubtask> subtasks) {
  subtasks_.clear();
  for (auto& positions : subtask_positions_) positions.clear();
  std::size_t used = 0;
  for (std::size_t i = 0; i < subtasks.size(); ++i) {
    auto [found, added] = subtasks_.try_emplace(subtasks[i].item_id, static_cast<std::uint32_t>(used));
    // Lists left from an earlier call are reused for their memory, so subtask_positions_ may be
    // longer than the number of items in use.
    if (added && ++used > subtask_positions_.size()) subtask_positions_.emplace_back();
    subtask_positions_[found->second].push_back(static_cast<std::uint32_t>(i));
  }
}

const ItemIndex::DateGroup* ItemIndex::group_of(std::string_view date) const {
  const std::int32_t n = date_number(date);
  if (n >= window_start_ && static_cast<std::size_t>(n - window_start_) < window_.size()) {
    const std::uint32_t slot = window_[static_cast<std::size_t>(n - window_start_)];
    return slot == 0 ? nullptr : &groups_[slot - 1];
  }
  const auto found = other_dates_.find(date);
  return found == other_dates_.end() ? nullptr : &groups_[found->second];
}

std::span<const std::uint32_t> ItemIndex::on_date(std::string_view date) const {
  const DateGroup* group = group_of(date);
  if (group == nullptr) return {};
  return std::span<const std::uint32_t>(positions_).subspan(group->begin, group->size);
}

const DateCounts& ItemIndex::counts(std::string_view date) const {
  static const DateCounts kNoCounts;
  const DateGroup* group = group_of(date);
  return group == nullptr ? kNoCounts : group->counts;
}

std::size_t ItemIndex::open_due_count(std::string_view today) const {
  // Finds the first group dated after today; the groups before it are due, today's included. With
  // running counts 2, 3, 7 for the 1st, 3rd and 6th and today the 3rd, n is 2 and the result is 3
  // plus open_pinned_, which counts pinned items whatever their date. Open unpinned items without
  // a date are not counted.
  const auto past = std::upper_bound(open_groups_.begin(), open_groups_.end(), today,
                                     [&](std::string_view t, std::uint32_t g) { return t < groups_[g].date; });
  const auto n = static_cast<std::size_t>(past - open_groups_.begin());
  return open_pinned_ + (n == 0 ? 0 : open_running_[n - 1]);
}

schedule::WeekPlan plan_week(const ItemIndex& index, std::span<const std::string> dates,
                             std::span<const models::BusyDay> busy_days,
                             std::span<const models::DailyTimeBlock> blocks, std::int32_t default_capacity,
                             std::string_view today) {
  std::vector<schedule::DayTally> tallies;
  tallies.reserve(dates.size());
  for (const std::string& date : dates) tallies.push_back(index.counts(date).tally);
  return schedule::plan_week_from_tallies(dates, tallies, index.open_due_count(today), busy_days, blocks,
                                          default_capacity);
}

std::span<const std::uint32_t> ItemIndex::subtasks_of(std::string_view item_id) const {
  const auto found = subtasks_.find(item_id);
  if (found == subtasks_.end()) return {};
  return subtask_positions_[found->second];
}

}  // namespace telvo::item_index
