// The boards page: board tabs and the new-board form, the add-card form, and
// the shown board's columns with their cards and work-in-progress limits.

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <engine/text.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/store/boards.hpp>
#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/boards_model.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/widgets.hpp"
#include "ui/text_trim.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using text_field::TextField;

namespace {

// The page's texts: (Persian, English).
constexpr Text kNewBoard{"+ بورد جدید", "+ New Board"};
constexpr Text kAddCard{"+ افزودن کارت", "+ Add Card"};
constexpr Text kEmpty{"خالی", "Empty"};

// The main pane's side padding.
constexpr float kPaneSidePadding = 24;
// Between a column's header and its cards, and between cards.
constexpr float kCardGap = 10;
// A card's padding and border, between its box and its title's.
constexpr float kCardPadding = 10;
constexpr float kCardBorder = 1;
// What a card of unknown height counts as when no card's height is known: no
// more than the shortest card, so that the cards in sight are all built.
constexpr float kCardHeightGuess = 40;
// How far beyond the seen part cards are built, as a share of the pane's height.
constexpr float kReachShare = 0.25F;

}  // namespace

Element TelvoAppView::render_boards_page(engine::Window& window, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const models::Board* shown = boards_page::shown_board(boards, selected_board_id);

  Element tabs = div();
  tabs.id("board-tabs").flex_row().flex_wrap().items_center().gap(8);
  for (const models::Board& board : boards) tabs.child(render_board_tab(board, shown ? &shown->id : nullptr, ctx, cx));

  Element create = widgets::toggle_button("create-board-btn", tr(ctx, kNewBoard), p, true);
  on_click_id(create, "create-board-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_create_board(c); });
  Element top = widgets::card(p);
  top.id("board-top-card")
      .p(16)
      .flex_col()
      .gap(12)
      .child(std::move(tabs))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(div().flex_1().min_w(0.0F).child(engine::view(board_title_input)))
                 .child(std::move(create)));

  Element page_body = div();
  page_body.w_full().flex_col().gap(16).pb(32).child(std::move(top));
  // The columns keep their minimum width and the row scrolls sideways when
  // they do not fit. The row reaches into the pane's side padding, so the
  // columns stay where they were and their shadows are not cut at its edges.
  Element columns_row = div();
  columns_row.id("board-columns")
      .flex_row()
      .items_start()
      .gap(12)
      .overflow_x_scroll()
      .px(kPaneSidePadding)
      .mx(-kPaneSidePadding);
  if (shown) {
    const std::vector<models::BoardColumn> columns = boards_page::columns_of_board(board_columns, shown->id);
    std::optional<std::string> first_column;
    if (!columns.empty()) first_column = columns.front().id;
    Element add = widgets::primary_button("board-add-card-btn", tr(ctx, kAddCard), p);
    on_click_id(add, "board-add-card-btn", cx,
                [board_id = shown->id, first_column](TelvoAppView& v, engine::Window&, Cx& c) {
                  v.on_add_board_card(board_id, first_column, c);
                });
    Element add_card = widgets::card(p);
    add_card.id("board-add-card")
        .p(14)
        .flex_row()
        .items_center()
        .gap(10)
        .child(div().flex_1().min_w(0.0F).child(engine::view(board_card_input)))
        .child(std::move(add));
    page_body.child(std::move(add_card));

    std::vector<std::string> ids;
    ids.reserve(columns.size());
    for (const auto& column : columns) ids.push_back(column.id);
    const auto [seen_top, seen_bottom] = seen_part_of_board(window, cx.app().text_system());
    // Only the heights of cards on the board are kept: others go.
    std::unordered_map<std::uint64_t, float> heights;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns_row.child(render_board_column(window, columns[i], i, ids, seen_top, seen_bottom, heights, ctx, cx));
    }
    board_frame.heights = std::move(heights);
  }
  // Guessed heights are put right by the next frame, which knows the sizes
  // this one lays out; a frame that still guesses after that asks no more.
  const bool again = board_frame.guessed && !board_frame.probes.empty() && board_frame.reach >= 0;
  if (again) cx.spawn([](TelvoAppView&, Cx& c) { c.notify(); }).detach();
  board_frame.render_no = window.render_count() + 1;
  page_body.child(std::move(columns_row.track_scroll(board_frame.row_scroll)));
  return page_body;
}

