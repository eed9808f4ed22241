// The week page's selected-day card: the day's heading with its busy toggle
// and add button, one row per item with badges and subtasks, or the empty state.

#include <algorithm>

#include <telvo/calendar_labels.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/week_data.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// Each Text holds the Persian string first and the English one second, and ctx.tr picks one of
// them. The unnamed struct only groups the strings, so a new text needs just a field with its
// default value.
constexpr struct {
  Text today{"امروز", "Today"};
  Text busy_on{"روز شلوغ ●", "Busy Day ●"};
  Text busy_off{"تغییر وضعیت شلوغی", "Toggle Busy"};
  Text add{"+ افزودن به این روز", "+ Add to Day"};
  Text pinned{"پین", "Pinned"};
  Text empty_title{"این روز کاملاً آزاد است", "This day is completely free"};
  Text empty_hint{"از نوار ثبت سریع یا دکمه بالا کار جدید اضافه کنید", "Use Quick Capture or click + Add to Day above"};
} kText;

// Every status other than Done counts as not done, so such a row keeps its empty checkbox and
// plain title.
bool is_done(const models::PlannerItem& item) { return item.status == models::PlannerItemStatus::Done; }

}  // namespace

// Builds the heading first, then either the empty state or one row per item, in the order of
// data.selected_items. The heading reads the view's own selected_date, so data has to be computed
// for that same date. The window is needed only to look up rows kept from an earlier frame.
Element TelvoAppView::render_selected_day_card(engine::Window& window, const week_page::WeekPageData& data,
                                              const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // One entry for the date in busy_days is enough to light the toggle. The level behind it is not
  // read here, so the button shows two states although a click goes through cycle_busy_level.
  bool busy = false;
  for (const models::BusyDay& b : busy_days) {
    if (b.date == selected_date) {
      busy = true;
      break;
    }
  }

  Element title_group = div();
  title_group.flex_row().items_center().gap(8).child(
      text(calendar::date_label(selected_date, ctx.gregorian, ctx.english, ctx.latin, true, true))
          .id("day-card-title")
          .text_size(15.5F)
          .font_weight(700)
          .text_color(ctx.color(p.text)));
  if (selected_date == today) {
    title_group.child(widgets::badge_pill(std::string(ctx.tr(kText.today)), p.accent_tint, p.accent)
                          .id("day-card-today"));
  }

  // The listeners capture this copy by value. They run after the card is built, when selected_date
  // may have moved on, and must still act on the day the card was showing.
  const std::string date = selected_date;
  Element busy_toggle = widgets::toggle_button("toggle-busy-selected-day",
                                               std::string(ctx.tr(busy ? kText.busy_on : kText.busy_off)), p, busy);
  on_click_id(busy_toggle, "toggle-busy-selected-day", cx,
              [date](TelvoAppView& v, engine::Window&, Cx& c) { v.cycle_busy_level(date, c); });
  Element add = widgets::primary_button("day-add-task-btn", std::string(ctx.tr(kText.add)), p);
  on_click_id(add, "day-add-task-btn", cx,
              [date](TelvoAppView& v, engine::Window&, Cx& c) { v.open_new_task_modal(date, c); });

  Element card = widgets::card(p);
  card.id("day-card")
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(std::move(title_group))
                 .child(div().flex_row().items_center().gap(8).child(std::move(busy_toggle)).child(std::move(add))));

  // The empty state returns before any memo work, since there are no rows to look up or keep.
  if (data.selected_items.empty()) {
    card.child(div()
                   .id("day-card-empty")
                   .flex_col()
                   .items_center()
                   .gap(6)
                   .pt(28)
                   .pb(28)
                   .child(text(std::string(ctx.tr(kText.empty_title)))
                              .text_size(14.5F)
                              .font_weight(600)
                              .text_color(ctx.color(p.text_secondary)))
                   .child(text(std::string(ctx.tr(kText.empty_hint))).text_size(12).text_color(ctx.color(p.text_faint))));
    return card;
  }
  // A row is made again only when something it shows or its buttons act on
  // changed: its item's fields read below, its subtasks, or the page context.
  const std::uint64_t seed = ctx.memo_seed();
  // A hit skips render_day_item_row completely, so the kept row still has its old contents and
  // listeners. Whatever new field that method or render_day_item_subtasks starts to read must be
  // mixed into the key here too, or an edit to it would leave a stale row on screen.
  for (const models::PlannerItem& item : data.selected_items) {
    std::uint64_t key = PageContext::memo_mix(seed, item.id);
    key = PageContext::memo_mix(key, item.title);
    // Packs four values into separate bits of one word: status from bit 0, pinned at bit 8, the
    // presence of a start at bit 9 and the duration from bit 32. A pinned item with a start and 90
    // minutes adds 256 + 512 to its status, plus 90 shifted up by 32. The duration passes through
    // uint32 so that a negative value could not sign-extend into the higher bits before the shift.
    key = PageContext::memo_mix(key, static_cast<std::uint64_t>(item.status) |
                                         static_cast<std::uint64_t>(item.is_pinned) << 8 |
                                         static_cast<std::uint64_t>(item.start_minute.has_value()) << 9 |
                                         static_cast<std::uint64_t>(static_cast<std::uint32_t>(item.duration_minutes)) << 32);
    // An item without a start mixes in 0, the same as one starting at midnight. The presence bit
    // packed above keeps the two keys apart.
    key = PageContext::memo_mix(key, static_cast<std::uint64_t>(static_cast<std::uint32_t>(item.start_minute.value_or(0))));
    // The index yields positions into subtasks rather than the records, so list_index has to be
    // rebuilt whenever that vector changes or these lookups hit the wrong entries.
    for (const std::uint32_t position : list_index.subtasks_of(item.id)) {
      const models::ItemSubtask& s = subtasks[position];
      key = PageContext::memo_mix(key, s.id);
      key = PageContext::memo_mix(key, s.title);
      key = PageContext::memo_mix(key, static_cast<std::uint64_t>(s.is_done));
    }
    key |= 1;  // never 0, which means no memo
    // The kept element is moved into the card. On a miss the fresh row is tagged with the same
    // key, so that a later frame can find it.
    if (auto kept = window.take_memo(key)) {
      card.child(std::move(*kept));
    } else {
      card.child(render_day_item_row(item, ctx, cx).memo(key));
    }
  }
  return card;
}

