// The week page: its frame, the all-done celebration, the three summary cards
// and the quick-capture card. The other sections live beside it
// (week_day_card.cpp, week_capacity.cpp) and its listeners in week_actions.cpp.

#include <array>

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>

#include "ui/app_view.hpp"
#include "ui/pages/week_data.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using widgets::color;

namespace {

// The page frame's texts (Persian, English).
constexpr struct {
  Text headline{"همه\u200cچیز مرتبه! ۱۰۰٪ کار\u200cهای امروزت انجام شد",
                "Everything is in order! 100% of today's tasks completed"};
  // This and the next text enclose the count, so the space at the end of one and at the start of
  // the other are part of the sentence. With 5 tasks and Latin digits the English line reads "all
  // 5 tasks scheduled for today are done."
  Text subline_before{"زوپو برات هورا می\u200cکشه — هر ", "Zupo is cheering for you — all "};
  Text subline_after{" کار امروز با موفقیت تیک خوردند.", " tasks scheduled for today are done."};
  Text your_time{"زمان شما این هفته", "Your time this week"};
  Text free{"آزاد", "free"};
  Text completed{"انجام\u200cشده", "Completed"};
  Text due_pinned{"نزدیک موعد و پین", "Due soon & Pinned"};
  Text due_caption{"کار\u200cهای نیازمند توجه امروز", "Items needing attention"};
  Text add{"ثبت سریع", "Add"};
  Text pinned{"پین / مهم", "Pinned"};
} kText;

// One dot is drawn per entry, in this order. The colours are fixed and do not follow the theme
// palette.
constexpr std::array<std::uint32_t, 6> kConfetti{0x58CC02, 0xFF4B6E, 0x1CB0F6, 0xFFC800, 0xA56EFF, 0xFF9600};

// The caption style shared by the three summary cards. The view is copied into a string, so the
// element does not depend on the caller's text.
Element label_text(std::string_view s, const PageContext& ctx) {
  return text(std::string(s)).text_size(12).font_weight(600).text_color(ctx.color(ctx.palette.text_secondary));
}

// The main figure of a summary card. It returns the element so that each caller can add its own
// id.
Element big_line(std::string s, const PageContext& ctx) {
  return text(std::move(s)).text_size(17).font_weight(700).text_color(ctx.color(ctx.palette.text));
}

}  // namespace

// Computes the page data once and hands the same object to every section, so their figures agree
// within a frame. The order of the child calls is the order on screen; the celebration and the
// goals card drop out when there is nothing to show.
Element TelvoAppView::render_week_page(engine::Window& window, const PageContext& ctx,
                                      std::pair<bool, std::uint64_t> today_progress, Cx& cx) {
  // Lives on this stack frame and is passed on by reference. A listener created in a section must
  // therefore copy what it needs rather than refer to this object.
  const week_page::WeekPageData data = week_page_data(cx.app(), today_progress);
  Element page = div();
  page.id("week-page").w_full().flex_col().gap(16).pb(32);
  if (data.all_done_today) page.child(render_week_celebration(data, ctx));
  page.child(render_week_summary(data, ctx));
  page.child(render_capacity_card(data, ctx, cx));
  page.child(render_week_hours_card(data, ctx, cx));
  page.child(render_quick_capture_card(data, ctx, cx));
  page.child(render_selected_day_card(window, data, ctx, cx));
  if (!data.pinned_goals.empty()) page.child(render_goals_now_card(data, ctx, cx));
  return page;
}

// For callers that do not already have today's progress. The page itself receives it as an
// argument and uses the other overload, which avoids working it out again.
week_page::WeekPageData TelvoAppView::week_page_data(const engine::App& app) const {
  return week_page_data(app, today_progress());
}

