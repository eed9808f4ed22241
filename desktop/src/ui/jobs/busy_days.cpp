// The busy-day cycle of a date, and loading the shown week's wrap-up into the form.

#include "ui/jobs/busy_days.hpp"

#include <telvo/calendar.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/util.hpp>

#include "ui/app_view.hpp"
#include "ui/jobs/store_write.hpp"

namespace telvo {

namespace {

// Steps a date through the busy-day levels and fills the wrap-up form for the shown week.
// cycle_busy_level asks next_busy_day for the record to write, deletes the date's record when
// there is none, and reloads whether or not the write worked. load_week_wrap_up looks up the
// stored wrap-up and uses wrapup_form_week to remember which week the form belongs to.
struct Step {
  models::BusyDayLevel level;
  std::int32_t minutes;
  const char* en;
  const char* fa;
};

// There is no step for Normal because the cycle never writes it: removing the record takes its
// place.
constexpr Step kReduced{models::BusyDayLevel::Reduced, 120, "Reduced", "نیمه\u200cشلوغ"};
constexpr Step kBusy{models::BusyDayLevel::Busy, 60, "Busy day", "روز شلوغ"};
constexpr Step kOff{models::BusyDayLevel::Unavailable, 0, "Off / Unavailable", "آف / غیرفعال"};

}  // namespace

namespace jobs {

std::optional<models::BusyDay> next_busy_day(const std::vector<models::BusyDay>& busy_days, std::string_view date,
                                             bool english, std::string new_id) {
  const models::BusyDay* current = nullptr;
  for (const models::BusyDay& day : busy_days) {
    if (day.date == date) {
      current = &day;
      break;
    }
  }
  // A date without a record starts where a Normal one does, at Reduced.
  const Step* step = &kReduced;
  if (current) {
    switch (current->level) {
      case models::BusyDayLevel::Normal: step = &kReduced; break;
      case models::BusyDayLevel::Reduced: step = &kBusy; break;
      case models::BusyDayLevel::Busy: step = &kOff; break;
      // End of the cycle: none tells the caller to delete the date's record.
      case models::BusyDayLevel::Unavailable: return std::nullopt;
    }
  }
  // Built from scratch: only the level of the current record matters. A Busy day with its own
  // label and 90 minutes becomes Unavailable with 0 minutes and the standard label.
  models::BusyDay day;
  day.id = std::move(new_id);
  day.date = std::string(date);
  day.level = step->level;
  day.available_minutes = step->minutes;
  day.label = english ? step->en : step->fa;
  day.version = 1;
  return day;
}

// The result points into `wrap_ups`, so it must not be kept across a change to that list, such as
// a reload.
const models::WrapUp* week_wrap_up(const std::vector<models::WrapUp>& wrap_ups, std::string_view week_start) {
  for (const models::WrapUp& w : wrap_ups) {
    if (w.period_type == models::WrapUpPeriod::Week && w.period_start_date == week_start) return &w;
  }
  return nullptr;
}

}  // namespace jobs

void TelvoAppView::cycle_busy_level(const std::string& date, Cx& cx) {
  const std::optional<models::BusyDay> next = jobs::next_busy_day(busy_days, date, english(), util::new_id());
  const auto written = jobs::write_store(db, [&](store::Connection& conn) -> Result<void> {
    if (!next) return store::delete_busy_day_by_date(conn, date, true);
    auto stored = store::upsert_busy_day(conn, *next, true);
    if (!stored) return fail(stored.error());
    return {};
  });
  // No toast either way: the reload shows the level the store holds.
  if (!written) jobs::log_failed_write("Busy-day change", written.error());
  reload();
  cx.notify();
}

void TelvoAppView::load_week_wrap_up(Cx& cx) {
  const std::string week_start = calendar::week_start_iso(anchor_date, settings.week_start_day);
  const models::WrapUp* stored = jobs::week_wrap_up(wrap_ups, week_start);
  // Without a stored wrap-up the form keeps what was typed for this week, but
  // another week starts from an empty form, not the last week's notes.
  if (!stored && wrapup_form_week == week_start) return;
  wrapup_form_week = week_start;
  // A mood of 4 stands in both when the week has no wrap-up and when the stored one has no score.
  wrapup_mood = stored && stored->mood_score ? *stored->mood_score : 4;
  auto fill = [&](const Field& field, const std::optional<std::string>& note) {
    // A missing note gives empty text, which clears whatever another week left in the field.
    std::string text = stored && note ? *note : std::string();
    field.update(cx.app(), [&](text_field::TextField& f, auto& fcx) { f.set_text(std::move(text), fcx); });
  };
  fill(wrapup_wins_input, stored ? stored->wins_note : std::nullopt);
  fill(wrapup_blockers_input, stored ? stored->blockers_note : std::nullopt);
  fill(wrapup_next_input, stored ? stored->next_focus_note : std::nullopt);
}

}  // namespace telvo
