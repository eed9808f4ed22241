// The root render: splash, onboarding slot and the shell with its sidebar,
// header, search card, page body and toast.

#include <algorithm>
#include <array>

#include <telvo/calendar.hpp>
#include <telvo/calendar_labels.hpp>
#include <telvo/store/items.hpp>

#include "damaged_database.hpp"
#include "ui/app_view.hpp"
#include "ui/i18n.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;
using theme::ThemePalette;
using widgets::color;

namespace {

// The strings are literals, so the pointers stay valid for the whole run.
struct NavRow {
  AppPage page;
  const char* glyph;
  const char* en;
  const char* fa;
};

// The sidebar shows the pages in this order from top to bottom. render_nav_entry looks its glyph
// and label up here too and starts from the first row, so that row is also its fallback.
constexpr std::array<NavRow, 7> kNav{{
    {AppPage::Week, "\u25c9", "Week", "هفته"},
    {AppPage::Month, "\u25a6", "Month", "ماه"},
    {AppPage::Assistant, "\u2726", "AI Assistant", "دستیار هوشمند"},
    {AppPage::Goals, "\u25ce", "Goals", "اهداف"},
    {AppPage::Boards, "\u25a4", "Boards", "بورد\u200cها"},
    {AppPage::WrapUps, "\u25c8", "Wrap-Up", "جمع\u200cبندی"},
    {AppPage::Settings, "\u2699", "Settings", "تنظیمات"},
}};

// Hands back one of the two pointers without copying, so both strings must outlive the use of the
// result.
const char* pick(bool english, const char* en, const char* fa) { return english ? en : fa; }

// The language changes only the order. Both families are named either way, since Persian text may
// hold Latin words and English text Persian ones.
std::vector<std::string> font_families(bool english) {
  if (english) return {"Inter", "Vazirmatn"};
  return {"Vazirmatn", "Inter"};
}

// What a toast shows at most: a few lines at the smallest window.
constexpr std::size_t kToastGraphemes = 400;

// The maker's web domain under "from" on the splash.
constexpr const char* kMakerDomain = "telvoplan.ir";

// Strips ASCII white space only, testing the bytes itself because isspace is undefined for the
// negative chars that UTF-8 text can hold. The result points into the caller's buffer and must be
// copied to be kept; a blank string gives an empty view.
std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Picks one of three trees for the frame: the splash comes before onboarding, and onboarding
// before the shell. The splash tree has no toast, so one set meanwhile appears only if it is still
// there when another tree is drawn.
Element TelvoAppView::render(engine::Window& window, Cx& cx) {
  // Whatever this frame shows or counts from today is the clock's today.
  follow_clock_date();
  // Built anew in each frame from the settings and the window's appearance, so a change of either
  // shows at the next render with nothing to invalidate.
  const ThemePalette palette = ThemePalette::build(settings.theme_mode, settings.theme_style,
                                                   settings.accent_preset,
                                                   to_window_appearance(window.appearance()));
  const bool en = english();
  if (splash_visible) return render_splash(palette);
  if (!settings.onboarding_completed) {
    Element root = div();
    root.size_full().relative().font_families(font_families(en));
    if (!en) root.text_right();
    root.child(render_onboarding(palette, cx));
    // The account step's sign-in reports its errors and codes as toasts.
    if (toast) root.child(render_toast(palette, window));
    return root;
  }
  return render_shell(window, palette, cx);
}

// Takes only is_dark from the palette. The colours are fixed here, so the chosen accent and style
// leave the splash as it is.
Element TelvoAppView::render_splash(const ThemePalette& palette) const {
  const bool en = english();
  const bool dark = palette.is_dark;
  Element root = div();
  root.size_full().font_families(font_families(en));
  if (!en) root.text_right();

  Element halo = div();
  halo.id("splash-halo")
      .w(196)
      .h(196)
      .rounded_full()
      .bg(color(theme::hexa(0xFF4B6E, dark ? 56 : 36)))
      .with_animation("splash-halo-breathe", widgets::splash_animation(0.45F, 0.55F), widgets::halo_step);
  Element logo = engine::img("icons/telvo-logo-128.png");
  logo.id("splash-logo").w(90).h(90).rounded(26).with_animation("splash-logo-breathe",
                                                                widgets::splash_animation(0.0F, 1.0F),
                                                                widgets::logo_step);
  // The halo is centred by the stage itself. The logo sits in an absolute layer that covers the
  // whole stage and centres it once more, which puts it over the halo; as a plain second child it
  // would stand beside it.
  Element stage = div();
  stage.w(220).h(220).relative().flex().items_center().justify_center().child(std::move(halo)).child(
      div().absolute().inset(0).flex().items_center().justify_center().child(std::move(logo)));

  Element footer = div();
  footer.id("splash-footer")
      .flex_col()
      .items_center()
      .gap(4)
      .child(text(pick(en, "from", "از"))
                 .text_size(12.5F)
                 .font_weight(500)
                 .text_color(color(theme::hex(dark ? 0x8E85A3 : 0x988FA6))))
      .child(text(kMakerDomain).text_size(16.5F).font_weight(800).text_color(color(theme::hex(0xFF4B5C))));

  // justify_between spreads three children over the height. The empty box of height 32 is the
  // first of them: without it the stage would move up to the top edge instead of standing between
  // top and footer.
  root.child(div()
                 .id("splash")
                 .size_full()
                 .bg(color(theme::hex(dark ? 0x12101A : 0xFFFBF8)))
                 .flex_col()
                 .items_center()
                 .justify_between()
                 .pt(36)
                 .pb(36)
                 .pl(24)
                 .pr(24)
                 .child(div().h(32))
                 .child(std::move(stage))
                 .child(std::move(footer)));
  return root;
}

// Children are added from back to front: the decor circles, the two columns, the task modal, and
// last the toast, so that a message stays visible over an open modal. The root is relative because
// the circles and the toast are placed against its edges, and it hides overflow to cut off what
// reaches beyond them.
Element TelvoAppView::render_shell(engine::Window& window, const ThemePalette& palette, Cx& cx) {
  const bool en = english();
  Element root = div();
  root.id("shell-root")
      .track_focus(focus_handle)
      .size_full()
      .flex_row()
      .relative()
      .overflow_hidden()
      .font_families(font_families(en))
      .bg(color(palette.window_background))
      .text_color(color(palette.text));
  if (!en) root.text_right();

  // Negative offsets push the circles partly out of the window. The first, 420 across at top -140
  // and left -120, leaves a piece 300 wide and 280 high in the corner. The Classic style has none.
  if (palette.style != models::ThemeStyle::Classic) {
    root.child(div().id("decor-1").absolute().w(420).h(420).top(-140).left(-120).rounded_full().bg(
        color(palette.decor_1)));
    root.child(div().id("decor-2").absolute().w(380).h(380).top(-100).right(-110).rounded_full().bg(
        color(palette.decor_2)));
    root.child(div().id("decor-3").absolute().w(360).h(360).bottom(-140).right(60).rounded_full().bg(
        color(palette.decor_3)));
  }

  // A page switch, however it came about, shows the new page from its top.
  if (page != scrolled_page) {
    main_scroll_handle.set_offset({0.0F, 0.0F});
    // Remembering the page makes the reset run once for each switch. Without it each frame would
    // throw the user's scrolling back to the top.
    scrolled_page = page;
  }

  // The sidebar and the week page both show today's progress: one pass over the items.
  const std::pair<bool, std::uint64_t> progress = today_progress();
  // The header, damage notice and search card are siblings above the scroll pane, so they stay in
  // place while the page scrolls. The pane takes whatever height they leave, through flex_1.
  Element main = div();
  main.id("main-column").flex_1().h_full().flex_col().overflow_hidden().child(render_header(palette, cx));
  if (database_damaged) main.child(render_damage_notice(palette));
  if (search_open) main.child(render_search_card(palette, cx));
  main.child(div()
                 .id("main-scroll-pane")
                 .flex_1()
                 .w_full()
                 .overflow_y_scroll()
                 .track_scroll(main_scroll_handle)
                 .on_scroll(cx.listener<engine::ScrollWheelEvent>(
                     [](TelvoAppView& v, const engine::ScrollWheelEvent&, engine::Window&, Cx& c) {
                       // A wheel event asks for a new render from here only when
                       // board_cards_run_short says so; otherwise scrolling does not rebuild the
                       // tree through this listener.
                       if (v.board_cards_run_short()) c.notify();
                     }))
                 .pl(24)
                 .pr(24)
                 .pt(18)
                 .pb(18)
                 .child(render_page_body(window, palette, progress, cx)));

  // The Persian layout is mirrored by the order of the children: the sidebar goes in first, on the
  // left, for English and last, on the right, for Persian. It needs only the first half of the
  // progress pair, while the week page gets both.
  if (en) {
    root.child(render_sidebar(palette, progress.first, cx)).child(std::move(main));
  } else {
    root.child(std::move(main)).child(render_sidebar(palette, progress.first, cx));
  }

  if (task_modal) root.child(render_task_modal(window, page_context(palette), cx));

  if (toast) root.child(render_toast(palette, window));
  return root;
}

// Shared by the onboarding and the shell roots, which are both relative, as the absolute position
// needs. The limits subtract the margins twice, 2 × 24 and 2 × 20, so a window of 800 by 600
// allows a toast of 752 by 560. In a window narrower or lower than its margins the limit stops at
// 0 instead of going negative. Background and text swap the palette's text and surface colours,
// which sets the toast off from the page in light and dark themes.
Element TelvoAppView::render_toast(const ThemePalette& palette, const engine::Window& window) const {
  // The toast may quote what the user typed, a link or a long word among it:
  // its text breaks inside its box, which stays inside the window with the
  // same margins at the right and the top as at the left and the bottom, and a
  // text longer than a toast can show ends in "…".
  const std::string shown = i18n::first_graphemes(toast.value_or(std::string()), kToastGraphemes);
  return div()
      .id("toast")
      .absolute()
      .bottom(20)
      .left(24)
      .max_w(std::max(0.0F, window.width() - 48.0F))
      .max_h(std::max(0.0F, window.height() - 40.0F))
      .overflow_hidden()
      .pl(16)
      .pr(16)
      .pt(10)
      .pb(10)
      .rounded(14)
      .bg(color(palette.text))
      .text_color(color(palette.surface))
      .text_size(12.5F)
      .font_weight(600)
      // Persian toasts often carry a title or an error in Latin letters.
      .child(text(english() ? shown : i18n::rtl_paragraph(shown)).id("toast-text").break_anywhere());
}

// Part of the column's layout, so it pushes the page down and covers nothing. It has no close
// button here and returns in each shell frame for as long as database_damaged is set.
Element TelvoAppView::render_damage_notice(const ThemePalette& palette) const {
  return div()
      .id("db-damaged-notice")
      .w_full()
      .pl(24)
      .pr(24)
      .pt(10)
      .pb(10)
      .bg(color(palette.highlight_soft))
      .text_color(color(palette.highlight))
      .text_size(13)
      .font_weight(600)
      .child(text(i18n::with_rtl_mark(damaged_database_text(paths.db_path, english()), !english())));
}

// Gathers what the pages and the task modal need, so that within one frame they agree on language,
// digits, calendar and today. It is a copy: keep none beyond the frame, as the settings or the
// date may have changed by the next one.
PageContext TelvoAppView::page_context(const ThemePalette& palette) const {
  PageContext ctx;
  ctx.palette = palette;
  ctx.english = english();
  ctx.latin = latin_digits();
  ctx.gregorian = gregorian();
  ctx.today = today;
  ctx.week_start_day = settings.week_start_day;
  return ctx;
}

// `today` is the pair from today_progress, counted once by the shell; only the week page receives
// it.
Element TelvoAppView::render_page_body(engine::Window& window, const ThemePalette& palette,
                                      std::pair<bool, std::uint64_t> today, Cx& cx) {
  const PageContext ctx = page_context(palette);
  // Calling the lambda on the spot lets the switch initialise `body` directly. The switch has no
  // default, so a compiler with switch warnings on can point out a page that was added without a
  // case.
  Element body = [&] {
    switch (page) {
      case AppPage::Week: return render_week_page(window, ctx, today, cx);
      case AppPage::Month: return render_month_page(window, ctx, cx);
      case AppPage::Goals: return render_goals_page(window, ctx, cx);
      case AppPage::Boards: return render_boards_page(window, ctx, cx);
      case AppPage::WrapUps: return render_wrap_up_page(window, ctx, cx);
      case AppPage::Assistant: return render_assistant_page(window, ctx, cx);
      case AppPage::Settings: return render_settings_page(window, ctx, window.scale_factor(), cx);
    }
    // Reached only when `page` holds a value that matches no case, for instance one cast from a
    // number. The week page is then shown.
    return render_week_page(window, ctx, today, cx);
  }();
  // Its own content height, not the pane's, so that the pane scrolls a long page.
  return div()
      .id(std::string("page-") + std::string(app_page_name(page)))
      .w_full()
      .self_start()
      .child(std::move(body));
}

// The search starts from the first row, so a target without a row of its own would borrow that
// row's glyph and label, while its id and its click would still belong to the target.
Element TelvoAppView::render_nav_entry(const ThemePalette& palette, Cx& cx, AppPage target) {
  const bool en = english();
  const NavRow* row = &kNav[0];
  for (const NavRow& r : kNav) {
    if (r.page == target) row = &r;
  }
  // The second test keeps a page number above 6 from selecting an entry: with 9, say, nothing is
  // highlighted, whatever app_page_or_week makes of it. For the same reason a new page numbered
  // above 6 would not light up until this limit is raised.
  const bool selected = app_page_or_week(static_cast<std::uint8_t>(page)) == target &&
                        static_cast<std::uint8_t>(page) <= 6;
  Element e = div();
  e.id(std::string("nav-") + std::string(app_page_name(target)))
      .cursor_pointer()
      .flex_row()
      .items_center()
      .gap(10)
      .pl(12)
      .pr(12)
      .pt(9)
      .pb(9)
      .rounded(13)
      .text_size(13.5F)
      .whitespace_nowrap();
  if (selected) {
    e.bg(color(palette.accent_tint)).text_color(color(palette.accent)).font_weight(700);
    if (palette.style == models::ThemeStyle::Playful) {
      // The bottom edge is three times as thick as the others, which makes the selected entry look
      // like a raised key.
      e.border_t(1).border_l(1).border_r(1).border_b(3).border_color(color(palette.accent));
    }
  } else {
    e.text_color(color(palette.text_secondary)).font_weight(500);
  }
  e.child(div().text_size(14).child(widgets::glyph(row->glyph))).child(text(pick(en, row->en, row->fa)));
  // The handler copies only the target and gets the view as an argument when the click comes, so
  // it holds nothing that belongs to this frame, such as the palette or the element.
  e.on_click(cx.template listener<engine::ClickEvent>(
      [target](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_navigate(target, w, c); }));
  return e;
}

// Builds two groups that justify_between pushes to opposite ends: brand, new task and navigation
// at the top, style chips, switches and sync at the bottom.
Element TelvoAppView::render_sidebar(const ThemePalette& palette, bool all_done_today, Cx& cx) {
  const bool en = english();
  // render_quick_style_chip wants the Persian flag, while `pick` wants the English one. Swapping
  // them would compile and show the wrong language.
  const bool persian = !en;

  Element brand = div();
  brand.id("sidebar-brand")
      .flex_row()
      .items_center()
      .justify_between()
      .pb(10)
      .border_b(1)
      .border_color(color(palette.border))
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(10)
                 .child(engine::img("icons/telvo-logo-128.png").id("sidebar-logo").w(36).h(36).rounded(10.08F))
                 .child(div()
                            .flex_col()
                            .child(text(pick(en, "Telvo", "تلوو"))
                                       .text_size(17)
                                       .font_weight(700)
                                       .text_color(color(palette.text)))
                            .child(text("Linux \u00b7 v1.0.0").text_size(10.5F).text_color(color(palette.text_faint)))));
  // The flag alone decides; no percentage is worked out here, so the badge either reads 100% or is
  // absent.
  if (all_done_today) {
    brand.child(widgets::badge_pill("100%", palette.success_soft, palette.success).id("sidebar-all-done"));
  }