std::pair<float, float> TelvoAppView::seen_part_of_board(engine::Window& window, engine::TextSystem& text_system) {
  boards_page::FrameCache& f = board_frame;
  f.cards.update(items, list_versions[0]);
  const engine::Bounds row = f.row_scroll.bounds();
  const engine::Bounds pane = main_scroll_handle.bounds();
  const float offset = main_scroll_handle.offset().y;
  const bool on_screen = f.render_no == window.render_count() && row.width > 0;
  // The cards of the frame on screen tell their heights, which hold while the
  // row keeps its width; a new window width gives the row another.
  const bool same_width = row.width > 0 && window.width() == f.window_width;
  if (!same_width || row.width != f.row_width) {
    f.heights.clear();
    f.columns.clear();
    f.last_sizes.clear();
  }
  if (same_width && on_screen) {
    f.row_width = row.width;
    for (const std::uint64_t key : f.built) {
      if (const auto size = window.memo_size(key)) f.heights[key] = size->height;
    }
    for (const boards_page::FrameCache::Probe& probe : f.probes) {
      const auto size = window.memo_size(probe.key);
      const auto title = window.element("kcard-title-" + probe.item_id);
      if (!size || !title) continue;
      engine::TextStyle style = title->text_style;
      style.strikethrough = false;  // the same height struck through or not
      const float width = size->width - 2 * (kCardPadding + kCardBorder);
      const float extra = size->height - text_system.height_in(probe.title, style, width);
      f.columns[probe.column] = {extra, width, std::move(style)};
      f.last_sizes[probe.column_id] = f.columns[probe.column];
    }
    f.row_top = row.y - pane.y + offset;
    f.max_offset = main_scroll_handle.max_offset().y;
  }
  // The pane's size is the last frame's: a taller window shows more of the row.
  const float grown = f.window_height >= 0 ? std::max(0.0F, window.height() - f.window_height) : 0.0F;
  f.window_width = window.width();
  f.window_height = window.height();
  f.built.clear();
  f.probes.clear();
  f.guessed = false;
  if (pane.height <= 0) {
    f.reach = -1;
    return {-INFINITY, INFINITY};
  }
  // What the pane shows of the row, and a little more above and below: for a
  // row that moved a little since, and for scrolling a step before the next
  // frame chooses again.
  f.reach = pane.height * kReachShare;
  f.built_at = std::min(offset, f.max_offset);
  const float top = f.built_at - f.row_top;
  return {top - f.reach, top + pane.height + grown + f.reach};
}

bool TelvoAppView::board_cards_run_short() const {
  const boards_page::FrameCache& f = board_frame;
  return page == AppPage::Boards && f.reach >= 0 &&
         std::abs(main_scroll_handle.offset().y - f.built_at) > f.reach / 2;
}

Element TelvoAppView::render_board_tab(const models::Board& board, const std::string* shown_board_id,
                                       const PageContext& ctx, Cx& cx) {
  const std::string id = "board-tab-" + board.id;
  // One line, as wide as the row of tabs at most: a longer title ends in an ellipsis.
  Element tab =
      widgets::toggle_button_text(id, board.title, ctx.palette, shown_board_id && *shown_board_id == board.id);
  tab.max_w(engine::Length::full()).min_w(0);
  on_click_id(tab, id, cx, [board_id = board.id](TelvoAppView& v, engine::Window&, Cx& c) {
    v.on_select_board(board_id, c);
  });
  return tab;
}