// Gathers the view's state into the inputs of compute_week_page and changes nothing. The
// today_progress parameter hides the member function of the same name inside this body.
week_page::WeekPageData TelvoAppView::week_page_data(const engine::App& app,
                                                     std::pair<bool, std::uint64_t> today_progress) const {
  // Gives quick something to refer to while the input field does not exist yet, in which case the
  // page is computed as if nothing had been typed. It is a named local so that it outlives the
  // call below.
  const std::string empty;
  const std::string& quick = quick_capture_input ? quick_capture_input.read(app).text() : empty;
  // Designated initializers must follow the order in which the fields are declared. The index goes
  // along with items and has to describe that same list.
  return week_page::compute_week_page({.settings = settings,
                                       .today = today,
                                       .anchor_date = anchor_date,
                                       .selected_date = selected_date,
                                       .items = items,
                                       .busy_days = busy_days,
                                       .daily_blocks = daily_blocks,
                                       .goals = goals,
                                       .quick_capture_text = quick,
                                       .today_progress = today_progress,
                                       .index = &list_index});
}

// Called only when data.all_done_today is set, so the texts can claim full completion without
// checking it again.
Element TelvoAppView::render_week_celebration(const week_page::WeekPageData& data, const PageContext& ctx) {
  const theme::ThemePalette& p = ctx.palette;
  Element dots = div();
  dots.flex_row().items_center().gap(6);
  for (std::uint32_t rgb : kConfetti) dots.child(widgets::confetti_dot(theme::hex(rgb)));
  // The three parts are joined before ctx.rtl is applied, so the count and the words around it are
  // handled as one line.
  std::string subline = std::string(ctx.tr(kText.subline_before)) + ctx.count(data.done_today) +
                        std::string(ctx.tr(kText.subline_after));
  Element card = widgets::tinted_card(p, p.mint);
  card.id("week-celebration")
      .p(16)
      .flex_col()
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .gap(14)
                 .child(div()
                            .flex_row()
                            .items_center()
                            .gap(14)
                            .child(engine::img("icons/zupo-celebrate.png").id("week-celebration-mascot").w(58).h(58))
                            .child(div()
                                       .flex_col()
                                       .gap(4)
                                       .child(text(ctx.rtl(ctx.tr(kText.headline)))
                                                  .id("week-celebration-headline")
                                                  .text_size(15.5F)
                                                  .font_weight(700)
                                                  .text_color(ctx.color(p.mint.text)))
                                       .child(text(ctx.rtl(subline))
                                                  .id("week-celebration-subline")
                                                  .text_size(12.5F)
                                                  .text_color(ctx.color(p.text_secondary)))))
                 .child(std::move(dots)));
  return card;
}

// Lays out three cards of equal flex, so they share the width whatever their contents. The counts
// and minutes come from the week plan, while the two bar fractions were computed beforehand in
// data.
Element TelvoAppView::render_week_summary(const week_page::WeekPageData& data, const PageContext& ctx) {
  const theme::ThemePalette& p = ctx.palette;
  const schedule::WeekPlan& plan = data.week_plan;
  // The Classic style uses the plain card for all three and ignores the colour set passed in; the
  // other styles tint each card with its own set.
  const bool classic = p.style == models::ThemeStyle::Classic;
  // Captures by reference, which is fine because it is used only inside this call. It sets the
  // common frame, and the contents are added by the code that follows.
  auto summary_card = [&](const char* id, const theme::TokenColors& tokens) {
    Element c = classic ? widgets::card(p) : widgets::tinted_card(p, tokens);
    c.id(id).flex_1().p(14).flex_col().gap(8);
    return c;
  };

  // Your time this week.
  Element time_card = summary_card("week-summary-time", p.sun);
  const std::string free_badge = ctx.rtl(calendar::format_duration_compact(plan.total_free_minutes, ctx.english, ctx.latin) +
                                         " " + std::string(ctx.tr(kText.free)));
  // The large figure is planned time over capacity, and the badge beside the caption is the free
  // time. Both come ready from the plan and are only formatted here.
  time_card
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(label_text(ctx.tr(kText.your_time), ctx))
                 .child(widgets::badge_pill(free_badge, p.surface, p.accent).id("week-summary-free")))
      .child(big_line(ctx.rtl(calendar::format_duration_compact(plan.total_planned_minutes, ctx.english, ctx.latin) +
                              " / " +
                              calendar::format_duration_compact(plan.total_capacity_minutes, ctx.english, ctx.latin)),
                      ctx)
                 .id("week-summary-planned"));
  // The bar can be turned off in the settings. Its colour changes only above full load: 1.0 still
  // uses the accent, while 1.05 switches to the highlight.
  if (settings.show_week_progress_bar) {
    time_card.child(widgets::progress_bar(data.week_load > 1.0F ? p.highlight : p.accent, p.surface_muted,
                                          data.week_load, 6)
                        .id("week-load-bar"));
  }

  // Completed.
  const std::string done_line =
      ctx.english ? std::to_string(plan.total_done) + " of " + std::to_string(plan.total_items)
                  : ctx.count(plan.total_done) + " از " + ctx.count(plan.total_items);
  Element done_card = summary_card("week-summary-done", p.mint);
  done_card.child(label_text(ctx.tr(kText.completed), ctx))
      .child(big_line(ctx.rtl(done_line), ctx).id("week-summary-done-count"))
      .child(widgets::progress_bar(p.success, p.surface_muted, data.week_completion, 6).id("week-done-bar"));

  // Due soon & pinned.
  Element due_card = summary_card("week-summary-due", p.rose);
  // This card has a caption in place of a bar, because the open count has no total to be measured
  // against.
  due_card.child(label_text(ctx.tr(kText.due_pinned), ctx))
      .child(big_line(ctx.count(plan.open_due_count), ctx).id("week-summary-due-count"))
      .child(text(std::string(ctx.tr(kText.due_caption))).text_size(11.5F).text_color(ctx.color(p.text_secondary)));

  return div()
      .id("week-summary")
      .flex_row()
      .gap(12)
      .child(std::move(time_card))
      .child(std::move(done_card))
      .child(std::move(due_card));
}

