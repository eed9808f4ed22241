// The task editor drawn over the shell: title, day stepper, duration and kind
// chips, pin, start time with its fixed-block warning, notes, checklist, and
// the Cancel and Save buttons.

#include <array>

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/schedule.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/task_editor_rules.hpp"
#include "ui/pages/task_modal.hpp"
#include "ui/pages/week_data.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

constexpr struct {
  Text new_task{"کار جدید", "New Task"};
  Text edit_task{"ویرایش کار", "Edit Task"};
  Text duration{"مدت زمان", "Duration"};
  Text pinned{"پین شده ★", "Pinned ★"};
  Text pin{"پین", "Pin"};
  Text checklist{"زیرکار\u200cها (چک\u200cلیست)", "Subtasks Checklist"};
  Text add{"+ افزودن", "+ Add"};
  Text cancel{"انصراف", "Cancel"};
  Text save{"ذخیره کار", "Save Task"};
} kText;

// The offered durations in minutes. An item with another one, say 50, lights up no chip and keeps
// its 50 until a chip is clicked.
constexpr std::array<std::int32_t, 6> kDurations{15, 30, 45, 60, 90, 120};
// The kinds that get a chip, in display order. An item of a kind outside this list lights up none
// and keeps its kind.
constexpr std::array<models::PlannerItemKind, 4> kKinds{models::PlannerItemKind::Task, models::PlannerItemKind::Event,
                                                        models::PlannerItemKind::Trip,
                                                        models::PlannerItemKind::Routine};

}  // namespace

// Draws the whole editor afresh from task_modal. The chips and buttons change that object through
// the listeners, which call notify, so nothing drawn here has to be updated in place.
Element TelvoAppView::render_task_modal(engine::Window& /*window*/, const PageContext& ctx, Cx& cx) {
  if (!task_modal) return div();
  const TaskModal& modal = *task_modal;
  const theme::ThemePalette& p = ctx.palette;
  const auto tr = [&](const Text& t) { return std::string(ctx.tr(t.fa, t.en)); };

  // Reads the field as it is now, typed or stored, with the same function the save uses, so the
  // warning and the save agree on what was meant.
  const task_editor::StartTime start = task_editor::read_start_text(modal.start_input.read(cx.app()).text());
  const std::int32_t day = week_page::day_number_or_today(modal.date, today);
  // Text that isn't a time gives no start minute, the same as a blank field. The result is only
  // shown: on_save_task doesn't look at conflicts, so an overlapping task can still be saved.
  const models::DailyTimeBlock* conflict = schedule::find_fixed_block_conflict(
      daily_blocks, calendar::iso_weekday(day), start.minute, modal.duration_minutes);
  // Made from the day number rather than the stored text, so the label names the very day that was
  // checked for conflicts.
  const std::string day_label =
      calendar::date_label(calendar::day_number_to_iso(day), ctx.gregorian, ctx.english, ctx.latin, true, true);

  Element close = widgets::toggle_button("modal-close-x", "\u2715", p, false);
  // The listener captures nothing and gets the view as an argument, so it depends on no local of
  // this call. Cancel below leads to the same listener.
  on_click_id(close, "modal-close-x", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_close_task_modal(c); });
  Element prev = widgets::toggle_button("modal-day-prev", "\u2212", p, false);
  on_click_id(prev, "modal-day-prev", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_modal_previous_day(c); });
  Element next = widgets::toggle_button("modal-day-next", "+", p, false);
  on_click_id(next, "modal-day-next", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_modal_next_day(c); });

  Element durations = div();
  durations.flex_row().flex_wrap().gap(6);
  for (std::int32_t minutes : kDurations) durations.child(render_duration_chip(minutes, ctx, cx));

  Element kinds = div();
  kinds.flex_row().flex_wrap().items_center().gap(8);
  for (models::PlannerItemKind kind : kKinds) kinds.child(render_kind_chip(kind, ctx, cx));
  // The pin shares the row with the kind chips but is independent of them: it flips on each click,
  // and both its label and its highlight show the state.
  Element pin = widgets::toggle_button("modal-pin-toggle", tr(modal.is_pinned ? kText.pinned : kText.pin), p,
                                       modal.is_pinned);
  on_click_id(pin, "modal-pin-toggle", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_modal_pin(c); });
  kinds.child(std::move(pin));

  Element start_block = div();
  start_block.flex_col().gap(6).child(engine::view(modal.start_input));
  // The pill is added only on an overlap, so without one the block holds just the field and leaves
  // no gap.
  if (conflict != nullptr) {
    start_block.child(widgets::badge_pill(task_editor::conflict_text(*conflict, ctx.english), p.highlight_soft,
                                          p.highlight)
                          .id("modal-conflict"));
  }

  // Passed as selected whatever the state, which makes the button stand out next to the input. It
  // is built first and later moved into the row beneath the checklist heading.
  Element add_sub = widgets::toggle_button("modal-add-subtask-btn", tr(kText.add), p, true);
  on_click_id(add_sub, "modal-add-subtask-btn", cx,
              [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_add_modal_subtask(c); });
  Element checklist = div();
  // Heading and input row come first and the entries are appended after them. min_w(0) lets the
  // input shrink below the width of its content, so a long text doesn't push the add button out of
  // the row.
  checklist.id("modal-checklist")
      .flex_col()
      .gap(8)
      .p(12)
      .rounded(14)
      .bg(ctx.color(p.surface_muted))
      .child(text(tr(kText.checklist)).text_size(12.5F).font_weight(700).text_color(ctx.color(p.text)))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(div().flex_1().min_w(0.0F).child(engine::view(modal.subtask_input)))
                 .child(std::move(add_sub)));
  // A row knows its entry only by position, which the toggle and remove listeners receive. After a
  // removal the rows must therefore be rebuilt, as happens here on each draw.
  for (std::size_t i = 0; i < modal.checklist.size(); ++i) {
    checklist.child(render_modal_subtask_row(i, modal.checklist[i], ctx, cx));
  }

  Element cancel = widgets::toggle_button("modal-cancel-btn", tr(kText.cancel), p, false);
  on_click_id(cancel, "modal-cancel-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_close_task_modal(c); });
  // The only control in the editor that leads to a write to the store.
  Element save = widgets::primary_button("modal-save-btn", tr(kText.save), p);
  on_click_id(save, "modal-save-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_save_task(c); });

  Element card = widgets::card(p);
  // The order of the children is the order on screen. The scroll state lives in the modal, not in
  // this element, so the position survives a redraw; the elements built above are moved in and
  // must not be used afterwards.
  card.id("task-modal-card")
      .w(560)
      .max_h(720)
      .p(22)
      .flex_col()
      .gap(14)
      .overflow_y_scroll()  // a long checklist scrolls inside the card
      .track_scroll(modal.card_scroll)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(text(tr(modal.editing_item_id ? kText.edit_task : kText.new_task))
                            .id("modal-heading")
                            .text_size(17)
                            .font_weight(700)
                            .text_color(ctx.color(p.text)))
                 .child(std::move(close)))
      .child(engine::view(modal.title_input))
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .p(10)
                 .rounded(12)
                 .bg(ctx.color(p.surface_muted))
                 .child(std::move(prev))
                 .child(text(day_label).id("modal-day-label").text_size(13.5F).font_weight(700).text_color(
                     ctx.color(p.text)))
                 .child(std::move(next)))
      .child(div()
                 .flex_col()
                 .gap(6)
                 .child(text(tr(kText.duration)).text_size(12).font_weight(600).text_color(ctx.color(p.text_secondary)))
                 .child(std::move(durations)))
      .child(std::move(kinds))
      .child(std::move(start_block))
      .child(engine::view(modal.notes_input))
      .child(std::move(checklist))
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_end()
                 .gap(10)
                 .child(std::move(cancel))
                 .child(std::move(save)));

  // The backdrop covers the whole shell and lies over it half transparent: an alpha of 136 / 255
  // is about 0.53. It has no click listener, so the editor closes through ✕, Cancel or a
  // successful save.
  return div()
      .id("task-modal")
      .absolute()
      .inset(0)
      .bg(engine::Rgba{13.0F / 255.0F, 10.0F / 255.0F, 22.0F / 255.0F, 136.0F / 255.0F})
      // A column, so that in a short window the card shrinks to the backdrop's
      // height and scrolls inside, keeping ✕ and Save on screen.
      .flex_col()
      .items_center()
      .justify_center()
      .p(24)
      .child(std::move(card));
}

