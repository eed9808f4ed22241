// The bodies of the four onboarding steps: appearance, use case, daily hours
// with the free-time budget, and the account; and the use-case card listener.

#include <string>

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/presets.hpp>
#include <telvo/schedule.hpp>

#include "ui/app_view.hpp"
#include "ui/i18n.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using models::UseCase;

namespace {

struct StepHeading {
  Text title;
  Text subtitle;
};

// Indexed by step number, so the order of the entries must follow the branches of
// render_onboarding_step: 0 appearance, 1 use case, 2 daily hours, 3 account.
const StepHeading kHeadings[4] = {
    {{"به تلوو خوش آمدی — ظاهر دلخواهت رو بساز", "Welcome to Telvo — Make It Yours"},
     {"سبک کارت\u200cها، رنگ اصلی و حالت روشن/تیره رو انتخاب کن و پیش\u200cنمایش زنده ببین.",
      "Choose your card style, accent palette, and light/dark mode with instant live preview."}},
    {{"تلوو رو بیشتر برای چی استفاده می\u200cکنی؟", "How will you mainly use Telvo?"},
     {"بر اساس انتخابت، ساعت\u200cهای روزانه و ظرفیت آزاد هفته به\u200cصورت هوشمند چیده می\u200cشه.",
      "We'll automatically tailor your recurring Daily Hours and free-time budget."}},
    {{"ساعت\u200cهای روزانه و بودجه زمان آزاد", "Daily Hours & Free-Time Budget"},
     {"تلوو ساعات ثابت کار یا کلاس رو قفل می\u200cکنه و نشون می\u200cده دقیقاً چقدر زمان آزاد برای اهداف داری.",
      "Telvo protects your fixed commitments and computes exact free hours left for your goals."}},
    {{"ورود به تلوو", "Sign in to Telvo"},
     {"برای همگام\u200cسازی امن بین لینوکس، موبایل و وب وارد شو — یا آفلاین و تمیز شروع کن.",
      "Sign in to sync across Linux, Android & Web — or start cleanly offline."}},
};

// The values sit in the member initializers, and kText is simply a default-built object of this
// type. A new text needs an initializer of its own: without one, the const object below would not
// compile.
struct Texts {
  Text accent_heading{"پالت رنگی (۷ رنگ زنده)", "Accent Palette (7 Presets)"};
  Text mode_system{"هماهنگ با سیستم", "System"};
  Text mode_light{"حالت روشن", "Light"};
  Text mode_dark{"حالت تیره", "Dark"};
  Text preview_title{"پیش\u200cنمایش زنده هفته", "Live Weekly Preview"};
  // The two preview figures are fixed sample texts with the numbers written out per language, not
  // results computed from the user's plan.
  Text preview_planned{"۵ ساعت برنامه", "5h planned"};
  Text preview_free{"۲۰ ساعت آزاد", "20h free"};
  Text selected{"انتخاب شد ✓", "Selected ✓"};
  Text free_line{"زمان آزاد واقعی برای اهداف امروز", "real free time for goals today"};
  Text fixed{"ثابت", "Fixed"};
  Text flexible{"تمرکز/مطالعه", "Focus/Study"};
  Text offline{"ادامه به\u200cصورت آفلاین (بدون حساب کاربری)", "Continue Offline (No Account Needed)"};
};
const Texts kText;

// `token` names a colour set and is resolved against the current palette at render time, so a card
// follows a change of theme.
struct UseCaseOption {
  UseCase use_case;
  const char* emoji;
  const char* token;
  Text title;
  Text description;
};

// The order of the entries is the order of the cards. Cards are looked up by use_case and not by
// position, so entries can be reordered freely, apart from the first, which is also the fallback.
const UseCaseOption kUseCases[4] = {
    {UseCase::Work, "💼", "mango", {"کار و شغل", "Work & Career"},
     {"شیفت کاری ثابت ۹ تا ۱۷ + زمان تمرکز روی پروژه\u200cهای شخصی", "Fixed 09:00–17:00 work shift + evening goal sprints"}},
    {UseCase::Study, "🎓", "mint", {"درس و تحصیل", "Study & University"},
     {"کلاس و دانشگاه ۸ تا ۱۴ + مطالعه روزانه و تمرین هدفمند",
      "08:00–14:00 classes + daily study & exam practice blocks"}},
    {UseCase::Both, "⚡", "violet", {"کار و تحصیل همزمان", "Work + Study"},
     {"تعادل هوشمند بین ساعات ثابت کار/کلاس، مطالعه و اهداف",
      "Balanced schedule combining fixed shifts, study, and projects"}},
    {UseCase::GeneralGoals, "🎯", "rose", {"اهداف شخصی و زندگی", "Personal Goals"},
     {"روتین صبحگاهی آرام + زمان آزاد اختصاصی برای اهداف مهمت",
      "Calm morning routine + dedicated personal goal focus hours"}},
};

// Title and subtitle for steps 0 to 2. `step` indexes kHeadings without a check, so it must be
// below 4. The account step lays its heading out itself, centred under the logo.
Element heading_group(const PageContext& ctx, std::uint32_t step) {
  const StepHeading& h = kHeadings[step];
  return div()
      .flex_col()
      .gap(4)
      .child(text(tr(ctx, h.title)).id("onb-title").text_size(22).font_weight(700).text_color(ctx.color(ctx.palette.text)))
      .child(text(tr(ctx, h.subtitle)).text_size(13.5F).text_color(ctx.color(ctx.palette.text_secondary)));
}

}  // namespace