// Shows the input and its button at all times, and below them a preview of what the typed text was
// understood as. The draft was already worked out in data from the same input, so nothing is
// parsed here.
Element TelvoAppView::render_quick_capture_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element submit = widgets::primary_button("quick-capture-submit", std::string(ctx.tr(kText.add)), p);
  // Captures nothing: the handler runs on the view and has to take the text from there when the
  // click comes, not from the draft of this frame.
  on_click_id(submit, "quick-capture-submit", cx,
              [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_submit_quick_capture(c); });
  // In the input's wrapper, the zero minimum width lets the field shrink in a narrow window, so
  // the submit button keeps its place.
  Element card = widgets::card(p);
  card.id("quick-capture-card")
      .p(14)
      .flex_col()
      .gap(10)
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(div().flex_1().min_w(0.0F).child(engine::view(quick_capture_input)))
                 .child(std::move(submit)));
  // Without a draft the preview row is left out altogether. With one, the date, duration and kind
  // badges appear each time, and the start and pinned badges only when the draft has them.
  if (data.draft) {
    const quick_capture::QuickCaptureDraft& draft = *data.draft;
    Element preview = div();
    preview.id("quick-capture-preview").flex_row().flex_wrap().items_center().gap(6);
    preview.child(widgets::badge_pill(calendar::date_label(draft.date, ctx.gregorian, ctx.english, ctx.latin, false, true),
                                      p.accent_tint, p.accent)
                      .id("quick-preview-date"));
    preview.child(widgets::badge_pill(calendar::format_duration_long(draft.duration_minutes, ctx.english, ctx.latin),
                                      p.sky.background, p.sky.text)
                      .id("quick-preview-duration"));
    preview.child(widgets::badge_pill(std::string(week_page::item_kind_label(draft.kind, ctx.english)),
                                      p.violet.background, p.violet.text)
                      .id("quick-preview-kind"));
    if (draft.start_minute) {
      preview.child(widgets::badge_pill(week_page::start_time_text(*draft.start_minute, ctx.latin), p.mint.background,
                                        p.mint.text)
                        .id("quick-preview-start"));
    }
    // A priority draft uses the same text and warning colours as a pinned item.
    if (draft.is_priority) {
      preview.child(widgets::badge_pill(std::string(ctx.tr(kText.pinned)), p.warning_soft, p.warning)
                        .id("quick-preview-priority"));
    }
    card.child(std::move(preview));
  }
  return card;
}

}  // namespace telvo