// Assembles the row from the inside out: checkbox, title and badges, delete button, then the frame
// and the optional subtask block. Each piece is moved into its parent, so it must be fully styled
// and have its listener attached before that point.
Element TelvoAppView::render_day_item_row(const models::PlannerItem& item, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const bool done = is_done(item);
  // Captured by value in the three listeners below, which outlive the item reference passed to
  // this call.
  const std::string id = item.id;

  const std::span<const std::uint32_t> own_subtasks = list_index.subtasks_of(item.id);
  const std::size_t n = own_subtasks.size();
  // Counts the finished subtasks. With 2 of 3 done the badge reads 2/3 and the bar further down is
  // filled to about 0.67.
  const auto d = static_cast<std::size_t>(std::ranges::count_if(
      own_subtasks, [&](std::uint32_t position) { return subtasks[position].is_done; }));

  Element check = div();
  check.w(22).h(22).flex_shrink_0().rounded(widgets::kFullyRound).flex().items_center().justify_center().border(2);
  if (done) {
    check.bg(ctx.color(p.success)).border_color(ctx.color(p.success)).child(
        text("\u2713").text_size(12).font_weight(700).text_color(engine::rgb(0xFFFFFF)));
  } else {
    check.bg(ctx.color(p.surface)).border_color(ctx.color(p.chip_border));
  }
  // The checkbox and the delete button sit beside the body, not inside it, so ticking or deleting
  // has its own click target apart from the one that opens the editor.
  on_click_id(check, "chk-" + item.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_item_done(id, c); });

  Element title = text(item.title);
  // Lets a long title without spaces, such as a pasted link, break inside a word instead of
  // pushing the delete button out of the row.
  title.id("title-" + item.id).text_size(14).font_weight(600).break_anywhere();
  if (done) {
    title.text_color(ctx.color(p.text_faint)).line_through();
  } else {
    title.text_color(ctx.color(p.text));
  }

  Element meta = div();
  meta.flex_row().flex_wrap().items_center().gap(6).child(
      widgets::badge_pill(calendar::format_duration_long(item.duration_minutes, ctx.english, ctx.latin), p.surface,
                          p.text_secondary)
          .id("dur-" + item.id));
  // Tests whether a start is set, not its value, so an item starting at minute 0 still gets its
  // badge.
  if (item.start_minute) {
    meta.child(widgets::badge_pill(week_page::start_time_text(*item.start_minute, ctx.latin), p.sky.background,
                                   p.sky.text)
                   .id("start-" + item.id));
  }
  if (item.is_pinned) {
    meta.child(widgets::badge_pill(std::string(ctx.tr(kText.pinned)), p.warning_soft, p.warning).id("pin-" + item.id));
  }
  if (n > 0) {
    meta.child(widgets::badge_pill(ctx.count(d) + "/" + ctx.count(n), p.mint.background, p.mint.text)
                   .id("subs-" + item.id));
  }

  // min_w(0) here and on the row around it: the title takes the width left and
  // wraps in it, so laying out a row never has to wrap its title at the
  // narrowest width it could take.
  Element body = div();
  body.flex_1().min_w(0).flex_col().gap(3).child(std::move(title)).child(std::move(meta));
  on_click_id(body, "edit-row-" + item.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_open_item_editor(id, c); });

  // The button is used for its look only: the fixed false keeps it in the off state.
  Element remove = widgets::toggle_button("del-" + item.id, "\u2715", p, false);
  remove.py(4).px(8);
  on_click_id(remove, "del-" + item.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_delete_item(id, c); });

  // Done takes precedence over pinned: a finished item gets the muted background and the normal
  // border, and only an open pinned one gets the warning border.
  Element row = div();
  row.id("day-item-" + item.id)
      .flex_col()
      .gap(8)
      .p(12)
      .rounded(16)
      .bg(ctx.color(done ? p.surface_muted : p.window_background))
      .border(1)
      .border_color(ctx.color(item.is_pinned && !done ? p.warning : p.border));
  if (p.style == models::ThemeStyle::Playful) row.border_b(3);
  row.child(div()
                .flex_row()
                .items_center()
                .justify_between()
                .gap(10)
                .child(div().flex_1().min_w(0).flex_row().items_center().gap(10).child(std::move(check)).child(std::move(body)))
                .child(std::move(remove)));

  // The check also guards the division for the bar, which would otherwise be 0 / 0 for an item
  // without subtasks.
  if (n > 0) {
    Element block = div();
    block.id("subtasks-" + item.id)
        .flex_col()
        .gap(5)
        // Indented past the checkbox, which stands at the row's left in both languages.
        .pl(32)
        .pr(8)
        .child(widgets::progress_bar(p.success, p.surface, static_cast<float>(d) / static_cast<float>(n), 4)
                   .id("subtask-bar-" + item.id));
    for (const std::uint32_t position : own_subtasks) block.child(render_day_item_subtasks(subtasks[position], ctx, cx));
    row.child(std::move(block));
  }
  return row;
}

