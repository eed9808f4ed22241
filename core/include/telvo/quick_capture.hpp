#pragma once

// The quick-capture parser: one typed line (Persian or English) with a title,
// a day word, a clock time, a duration and a priority marker becomes a task
// draft. Pure; the rule table is compiled once per process and shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telvo/models/records.hpp"

namespace telvo::quick_capture {

struct QuickCaptureDraft {
  std::string title;
  std::string date;
  std::optional<std::string> date_phrase;
  std::optional<std::int32_t> start_minute;
  std::int32_t duration_minutes = 30;
  bool is_priority = false;
  models::PlannerItemKind kind = models::PlannerItemKind::Task;

  bool operator==(const QuickCaptureDraft&) const = default;
};

// A compiled regular expression; its representation belongs to the engine.
struct CompiledPattern;
using Pattern = std::shared_ptr<const CompiledPattern>;

struct DayRule {
  Pattern regex;
  bool is_weekday = false;
  std::uint8_t weekday = 0;      // ISO weekday, for weekday rules
  std::int32_t day_offset = 0;   // days after the base date, for relative rules
};

struct QuickCaptureRules {
  std::vector<DayRule> day_rules;  // ten rules, in matching order
  Pattern priority;
  Pattern trailing_bang;
  Pattern travel;
  Pattern meeting;
  Pattern routine;
  Pattern hours_minutes;
  Pattern decimal_hours;
  Pattern minutes;
  Pattern clock_time;
  Pattern hour_alone;
  Pattern joining_word;
  Pattern whitespace;
};

// Builds the rule table. A pattern that fails to compile is a defect of the
// program and aborts it.
QuickCaptureRules compile_rules();
// The process-wide table, built on first use (thread-safe).
const QuickCaptureRules& rules();

// base_date: the day the capture is for (ISO text, kept as given unless a day
// word moves it); weekday words count from it. today: the day the relative
// words (today, tomorrow, the day after) count from; empty or unreadable means
// the clock's date. default_duration is clamped to 15..720. A time-of-day word
// after a time (am, pm, صبح, بامداد, ظهر, بعدازظهر, عصر, شب) sets its half of
// the day, and makes a bare hour a time as well, but for شب ("سفر ۳ شب" is
// three nights). An hour alone after "at" is a time only at the end of the
// line or before another fragment or a joining word ("dinner at 8 with
// Sara"), so "look at 5 photos" keeps its words. A title that would draw
// nothing falls back to the whole line.
QuickCaptureDraft parse_quick_capture(std::string_view text, std::string_view base_date,
                                      std::int32_t default_duration, std::string_view today = {});

}  // namespace telvo::quick_capture