Element TelvoAppView::render_duration_chip(std::int32_t minutes, const PageContext& ctx, Cx& cx) {
  // The null test comes first because the function reads task_modal itself instead of getting the
  // editor from its caller.
  const bool selected = task_modal && task_modal->duration_minutes == minutes;
  // The minutes make the id unique among the chips, as in "dur-chip-45".
  const std::string id = "dur-chip-" + std::to_string(minutes);
  Element chip = widgets::toggle_button(id, calendar::format_duration_compact(minutes, ctx.english, ctx.latin),
                                        ctx.palette, selected);
  on_click_id(chip, id, cx,
              [minutes](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_duration(minutes, c); });
  return chip;
}

Element TelvoAppView::render_kind_chip(models::PlannerItemKind kind, const PageContext& ctx, Cx& cx) {
  // Compares with the editor's kind, not the stored item's, so the highlight follows clicks before
  // anything is saved.
  const bool selected = task_modal && task_modal->kind == kind;
  const std::string id = "kind-chip-" + std::string(models::value_name(kind));
  Element chip = widgets::toggle_button(id, std::string(week_page::item_kind_label(kind, ctx.english)), ctx.palette,
                                        selected);
  on_click_id(chip, id, cx, [kind](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_item_kind(kind, c); });
  return chip;
}

Element TelvoAppView::render_modal_subtask_row(std::size_t index, const ModalSubtask& entry, const PageContext& ctx,
                                               Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element title = text(entry.title);
  // break_anywhere lets a long title without spaces wrap inside the row.
  title.id("modal-sub-title-" + std::to_string(index)).text_size(12.5F).break_anywhere();
  if (entry.is_done) {
    title.text_color(ctx.color(p.text_faint)).line_through();
  } else {
    title.text_color(ctx.color(p.text));
  }
  // The click area spans the box sign and the title, so either one flips the entry. The remove
  // button is a sibling and not a child, so a click on it isn't also a click on this area.
  Element toggle = div();
  toggle.flex_row().items_center().gap(8).child(text(entry.is_done ? "\u2611" : "\u2610")).child(std::move(title));
  // The index is captured by value, since the click comes after this call; the listener checks it
  // against the list again.
  on_click_id(toggle, "modal-sub-toggle-" + std::to_string(index), cx,
              [index](TelvoAppView& v, engine::Window&, Cx& c) { v.on_toggle_modal_subtask(index, c); });
  Element remove = widgets::toggle_button("modal-sub-del-" + std::to_string(index), "\u2715", p, false);
  remove.py(2).px(6);
  on_click_id(remove, "modal-sub-del-" + std::to_string(index), cx,
              [index](TelvoAppView& v, engine::Window&, Cx& c) { v.on_remove_modal_subtask(index, c); });
  // justify_between puts the title at one end and the remove button at the other, whatever the
  // title's length.
  return div()
      .flex_row()
      .items_center()
      .justify_between()
      .gap(8)
      .child(std::move(toggle))
      .child(std::move(remove));
}

}  // namespace telvo