// Returns the body of one step. Steps 0, 1 and 2 each build their content and return early; any
// other number falls through to the account step at the end.
Element TelvoAppView::render_onboarding_step(std::uint32_t step, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // The style and accent renderers take a Persian flag, the opposite of ctx.english.
  const bool persian = !ctx.english;
  Element body = div();
  body.id("onb-step-" + std::to_string(step)).w_full().flex_shrink_0().flex_col().gap(16);

  if (step == 0) {
    Element styles = div();
    styles.flex_row().gap(12);
    // Goes through all values of the enum, so a new style appears here without a change to this
    // loop. The accents below work the same way, whereas the three modes are listed by hand.
    for (models::ThemeStyle s : models::all_values<models::ThemeStyle>()) {
      styles.child(render_style_card(s, persian, true, p, cx));
    }
    Element accents = div();
    accents.flex_row().flex_wrap().gap(8);
    for (models::AccentPreset a : models::all_values<models::AccentPreset>()) {
      accents.child(render_accent_chip(a, persian, true, p, cx));
    }
    Element modes = div();
    modes.flex_row().gap(8);
    // The mode texts are passed in by the caller, unlike the style and accent choices, which
    // receive only the value and the language flag.
    modes.child(render_mode_chip(models::ThemeMode::System, tr(ctx, kText.mode_system), true, p, cx))
        .child(render_mode_chip(models::ThemeMode::Light, tr(ctx, kText.mode_light), true, p, cx))
        .child(render_mode_chip(models::ThemeMode::Dark, tr(ctx, kText.mode_dark), true, p, cx));
    Element accent_card = widgets::card(p);
    accent_card.p(16)
        .flex_col()
        .gap(12)
        .child(text(tr(ctx, kText.accent_heading)).text_size(13).font_weight(700).text_color(ctx.color(p.text)))
        .child(std::move(accents))
        .child(std::move(modes));
    const std::string preview_pill =
        tr(ctx, kText.preview_planned) + std::string(i18n::figure_separator(ctx.english)) + tr(ctx, kText.preview_free);
    // The sample follows the palette being edited: a plain card for the Classic style, a tinted
    // one for the others. Because it is drawn from `p`, a new style or accent shows here at the
    // next render.
    Element preview = p.style == models::ThemeStyle::Classic ? widgets::card(p) : widgets::tinted_card(p, p.mint);
    // Like the pill texts, the bar's 0.62 is a fixed sample value, so the preview looks the same
    // before the user has any tasks.
    preview.id("onb-preview")
        .p(16)
        .flex_col()
        .gap(10)
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(text(tr(ctx, kText.preview_title)).text_size(14).font_weight(700).text_color(ctx.color(p.text)))
                   .child(widgets::badge_pill(ctx.rtl(preview_pill), p.accent_tint, p.accent)))
        .child(widgets::progress_bar(p.accent, p.surface, 0.62F, 7));
    body.child(heading_group(ctx, 0)).child(std::move(styles)).child(std::move(accent_card)).child(std::move(preview));
    return body;
  }

  if (step == 1) {
    Element cards = div();
    cards.flex_row().flex_wrap().gap(12);
    // Only the use case is handed over; render_use_case_card finds the texts and colours in the
    // table again by itself.
    for (const UseCaseOption& option : kUseCases) cards.child(render_use_case_card(option.use_case, ctx, cx));
    body.child(heading_group(ctx, 1)).child(std::move(cards));
    return body;
  }

  if (step == 2) {
    // The budget is that of today's weekday. The date string is parsed, turned into a day number
    // and from there into an ISO weekday, where Monday is 1 and Sunday is 7.
    const std::uint8_t weekday =
        calendar::iso_weekday(calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(today)));
    // One plan feeds the free-time line, both pills and the donut, so the figures on this step
    // cannot disagree with one another.
    const schedule::DayPlan plan = schedule::plan_day(daily_blocks, weekday, 0);
    // Captures by reference, which is fine as it is called only while this step is being built. It
    // keeps language and numerals the same for the three durations.
    const auto duration = [&](std::int32_t minutes) {
      return calendar::format_duration_long(minutes, ctx.english, ctx.latin);
    };
    Element blocks = div();
    blocks.id("onb-blocks").flex_col().gap(6).mt(4);
    // Lists every daily block, not just those of today's weekday. The rows can therefore show more
    // hours than the pills, which come from the plan for a single day.
    for (const models::DailyTimeBlock& block : daily_blocks) {
      blocks.child(render_onboarding_block_row(block, p, settings.numeral_system, cx));
    }
    Element details = div();
    // flex_1 leaves the donut at its size and gives the remaining width to the text and the block
    // rows.
    details.flex_1()
        .flex_col()
        .gap(8)
        .child(text(ctx.rtl(duration(plan.free_minutes) + " " + tr(ctx, kText.free_line)))
                   .id("onb-free-line")
                   .text_size(14.5F)
                   .font_weight(700)
                   .text_color(ctx.color(p.text)))
        .child(div()
                   .flex_row()
                   .flex_wrap()
                   .gap(8)
                   .child(widgets::badge_pill(ctx.rtl(tr(ctx, kText.fixed) + ": " + duration(plan.fixed_minutes)),
                                              p.mango.background, p.mango.text)
                              .id("onb-fixed-pill"))
                   .child(widgets::badge_pill(
                              ctx.rtl(tr(ctx, kText.flexible) + ": " + duration(plan.flexible_minutes)),
                              p.violet.background, p.violet.text)
                              .id("onb-flexible-pill")))
        .child(std::move(blocks));
    Element card = widgets::card(p);
    card.id("onb-budget")
        .p(20)
        .flex_row()
        .items_center()
        .gap(24)
        .child(widgets::donut_chart(plan.fixed_minutes, plan.flexible_minutes, 0, plan.free_minutes, p, 136,
                                    ctx.english, ctx.latin)
                   .id("onb-donut"))
        .child(std::move(details));
    body.child(heading_group(ctx, 2)).child(std::move(card));
    return body;
  }

  // Reached for step 3. The heading is read directly and not through heading_group because this
  // step centres it and places the logo above.
  const StepHeading& h = kHeadings[3];
  Element offline = widgets::toggle_button("", tr(ctx, kText.offline), p, false);
  offline.py(10).px(20);
  // The window is passed on here, unlike in the other listeners of this function's own buttons,
  // because on_continue_offline asks for it.
  on_click_id(offline, "onb-continue-offline", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_continue_offline(w, c); });
  // The account panel fills the available width up to 540, so its fields do not stretch across a
  // wide window.
  body.items_center()
      .child(div()
                 .flex_col()
                 .items_center()
                 .gap(6)
                 .child(engine::img("icons/telvo-logo-128.png").w(58).h(58).rounded(16.24F))
                 .child(text(tr(ctx, h.title)).id("onb-title").text_size(22).font_weight(700).text_color(ctx.color(p.text)))
                 .child(text(tr(ctx, h.subtitle)).text_size(13).text_color(ctx.color(p.text_secondary))))
      .child(div().w_full().max_w(540).child(render_account_panel(ctx, cx)))
      .child(std::move(offline));
  return body;
}

