// The first-run wizard's frame: header with the language and theme buttons,
// the scrolling step body, the step dots and the back and continue buttons;
// and its navigation and completion listeners.

#include <algorithm>
#include <string>

#include <telvo/presets.hpp>

#include "ui/app_view.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

struct Texts {
  Text product{"تلوو", "Telvo"};
  Text skip{"رد کردن", "Skip"};
  Text back{"قبلی", "Back"};
  Text next{"بعدی", "Continue"};
};
const Texts kText;

// Steps count from 0, so 3 means four steps. Rendering, the continue button and skipping share
// this bound, and the step body must have content for each index up to it.
constexpr std::uint32_t kLastStep = 3;

}  // namespace

// Builds the whole wizard from onboarding_step and the page context. The click listeners receive
// the view as an argument instead of capturing it; they change its state, and the next render
// reads that state back.
Element TelvoAppView::render_onboarding(const theme::ThemePalette& palette, Cx& cx) {
  const PageContext ctx = page_context(palette);
  const theme::ThemePalette& p = palette;
  // Clamped for display without touching the stored step: a stored 5 would render as step 3, so
  // the body and the dots never get an index past the last step.
  const std::uint32_t shown = std::min(onboarding_step, kLastStep);

  // Each language button carries its name in its own language, whatever the current one is, so a
  // reader who can't follow the interface still finds the right button.
  Element fa = widgets::toggle_button("", "فارسی", p, !ctx.english);
  on_click_id(fa, "onb-lang-fa", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_onboarding_language_persian(w, c); });
  Element en = widgets::toggle_button("", "EN", p, ctx.english);
  on_click_id(en, "onb-lang-en", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_onboarding_language_english(w, c); });
  // The sign belongs to the opposite mode: a sun while the palette is dark, a moon while it is
  // light.
  Element theme_toggle = widgets::toggle_button("", p.is_dark ? "\u2600" : "\u263e", p, false);
  // The same symbol face and size as the sidebar's toggle.
  theme_toggle.font_families({widgets::kSymbolFamily}).text_size(19).font_weight(700);
  on_click_id(theme_toggle, "onb-theme-toggle", cx,
              [](TelvoAppView& v, engine::Window& w, Cx& c) { v.on_toggle_dark_mode(w, c); });
  Element controls = div();
  controls.flex_row().items_center().gap(8).child(std::move(fa)).child(std::move(en)).child(std::move(theme_toggle));
  // Offered on steps 0 to 2. Skipping leads to step 3, so there it would have nowhere to go.
  if (shown <= 2) {
    Element skip = widgets::toggle_button("", std::string(ctx.tr(kText.skip.fa, kText.skip.en)), p, false);
    on_click_id(skip, "onb-skip-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_skip_onboarding(c); });
    controls.child(std::move(skip));
  }
  Element header = div();
  // Header, body and footer share the 860 width limit, and the wizard column centres them, so
  // their edges line up in a wide window. Change the three together.
  header.id("onb-header")
      .w_full()
      .max_w(860)
      .flex_row()
      .items_center()
      .justify_between()
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(engine::img("icons/telvo-logo-128.png").w(34).h(34).rounded(9.52F))
                 .child(text(std::string(ctx.tr(kText.product.fa, kText.product.en)))
                            .text_size(17)
                            .font_weight(700)
                            .text_color(ctx.color(p.text))))
      .child(std::move(controls));

  Element body = div();
  // flex_1 gives the body the height left by header and footer; min_h(0) lets it shrink below its
  // content, so a long step scrolls here instead of pushing the footer out of view. The scroll
  // handle belongs to the view, as this element is built anew on each render.
  body.id("onboarding-body-scroll")
      .w_full()
      .max_w(860)
      .flex_1()
      .min_h(0)
      .flex_col()
      .overflow_y_scroll()
      .track_scroll(onboarding_scroll_handle)
      .pt(18)
      .pb(18)
      .child(render_onboarding_step(shown, ctx, cx));

  Element dots = div();
  dots.id("onb-dots").flex_row().items_center().gap(6);
  // The bound is inclusive, which gives four dots, 0 to 3.
  for (std::uint32_t i = 0; i <= kLastStep; ++i) dots.child(render_step_dot(i, shown, p, cx));
  Element nav = div();
  nav.flex_row().items_center().gap(10);
  if (shown != 0) {
    Element back = widgets::toggle_button("", std::string(ctx.tr(kText.back.fa, kText.back.en)), p, false);
    on_click_id(back, "onb-back-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_onboarding_back(c); });
    nav.child(std::move(back));
  }
  // The last step gets no continue button: on_onboarding_next never marks the wizard completed,
  // on_continue_offline does.
  if (shown < kLastStep) {
    Element next = widgets::primary_button("", std::string(ctx.tr(kText.next.fa, kText.next.en)), p);
    on_click_id(next, "onb-next-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_onboarding_next(c); });
    nav.child(std::move(next));
  }
  Element footer = div();
  footer.id("onb-footer")
      .w_full()
      .max_w(860)
      .flex_row()
      .items_center()
      .justify_between()
      .pt(12)
      .border_t(1)
      .border_color(ctx.color(p.border))
      .child(std::move(dots))
      .child(std::move(nav));

  Element wizard = div();
  wizard.id("onboarding")
      .size_full()
      .relative()
      .bg(ctx.color(p.window_background))
      .text_color(ctx.color(p.text))
      .p(28)
      .overflow_hidden()
      .flex_col()
      .items_center()
      .justify_between()
      .child(std::move(header))
      .child(std::move(body))
      .child(std::move(footer));
  return wizard;
}

// The shown step's dot is a wide pill in the accent colour. With step 1 shown, the widths run 8,
// 28, 8, 8.
Element TelvoAppView::render_step_dot(std::uint32_t index, std::uint32_t shown, const theme::ThemePalette& palette,
                                      Cx& cx) {
  const bool current = index == shown;
  Element dot = div();
  dot.h(8).w(current ? 28 : 8).rounded(widgets::kFullyRound).bg(widgets::color(current ? palette.accent
                                                                                       : palette.chip_border));
  // index is captured by value because the click arrives long after this call has returned.
  on_click_id(dot, "onb-dot-" + std::to_string(index), cx,
              [index](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_onboarding_step(index, c); });
  return dot;
}

// Choosing a language here also sets the matching calendar and digits, unlike the settings page's
// language buttons, which leave those two alone. One change_settings call saves the three
// together.
void TelvoAppView::on_onboarding_language_persian(engine::Window& window, Cx& cx) {
  change_settings(
      [](models::UserSettings& s) {
        s.language_code = models::Language::Fa;
        s.calendar_system = models::CalendarSystem::Jalali;
        s.numeral_system = models::NumeralSystem::Persian;
      },
      window.appearance(), cx);
}

void TelvoAppView::on_onboarding_language_english(engine::Window& window, Cx& cx) {
  change_settings(
      [](models::UserSettings& s) {
        s.language_code = models::Language::En;
        s.calendar_system = models::CalendarSystem::Gregorian;
        s.numeral_system = models::NumeralSystem::Latin;
      },
      window.appearance(), cx);
}

// Jumps to the last step without completing the wizard or applying a preset; on_continue_offline
// supplies the preset later if there are still no blocks.
void TelvoAppView::on_skip_onboarding(Cx& cx) {
  onboarding_step = kLastStep;
  cx.notify();
}

void TelvoAppView::on_select_onboarding_step(std::uint32_t step, Cx& cx) {
  onboarding_step = step;
  cx.notify();
}

void TelvoAppView::on_onboarding_back(Cx& cx) {
  // The step is unsigned: taking 1 from 0 would wrap to the largest value, which rendering would
  // clamp to the last step.
  if (onboarding_step > 0) --onboarding_step;
  cx.notify();
}

void TelvoAppView::on_onboarding_next(Cx& cx) {
  // Leaving the use-case step with no blocks yet: the chosen use case's preset.
  if (onboarding_step == 1 && daily_blocks.empty()) apply_onboarding_preset(cx);
  // Advances after the check above, which needs the step being left. On step 3 the sum is 4 and
  // the minimum brings it back to 3.
  onboarding_step = std::min(onboarding_step + 1, kLastStep);
  cx.notify();
}

// Finishes the wizard. The block check is repeated here because the skip button and the dots can
// pass step 1 without on_onboarding_next. The completed flag is set after the preset's reload and
// then saved.
void TelvoAppView::on_continue_offline(engine::Window& window, Cx& cx) {
  if (daily_blocks.empty()) apply_onboarding_preset(cx);
  change_settings([](models::UserSettings& s) { s.onboarding_completed = true; }, window.appearance(), cx);
}

void TelvoAppView::apply_onboarding_preset(Cx& /*cx*/) {
  // A reader who never picked a use case gets the Work preset.
  const models::UseCase use_case = settings.use_case.value_or(models::UseCase::Work);
  // The lock lives only as long as this if statement, so it is released before reload runs.
  if (auto lock = db.lock()) (void)presets::apply_use_case_preset(lock->conn(), use_case, settings.language_code);
  reload();
}

}  // namespace telvo
