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
#include <unordered_map>
#include <vector>

#include <engine/element.hpp>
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

// The cards of every column at once: the positions in the item list of the
// not-cancelled items of each board column id, in list order. Made again only
// for another version of the list, so that a frame does not pass over every
// item for each column.
class ColumnCards {
 public:
  struct Card {
    std::size_t at = 0;      // position in the item list
    std::uint64_t look = 0;  // hash of what the card shows of the item: id, title, status, duration
  };
  void update(std::span<const models::PlannerItem> items, std::uint64_t list_version);
  std::span<const Card> of(const std::string& column_id) const;

 private:
  std::unordered_map<std::string, std::vector<Card>> by_column_;
  std::uint64_t version_ = 0;
  bool made_ = false;
};

// One entry of a column below its header: a card, or one spacer standing for
// a run of cards out of sight (their heights and the gaps between them).
struct CardSlot {
  std::size_t card = 0;  // the first card the entry stands for
  float spacer = -1;     // the spacer's height; negative: the card itself
};
// The entries of a column whose cards have these heights stacked with `gap`
// between them, when only what lies within [top, bottom] of the stack is
// seen. A card of unknown height counts as the known ones' mean, or as
// `guess` when none is known: it is built when that puts it in sight, and
// the first card is built too when `build_first`.
std::vector<CardSlot> card_slots(std::span<const std::optional<float>> heights, float gap, float top, float bottom,
                                 float guess = 0, bool build_first = false);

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

// What the boards page keeps from frame to frame, so that a frame builds only
// the cards in sight (and a little above and below) and stands one spacer of
// the same height for each run of the others. A card not built is sized from
// its title's measure: its other parts are the same height on every card of
// its column, as measured on one built card.
struct FrameCache {
  // Card heights in a column: the card's height less its title's, and the
  // title's width and style (as laid out, not struck through).
  struct ColumnSizes {
    float extra = 0;
    float title_width = 0;
    engine::TextStyle title_style;
  };
  // A built card of a column whose sizes are not known yet.
  struct Probe {
    std::uint64_t key = 0;     // the card's key
    std::uint64_t column = 0;  // its column's key
    std::string column_id;
    std::string item_id;
    std::string title;
  };
  ColumnCards cards;
  engine::ScrollHandle row_scroll;                   // the row of columns
  std::unordered_map<std::uint64_t, float> heights;  // card heights by card key, at row_width
  std::unordered_map<std::uint64_t, ColumnSizes> columns;  // by column key, at row_width
  // The last sizes learnt of each column by its id, at row_width: a guess for
  // its cards when its key changed (another theme or language).
  std::unordered_map<std::string, ColumnSizes> last_sizes;
  std::vector<Probe> probes;                         // of the last frame
  std::vector<std::uint64_t> built;                  // keys of the cards the last frame built
  float row_width = -1;     // the row's width the heights were laid out at
  float window_width = -1;  // the window's width at the last frame
  float window_height = -1;  // and its height
  float row_top = 0;        // the row's top in the page pane's content
  float max_offset = 0;     // how far the pane scrolled with this page
  float built_at = 0;       // the pane's offset the last frame chose its cards for
  float reach = -1;         // how far beyond the seen part it built; negative: everything
  bool guessed = false;     // the last frame sized cards it did not measure by a guess
  std::uint64_t render_no = 0;  // the window's render count after the last frame
};

}  // namespace telvo::boards_page
