// The weekly wrap-up page: the week's completion and minutes, the carry-over
// of unfinished tasks, the mood and the three notes, and the save.

#include <array>
#include <utility>

#include <fmt/format.h>

#include <telvo/calendar_labels.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/wrap_ups.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/pages/wrap_up_model.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// The page's texts: (Persian, English).
constexpr Text kRate{"نرخ تکمیل هفته", "Weekly Completion Rate"};
constexpr Text kMinutes{"زمان انجام\u200cشده / برنامه\u200cریزی", "Completed / Planned"};
// The braces are filled at run time, so the compiler does not check them. Each translation needs
// exactly one pair: a second would make fmt throw, and a missing one would drop the count.
constexpr Text kUnfinished{"{} کار باقی\u200cمانده", "{} unfinished tasks"};
constexpr Text kCarryOver{"انتقال باقی\u200cمانده\u200cها به هفته بعد", "Carry Over to Next Week"};
constexpr Text kReflection{"بازنگری و یادداشت هفته", "Weekly Reflection"};
constexpr Text kWins{"موفقیت\u200cها و دستاورد\u200cها", "Wins & Highlights"};
constexpr Text kBlockers{"موانع و چالش\u200cها", "Blockers & Friction"};
constexpr Text kNextFocus{"تمرکز اصلی هفته بعد", "Next Week Focus"};
constexpr Text kSave{"ذخیره جمع\u200cبندی هفته", "Save Weekly Wrap-Up"};
// Follows the same one-placeholder rule; the number is what was really stored, not what was found.
constexpr Text kCarried{"{} کار باقی\u200cمانده به هفته بعد منتقل شد", "Carried over {} unfinished tasks to next week"};
constexpr Text kSaved{"جمع\u200cبندی هفته ذخیره شد", "Weekly wrap-up saved"};

// The score is what the record keeps, while the emoji and label are only for display.
struct Mood {
  std::int32_t score;
  std::string_view emoji;
  Text label;
};
// Listed in display order, from the hardest week to the best. The score also forms the chip's id
// and is compared with the selected mood, so each must be unique.
constexpr std::array<Mood, 5> kMoods{{
    {1, "😫", {"سخت", "Tough"}},
    {2, "😕", {"کند", "Slow"}},
    {3, "🙂", {"معمولی", "Okay"}},
    {4, "😄", {"عالی", "Great"}},
    {5, "🚀", {"فوق\u200cالعاده", "Epic"}},
}};

// For the click handlers, which have no PageContext and know only the language flag.
std::string tr(bool english, const Text& t) { return std::string(english ? t.en : t.fa); }

}  // namespace

