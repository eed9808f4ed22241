// The settings page's daily hours card: use-case presets, the block list,
// the kind chips and the add-block form, with the preset and add listeners.

#include <string>

#include <telvo/presets.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/settings_rules.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using models::UseCase;
using text_field::TextField;

namespace {

struct Texts {
  Text heading{"ساعت\u200cهای روزانه و الگوهای هوشمند", "Daily Hours & Mode-Smart Presets"};
  Text add_block{"+ افزودن بازه", "+ Add Block"};
  Text preset_applied{"الگوی ساعت\u200cهای روزانه اعمال شد", "Daily Hours preset applied"};
};
const Texts kText;

// The switch has no default, so a compiler can warn when a new use case lacks a label. The return
// after it covers a value outside the enumerators with empty text.
Text preset_label(UseCase use_case) {
  switch (use_case) {
    case UseCase::Work: return {"کار و شغل", "Work"};
    case UseCase::Study: return {"درس و تحصیل", "Study"};
    case UseCase::Both: return {"کار و تحصیل", "Work + Study"};
    case UseCase::GeneralGoals: return {"اهداف شخصی", "General Goals"};
  }
  return {"", ""};
}

}  // namespace

// Stacks heading, presets, existing blocks, kind chips and the add form. The chips and the form
// work together: on_add_daily_block reads the three inputs and the kind picked among the chips.
Element TelvoAppView::render_daily_hours_card(const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element presets = div();
  presets.id("settings-presets").flex_row().flex_wrap().gap(8);
  // Walks all values of the enum, so a new use case gets a chip without a change here, but needs
  // its text in preset_label.
  for (UseCase uc : models::all_values<UseCase>()) presets.child(render_use_case_preset(uc, !ctx.english, p, cx));

  Element add = widgets::primary_button("", std::string(ctx.tr(kText.add_block.fa, kText.add_block.en)), p);
  on_click_id(add, "add-custom-block-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_add_daily_block(c); });
  Element form = div();
  // The title field takes the width left beside the two 90-wide time fields and the button; its
  // zero minimum width lets it shrink in a narrow card.
  form.id("settings-block-form")
      .flex_row()
      .items_center()
      .gap(8)
      .child(div().flex_1().min_w(0.0F).child(engine::view(block_title_input)))
      .child(div().w(90).child(engine::view(block_start_input)))
      .child(div().w(90).child(engine::view(block_end_input)))
      .child(std::move(add));

  Element card = widgets::card(p);
  card.id("settings-daily-hours")
      .p(18)
      .flex_col()
      .gap(12)
      .child(text(std::string(ctx.tr(kText.heading.fa, kText.heading.en)))
                 .text_size(16)
                 .font_weight(700)
                 .text_color(ctx.color(p.text)))
      .child(std::move(presets));
  // An empty list is left out altogether, since an empty child would still add a second 12 gap to
  // the column.
  if (!daily_blocks.empty()) {
    Element list = div();
    list.id("settings-blocks").flex_col().gap(6);
    for (const models::DailyTimeBlock& block : daily_blocks) {
      list.child(render_settings_block_row(block, p, settings.numeral_system, cx));
    }
    card.child(std::move(list));
  }
  Element kinds = div();
  kinds.id("settings-block-kinds").flex_row().flex_wrap().gap(6);
  for (models::DailyBlockKind kind : models::all_values<models::DailyBlockKind>()) {
    kinds.child(render_block_kind_chip(kind, !ctx.english, p, new_block_kind, cx));
  }
  card.child(std::move(kinds)).child(std::move(form));
  return card;
}

Element TelvoAppView::render_use_case_preset(UseCase use_case, bool persian, const theme::ThemePalette& palette,
                                             Cx& cx) {
  const Text label = preset_label(use_case);
  // settings.use_case may be unset, and then it equals no use case and no chip is highlighted.
  Element chip = widgets::toggle_button("", std::string(persian ? label.fa : label.en), palette, settings.use_case == use_case);
  // The id comes from the enum's value name, not from the label, so it stays the same when the
  // language changes.
  on_click_id(chip, std::string("preset-uc-") + std::string(models::value_name(use_case)), cx,
              [use_case](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_apply_use_case_preset(use_case, w, c); });
  return chip;
}

// Stores the preset's blocks, reloads the view, saves the chosen use case, then reports the
// outcome in a toast.
void TelvoAppView::on_apply_use_case_preset(UseCase use_case, engine::Window& window, Cx& cx) {
  settings.use_case = use_case;
  // Starts out as a failure, so when the lock can't be had the toast below reports an error
  // without a branch of its own.
  Result<std::vector<models::DailyTimeBlock>> applied =
      fail(ApiError::db(-1, "the store is unusable after an earlier failure"));
  // The lock ends with this statement, before reload and the settings save run.
  if (auto lock = db.lock()) applied = presets::apply_use_case_preset(lock->conn(), use_case, settings.language_code);
  reload();
  // Sets the use case again after reload, so the value being saved is the chosen one whatever
  // reload read from the store.
  change_settings([use_case](models::UserSettings& s) { s.use_case = use_case; }, window.appearance(), cx);
  // The preset's toast only when it was stored.
  if (applied) {
    show_toast(std::string(english() ? kText.preset_applied.en : kText.preset_applied.fa), cx);
  } else {
    show_toast(i18n::save_failed_text(applied.error().to_string(), english()), cx);
  }
}

// Checks the typed text first, stores the block second and clears the title last, so both early
// returns leave the inputs as they were.
void TelvoAppView::on_add_daily_block(Cx& cx) {
  const std::string title = block_title_input.read(cx.app()).text();
  const std::string start = block_start_input.read(cx.app()).text();
  const std::string end = block_end_input.read(cx.app()).text();
  const std::int64_t now = util::now_ms();
  // The count is taken before the new block joins the list: with two blocks present it is 2.
  auto block = settings_rules::custom_block(title, start, end, new_block_kind,
                                            static_cast<std::int32_t>(daily_blocks.size()), now, util::new_id());
  if (!block) {
    // Nothing is added; the fields keep what was typed.
    if (auto message = settings_rules::block_input_message(block.error(), english())) show_toast(*message, cx);
    cx.notify();
    return;
  }
  // A failure until the store says otherwise, so a refused lock takes the same path as a failed
  // write.
  Result<void> stored = fail(ApiError::db(-1, "the store is unusable after an earlier failure"));
  if (auto lock = db.lock()) stored = store::upsert_daily_block(lock->conn(), *block, true);
  if (!stored) {
    // The title stays for another try.
    show_toast(i18n::save_failed_text(stored.error().to_string(), english()), cx);
    return;
  }
  // Only the title is cleared; the start, the end and the chosen kind stay for the next block.
  block_title_input.update(cx.app(), [](TextField& f, auto& fcx) { f.clear(fcx); });
  // Reloads before notifying, so the redraw works from the refreshed state.
  reload();
  cx.notify();
}

}  // namespace telvo