Element TelvoAppView::render_board_column(engine::Window& window, const models::BoardColumn& column,
                                          std::size_t position, const std::vector<std::string>& column_ids,
                                          float seen_top, float seen_bottom,
                                          std::unordered_map<std::uint64_t, float>& heights, const PageContext& ctx,
                                          Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const std::span<const boards_page::ColumnCards::Card> cards = board_frame.cards.of(column.id);
  const bool over = boards_page::over_limit(column.wip_limit, cards.size());
  const boards_page::Neighbours n = boards_page::neighbours(column_ids, position);

  Element col = widgets::card(p);
  col.id("board-column-" + column.id)
      .flex_1()
      .min_w(210)
      .p(12)
      .flex_col()
      .gap(kCardGap)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .gap(8)  // a title long enough to wrap keeps clear of the count
                 .child(text(column.title)
                            .id("board-column-title-" + column.id)
                            .break_anywhere()
                            .text_size(13.5F)
                            .font_weight(700)
                            .text_color(ctx.color(p.text)))
                 .child(widgets::badge_pill(boards_page::count_label(column.wip_limit, cards.size(), ctx.latin),
                                            over ? p.highlight_soft : p.surface_muted,
                                            over ? p.highlight : p.text_secondary)
                            .id("board-count-" + column.id)));
  if (cards.empty()) {
    col.child(div()
                  .id("board-empty-" + column.id)
                  .flex_row()
                  .justify_center()
                  .pt(18)
                  .pb(18)
                  .text_size(12)
                  .text_color(ctx.color(p.text_faint))
                  .child(text(tr(ctx, kEmpty))));
  }
  // A big board re-renders mostly unchanged cards: each is made again only
  // when something it shows or its buttons act on changed.
  // The number of columns sets their width, so it is part of the key too.
  std::uint64_t seed = ctx.memo_seed();
  seed = PageContext::memo_mix(seed, n.previous.value_or("\x01"));
  seed = PageContext::memo_mix(seed, n.next.value_or("\x01"));
  seed = PageContext::memo_mix(seed, static_cast<std::uint64_t>(n.last) |
                                         static_cast<std::uint64_t>(n.forward_completes) << 1 |
                                         static_cast<std::uint64_t>(column_ids.size()) << 2);
  // A card's height is kept by its key, which tells its content, for the
  // row's width; a card not seen at this width yet is measured by its title.
  boards_page::FrameCache& f = board_frame;
  const auto exact = f.columns.find(seed);
  const bool measurable = exact != f.columns.end();
  // Without them, the column's last sizes size its cards until the next frame.
  const auto last = f.last_sizes.find(column.id);
  const boards_page::FrameCache::ColumnSizes* sizes =
      measurable ? &exact->second : last != f.last_sizes.end() ? &last->second : nullptr;
  std::vector<std::uint64_t> keys;
  std::vector<std::optional<float>> known;
  keys.reserve(cards.size());
  known.reserve(cards.size());
  for (const boards_page::ColumnCards::Card& card : cards) {
    const std::uint64_t key = PageContext::memo_mix(seed, card.look) | 1;  // never 0, which means no memo
    keys.push_back(key);
    std::optional<float> h;
    if (const auto it = f.heights.find(key); it != f.heights.end()) {
      h = it->second;
    } else if (sizes) {
      h = sizes->extra + cx.app().text_system().height_in(items[card.at].title, sizes->title_style, sizes->title_width);
    }
    known.push_back(h);
    if (h && (measurable || f.heights.contains(key))) heights.emplace(key, *h);  // a guess is not kept
  }
  // Without the column's sizes its first card is built to learn them.
  const bool probe = !measurable && !cards.empty();
  if (probe) f.guessed = true;
  const auto slots = boards_page::card_slots(known, kCardGap, seen_top, seen_bottom, kCardHeightGuess, probe);
  for (const boards_page::CardSlot& slot : slots) {
    if (slot.spacer >= 0) {
      col.child(div().h(slot.spacer).flex_shrink_0());
      continue;
    }
    const std::uint64_t key = keys[slot.card];
    f.built.push_back(key);
    if (probe && slot.card == 0) {
      const models::PlannerItem& item = items[cards[0].at];
      f.probes.push_back({key, seed, column.id, item.id, item.title});
    }
    if (auto kept = window.take_memo(key)) {
      col.child(std::move(*kept));
    } else {
      col.child(render_board_card(items[cards[slot.card].at], n.previous, n.next, n.last, n.forward_completes, ctx, cx)
                    .memo(key));
    }
  }
  return col;
}

