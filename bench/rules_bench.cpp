// Planning-rule throughput: iCalendar import and export of 20 000 events and
// the quick-capture parser. Run in a Release build, e.g.
//   rules_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "telvo/calendar.hpp"
#include "telvo/ics.hpp"
#include "telvo/quick_capture.hpp"

namespace {

// Measures reading and writing 20 000 calendar entries and parsing short capture lines. Two
// generators build the input from the loop index alone, so each run gets the same data:
// make_calendar gives the text for the import, make_items the planner items for the export. Both
// are called before the timed loops. This count sizes both inputs, is checked against the number
// of imported events and turns the timings into items per second.
constexpr int kEvents = 20000;

// A calendar as other programs write it: floating, UTC and zoned times, all-day
// events, folded lines, escapes and alarms.
std::string make_calendar() {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
  const std::int32_t first = telvo::calendar::gregorian_to_day_number(2025, 1, 1);
  for (int i = 0; i < kEvents; ++i) {
    // The dates cycle through 700 days from 1 January 2025, so each day gets 28 or 29 events.
    const auto day = telvo::calendar::day_number_to_gregorian(first + i % 700);
    const std::string date = fmt::format("{:04}{:02}{:02}", day.year, day.month, day.day);
    // Hours run from 6 to 19, so the hour + 1 used below is at most 20 and no event passes
    // midnight.
    const int hour = 6 + i % 14;
    text += "BEGIN:VEVENT\r\n";
    text += fmt::format("UID:bench-{}@example.org\r\nDTSTAMP:20250101T000000Z\r\n", i);
    switch (i % 4) {
      case 0:
        // A floating time, with neither Z nor TZID, lasting 45 minutes.
        text += fmt::format("DTSTART:{}T{:02}0000\r\nDTEND:{}T{:02}4500\r\n", date, hour, date, hour);
        break;
      case 1:
        text += fmt::format("DTSTART:{}T{:02}3000Z\r\nDTEND:{}T{:02}3000Z\r\n", date, hour, date,
                            hour + 1);
        break;
      case 2:
        // From quarter past to quarter to, an hour and a half in a named zone.
        text += fmt::format(
            "DTSTART;TZID=Europe/Berlin:{}T{:02}1500\r\nDTEND;TZID=Europe/Berlin:{}T{:02}4500\r\n",
            date, hour, date, hour + 1);
        break;
      default:
        // An all-day event has a date only and no end line.
        text += fmt::format("DTSTART;VALUE=DATE:{}\r\n", date);
    }
    // The line break and the one space after it are the fold: unfolding joins "lin" and "es" into
    // "lines".
    text += fmt::format("SUMMARY:Event {} with a title long enough to be folded over two lin\r\n"
                        " es\\, as calendar programs do\r\n",
                        i);
    text += "DESCRIPTION:Notes line one\\nline two\\; with escapes\r\n";
    text += "LOCATION:Room 4\r\nSTATUS:CONFIRMED\r\n";
    // As 5 and 4 share no factor, alarms fall on all four kinds of start. The alarm has a
    // DESCRIPTION of its own, which must not be taken for the event's.
    if (i % 5 == 0) {
      text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n"
              "END:VALARM\r\n";
    }
    text += "END:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  return text;
}

std::vector<telvo::models::PlannerItem> make_items() {
  std::vector<telvo::models::PlannerItem> items(kEvents);
  const std::int32_t first = telvo::calendar::gregorian_to_day_number(2025, 1, 1);
  for (int i = 0; i < kEvents; ++i) {
    auto& item = items[static_cast<std::size_t>(i)];
    item.id = fmt::format("0193a1b2-c3d4-7e5f-8a9b-{:012}", i);
    // The comma and semicolon, like the line break in the notes, need escaping in iCalendar text.
    item.title = fmt::format("Task {}, with a comma; and a semicolon", i);
    if (i % 3 == 0) item.notes = "Notes\nover two lines";
    item.scheduled_date = telvo::calendar::day_number_to_iso(first + i % 700);
    // Even items start between 08:00 and 17:58; odd ones get no start time.
    if (i % 2 == 0) item.start_minute = 480 + i % 600;
    item.duration_minutes = 30 + i % 90;
    if (i % 7 == 0) item.status = telvo::models::PlannerItemStatus::Done;
  }
  return items;
}

void BM_ImportIcs(benchmark::State& state) {
  const std::string text = make_calendar();
  std::size_t imported = 0;
  for (auto _ : state) {
    auto events = telvo::ics::import_ics(text);
    imported = events.size();
    benchmark::DoNotOptimize(events);
  }
  // Checked once after the loop, on the count of the last pass, so the check costs no measured
  // time.
  if (imported != static_cast<std::size_t>(kEvents)) state.SkipWithError("events lost");
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ImportIcs)->Unit(benchmark::kMillisecond);

void BM_ExportIcs(benchmark::State& state) {
  const auto items = make_items();
  for (auto _ : state) {
    auto text = telvo::ics::export_ics(items, 9);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ExportIcs)->Unit(benchmark::kMillisecond);

void BM_QuickCapture(benchmark::State& state) {
  // A mix of English and Persian, with times, durations, priority marks and a tag, so the result
  // is an average over unlike lines.
  const std::vector<std::string> lines = {
      "Buy milk",
      "Call mom tomorrow 18:30 20m !",
      "flight to Tabriz friday at 6:45 2.5h",
      "جلسه تیم پنج\u200cشنبه ساعت ۱۰:۳۰ ۱ ساعت و ۱۵ دقیقه",
      "important!! urgent pay rent",
      "day after tomorrow dentist",
      "meeting 1h30m",
      "#مهم خرید نان",
  };
  (void)telvo::quick_capture::rules();  // compiled once, outside the timing
  std::size_t i = 0;
  for (auto _ : state) {
    // The date is a constant, so the result does not hang on the day of the run.
    auto draft = telvo::quick_capture::parse_quick_capture(lines[i], "2026-12-14", 30);
    benchmark::DoNotOptimize(draft);
    // One line per iteration, going back to the first after the eighth.
    i = (i + 1) % lines.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuickCapture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