// Computes the shown week once and builds everything from it: three figure cards on top, then the
// reflection card. The buttons capture what they need from that summary by value, so a click acts
// on the week the user was looking at even if the anchor date has changed since.
Element TelvoAppView::render_wrap_up_page(engine::Window& /*window*/, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // The index must describe the same items list that is passed beside it, because the counts are
  // taken from the index.
  const wrap_up_page::WeekSummary week = wrap_up_page::week_summary({.anchor_date = anchor_date,
                                                                     .week_start_day = ctx.week_start_day,
                                                                     .items = items,
                                                                     .busy_days = busy_days,
                                                                     .blocks = daily_blocks,
                                                                     .default_capacity =
                                                                         settings.default_daily_capacity_m,
                                                                     .today = ctx.today,
                                                                     .index = &list_index});
  const theme::TokenColors mint = theme::token_colors(p, "mint");
  const theme::TokenColors sky = theme::token_colors(p, "sky");
  const theme::TokenColors sun = theme::token_colors(p, "sun");
  // Caption in the text colour of its card. It captures ctx by reference and is used only while
  // the page is being built.
  const auto label = [&](const std::string& s, const theme::TokenColors& set) {
    return text(s).text_size(12).font_weight(600).text_color(ctx.color(set.text));
  };

  Element completion = widgets::tinted_card(p, mint);
  // The text uses the rounded percentage and the bar the exact fraction: 2 of 3 done prints 67
  // while the bar is filled to about 0.667.
  completion.id("wrapup-completion")
      .flex_1()
      .p(16)
      .flex_col()
      .gap(8)
      .child(label(tr(ctx, kRate), mint))
      .child(text(ctx.signed_count(week.completion_percent) + "%")
                 .id("wrapup-rate")
                 .text_size(24)
                 .font_weight(700)
                 .text_color(ctx.color(p.text)))
      .child(widgets::progress_bar(p.success, p.surface, week.completion_rate, 6).id("wrapup-rate-bar"));

  Element minutes = widgets::tinted_card(p, sky);
  minutes.id("wrapup-minutes")
      .flex_1()
      .p(16)
      .flex_col()
      .gap(6)
      .child(label(tr(ctx, kMinutes), sky))
      .child(text(fmt::format("{} / {}",
                              calendar::format_duration_long(week.completed_minutes, ctx.english, ctx.latin),
                              calendar::format_duration_long(week.planned_minutes, ctx.english, ctx.latin)))
                 .id("wrapup-minutes-value")
                 .text_size(16)
                 .font_weight(700)
                 .text_color(ctx.color(p.text)))
      .child(text(calendar::week_range_label(week.start, week.end, ctx.gregorian, ctx.english, ctx.latin))
                 .id("wrapup-week-label")
                 .text_size(12)
                 .text_color(ctx.color(p.text_secondary)));

  // English prints the count in ASCII digits whatever the digit setting.
  const std::string unfinished =
      ctx.english ? fmt::format(fmt::runtime(kUnfinished.en), week.unfinished)
                  : fmt::format(fmt::runtime(kUnfinished.fa), ctx.count(week.unfinished));
  // The button is present even when nothing is left over; pressing it then moves no items and
  // reports a count of 0.
  Element carry_btn = widgets::primary_button("carry-over-unfinished-btn", tr(ctx, kCarryOver), p);
  on_click_id(carry_btn, "carry-over-unfinished-btn", cx,
              [dates = week.dates, next = week.next_start](TelvoAppView& v, engine::Window&, Cx& c) {
                v.on_carry_over_unfinished(dates, next, c);
              });
  Element carry = widgets::tinted_card(p, sun);
  carry.id("wrapup-carry")
      .flex_1()
      .p(16)
      .flex_col()
      .gap(8)
      .justify_between()
      .child(label(unfinished, sun).id("wrapup-unfinished"))
      .child(div().flex_row().child(std::move(carry_btn)));

  Element moods = div();
  moods.id("wrapup-moods").flex_row().items_center().gap(8);
  // The label is built here in the current language, so the chip itself needs only the score and a
  // finished text.
  for (const Mood& mood : kMoods) {
    moods.child(render_mood_chip(mood.score, fmt::format("{} {}", mood.emoji, ctx.tr(mood.label.fa, mood.label.en)),
                                 ctx, cx));
  }
  // Puts a title above one of the view's input fields. The typed text stays in the field and is
  // read only when the user saves.
  const auto note_group = [&](const Text& title, const Field& field) {
    return div()
        .flex_col()
        .gap(6)
        .child(text(tr(ctx, title)).text_size(12.5F).font_weight(600).text_color(ctx.color(p.text_secondary)))
        .child(engine::view(field));
  };

  // Filled only with the period and the figures on screen. The id, the notes, the mood and the
  // review time are added by wrap_up_record when the user saves.
  models::WrapUp shown;
  shown.period_start_date = week.start;
  shown.period_end_date = week.end;
  shown.planned_minutes = week.planned_minutes;
  shown.completed_minutes = week.completed_minutes;
  // The summary counts in size_t and the record in 32-bit integers, hence the explicit casts.
  shown.tasks_total = static_cast<std::int32_t>(week.total_items);
  shown.tasks_done = static_cast<std::int32_t>(week.total_done);
  Element save = widgets::primary_button("save-wrapup-btn", tr(ctx, kSave), p);
  // The record is captured by value, so the saved figures are those displayed when the button was
  // built and are not computed again.
  on_click_id(save, "save-wrapup-btn", cx,
              [shown](TelvoAppView& v, engine::Window&, Cx& c) { v.on_save_wrap_up(shown, c); });

  Element reflection = widgets::card(p);
  reflection.id("wrapup-reflection")
      .p(20)
      .flex_col()
      .gap(14)
      .child(text(tr(ctx, kReflection)).text_size(16).font_weight(700).text_color(ctx.color(p.text)))
      .child(std::move(moods))
      .child(note_group(kWins, wrapup_wins_input))
      .child(note_group(kBlockers, wrapup_blockers_input))
      .child(note_group(kNextFocus, wrapup_next_input))
      .child(div().flex_row().justify_end().child(std::move(save)));

  return div()
      .w_full()
      .flex_col()
      .gap(16)
      .pb(32)
      .child(div()
                 .id("wrapup-stats")
                 .flex_row()
                 .gap(12)
                 .child(std::move(completion))
                 .child(std::move(minutes))
                 .child(std::move(carry)))
      .child(std::move(reflection));
}

