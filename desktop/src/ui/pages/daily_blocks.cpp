// The rows of the daily time blocks on the settings page and in the onboarding
// wizard, and the kind chips of the add-block form.

#include "ui/pages/daily_blocks.hpp"

#include <array>
#include <cstdio>

#include <telvo/calendar.hpp>
#include <telvo/store/daily_blocks.hpp>

#include "ui/app_view.hpp"
#include "ui/widgets.hpp"

namespace telvo {

namespace {

// The labels view string literals, so the table can be constexpr and what kind_label returns stays
// valid for the whole run.
struct KindText {
  models::DailyBlockKind kind;
  std::string_view en;
  std::string_view fa;
};

// In the declaration order of the kinds, which is the chips' order.
constexpr std::array<KindText, 6> kKindTexts{{
    {models::DailyBlockKind::FixedWork, "Fixed Work", "کار ثابت"},
    {models::DailyBlockKind::FixedSchool, "Fixed School", "مدرسه/دانشگاه"},
    {models::DailyBlockKind::Study, "Study", "مطالعه"},
    {models::DailyBlockKind::Goal, "Goal", "هدف"},
    {models::DailyBlockKind::Focus, "Focus", "تمرکز"},
    {models::DailyBlockKind::Routine, "Routine", "روتین"},
}};

// The trailing space keeps the lock apart from the title it is put before.
constexpr std::string_view kLockPrefix = "\U0001F512 ";
constexpr std::string_view kDeleteLabel = "\u2715";

}  // namespace

namespace daily_blocks {

std::string clock_text(std::int32_t minute) {
  // Caps late values: without this return 1500 would read 25:00.
  if (minute >= 1440) return "24:00";
  // From here the minute lies in 0 to 1439, so the text is five characters plus the terminator and
  // fits the buffer. 545 gives 545 / 60 = 9 and 545 % 60 = 5, so 09:05.
  const std::int32_t m = minute < 0 ? 0 : minute;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
  return buf;
}

std::string time_range_text(std::int32_t start_minute, std::int32_t end_minute, bool latin) {
  // Joined first and converted in one pass, so both times get the same digits: 540 and 1020 make
  // 09:00 – 17:00 before the conversion. The two minutes are not compared or swapped.
  std::string text = clock_text(start_minute) + " \u2013 " + clock_text(end_minute);
  return latin ? text : calendar::to_persian_digits(text);
}

std::string_view kind_label(models::DailyBlockKind kind, bool persian) {
  for (const KindText& k : kKindTexts) {
    if (k.kind == kind) return persian ? k.fa : k.en;
  }
  // A kind without an entry in the table gets an empty label, so a new enumerator needs its row
  // there too.
  return {};
}

}  // namespace daily_blocks

using engine::Element;
using engine::div;
using engine::text;
using widgets::color;

Element TelvoAppView::render_settings_block_row(const models::DailyTimeBlock& block, const theme::ThemePalette& palette,
                                                models::NumeralSystem numerals, Cx& cx) {
  // The block's colour token picks the row's background, border and title colours; the time pill
  // takes its colours from the palette directly.
  const theme::TokenColors tokens = theme::token_colors(palette, block.color_token);
  const bool latin = numerals == models::NumeralSystem::Latin;
  Element remove = widgets::toggle_button("del-block-" + block.id, std::string(kDeleteLabel), palette, false);
  remove.py(3).px(8);
  // The click comes after this call has returned, when the block reference may no longer be valid,
  // so the handler holds its own copy of the id.
  const std::string id = block.id;
  on_click_id(remove, "del-block-" + block.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_delete_daily_block(id, c); });
  return div()
      .id("block-row-" + block.id)
      .flex_row()
      .items_center()
      .justify_between()
      .p(10)
      .rounded(12)
      .bg(color(tokens.background))
      .border(1)
      .border_color(color(tokens.border))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(text(block.title).break_anywhere().text_size(13).font_weight(700).text_color(
                     color(tokens.text)))
                 .child(widgets::badge_pill(daily_blocks::time_range_text(block.start_minute, block.end_minute, latin),
                                            palette.surface, palette.text_secondary)))
      .child(std::move(remove));
}

// Element ids here start with "onb-", which keeps them apart from the settings row of the same
// block. The button still calls the same on_delete_daily_block, so a delete in the wizard acts on
// the stored block too.
Element TelvoAppView::render_onboarding_block_row(const models::DailyTimeBlock& block,
                                                  const theme::ThemePalette& palette, models::NumeralSystem numerals,
                                                  Cx& cx) {
  const theme::TokenColors tokens = theme::token_colors(palette, block.color_token);
  const bool latin = numerals == models::NumeralSystem::Latin;
  Element remove = widgets::toggle_button("onb-del-blk-" + block.id, std::string(kDeleteLabel), palette, false);
  remove.py(2).px(6);
  const std::string id = block.id;
  on_click_id(remove, "onb-del-blk-" + block.id, cx,
              [id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_delete_daily_block(id, c); });
  // The lock is a mark in the shown text alone: block.title stays as it is, and a fixed block gets
  // the delete button like the others.
  std::string title = block.is_fixed ? std::string(kLockPrefix) + block.title : block.title;
  return div()
      .id("onb-block-row-" + block.id)
      .flex_row()
      .items_center()
      .justify_between()
      .py(7)
      .px(10)
      .rounded(11)
      .bg(color(tokens.background))
      .child(text(std::move(title)).break_anywhere().text_size(12.5F).font_weight(700).text_color(color(tokens.text)))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(6)
                 .child(text(daily_blocks::time_range_text(block.start_minute, block.end_minute, latin))
                            .text_size(11.5F)
                            .text_color(color(palette.text_secondary)))
                 .child(std::move(remove)));
}

Element TelvoAppView::render_block_kind_chip(models::DailyBlockKind kind, bool persian,
                                             const theme::ThemePalette& palette, models::DailyBlockKind selected,
                                             Cx& cx) {
  // Built from the kind's value name and not its label, so the chip keeps its id when the language
  // changes.
  const std::string id = "bkind-" + std::string(models::value_name(kind));
  Element chip = widgets::toggle_button(id, std::string(daily_blocks::kind_label(kind, persian)), palette,
                                        kind == selected);
  on_click_id(chip, id, cx, [kind](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_block_kind(kind, c); });
  return chip;
}

void TelvoAppView::on_delete_daily_block(const std::string& block_id, Cx& cx) {
  // The lock's scope ends with this if statement, before reload() runs. The reload and the redraw
  // follow whether or not the lock was obtained.
  if (auto lock = db.lock()) (void)store::delete_daily_block(lock->conn(), block_id, true);
  reload();
  cx.notify();
}

void TelvoAppView::on_select_block_kind(models::DailyBlockKind kind, Cx& cx) {
  // Changes the view's field alone; nothing is written to the store here.
  new_block_kind = kind;
  cx.notify();
}

}  // namespace telvo
