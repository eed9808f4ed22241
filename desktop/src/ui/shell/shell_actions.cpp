// What the shell's own buttons do: navigation, the language switch, the sync
// button, the test notification, today, and opening and closing the search.

#include <fmt/format.h>
#include <telvo/calendar.hpp>

#include "notifications.hpp"
#include "ui/app_view.hpp"

namespace telvo {

namespace {

struct Texts {
  const char* all_done_summary_en;
  const char* all_done_summary_fa;
  const char* all_done_body_en;
  const char* all_done_body_fa;
  const char* progress_summary_en;
  const char* progress_summary_fa;
  const char* progress_body_en;
  const char* progress_body_fa;
  const char* sent_en;
  const char* sent_fa;
  const char* not_sent_en;
  const char* not_sent_fa;
};

constexpr Texts kTexts{
    "All caught up! 100% Completed",
    "همه\u200cچیز مرتبه! ۱۰۰٪ تکمیل شد",
    "Awesome work \u2014 you finished every task scheduled for today!",
    "آفرین! تمام کار\u200cهای امروزت رو با موفقیت انجام دادی.",
    "Telvo Linux",
    "تلوو لینوکس",
    "{} tasks completed today. Keep going!",
    "امروز {} کار انجام شده. ادامه بده!",
    "Freedesktop D-Bus notification sent",
    "اعلان دسکتاپ D-Bus ارسال شد",
    "Couldn't deliver the desktop notification",
    "اعلان دسکتاپ ارسال نشد",
};

}  // namespace

void TelvoAppView::on_navigate(AppPage target, engine::Window& /*window*/, Cx& cx) {
  // The settings page asks the credential store again each time it opens.
  if (target == AppPage::Settings && page != AppPage::Settings) credential_label.reset();
  // What was typed on the wrap-up page belongs to the week it showed, even
  // after the today button moved it.
  if (page == AppPage::WrapUps) wrapup_form_week = calendar::week_start_iso(anchor_date, settings.week_start_day);
  page = target;
  if (target == AppPage::WrapUps) load_week_wrap_up(cx);
  cx.notify();
}

void TelvoAppView::on_toggle_language(engine::Window& window, Cx& cx) {
  const bool to_english = !english();
  save_settings(
      [to_english](models::UserSettings& s) {
        s.language_code = to_english ? models::Language::En : models::Language::Fa;
        s.calendar_system = to_english ? models::CalendarSystem::Gregorian : models::CalendarSystem::Jalali;
        s.numeral_system = to_english ? models::NumeralSystem::Latin : models::NumeralSystem::Persian;
      },
      window.appearance(), cx);
}

void TelvoAppView::on_sidebar_sync(engine::Window& /*window*/, Cx& cx) {
  if (!session) {
    if (page != AppPage::Settings) credential_label.reset();
    page = AppPage::Settings;  // signed out: the account panel, not the sign-in toast
    cx.notify();
    return;
  }
  sync_now(cx);
}

void TelvoAppView::on_test_notification(engine::Window& /*window*/, Cx& cx) {
  const auto [all_done, done] = today_progress();
  const bool en = english();
  const bool delivered =
      all_done ? notifications::send_notification(en ? kTexts.all_done_summary_en : kTexts.all_done_summary_fa,
                                                  en ? kTexts.all_done_body_en : kTexts.all_done_body_fa, false)
               : notifications::send_notification(
                     en ? kTexts.progress_summary_en : kTexts.progress_summary_fa,
                     fmt::format(fmt::runtime(en ? kTexts.progress_body_en : kTexts.progress_body_fa), done), false);
  // "Sent" only when the notification server took it.
  if (delivered) {
    show_toast(en ? kTexts.sent_en : kTexts.sent_fa, cx);
  } else {
    show_toast(en ? kTexts.not_sent_en : kTexts.not_sent_fa, cx);
  }
}

void TelvoAppView::on_toggle_search(engine::Window& window, Cx& cx) {
  search_open = !search_open;
  if (search_open) search_input.read(cx.app()).focus_handle.focus(window);
  cx.notify();
}

void TelvoAppView::on_close_search(engine::Window& /*window*/, Cx& cx) {
  search_open = false;
  cx.notify();
}

void TelvoAppView::on_go_to_today(engine::Window& /*window*/, Cx& cx) {
  follow_clock_date();
  anchor_date = today;
  selected_date = today;
  cx.notify();
}

}  // namespace telvo
