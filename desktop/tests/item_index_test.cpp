// The view's grouping of items and subtasks answers every question exactly as
// a pass over the whole list does: items of a date in list order, the date's
// counts, the open-due count for any today, and an item's subtasks in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <telvo/schedule.hpp>

#include "ui/item_index.hpp"

namespace telvo {
namespace {

using models::PlannerItemStatus;

// The date is optional on purpose: std::nullopt means no date at all, while "" is a date that
// happens to be empty, and the two must not be grouped together.
models::PlannerItem item(std::string id, std::optional<std::string> date, PlannerItemStatus status,
                         std::int32_t duration, bool pinned = false) {
  models::PlannerItem i;
  i.id = std::move(id);
  i.scheduled_date = std::move(date);
  i.status = status;
  i.duration_minutes = duration;
  i.is_pinned = pinned;
  return i;
}

models::ItemSubtask subtask(std::string id, std::string item_id) {
  models::ItemSubtask s;
  s.id = std::move(id);
  s.item_id = std::move(item_id);
  return s;
}

// Every answer of the index against the same question asked of the whole list.
void expect_matches_a_full_pass(const item_index::ItemIndex& index, const std::vector<models::PlannerItem>& items,
                                const std::vector<models::ItemSubtask>& subtasks,
                                const std::vector<std::string>& dates, const std::string& label) {
  // The expected answers are worked out the slow way, by walking the whole list for each date, so
  // the index is measured against code that shares none of its grouping.
  for (const std::string& date : dates) {
    std::vector<std::uint32_t> positions;
    schedule::DayTally tally;
    std::size_t unfinished = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Dates are compared byte for byte and never parsed. An item without a date belongs to no
      // group, not even to that of "".
      if (!items[i].scheduled_date || *items[i].scheduled_date != date) continue;
      positions.push_back(static_cast<std::uint32_t>(i));
      tally.add(items[i]);
      if (items[i].status == PlannerItemStatus::Todo || items[i].status == PlannerItemStatus::InProgress) ++unfinished;
    }
    // The index answers with positions in the list, not ids. The span is copied into a vector
    // because spans have no comparison of their own.
    const auto span = index.on_date(date);
    EXPECT_EQ(std::vector<std::uint32_t>(span.begin(), span.end()), positions) << label << " on \"" << date << "\"";
    // A date that no item has must still give counts, all of them zero.
    const item_index::DateCounts& counts = index.counts(date);
    EXPECT_EQ(counts.tally.item_count, tally.item_count) << label << " " << date;
    EXPECT_EQ(counts.tally.done_count, tally.done_count) << label << " " << date;
    EXPECT_EQ(counts.tally.planned_minutes, tally.planned_minutes) << label << " " << date;
    EXPECT_EQ(counts.tally.completed_minutes, tally.completed_minutes) << label << " " << date;
    EXPECT_EQ(counts.unfinished, unfinished) << label << " " << date;

    // Here the date plays the part of today and is not a group key, so the answer is not limited
    // to the items of that one date.
    const auto due = static_cast<std::size_t>(std::ranges::count_if(
        items, [&](const models::PlannerItem& i) { return schedule::is_open_due(i, date); }));
    EXPECT_EQ(index.open_due_count(date), due) << label << " open due with today \"" << date << "\"";
  }
  for (const models::PlannerItem& i : items) {
    std::vector<std::uint32_t> own;
    for (std::size_t s = 0; s < subtasks.size(); ++s) {
      // Subtasks are matched by item id, and their positions must come in list order even when
      // those of other items lie between them.
      if (subtasks[s].item_id == i.id) own.push_back(static_cast<std::uint32_t>(s));
    }
    const auto span = index.subtasks_of(i.id);
    EXPECT_EQ(std::vector<std::uint32_t>(span.begin(), span.end()), own) << label << " subtasks of " << i.id;
  }
}

TEST(ItemIndex, AnswersAsAFullPassDoes) {
  // For 2026-05-13 the items are a, c, d and j, at positions 0, 2, 3 and 9, and two of them, a and
  // d, are unfinished. The zero and negative durations check that the index adds up minutes just
  // as DayTally does.
  const std::vector<models::PlannerItem> items = {
      item("a", "2026-05-13", PlannerItemStatus::Todo, 30),
      item("b", "2026-05-12", PlannerItemStatus::Done, 45, true),
      item("c", "2026-05-13", PlannerItemStatus::Cancelled, 60),
      item("d", "2026-05-13", PlannerItemStatus::InProgress, 0),
      item("e", "2026-05-13 ", PlannerItemStatus::Todo, 20),  // not byte for byte the date
      item("f", "bad date", PlannerItemStatus::Todo, 15),
      item("g", std::nullopt, PlannerItemStatus::Todo, 10, true),
      item("h", std::nullopt, PlannerItemStatus::Todo, 10),
      item("i", "2026-06-01", PlannerItemStatus::InProgress, 10, true),
      item("j", "2026-05-13", PlannerItemStatus::Done, -10),
      item("k", "2026-05-01", PlannerItemStatus::Todo, 25),
      item("l", "", PlannerItemStatus::Todo, 5),
      item("m", "2026-05-12", PlannerItemStatus::Cancelled, 5, true),
  };
  // The subtasks of a stand at 0, 2 and 4 with others in between. The item of s4 is not in the
  // list, so s4 must not turn up under any item.
  const std::vector<models::ItemSubtask> subtasks = {
      subtask("s1", "a"), subtask("s2", "d"), subtask("s3", "a"), subtask("s4", "gone"), subtask("s5", "a"),
  };
  // Some of these dates have no items, such as 2026-04-30 and "zzz", and some are not dates at
  // all; each is also tried as today.
  const std::vector<std::string> dates = {"2026-05-13", "2026-05-12", "2026-05-13 ", "bad date", "",
                                          "2026-05-01", "2026-04-30", "2026-06-01", "2026-06-02", "zzz"};
  const item_index::ItemIndex index(items, subtasks);
  expect_matches_a_full_pass(index, items, subtasks, dates, "first list");

  // Grouped again after the lists were read again, nothing of the first stays.
  item_index::ItemIndex regrouped(items, subtasks);
  // The kept items change places: a moves from position 0 to 1, and 2026-05-12 now holds only n at
  // 2 instead of b and m at 1 and 12. A position left over from the first list would be noticed.
  const std::vector<models::PlannerItem> fewer = {items[4], items[0], item("n", "2026-05-12", PlannerItemStatus::Todo, 5)};
  const std::vector<models::ItemSubtask> other = {subtask("s9", "e"), subtask("s8", "n")};
  // Items and subtasks are grouped by separate calls, so after both lists change both calls are
  // needed.
  regrouped.index_items(fewer);
  regrouped.index_subtasks(other);
  expect_matches_a_full_pass(regrouped, fewer, other, dates, "second list");

  // An index that was never given a list must answer too, with empty spans and zero counts.
  const item_index::ItemIndex empty;
  expect_matches_a_full_pass(empty, {}, {}, dates, "no lists");
}

}  // namespace
}  // namespace telvo