// A chip is lit when its score equals the view's wrapup_mood, so at most one of the five is on,
// and none if the mood matches no score.
Element TelvoAppView::render_mood_chip(std::int32_t score, std::string_view label, const PageContext& ctx, Cx& cx) {
  const std::string id = "mood-score-" + std::to_string(score);
  Element chip = widgets::toggle_button(id, std::string(label), ctx.palette, wrapup_mood == score);
  on_click_id(chip, id, cx, [score](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_mood(score, c); });
  return chip;
}

// Changes only the view's state and asks for a redraw so that the lit chip moves. The mood reaches
// the store with the next save.
void TelvoAppView::on_select_mood(std::int32_t score, Cx& cx) {
  wrapup_mood = score;
  cx.notify();
}

// Moves the items in memory first, then stores them one by one, reloads the view and reports the
// outcome in a single toast.
void TelvoAppView::on_carry_over_unfinished(const std::vector<std::string>& week_dates,
                                            const std::string& next_week_start, Cx& cx) {
  // Picks from the items as they are at the click, so a task finished since the page was drawn is
  // left alone.
  const std::vector<models::PlannerItem> moved = wrap_up_page::carry_over(items, week_dates, next_week_start);
  std::size_t carried = 0;
  std::optional<ApiError> first_error;
  {
    // The surrounding block releases the lock before reload() and the toast.
    auto lock = db.lock();
    // With no lock nothing is written, and the failure goes through the same error toast as a
    // failed write.
    if (!lock) {
      first_error = ApiError::db(-1, "the store is unavailable");
    } else {
      // A failed item does not stop the rest, and nothing here takes back the ones already stored.
      // If the second and fourth of five fail, three are moved and the toast reports the second's
      // error.
      for (const auto& item : moved) {
        auto stored = store::upsert_planner_item(lock->conn(), item, true);
        if (stored) {
          ++carried;
        } else if (!first_error) {
          first_error = stored.error();
        }
      }
    }
  }
  // Runs after a failure too, because some items may have been stored before or after the one that
  // failed.
  reload();
  // An error takes the place of the success text, so the number carried is not shown in that case.
  if (first_error) {
    show_toast(i18n::save_failed_text(first_error->display(), english()), cx);
    return;
  }
  // The count is printed in ASCII digits in both languages.
  show_toast(fmt::format(fmt::runtime(english() ? kCarried.en : kCarried.fa), carried), cx);
}

// Combines the figures captured when the page was drawn with the notes and mood as they are at the
// moment of the click.
void TelvoAppView::on_save_wrap_up(const models::WrapUp& shown, Cx& cx) {
  const models::WrapUp record = wrap_up_page::wrap_up_record(
      shown, wrapup_wins_input.read(cx.app()).text(), wrapup_blockers_input.read(cx.app()).text(),
      wrapup_next_input.read(cx.app()).text(), wrapup_mood, util::now_ms());
  // The lambda may hold the record by reference because the result is already needed on the next
  // lines, while the record is still alive.
  const auto stored =
      pages::with_store(db, [&](store::Connection& c) { return store::upsert_wrap_up(c, record, true); });
  // Reloads whether or not the write succeeded; the toast then tells which it was.
  reload();
  show_toast(stored ? tr(english(), kSaved) : i18n::save_failed_text(stored.error().display(), english()), cx);
}

}  // namespace telvo