  Element nav = div();
  nav.id("sidebar-nav").flex_col().gap(5);
  for (const NavRow& row : kNav) nav.child(render_nav_entry(palette, cx, row.page));

  Element add_task = widgets::primary_button(
      "sidebar-add-task", pick(en, "+ New Task", "+ کار جدید"), palette);
  add_task.w_full().on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_new_task(w, c); }));

  Element styles = div();
  styles.id("sidebar-styles")
      .flex_row()
      .items_center()
      .gap(4)
      .child(render_quick_style_chip(persian, palette, cx, models::ThemeStyle::Playful))
      .child(render_quick_style_chip(persian, palette, cx, models::ThemeStyle::Pinterest))
      .child(render_quick_style_chip(persian, palette, cx, models::ThemeStyle::Classic));

  // The label names what a click leads to, not the present state: an English interface offers
  // "فا". The switch beside it follows the same rule and shows the sun while the theme is dark.
  Element lang = widgets::toggle_button("quick-lang-toggle", en ? "فا" : "EN", palette, false);
  lang.flex_1().on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_toggle_language(w, c); }));
  Element dark = widgets::toggle_button("quick-dark-toggle", palette.is_dark ? "\u2600" : "\u263e", palette, false);
  // The crescent is a hairline at the label size: larger and bold it reads as well as "فا".
  dark.flex_1().font_families({widgets::kSymbolFamily}).text_size(19).font_weight(700).on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_toggle_dark_mode(w, c); }));

  std::string sync_label;
  // The order matters: a running sync is tested first, so it keeps its label even when there is no
  // session. The click handler is the same in all three states, so any difference in what a click
  // does has to come from on_sidebar_sync.
  if (syncing) {
    sync_label = pick(en, "Syncing\u2026",
                      "در حال همگام\u200cسازی…");
    // Without a figure the label stays at "Syncing…"; with 42 it becomes "Syncing… 42%", in the
    // chosen digits. The figure must not be negative, as the cast to unsigned would lose the sign.
    if (sync_progress) sync_label += " " + i18n::format_count(static_cast<std::uint64_t>(*sync_progress), latin_digits()) + "%";
  } else if (!session) {
    sync_label = pick(en, "Sign In", "ورود به حساب");
  } else {
    sync_label = pick(en, "Sync Now", "همگام\u200cسازی");
  }
  Element sync = widgets::toggle_button("sidebar-sync-btn", sync_label, palette, false);
  sync.w_full().on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_sidebar_sync(w, c); }));

  // Both side borders are drawn because the sidebar stands on the left in English and on the right
  // in Persian; either way one of them faces the page.
  return div()
      .id("sidebar")
      .w(236)
      .h_full()
      .flex_col()
      .justify_between()
      .p(16)
      .bg(color(palette.panel))
      .border_l(1)
      .border_r(1)
      .border_color(color(palette.border))
      .child(div().flex_col().gap(14).child(std::move(brand)).child(std::move(add_task)).child(std::move(nav)))
      .child(div()
                 .flex_col()
                 .gap(8)
                 .child(std::move(styles))
                 .child(div().id("sidebar-switches").flex_row().items_center().gap(6).child(std::move(lang)).child(
                     std::move(dark)))
                 .child(std::move(sync)));
}