Element TelvoAppView::render_board_card(const models::PlannerItem& item, const std::optional<std::string>& previous_column,
                                        const std::optional<std::string>& next_column, bool last_column,
                                        bool forward_completes, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const bool done_look = item.status == models::PlannerItemStatus::Done || last_column;
  Element title = text(item.title);
  title.break_anywhere().text_size(13).font_weight(600).text_color(ctx.color(done_look ? p.text_faint : p.text));
  if (done_look) title.line_through();
  on_click_id(title, "kcard-title-" + item.id, cx,
              [id = item.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_open_item_editor(id, c); });

  // A board shows cards by the hundred, so a card is few elements: one
  // wrapping row where the full-width title takes the first line and the pill
  // and the arrows the second, the pill and arrows being texts that carry
  // their own boxes. The first arrow's auto margin sends the arrows to the far
  // end (the page is laid out left to right in both languages).
  Element card = div();
  card.id("kcard-" + item.id)
      .flex_row()
      .flex_wrap()
      .items_center()
      .gap_x(4)
      .gap_y(8)
      .p(kCardPadding)
      .rounded(13)
      .bg(ctx.color(p.surface_muted))
      .border(kCardBorder)
      .border_color(ctx.color(p.border))
      .child(std::move(title.w_full()))
      .child(widgets::badge_pill_text(calendar::format_duration_compact(item.duration_minutes, ctx.english, ctx.latin),
                                      p.surface, p.text_secondary)
                 .id("kcard-duration-" + item.id));
  if (previous_column) {
    Element back = widgets::toggle_button_text("kprev-" + item.id, "\u2190", p, false);
    back.pt(2).pb(2).pl(7).pr(7).ml_auto();
    on_click_id(back, "kprev-" + item.id, cx,
                [id = item.id, to = *previous_column](TelvoAppView& v, engine::Window&, Cx& c) {
                  v.on_move_card_back(id, to, c);
                });
    card.child(std::move(back));
  }
  if (next_column) {
    Element forward = widgets::toggle_button_text("knext-" + item.id, "\u2192", p, false);
    forward.pt(2).pb(2).pl(7).pr(7);
    if (!previous_column) forward.ml_auto();
    on_click_id(forward, "knext-" + item.id, cx,
                [id = item.id, to = *next_column, forward_completes](TelvoAppView& v, engine::Window&, Cx& c) {
                  v.on_move_card_forward(id, to, forward_completes, c);
                });
    card.child(std::move(forward));
  }

  return card;
}

void TelvoAppView::move_card_to_column(const std::string& item_id, const std::string& column_id, bool done, Cx& cx) {
  const auto it = std::ranges::find(items, item_id, &models::PlannerItem::id);
  if (it == items.end()) return;
  const models::PlannerItem moved = boards_page::moved_card(*it, column_id, done, util::now_ms());
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_planner_item(c, moved, true); });
  reload();
  if (!stored) show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
  cx.notify();
}

void TelvoAppView::on_move_card_back(const std::string& item_id, const std::string& previous_column_id, Cx& cx) {
  move_card_to_column(item_id, previous_column_id, false, cx);
}

void TelvoAppView::on_move_card_forward(const std::string& item_id, const std::string& next_column_id, bool completes,
                                        Cx& cx) {
  move_card_to_column(item_id, next_column_id, completes, cx);
}

void TelvoAppView::on_select_board(const std::string& board_id, Cx& cx) {
  selected_board_id = board_id;
  cx.notify();
}

void TelvoAppView::on_create_board(Cx& cx) {
  const std::string title(text_trim::trim(board_title_input.read(cx.app()).text()));
  if (util::is_blank(title)) return;
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  const models::Board board = boards_page::new_board(title, boards.size(), std::move(owner));
  const std::vector<models::BoardColumn> columns = boards_page::default_columns(board.id, english());
  const auto stored = pages::with_store(db, [&](store::Connection& c) -> Result<void> {
    auto b = store::upsert_board(c, board, true);
    if (!b) return fail(b.error());
    for (const auto& column : columns) {
      auto written = store::upsert_board_column(c, column, true);
      if (!written) return fail(written.error());
    }
    return {};
  });
  reload();
  if (!stored) {
    // Keep the typed name; show what went wrong.
    show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
    cx.notify();
    return;
  }
  board_title_input.update(cx.app(), [](TextField& f, auto& fcx) { f.clear(fcx); });
  selected_board_id = board.id;
  cx.notify();
}

void TelvoAppView::on_add_board_card(const std::string& board_id, const std::optional<std::string>& first_column_id,
                                     Cx& cx) {
  const std::string title(text_trim::trim(board_card_input.read(cx.app()).text()));
  if (util::is_blank(title)) return;
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  const models::PlannerItem card =
      boards_page::new_card(title, board_id, first_column_id, selected_date, settings.default_task_duration_m,
                            items.size(), std::move(owner), util::now_ms());
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_planner_item(c, card, true); });
  if (!stored) {
    show_toast(i18n::save_failed_text(stored.error().display(), english()), cx);
    return;
  }
  board_card_input.update(cx.app(), [](TextField& f, auto& fcx) { f.clear(fcx); });
  reload();
  cx.notify();
}

}  // namespace telvo
