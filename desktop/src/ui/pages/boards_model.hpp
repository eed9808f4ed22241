#pragma once

// What the boards page computes: the board shown, a board's columns, a
// column's cards and work-in-progress state, a card's neighbours, and the
// records its clicks write. Plain functions, tested without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>

namespace telvo::boards_page {

// The selected board when it is in the list, else the first board, else null.
const models::Board* shown_board(std::span<const models::Board> boards, const std::optional<std::string>& selected_id);

// The board's columns in list order (copies).
std::vector<models::BoardColumn> columns_of_board(std::span<const models::BoardColumn> columns,
                                                  std::string_view board_id);

// The column's not-cancelled items in list order.
std::vector<const models::PlannerItem*> cards_of_column(std::span<const models::PlannerItem> items,
                                                        std::string_view column_id);

// Over when a limit is set and smaller than the count (a full column is not over).
bool over_limit(std::optional<std::int32_t> limit, std::size_t count);
// "{count}/{limit}", or "{count}" without a limit.
std::string count_label(std::optional<std::int32_t> limit, std::size_t count, bool latin);

// Where a card of the column at `position` can move.
struct Neighbours {
  std::optional<std::string> previous;
  std::optional<std::string> next;
  bool last = false;               // this column is the board's done column
  bool forward_completes = false;  // the next column is the done column
};
Neighbours neighbours(std::span<const std::string> column_ids, std::size_t position);

// The four columns of a new board, titled in the active language.
std::vector<models::BoardColumn> default_columns(const std::string& board_id, bool english);
models::Board new_board(std::string title, std::size_t n, std::optional<std::string> owner_id);
// A new card on `date` in the board's first column (none: no column).
models::PlannerItem new_card(std::string title, std::string board_id, std::optional<std::string> column_id,
                             std::string date, std::int32_t duration_minutes, std::size_t n,
                             std::optional<std::string> owner_id, std::int64_t now_ms);
// The item placed in `column_id`: done with a completion time, else in progress without one.
models::PlannerItem moved_card(models::PlannerItem item, const std::string& column_id, bool done, std::int64_t now_ms);

}  // namespace telvo::boards_page