// Labels the week that holds anchor_date, which need not be the current one. The ISO strings and
// day numbers are Gregorian throughout; the calendar setting matters only when the label is made.
std::string TelvoAppView::week_range_text() const {
  const std::string start = calendar::week_start_iso(anchor_date, settings.week_start_day);
  const std::int32_t start_day = calendar::gregorian_to_day_number(calendar::parse_iso_date_or_today(start));
  // Both ends belong to the range, so seven days means start plus 6. Going through a day number
  // carries the sum over month ends: 2024-02-26 gives 2024-03-03.
  const std::string end = calendar::day_number_to_iso(start_day + 6);
  const std::string label = calendar::week_range_label(start, end, gregorian(), english(), latin_digits());
  return i18n::with_rtl_mark(label, !english());
}

// The range pill follows anchor_date and is drawn on all pages, not just the week page. All state
// shown here is read afresh in each frame.
Element TelvoAppView::render_header(const ThemePalette& palette, Cx& cx) {
  const bool en = english();
  Element left = div();
  left.id("header-left")
      .flex_row()
      .items_center()
      .gap(12)
      .child(text(std::string(app_page_title(page, en)))
                 .id("header-title")
                 .text_size(19)
                 .font_weight(700)
                 .text_color(color(palette.text)))
      .child(widgets::badge_pill(week_range_text(), palette.accent_tint, palette.accent).id("header-range"));
  if (connection_lost) {
    left.child(widgets::badge_pill(pick(en, "Connection lost \u00b7 Retrying\u2026",
                                        "اتصال قطع شد · در حال تلاش مجدد…"),
                                   palette.highlight_soft, palette.highlight)
                   .id("header-connection-lost"));
  }

  // The last argument of toggle_button is its active state: this button is lit while the search
  // card is open, and Today while the selected date is today. Buttons that merely trigger
  // something pass false.
  Element search = widgets::toggle_button("hdr-search-toggle", pick(en, "Search", "جستجو"),
                                          palette, search_open);
  search.on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_toggle_search(w, c); }));
  Element notify =
      widgets::toggle_button("hdr-test-notif", pick(en, "Notify", "اعلان"), palette, false);
  notify.on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_test_notification(w, c); }));
  Element today_btn = widgets::toggle_button("hdr-today-btn", pick(en, "Today", "امروز"),
                                             palette, selected_date == today);
  today_btn.on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_go_to_today(w, c); }));

  return div()
      .id("header")
      .w_full()
      .flex_row()
      .items_center()
      .justify_between()
      .gap(12)
      .pl(24)
      .pr(24)
      .pt(14)
      .pb(14)
      .bg(color(palette.panel))
      .border_b(1)
      .border_color(color(palette.border))
      .child(std::move(left))
      .child(div()
                 .id("header-right")
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(std::move(search))
                 .child(std::move(notify))
                 .child(std::move(today_btn)));
}