// Draws the card for one use case. It does not change any setting; the choice is made in
// on_select_onboarding_use_case, after which the next render marks the new card.
Element TelvoAppView::render_use_case_card(UseCase use_case, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // Starts at the first entry so that `option` is never null, even for a use case that is missing
  // from the table.
  const UseCaseOption* option = &kUseCases[0];
  for (const UseCaseOption& o : kUseCases) {
    if (o.use_case == use_case) option = &o;
  }
  const theme::TokenColors set = theme::token_colors(p, option->token);
  // While nothing has been chosen, Work counts as selected. This affects the marking alone:
  // settings.use_case stays empty until a card is clicked.
  const bool selected = settings.use_case.value_or(UseCase::Work) == use_case;
  Element top = div();
  top.flex_row().items_center().justify_between().child(
      div()
          .flex_row()
          .items_center()
          .gap(8)
          .child(text(option->emoji).text_size(20))
          .child(text(tr(ctx, option->title)).text_size(15.5F).font_weight(700).text_color(ctx.color(set.text))));
  // At most one card matches the setting, so the badge's id can do without a suffix.
  if (selected) top.child(widgets::badge_pill(tr(ctx, kText.selected), p.accent, p.on_accent).id("onb-uc-selected"));
  Element card = widgets::tinted_card(p, set);
  // With a minimum width of 360 and the parent's gap of 12, two cards side by side need at least
  // 732; in less space they wrap. The border is 2 wide in both states and only its colour changes,
  // so selecting a card does not shift the layout.
  card.min_w(360)
      .flex_1()
      .p(18)
      .border(2)
      .border_color(ctx.color(selected ? p.accent : set.border))
      .flex_col()
      .gap(8)
      .child(std::move(top))
      .child(text(ctx.rtl(tr(ctx, option->description))).text_size(12.5F).text_color(ctx.color(p.text_secondary)));
  // The id comes from the enum's value name, which is independent of the display language and of
  // the order in kUseCases.
  on_click_id(card, std::string("onb-uc-") + std::string(models::value_name(use_case)), cx,
              [use_case](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_select_onboarding_use_case(use_case, w, c); });
  return card;
}

// Applies a choice in a fixed order: the view's setting, then the preset in the store, then a
// reload that brings the preset's result into the view, and last the settings change.
void TelvoAppView::on_select_onboarding_use_case(UseCase use_case, engine::Window& window, Cx& cx) {
  settings.use_case = use_case;
  // The lock lives only as long as this `if` statement, so it is released before reload() and
  // change_settings() run. If no connection is available the preset is skipped and the steps after
  // it still run.
  if (auto lock = db.lock()) (void)presets::apply_use_case_preset(lock->conn(), use_case, settings.language_code);
  reload();
  // Sets the use case once more through change_settings, which takes the change as a function. The
  // assignment at the top touched only the view's copy, and reload() has run since then.
  change_settings([use_case](models::UserSettings& s) { s.use_case = use_case; }, window.appearance(), cx);
}

}  // namespace telvo
