/*
 * Works out what the boards page shows and builds the records its clicks write, from lists passed
 * in by the caller. Selection and filtering keep the list's order; ColumnCards is the one piece
 * with state, and its update must run on the current list before its columns are read. card_slots
 * then turns the heights of a column's cards into the few entries worth building. The record
 * makers return new or changed values and store nothing themselves.
 */
#include "ui/pages/boards_model.hpp"

#include <array>
#include <utility>

#include <telvo/util.hpp>

#include "ui/i18n.hpp"
#include "ui/page_context.hpp"
#include "ui/new_item.hpp"

namespace telvo::boards_page {

// An id that is no longer in the list falls through to the first board. The pointer refers to the
// caller's list and lasts only as long as that does.
const models::Board* shown_board(std::span<const models::Board> boards, const std::optional<std::string>& selected_id) {
  if (selected_id) {
    for (const auto& board : boards) {
      if (board.id == *selected_id) return &board;
    }
  }
  return boards.empty() ? nullptr : &boards.front();
}

std::vector<models::BoardColumn> columns_of_board(std::span<const models::BoardColumn> columns,
                                                  std::string_view board_id) {
  std::vector<models::BoardColumn> out;
  for (const auto& column : columns) {
    if (column.board_id == board_id) out.push_back(column);
  }
  return out;
}

std::vector<const models::PlannerItem*> cards_of_column(std::span<const models::PlannerItem> items,
                                                        std::string_view column_id) {
  std::vector<const models::PlannerItem*> out;
  for (const auto& item : items) {
    if (item.board_column_id && *item.board_column_id == column_id &&
        item.status != models::PlannerItemStatus::Cancelled) {
      out.push_back(&item);
    }
  }
  return out;
}

void ColumnCards::update(std::span<const models::PlannerItem> items, std::uint64_t list_version) {
  // made_ is needed besides the version: version_ starts at 0, so a first list of version 0 would
  // otherwise be taken for one already sorted.
  if (made_ && version_ == list_version) return;
  by_column_.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const models::PlannerItem& item = items[i];
    if (item.board_column_id && item.status != models::PlannerItemStatus::Cancelled) {
      std::uint64_t look = PageContext::memo_mix(0x6b636172ULL, item.id);
      look = PageContext::memo_mix(look, item.title);
      // Status takes the low bits and duration starts at bit 8, so 30 minutes adds 30 << 8 = 7680,
      // and the two stay apart while the status is below 256. The cast through 32 bits keeps a
      // negative duration from filling the upper half.
      look = PageContext::memo_mix(look, static_cast<std::uint64_t>(item.status) |
                                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(item.duration_minutes))
                                                 << 8);
      by_column_[*item.board_column_id].push_back({i, look});
    }
  }
  version_ = list_version;
  made_ = true;
}

// An unknown column gives an empty span. The span points into the map, so it must not be kept past
// an update that rebuilds it.
std::span<const ColumnCards::Card> ColumnCards::of(const std::string& column_id) const {
  const auto it = by_column_.find(column_id);
  if (it == by_column_.end()) return {};
  return it->second;
}

std::vector<CardSlot> card_slots(std::span<const std::optional<float>> heights, float gap, float top, float bottom,
                                 float guess, bool build_first) {
  float known = 0;
  std::size_t known_count = 0;
  for (const auto& h : heights) {
    if (h) {
      known += *h;
      ++known_count;
    }
  }
  // One measured card is enough to replace the caller's guess.
  if (known_count > 0) guess = known / static_cast<float>(known_count);
  std::vector<CardSlot> slots;
  float y = 0;
  // Four cards of 40 with gap 10 and a view of 45 to 95: the card at 0 ends at 40 and becomes a
  // spacer of 40, the one at 50 is built, and those at 100 and 150 merge into 40 + 10 + 40 = 90.
  // With the gaps between entries that is 40 + 10 + 40 + 10 + 90 = 190, the height of the full
  // stack.
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const float h = heights[i].value_or(guess);
    const bool seen = y + h >= top && y <= bottom;
    if (seen || (i == 0 && build_first)) {
      slots.push_back({i, -1});
    } else if (!slots.empty() && slots.back().spacer >= 0) {
      slots.back().spacer += gap + h;
    } else {
      slots.push_back({i, h});
    }
    y += h + gap;
  }
  return slots;
}