// For callers to whom a failed search and one without matches are the same. render_search_card
// calls find_search_hits itself, because it must tell them apart before it keeps a result.
std::vector<models::PlannerItem> TelvoAppView::search_hits(std::string_view raw_query) const {
  auto hits = find_search_hits(raw_query);
  return hits ? std::move(*hits) : std::vector<models::PlannerItem>{};
}

// Gives nothing when the lock or the query fails, an empty list when the search matched nothing,
// and otherwise at most eight hits. A blank query does not touch the database: it offers the first
// items already loaded.
std::optional<std::vector<models::PlannerItem>> TelvoAppView::find_search_hits(std::string_view raw_query) const {
  const std::string query(trim(raw_query));
  if (query.empty()) {
    // The minimum keeps the end iterator inside a short list: 4 items give 4, and 20 give 6.
    const std::size_t n = std::min<std::size_t>(items.size(), 6);
    return std::vector<models::PlannerItem>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
  }
  auto lock = db.lock();
  if (!lock) return std::nullopt;  // a failed holder left the lock unusable: no hits
  auto found = store::search_planner_items(lock->conn(), query);
  // The database is let go as soon as the query is done. The rows in `found` are its own, so
  // trimming and returning them needs no lock.
  lock.reset();
  if (!found) return std::nullopt;
  // The test comes first because resize would fill a shorter list up with blank items. The hits
  // kept are the first eight in the order the store returned them.
  if (found->size() > 8) found->resize(8);
  return std::move(*found);
}

