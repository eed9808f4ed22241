// The month page: the month grid with busy markers and day totals, the
// weekday header, the selected day's list, month paging, the busy cycle,
// add-task and the calendar-file buttons.

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/month_model.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// The page's texts: (Persian, English).
constexpr Text kImport{"ورود .ics", "Import .ics"};
constexpr Text kExport{"خروجی .ics", "Export .ics"};
constexpr Text kPrev{"ماه قبل", "\u2190 Prev"};
constexpr Text kNext{"ماه بعد", "Next \u2192"};
constexpr Text kCycleBusy{"تغییر وضعیت روز شلوغ", "Cycle Busy Level"};
constexpr Text kAddTask{"+ افزودن کار", "+ Add Task"};
constexpr Text kNoTasks{"کاری برای این روز ثبت نشده است", "No tasks scheduled on this day"};
constexpr Text kBusy{"شلوغ", "Busy"};

}  // namespace

// Draws two cards: the month around anchor_date and the list of selected_date. The two dates are
// independent, so paging the month does not change which day is listed below.
Element TelvoAppView::render_month_page(engine::Window& /*window*/, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // The grid is rebuilt at each render from the anchor date and the calendar settings in ctx.
  // Header names, totals and cells below are all derived from it or from the same settings.
  const auto grid = calendar::month_grid(anchor_date, ctx.gregorian, ctx.week_start_day, ctx.latin, ctx.today);
  // Uses the view's ready-made index, so the items are not grouped anew at each render.
  const auto totals = month_page::grid_totals(grid, list_index);

  // Header row: the title, then the four buttons.
  Element buttons = div();
  buttons.flex_row().items_center().gap(8);
  {
    // The two file buttons go through ctx.mixed because their Persian texts contain the Latin
    // ".ics"; the paging texts are in one script per language and use plain tr.
    Element import_btn = widgets::toggle_button("month-import-ics", ctx.mixed(kImport), p, false);
    on_click_id(import_btn, "month-import-ics", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_import_ics(c); });
    Element export_btn = widgets::toggle_button("month-export-ics", ctx.mixed(kExport), p, false);
    on_click_id(export_btn, "month-export-ics", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_export_ics(c); });
    Element prev = widgets::toggle_button("month-prev-btn", tr(ctx, kPrev), p, false);
    on_click_id(prev, "month-prev-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_previous_month(c); });
    Element next = widgets::toggle_button("month-next-btn", tr(ctx, kNext), p, false);
    on_click_id(next, "month-next-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_next_month(c); });
    // The elements are moved into the row, so their listeners have to be attached before this
    // line.
    buttons.child(std::move(import_btn)).child(std::move(export_btn)).child(std::move(prev)).child(std::move(next));
  }
  Element header = div();
  header.flex_row()
      .items_center()
      .justify_between()
      .child(text(ctx.rtl(calendar::month_title(anchor_date, ctx.gregorian, ctx.english, ctx.latin)))
                 .id("month-title")
                 .text_size(17.5F)
                 .font_weight(700)
                 .text_color(ctx.color(p.text)))
      .child(std::move(buttons));

  Element weekdays = div();
  weekdays.id("month-weekdays").flex_row().gap(6);
  // Takes the same week_start_day as month_grid above. If the two differed, the names would stand
  // over the wrong columns.
  const auto names = month_page::weekday_header(ctx.week_start_day, ctx.english);
  // flex_1 and the gap of 6 match the cells of the grid rows, which keeps each name above its
  // column.
  for (std::size_t i = 0; i < names.size(); ++i) {
    weekdays.child(div()
                       .id("month-weekday-" + std::to_string(i))
                       .flex_1()
                       .flex_row()
                       .justify_center()
                       .text_size(12)
                       .font_weight(700)
                       .text_color(ctx.color(p.text_faint))
                       .child(text(std::string(names[i]))));
  }

  Element rows = div();
  rows.id("month-grid").flex_col().gap(6);
  for (const auto& week : grid) {
    Element row = div();
    row.flex_row().gap(6);
    for (const auto& cell : week) {
      // Null for a day without a record. The pointer leads into busy_days and is used only while
      // this cell is being drawn.
      const models::BusyDay* busy = month_page::busy_record(busy_days, cell.iso_date);
      const bool selected = cell.iso_date == selected_date;
      // The existence of a record counts as busy here, not its level. A day with a record of level
      // Normal therefore gets the busy background too, while its marker text is empty.
      const month_page::CellLook look = month_page::cell_look(cell, selected, busy != nullptr, p);
      Element top = div();
      top.flex_row()
          .items_center()
          .justify_between()
          .child(text(cell.day_number_text)
                     .text_size(13.5F)
                     .font_weight(look.number_weight)
                     .text_color(ctx.color(look.number_color)));
      if (busy) {
        top.child(text(std::string(month_page::busy_marker(busy->level)))
                      .id("mcell-busy-" + cell.iso_date)
                      .text_size(10)
                      .text_color(ctx.color(p.highlight)));
      }
      // flex_1 gives the seven cells of a week equal shares of the width, and the minimum height
      // keeps rows even when a cell has no totals line.
      Element box = div();
      box.flex_1()
          .flex_col()
          .justify_between()
          .min_h(74)
          .p(8)
          .rounded(14)
          .border(1)
          .border_color(ctx.color(look.border))
          .bg(ctx.color(look.background))
          .child(std::move(top));
      const auto found = totals.find(cell.iso_date);
      // Days without items get no totals element at all, so an "mcell-total-" id exists only where
      // there is something to show.
      if (found != totals.end() && found->second.count > 0) {
        box.child(text(month_page::totals_text(found->second, ctx.english, ctx.latin))
                      .id("mcell-total-" + cell.iso_date)
                      .text_size(10.5F)
                      .text_color(ctx.color(p.text_secondary)));
      }
      // The date is copied into the listener because `cell` belongs to the local grid, which is
      // gone when the click comes.
      on_click_id(box, "mcell-" + cell.iso_date, cx, [date = cell.iso_date](TelvoAppView& v, engine::Window&, Cx& c) {
        v.on_select_day(date, c);
      });
      row.child(std::move(box));
    }
    rows.child(std::move(row));
  }

  Element month_card = widgets::card(p);
  month_card.id("month-card")
      .p(16)
      .flex_col()
      .gap(14)
      .child(std::move(header))
      .child(std::move(weekdays))
      .child(std::move(rows));

  // The selected day's card.
  const models::BusyDay* selected_busy = month_page::busy_record(busy_days, selected_date);
  // min_w(0): a long busy-day label gives way to the buttons beside it and ends in an ellipsis.
  Element day_title = div();
  day_title.flex_row().items_center().gap(8).min_w(0).child(
      text(calendar::date_label(selected_date, ctx.gregorian, ctx.english, ctx.latin, true, true))
          .id("month-day-label")
          .text_size(15)
          .font_weight(700)
          .text_color(ctx.color(p.text)));
  // Days without a record show no badge. A record without a label of its own is shown under the
  // kBusy text, as in "Busy (…)" with the available time between the brackets.
  if (selected_busy) {
    day_title.child(widgets::badge_pill_text(month_page::busy_badge_text(*selected_busy, ctx.tr(kBusy.fa, kBusy.en),
                                                                         ctx.english, ctx.latin),
                                             p.highlight_soft, p.highlight)
                        .id("month-day-busy")
                        .min_w(0));
  }
  Element cycle = widgets::toggle_button("month-cycle-busy", tr(ctx, kCycleBusy), p, false);
  // The listener acts on the date that was selected when the card was drawn, the same one its
  // heading names. A new selection takes effect through the next render, which attaches a new
  // listener.
  on_click_id(cycle, "month-cycle-busy", cx, [date = selected_date](TelvoAppView& v, engine::Window&, Cx& c) {
    v.on_cycle_busy_level(date, c);
  });
  Element add = widgets::primary_button("month-add-task", tr(ctx, kAddTask), p);
  // Captures the date in the same way, so the task form opens for the day shown in this card.
  on_click_id(add, "month-add-task", cx, [date = selected_date](TelvoAppView& v, engine::Window&, Cx& c) {
    v.on_add_task_for_day(date, c);
  });

  Element day_card = widgets::card(p);
  day_card.id("month-day-card")
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(std::move(day_title))
                 .child(div().flex_row().items_center().gap(8).child(std::move(cycle)).child(std::move(add))));
  // These are copies without the cancelled items. list_index must belong to the present `items`,
  // since it refers to them by position.
  std::vector<models::PlannerItem> listed = month_page::day_items(items, list_index, selected_date);
  // A day whose items are all cancelled also counts as empty and shows this text.
  if (listed.empty()) {
    day_card.child(text(tr(ctx, kNoTasks)).id("month-day-empty").text_size(13).text_color(ctx.color(p.text_faint)));
  }
  for (models::PlannerItem& item : listed) {
    const bool done = item.status == models::PlannerItemStatus::Done;
    // Moving the title out is fine because `listed` holds copies; `items` keeps its own. After
    // this line item.title must not be read, while item.id and the other fields are still needed
    // below.
    Element title = text(std::move(item.title));
    title.id("month-item-title-" + item.id).break_anywhere().text_size(13.5F).text_color(
        ctx.color(done ? p.text_faint : p.text));
    // A done task is marked twice, by the faint colour above and by the line through its title; it
    // stays in the list.
    if (done) title.line_through();
    Element row = div();
    row.flex_row()
        .items_center()
        .justify_between()
        .p(10)
        .rounded(12)
        .bg(ctx.color(p.surface_muted))
        .child(std::move(title))
        .child(widgets::badge_pill(calendar::format_duration_compact(item.duration_minutes, ctx.english, ctx.latin),
                                   p.surface, p.text_secondary));
    // The whole row opens the editor. Only the id is captured, so the handler works from the
    // item's id and not from this drawn copy.
    on_click_id(row, "month-item-" + item.id, cx, [id = item.id](TelvoAppView& v, engine::Window&, Cx& c) {
      v.on_open_item_editor(id, c);
    });
    day_card.child(std::move(row));
  }

  return div().w_full().flex_col().gap(16).child(std::move(month_card)).child(std::move(day_card));
}

// Moves anchor_date alone. selected_date stays where it is, so the day card goes on showing the
// same day, even one outside the month now displayed.
void TelvoAppView::on_previous_month(Cx& cx) {
  // The calendar in use decides what a month is: the step follows Gregorian months or those of the
  // other calendar, depending on gregorian().
  anchor_date = calendar::add_months(anchor_date, -1, gregorian());
  cx.notify();
}

// Counterpart of on_previous_month, with the same effect on the selection: none.
void TelvoAppView::on_next_month(Cx& cx) {
  anchor_date = calendar::add_months(anchor_date, 1, gregorian());
  cx.notify();
}

// This handler and the three below only forward to view methods that are not specific to this
// page.
void TelvoAppView::on_cycle_busy_level(const std::string& date, Cx& cx) { cycle_busy_level(date, cx); }

void TelvoAppView::on_add_task_for_day(const std::string& date, Cx& cx) { open_new_task_modal(date, cx); }

// The language is read at the time of the click, not when the button was drawn.
void TelvoAppView::on_import_ics(Cx& cx) { import_ics(english(), cx); }

void TelvoAppView::on_export_ics(Cx& cx) { export_ics(cx); }

}  // namespace telvo