bool over_limit(std::optional<std::int32_t> limit, std::size_t count) {
  // The sign is tested before the cast, which would turn a negative limit into a huge one. Thus a
  // negative limit is exceeded even by an empty column, while 3 cards on a limit of 3 are not
  // over.
  return limit && (*limit < 0 || static_cast<std::size_t>(*limit) < count);
}

std::string count_label(std::optional<std::int32_t> limit, std::size_t count, bool latin) {
  std::string label = i18n::format_count(count, latin);
  if (limit) {
    label += '/';
    label += i18n::format_signed_count(*limit, latin);
  }
  return label;
}

// Of four columns, position 2 has 1 before it and 3 after it, and forward_completes holds as 2 + 2
// = 4. The tests add to the position and do not subtract from the count, which is unsigned and
// would wrap on a short list.
Neighbours neighbours(std::span<const std::string> column_ids, std::size_t position) {
  Neighbours n;
  const std::size_t count = column_ids.size();
  if (position > 0 && position - 1 < count) n.previous = column_ids[position - 1];
  if (position + 1 < count) n.next = column_ids[position + 1];
  n.last = count > 0 && position == count - 1;
  n.forward_completes = position + 2 == count;
  return n;
}

// Ids are new on each call, and sort_order runs from 0 to 3 in the order of the table.
std::vector<models::BoardColumn> default_columns(const std::string& board_id, bool english) {
  struct Default {
    std::string_view en;
    std::string_view fa;
    std::optional<std::int32_t> limit;
  };
  static const std::array<Default, 4> kDefaults{{
      {"Backlog", "بکلاگ", std::nullopt},
      {"This Week", "این هفته", std::nullopt},
      {"In Progress", "در حال انجام", 3},
      {"Done", "انجام\u200cشده", std::nullopt},
  }};
  std::vector<models::BoardColumn> columns;
  for (std::size_t i = 0; i < kDefaults.size(); ++i) {
    models::BoardColumn c;
    c.id = util::new_id();
    c.board_id = board_id;
    c.title = std::string(english ? kDefaults[i].en : kDefaults[i].fa);
    c.wip_limit = kDefaults[i].limit;
    c.sort_order = static_cast<double>(i);
    c.version = 1;
    columns.push_back(std::move(c));
  }
  return columns;
}

// n becomes the sort order, so passing the number of existing boards puts the new one after orders
// 0 to n - 1.
models::Board new_board(std::string title, std::size_t n, std::optional<std::string> owner_id) {
  models::Board b;
  b.id = util::new_id();
  b.owner_id = std::move(owner_id);
  b.title = std::move(title);
  b.icon_key = "layers";
  b.color_token = "violet";
  b.view_mode = models::BoardViewMode::Kanban;
  b.is_archived = false;
  b.sort_order = static_cast<double>(n);
  b.version = 1;
  return b;
}

models::PlannerItem new_card(std::string title, std::string board_id, std::optional<std::string> column_id,
                             std::string date, std::int32_t duration_minutes, std::size_t n,
                             std::optional<std::string> owner_id, std::int64_t now_ms) {
  models::PlannerItem item = new_local_item(util::new_id(), std::move(title), std::move(owner_id), n, now_ms);
  item.kind = models::PlannerItemKind::Task;
  item.scheduled_date = std::move(date);
  item.duration_minutes = duration_minutes;
  item.priority = 1;
  item.board_id = std::move(board_id);
  item.board_column_id = std::move(column_id);
  return item;
}

// Works on its own copy. Each move into a done column sets the completion time anew, and a move to
// any other column clears it, so status and time stay in agreement.
models::PlannerItem moved_card(models::PlannerItem item, const std::string& column_id, bool done, std::int64_t now_ms) {
  item.board_column_id = column_id;
  if (done) {
    item.status = models::PlannerItemStatus::Done;
    item.completed_at = now_ms;
  } else {
    item.status = models::PlannerItemStatus::InProgress;
    item.completed_at.reset();
  }
  return item;
}

}  // namespace telvo::boards_page