// Takes the item by value so that the title can be moved into the row instead of copied.
Element TelvoAppView::render_search_hit(const ThemePalette& palette, Cx& cx, models::PlannerItem item) {
  const bool en = english();
  // A dated hit shows its date as stored, without regard to the calendar and digit settings; an
  // undated one is marked as Inbox.
  std::string date = item.scheduled_date ? *item.scheduled_date
                                         : std::string(pick(en, "Inbox", "اینباکس"));
  // The click handler keeps this copy of the id and not the item, so it does not depend on the
  // row's data or on a place in the hit list, either of which may be gone when the click comes.
  const std::string id = item.id;
  Element row = div();
  row.id("search-hit-" + item.id)
      .cursor_pointer()
      .flex_row()
      .items_center()
      .justify_between()
      .pl(10)
      .pr(10)
      .pt(7)
      .pb(7)
      .rounded(10)
      .bg(color(palette.surface_muted))
      .child(text(std::move(item.title))
                 .id("search-hit-title-" + id)
                 .break_anywhere()
                 .text_size(13)
                 .text_color(color(palette.text)))
      .child(widgets::badge_pill(std::move(date), palette.surface, palette.text_secondary));
  row.on_click(cx.template listener<engine::ClickEvent>(
      [id](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_open_search_hit(id, w, c); }));
  return row;
}