// Draws a single subtask; the caller loops over them. The small box has no listener of its own.
Element TelvoAppView::render_day_item_subtasks(const models::ItemSubtask& subtask, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element box = div();
  box.w(15).h(15).flex_shrink_0().rounded(5).border(1).flex().items_center().justify_center();
  if (subtask.is_done) {
    box.bg(ctx.color(p.success)).border_color(ctx.color(p.success)).child(
        text("\u2713").text_size(10).text_color(engine::rgb(0xFFFFFF)));
  } else {
    box.bg(ctx.color(p.surface)).border_color(ctx.color(p.chip_border));
  }
  Element title = text(subtask.title);
  title.id("subtask-title-" + subtask.id).text_size(12.5F).break_anywhere();
  if (subtask.is_done) {
    title.text_color(ctx.color(p.text_faint)).line_through();
  } else {
    title.text_color(ctx.color(p.text_secondary));
  }
  Element row = div();
  row.flex_row().items_center().gap(8).pt(2).pb(2).child(std::move(box)).child(std::move(title));
  const std::string id = subtask.id;
  // The listener is on the whole line, so a click on the title toggles the subtask as well, unlike
  // an item's title, which opens the editor.
  on_click_id(row, "sub-" + subtask.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_day_subtask(id, c); });
  return row;
}

}  // namespace telvo
