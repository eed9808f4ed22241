// Quick capture (one typed line becomes a task) and the overload warning.

#include "ui/jobs/quick_capture.hpp"

#include <fmt/format.h>

#include <telvo/store/items.hpp>
#include <telvo/util.hpp>

#include "notifications.hpp"
#include "ui/app_view.hpp"
#include "ui/i18n.hpp"
#include "ui/item_index.hpp"
#include "ui/jobs/store_write.hpp"
#include "ui/text_trim.hpp"
#include "ui/new_item.hpp"

namespace telvo {

namespace {

// Initialised by position, each English text before its Persian one, so a reordered field would
// silently show the wrong language. The formats reach fmt through fmt::runtime, which skips the
// compile-time check: both languages of a pair must take the same arguments in the same order, one
// title for "added", then date, planned and capacity for the body.
struct Texts {
  const char* added_en;
  const char* added_fa;
  const char* overload_title_en;
  const char* overload_title_fa;
  const char* overload_body_en;
  const char* overload_body_fa;
};

constexpr Texts kTexts{
    "Added \"{}\"",
    "«{}» اضافه شد",
    "Capacity Overload Warning",
    "هشدار شلوغی برنامه",
    "{}: {}m planned against {}m daily capacity.",
    "روز {}: {} دقیقه برنامه\u200cریزی شده (ظرفیت: {} دقیقه).",
};

}  // namespace

namespace jobs {

// `item_count` becomes the sort order through new_local_item: with 12 items already there the new
// one gets 12.0. The title is copied, not moved, because the caller still needs `draft.title` for
// its toast.
models::PlannerItem quick_capture_item(const quick_capture::QuickCaptureDraft& draft, std::string id,
                                       std::optional<std::string> owner_id, std::size_t item_count,
                                       std::int64_t now_ms) {
  models::PlannerItem item = new_local_item(std::move(id), draft.title, std::move(owner_id), item_count, now_ms);
  item.kind = draft.kind;
  item.scheduled_date = draft.date;
  item.start_minute = draft.start_minute;
  item.duration_minutes = draft.duration_minutes;
  item.is_pinned = draft.is_priority;
  // Pin and priority both follow the one flag of the draft: a priority line is pinned with
  // priority 2, any other is unpinned with 1.
  item.priority = draft.is_priority ? 2 : 1;
  return item;
}

std::string quick_capture_toast(std::string_view title, bool english) {
  return fmt::format(fmt::runtime(english ? kTexts.added_en : kTexts.added_fa), i18n::isolate(title));
}

std::optional<DesktopNotice> overload_warning(const std::vector<models::PlannerItem>& items,
                                              const std::vector<models::BusyDay>& busy_days,
                                              const models::UserSettings& settings, std::string_view date) {
  // The other overload checks the same switches again; checking here first avoids indexing all
  // items when no warning could come of it.
  if (!settings.notifications_enabled || !settings.overload_warning_enabled) return std::nullopt;
  return overload_warning(item_index::ItemIndex(items, {}).counts(date).tally.planned_minutes, busy_days, settings,
                          date);
}

std::optional<DesktopNotice> overload_warning(std::int64_t planned, const std::vector<models::BusyDay>& busy_days,
                                              const models::UserSettings& settings, std::string_view date) {
  if (!settings.notifications_enabled || !settings.overload_warning_enabled) return std::nullopt;
  // The first busy day with this date replaces the default outright, whether it is larger, smaller
  // or zero. With a default of 480 and a busy day of 120, 150 planned minutes warn against 120;
  // without that busy day they pass.
  std::int64_t capacity = settings.default_daily_capacity_m;
  for (const models::BusyDay& day : busy_days) {
    if (day.date == date) {
      capacity = day.available_minutes;
      break;
    }
  }
  // A day filled exactly is not overloaded: 480 planned against 480 gives no notice, 481 does.
  if (planned <= capacity) return std::nullopt;
  const bool en = settings.language_code == models::Language::En;
  return DesktopNotice{en ? kTexts.overload_title_en : kTexts.overload_title_fa,
                       fmt::format(fmt::runtime(en ? kTexts.overload_body_en : kTexts.overload_body_fa), date,
                                   planned, capacity)};
}

}  // namespace jobs

void TelvoAppView::submit_quick_capture(Cx& cx) {
  const std::string line(text_trim::trim(quick_capture_input.read(cx.app()).text()));
  if (util::is_blank(line)) return;
  follow_clock_date();  // "today" and "tomorrow" count from the clock's date
  const quick_capture::QuickCaptureDraft draft =
      quick_capture::parse_quick_capture(line, selected_date, settings.default_task_duration_m, today);
  // Signed out, the item is still written, just without an owner.
  std::optional<std::string> owner;
  if (session) owner = session->user.id;
  // Taken before reload(), so the size does not yet count the item being made.
  const models::PlannerItem item =
      jobs::quick_capture_item(draft, util::new_id(), std::move(owner), items.size(), util::now_ms());

  auto written = jobs::write_store(db, [&](store::Connection& conn) { return store::upsert_planner_item(conn, item, true); });
  if (!written) {
    // Nothing was added: say so, keep the typed line and start no sync.
    jobs::log_failed_write("Quick capture", written.error());
    show_toast(i18n::save_failed_text(written.error().display(), english()), cx);
    return;
  }

  // The typed line is cleared only now that the write has succeeded. warn_if_overloaded reads the
  // view's `list_index` instead of the item just written, so it has to stay behind reload().
  quick_capture_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
  select_date(draft.date);
  reload();
  warn_if_overloaded(draft.date);
  show_toast(jobs::quick_capture_toast(draft.title, english()), cx);
  // Checked here because sync_now without a session would show its sign-in hint on top of the
  // confirmation. If a run is already under way, sync_now returns without starting a second one.
  if (session) sync_now(cx);
}

void TelvoAppView::warn_if_overloaded(std::string_view date) const {
  if (auto notice = jobs::overload_warning(list_index.counts(date).tally.planned_minutes, busy_days, settings, date)) {
    notifications::send_notification(notice->summary, notice->body, false);
  }
}

}  // namespace telvo
