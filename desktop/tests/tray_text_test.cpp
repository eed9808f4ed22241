// The tray's status text from the view's items, today's date and the settings.

#include <gtest/gtest.h>

#include "tray_text.hpp"

namespace telvo::tray_text {
namespace {

using models::Language;
using models::NumeralSystem;
using models::PlannerItem;
using models::PlannerItemStatus;

// Only date and status vary between items, as the counting depends on them. An empty date stands
// for an item that is not scheduled.
PlannerItem item(std::optional<std::string> date, PlannerItemStatus status) {
  PlannerItem p;
  p.id = "i";
  p.title = "t";
  p.scheduled_date = std::move(date);
  p.status = status;
  return p;
}

const std::string kToday = "2025-03-21";

// Five items carry exactly today's date; one is cancelled, which leaves 4, and two of those are
// done. The other four are Done but have an earlier, absent, space-padded or shortened date. A
// loose comparison of dates would therefore raise both numbers.
std::vector<PlannerItem> mixed_day() {
  return {item(kToday, PlannerItemStatus::Done),       item(kToday, PlannerItemStatus::Done),
          item(kToday, PlannerItemStatus::InProgress), item(kToday, PlannerItemStatus::Todo),
          item(kToday, PlannerItemStatus::Cancelled),  item("2025-03-20", PlannerItemStatus::Done),
          item(std::nullopt, PlannerItemStatus::Done), item(kToday + " ", PlannerItemStatus::Done),
          item("2025-03-2", PlannerItemStatus::Done)};
}

models::UserSettings settings(Language language, NumeralSystem digits) {
  models::UserSettings s;
  s.language_code = language;
  s.numeral_system = digits;
  return s;
}

TEST(TrayText, CountsOnlyTodaysItemsThatAreNotCancelled) {
  // The first number counts done items, the second all that count for today.
  EXPECT_EQ(count_today(mixed_day(), kToday), (TodayCount{2, 4}));
  EXPECT_EQ(count_today({}, kToday), (TodayCount{0, 0}));
  // A cancelled item is left out of the total too, so the result equals that of an empty day.
  EXPECT_EQ(count_today({item(kToday, PlannerItemStatus::Cancelled)}, kToday), (TodayCount{0, 0}));
}

TEST(TrayText, LanguageAndDigits) {
  struct Case {
    Language language;
    NumeralSystem digits;
    std::vector<PlannerItem> items;
    std::string text;
    bool persian;
  };
  // The digit setting matters only in Persian: English keeps Latin digits even when Persian ones
  // are chosen. The persian flag follows the language alone, as the row with Latin digits shows.
  const std::vector<Case> cases{
      {Language::En, NumeralSystem::Latin, mixed_day(), "Today: 2/4 done", false},
      {Language::En, NumeralSystem::Persian, mixed_day(), "Today: 2/4 done", false},
      {Language::En, NumeralSystem::Latin, {}, "Today: 0/0 done", false},
      {Language::Fa, NumeralSystem::Persian, mixed_day(), "امروز: ۲ از ۴ انجام شد", true},
      {Language::Fa, NumeralSystem::Latin, mixed_day(), "امروز: 2 از 4 انجام شد", true},
      {Language::Fa, NumeralSystem::Persian, {}, "امروز: ۰ از ۰ انجام شد", true},
  };
  for (const Case& c : cases) {
    const auto s = settings(c.language, c.digits);
    EXPECT_EQ(status_text(c.items, kToday, s), c.text);
    EXPECT_EQ(tray_is_persian(s), c.persian);
  }
}

TEST(TrayText, WithoutATrayTheTextIsStillComputed) {
  // A null handle means that no tray is running. The call must cope with it and still return the
  // text.
  EXPECT_EQ(update_tray_status(nullptr, mixed_day(), kToday, settings(Language::En, NumeralSystem::Latin)),
            "Today: 2/4 done");
}

}  // namespace
}  // namespace telvo::tray_text