// Runs in each shell frame while the card is open, so the hits are kept in search_memo and
// searched again only when the query or the items' version differs. The query is trimmed before it
// is compared, so typing a space at its end starts no new search.
Element TelvoAppView::render_search_card(const ThemePalette& palette, Cx& cx) {
  const bool en = english();
  const std::string query(trim(search_input.read(cx.app()).text()));
  // The items' slot of list_versions: it moves whenever reload reads items again.
  const std::uint64_t items_version = list_versions[0];
  if (!search_memo || search_memo->query != query || search_memo->items_version != items_version) {
    // Cleared before the search, so that a failure leaves no hits of an earlier query or item list
    // to be shown under the new one.
    search_memo.reset();
    if (auto found = find_search_hits(query)) search_memo = SearchMemo{query, items_version, std::move(*found)};
  }
  // A failed search is not kept: the next frame tries again.
  std::vector<models::PlannerItem> hits = search_memo ? search_memo->hits : std::vector<models::PlannerItem>{};

  Element close = widgets::toggle_button("close-search-btn", "\u2715", palette, false);
  close.on_click(cx.template listener<engine::ClickEvent>(
      [](TelvoAppView& v, const engine::ClickEvent&, engine::Window& w, Cx& c) { v.on_close_search(w, c); }));

  Element list = div();
  list.id("search-hits").flex_col().gap(6);
  const bool no_hits = hits.empty();
  // `hits` is this frame's own copy, so moving the items out of it leaves the memo whole for the
  // next frame.
  for (models::PlannerItem& item : hits) list.child(render_search_hit(palette, cx, std::move(item)));

  // The input's wrapper has a minimum width of 0 so that it can shrink below its content;
  // otherwise a long query could push the close button out of the row.
  Element card = widgets::card(palette);
  card.id("search-card")
      .ml(24)
      .mr(24)
      .mt(12)
      .p(14)
      .flex_col()
      .gap(10)
      .child(div()
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(div().flex_1().min_w(0.0F).child(engine::view(search_input)))
                 .child(std::move(close)))
      .child(std::move(list));
  // The size is in UTF-8 bytes: a single ASCII letter stays below the limit and shows just an
  // empty list, while one Persian letter takes two bytes and reaches it. A blank query with no
  // items loaded gets no message either.
  if (query.size() >= 2 && no_hits) {
    card.child(text(pick(en, "No matches found", "موردی یافت نشد"))
                   .id("search-empty")
                   .text_size(12)
                   .text_color(color(palette.text_faint)));
  }
  return card;
}

}  // namespace telvo
