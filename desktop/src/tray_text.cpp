/*
 * Counts today's items and turns the count into the tray's status line. The overloads that take
 * items reduce them to a TodayCount and forward to the ones that take the count, so both routes
 * give the same text.
 */
#include "tray_text.hpp"

#include <fmt/format.h>

#include "ui/i18n.hpp"

namespace telvo::tray_text {

TodayCount count_today(const std::vector<models::PlannerItem>& items, std::string_view today) {
  schedule::DayTally tally;
  for (const models::PlannerItem& item : items) {
    if (item.scheduled_date && *item.scheduled_date == today) tally.add(item);
  }
  return TodayCount::of(tally);
}

TodayCount TodayCount::of(const schedule::DayTally& tally) {
  return {.done = tally.done_count, .total = tally.item_count};
}

bool tray_is_persian(const models::UserSettings& settings) { return settings.language_code != models::Language::En; }

std::string status_text(const std::vector<models::PlannerItem>& items, std::string_view today,
                        const models::UserSettings& settings) {
  return status_text(count_today(items, today), settings);
}

std::string status_text(const TodayCount& count, const models::UserSettings& settings) {
  // English leaves the numeral setting aside: 3 of 5 gives "Today: 3/5 done" whatever digits are
  // chosen.
  if (!tray_is_persian(settings)) return fmt::format("Today: {}/{} done", count.done, count.total);
  const bool latin = settings.numeral_system == models::NumeralSystem::Latin;
  return fmt::format("امروز: {} از {} انجام شد", i18n::format_count(count.done, latin),
                     i18n::format_count(count.total, latin));
}

std::string update_tray_status(tray::TrayHandle* tray, const std::vector<models::PlannerItem>& items,
                               std::string_view today, const models::UserSettings& settings) {
  return update_tray_status(tray, count_today(items, today), settings);
}

std::string update_tray_status(tray::TrayHandle* tray, const TodayCount& count, const models::UserSettings& settings) {
  std::string text = status_text(count, settings);
  if (tray != nullptr) {
    const bool persian = tray_is_persian(settings);
    // Capturing by reference works because update returns only after the change has run. Both
    // fields are set under one lock, so the tray cannot publish the new text with the old language
    // flag.
    tray->update([&](tray::AppTray& t) {
      t.status_text = text;
      t.persian = persian;
    });
  }
  return text;
}

}  // namespace telvo::tray_text
