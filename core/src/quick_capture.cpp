#include "telvo/quick_capture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "utf8_text.hpp"
#include "telvo/calendar.hpp"
#include "telvo/util.hpp"

namespace telvo::quick_capture {

struct CompiledPattern {
  pcre2_code* code = nullptr;
  ~CompiledPattern() { pcre2_code_free(code); }
};

namespace {

using models::PlannerItemKind;

constexpr std::int32_t kMinDuration = 15;
constexpr std::int32_t kMaxDuration = 720;

// Pattern texts; "\u200c" is the engine's escape (six characters), not the character.
constexpr std::string_view kPriority =
    R"((?i)(?:^|\s)(!+|#?مهم!*|#?پین!*|urgent!*|important!*)(?:\s|$))";
constexpr std::string_view kTrailingBang = R"(!+$)";
constexpr std::string_view kTravel =
    R"((?i)(سفر|پرواز|بلیط|مسافرت|\btrip\b|\bflight\b|\btravel\b))";
constexpr std::string_view kMeeting =
    R"((?i)(جلسه|رویداد|میهمانی|ملاقات|\bmeeting\b|\bevent\b|\bcall\b))";
constexpr std::string_view kRoutine = R"((?i)(روتین|عادت|هر\s*روز|\broutine\b|\bhabit\b))";
constexpr std::string_view kHoursMinutes =
    R"((?i)(\d+)\s*(?:h|hr|hrs|ساعت)\s*(?:و\s*)?(\d+)\s*(?:m|min|mins|دقیقه|د)(?:\s|$))";
constexpr std::string_view kDecimalHours =
    R"((?i)(\d+(?:\.\d+)?)\s*(?:h|hr|hrs|hour|hours|ساعت)(?:\s|$))";
constexpr std::string_view kMinutes =
    R"((?i)(\d+)\s*(?:m|min|mins|minute|minutes|دقیقه|د)(?:\s|$))";
// A time-of-day word after a clock time or an hour, joined or apart: am, pm
// (dotted or not), صبح and بامداد morning, ظهر noon, بعدازظهر and عصر
// afternoon, شب night.
#define TELVO_TIME_OF_DAY \
  R"((a\.?m\.?|p\.?m\.?|صبح|بامداد|بعد\s*[\u200c]?از\s*[\u200c]?ظهر|ظهر|عصر|شب))"
// Group 3 is the time-of-day word.
constexpr std::string_view kClockTime =
    R"((?i)(?:^|\s)(?:ساعت\s+|at\s+|@)?(\d{1,2}):(\d{2}))"
    R"((?:\s*)" TELVO_TIME_OF_DAY R"()?(?:\s|$))";
// An hour alone, on the dot: after ساعت or "at", or before a time-of-day
// word. ساعت after a number is the hours unit, and a number followed by a unit
// is a duration, so neither is a clock. Group 1 holds such a number with its
// unit, group 2 the word ساعت, group 3 the word "at", group 4 the hour and
// group 5 a time-of-day word; the caller decides which of these make a time.
constexpr std::string_view kHourAlone =
    R"((?i)(?:^|\s)(?:(?:(\d+(?:\.\d+)?\s*ساعت)|(ساعت)|(at))\s+)?(\d{1,2}))"
    R"((?:\s*)" TELVO_TIME_OF_DAY R"((?=\s|$)|)"
    R"((?!\s*(?:h|hr|hrs|hour|hours|m|min|mins|minute|minutes|ساعت|دقیقه|د)(?:\s|$)))(?:\s|$))";
#undef TELVO_TIME_OF_DAY
// Words that join an hour after "at" to the rest of the line ("dinner at 8
// with Sara"), so the number is not counting what follows it.
constexpr std::string_view kJoiningWord =
    R"((?i)(?:on|with|to|for|in|at|by|and|then|until|before|after|from|near)(?:\s|$))";
constexpr std::string_view kWhitespace = R"(\s+)";

struct DayRuleText {
  std::string_view pattern;
  bool is_weekday;
  std::uint8_t weekday;
  std::int32_t day_offset;
};

constexpr DayRuleText kDayRules[] = {
    {R"((?i)(?:^|\s)(پس\s*[\u200c]?فردا|day\s+after\s+tomorrow)(?:\s|$))", false, 0, 2},
    {R"((?i)(?:^|\s)(فردا|tomorrow|tmr)(?:\s|$))", false, 0, 1},
    {R"((?i)(?:^|\s)(امروز|today)(?:\s|$))", false, 0, 0},
    {R"((?i)(?:^|\s)(پنج\s*[\u200c]?شنبه|thursday|thu)(?:\s|$))", true, 4, 0},
    {R"((?i)(?:^|\s)(چهار\s*[\u200c]?شنبه|wednesday|wed)(?:\s|$))", true, 3, 0},
    {R"((?i)(?:^|\s)(سه\s*[\u200c]?شنبه|tuesday|tue)(?:\s|$))", true, 2, 0},
    {R"((?i)(?:^|\s)(دو\s*[\u200c]?شنبه|monday|mon)(?:\s|$))", true, 1, 0},
    {R"((?i)(?:^|\s)(یک\s*[\u200c]?شنبه|sunday|sun)(?:\s|$))", true, 7, 0},
    {R"((?i)(?:^|\s)(جمعه|friday|fri)(?:\s|$))", true, 5, 0},
    {R"((?i)(?:^|\s)(شنبه|saturday|sat)(?:\s|$))", true, 6, 0},
};

Pattern compile(std::string_view text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UTF and UCP give Unicode \d, \s and \b; ALT_BSUX reads \uhhhh; "$" only at the very end.
  constexpr std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options,
                                   &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    std::fprintf(stderr, "quick capture pattern does not compile at %zu: %s\n",
                 static_cast<std::size_t>(offset), reinterpret_cast<const char*>(message));
    std::abort();
  }
  // JIT is an optimisation only; the interpreter runs the pattern when it is unavailable.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto pattern = std::make_shared<CompiledPattern>();
  pattern->code = code;
  return pattern;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create(8, nullptr));
  return data.get();
}

struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::array<std::string_view, 6> group;  // [0] unused; an unset group is empty
};

// First match in text (valid UTF-8) at or after byte `from`; `anchored` asks
// for one that starts exactly there. Engine errors (such as a match limit on
// absurd input) count as no match.
std::optional<Match> find(const Pattern& pattern, std::string_view text, std::size_t from = 0,
                          bool anchored = false) {
  pcre2_match_data* data = thread_match_data();
  const int rc = pcre2_match(pattern->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             from, PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0U), data,
                             nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  const std::uint32_t pairs = pcre2_get_ovector_count(data);
  Match m;
  m.start = ov[0];
  m.end = ov[1];
  for (std::uint32_t n = 1; n < m.group.size(); ++n) {
    if (n >= pairs || static_cast<std::uint32_t>(rc) <= n || ov[2 * n] == PCRE2_UNSET) continue;
    m.group[n] = text.substr(ov[2 * n], ov[2 * n + 1] - ov[2 * n]);
  }
  return m;
}

// Builds a new string rather than std::string::replace (GCC 12 warns falsely on it at -O3).
void replace(std::string& text, const Match& m, std::string_view with) {
  std::string out;
  out.reserve(text.size() - (m.end - m.start) + with.size());
  out.append(text, 0, m.start);
  out.append(with);
  out.append(text, m.end, std::string::npos);
  text.swap(out);
}

void trim_in_place(std::string& text) {
  const std::string_view t = utf8_text::trim(text);
  if (t.size() != text.size()) text = std::string(t);
}

// The working text keeps the digits as typed; numbers are read with Persian and
// Arabic-Indic digits mapped to ASCII. Digits of other scripts do not read.
std::optional<std::int32_t> read_i32(std::string_view typed) {
  const std::string digits = calendar::digits_to_ascii(typed);
  std::int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || ptr != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return v;
}

// Reads "\d+(\.\d+)?" as a decimal number; a value too large for a double is infinite.
std::optional<double> read_decimal(std::string_view typed) {
  const std::string text = calendar::digits_to_ascii(typed);
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const std::string_view whole = std::string_view(text).substr(0, text.find('.'));
    const bool nonzero = whole.find_first_not_of('0') != std::string_view::npos;
    return nonzero ? HUGE_VAL : 0.0;
  }
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

std::int32_t clamp_duration(std::int64_t minutes) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(minutes, kMinDuration, kMaxDuration));
}

// Rounds to the nearest whole minute, halves away from zero, then clamps.
std::int32_t clamp_duration(double minutes) {
  const double r = std::round(minutes);
  if (!(r >= kMinDuration)) return kMinDuration;  // NaN included
  if (r >= kMaxDuration) return kMaxDuration;
  return static_cast<std::int32_t>(r);
}

std::string collapse_whitespace(const QuickCaptureRules& r, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string_view rest = text;
  while (auto m = find(r.whitespace, rest)) {
    out.append(rest.substr(0, m->start));
    out.push_back(' ');
    rest.remove_prefix(m->end);
  }
  out.append(rest);
  return out;
}

// Replaces the first match of the priority pattern by one space until none is
// left, in one pass. A later match never starts before the space that replaced
// the previous one (the text before it is unchanged and held no match), so the
// search resumes there: the space is written over the match's last byte and the
// rest of the text, from that space on, is searched again. The pattern has no
// look-behind, and a marker cannot begin with that space, so searching the rest
// on its own finds what a search of the whole new text would.
std::string strip_priority_markers(const Pattern& priority, std::string text) {
  auto m = find(priority, text);
  if (!m) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t base = 0;  // where the searched rest begins in text
  while (m) {
    out.append(text, base, m->start);
    base += m->end - 1;
    text[base] = ' ';
    m = find(priority, std::string_view(text).substr(base));
  }
  out.append(text, base, std::string::npos);
  return out;
}

constexpr std::string_view kNight = "شب";

// The hour (0 to 23) a time-of-day word makes of an hour typed as 1 to 12:
// the morning words make 12 midnight; the afternoon words move 1 to 11 past
// noon; noon takes whichever reading lies nearer midday; at night 12 is
// midnight, 1 to 5 lie after it ("پرواز ساعت ۳ شب" is a 3 a.m. flight) and
// 6 to 11 are evening hours. Other hours stand as written.
std::int32_t with_time_of_day(std::int32_t hour, std::string_view word) {
  if (word.empty() || hour < 1 || hour > 12) return hour;
  const char first = static_cast<char>(word.front() | 0x20);  // ASCII lower case
  if (first == 'a' || word == "صبح" || word == "بامداد") return hour == 12 ? 0 : hour;
  if (word == "ظهر") return hour < 6 ? hour + 12 : hour;
  if (word == kNight) return hour == 12 ? 0 : hour < 6 ? hour : hour + 12;
  return hour == 12 ? 12 : hour + 12;  // pm, عصر, بعدازظهر
}

// Whether the text after an hour typed after "at" ends the line, opens
// another fragment the parser reads (a priority marker, a duration or a day
// word) or a joining word; otherwise the number belongs to the title ("look
// at 5 photos").
bool only_fragments_follow(const QuickCaptureRules& r, std::string_view rest) {
  rest = utf8_text::trim(rest);
  if (rest.empty()) return true;
  const auto opens = [rest](const Pattern& p) { return find(p, rest, 0, true).has_value(); };
  if (opens(r.priority) || opens(r.hours_minutes) || opens(r.decimal_hours) || opens(r.minutes) ||
      opens(r.joining_word)) {
    return true;
  }
  return std::any_of(r.day_rules.begin(), r.day_rules.end(),
                     [&](const DayRule& rule) { return opens(rule.regex); });
}

}  // namespace

QuickCaptureRules compile_rules() {
  QuickCaptureRules r;
  r.day_rules.reserve(std::size(kDayRules));
  for (const auto& d : kDayRules) {
    r.day_rules.push_back(DayRule{compile(d.pattern), d.is_weekday, d.weekday, d.day_offset});
  }
  r.priority = compile(kPriority);
  r.trailing_bang = compile(kTrailingBang);
  r.travel = compile(kTravel);
  r.meeting = compile(kMeeting);
  r.routine = compile(kRoutine);
  r.hours_minutes = compile(kHoursMinutes);
  r.decimal_hours = compile(kDecimalHours);
  r.minutes = compile(kMinutes);
  r.clock_time = compile(kClockTime);
  r.hour_alone = compile(kHourAlone);
  r.joining_word = compile(kJoiningWord);
  r.whitespace = compile(kWhitespace);
  return r;
}

const QuickCaptureRules& rules() {
  static const QuickCaptureRules table = compile_rules();  // built once, thread-safe
  return table;
}

QuickCaptureDraft parse_quick_capture(std::string_view text, std::string_view base_date,
                                      std::int32_t default_duration, std::string_view today) {
  const QuickCaptureRules& r = rules();
  // The engine runs in UTF mode: malformed bytes become U+FFFD first. The
  // fragments are cut from the line as typed, so the title keeps its digits;
  // \d matches Persian digits as well, and only the numbers read are mapped.
  const std::string input = utf8_text::to_valid_utf8(text);
  std::string work(utf8_text::trim(input));

  QuickCaptureDraft draft;
  draft.date = std::string(base_date);
  draft.duration_minutes = clamp_duration(std::int64_t{default_duration});

  // Priority markers.
  if (find(r.priority, work) || (!work.empty() && work.back() == '!')) {
    if (auto m = find(r.trailing_bang, work)) replace(work, *m, "");
    trim_in_place(work);
    work = strip_priority_markers(r.priority, std::move(work));
    if (auto m = find(r.trailing_bang, work)) replace(work, *m, "");
    trim_in_place(work);
    draft.is_priority = true;
  }

  // Kind words stay in the title.
  if (find(r.travel, work)) {
    draft.kind = PlannerItemKind::Trip;
  } else if (find(r.meeting, work)) {
    draft.kind = PlannerItemKind::Event;
  } else if (find(r.routine, work)) {
    draft.kind = PlannerItemKind::Routine;
  }

  if (auto m = find(r.clock_time, work)) {
    const auto hour = read_i32(m->group[1]);
    const auto minute = read_i32(m->group[2]);
    if (hour && minute && *hour < 24 && *minute <= 59) {
      draft.start_minute = with_time_of_day(*hour, m->group[3]) * 60 + *minute;
      replace(work, *m, " ");
    }
  }
  std::size_t from = 0;
  while (!draft.start_minute) {
    const auto m = find(r.hour_alone, work, from);
    if (!m) break;
    const auto end_of = [&work](std::string_view group) {
      return static_cast<std::size_t>(group.data() - work.data()) + group.size();
    };
    const std::string_view duration = m->group[1];
    if (!duration.empty()) {
      // A duration, then a number: the number may still be an hour before a
      // time-of-day word ("۲ ساعت ۵ عصر"), so the next try starts after the unit.
      from = end_of(duration);
      continue;
    }
    // The next try starts right after this hour: the white space after it may open one.
    const std::string_view hour_text = m->group[4];
    from = end_of(hour_text);
    const auto hour = read_i32(hour_text);
    if (!hour || *hour >= 24) continue;
    const std::string_view time_of_day = m->group[5];
    const bool after_saat = !m->group[2].empty();
    const bool after_at = !m->group[3].empty();
    if (!after_saat && !after_at) {
      // A bare number before شب counts nights ("سفر ۳ شب"); the other words
      // make it an hour.
      if (time_of_day.empty() || time_of_day == kNight) continue;
    } else if (after_at && time_of_day.empty() &&
               !only_fragments_follow(r, std::string_view(work).substr(m->end))) {
      continue;
    }
    draft.start_minute = with_time_of_day(*hour, time_of_day) * 60;
    replace(work, *m, " ");
  }

  if (auto m = find(r.hours_minutes, work)) {
    // 64-bit sum: no group can overflow before the clamp.
    const auto hours = read_i32(m->group[1]);
    const std::int64_t hours_part = hours ? std::int64_t{*hours} * 60 : 60;
    const std::int64_t minutes_part = read_i32(m->group[2]).value_or(0);
    draft.duration_minutes = clamp_duration(hours_part + minutes_part);
    replace(work, *m, " ");
  } else if (auto m = find(r.decimal_hours, work)) {
    const auto hours = read_decimal(m->group[1]);
    draft.duration_minutes = hours ? clamp_duration(*hours * 60.0) : clamp_duration(std::int64_t{60});
    replace(work, *m, " ");
  } else if (auto m = find(r.minutes, work)) {
    draft.duration_minutes = clamp_duration(std::int64_t{read_i32(m->group[1]).value_or(default_duration)});
    replace(work, *m, " ");
  }

  for (const auto& rule : r.day_rules) {
    const auto m = find(rule.regex, work);
    if (!m) continue;
    // Weekday names count from the day the capture is for, relative words
    // from today: "tomorrow" means the same day whichever day is selected.
    const std::int32_t base = calendar::gregorian_to_day_number(
        calendar::parse_iso_date_or_today(rule.is_weekday ? base_date : today));
    std::int32_t day = base + rule.day_offset;
    if (rule.is_weekday) day = base + (rule.weekday - calendar::iso_weekday(base) + 7) % 7;
    draft.date = calendar::day_number_to_iso(day);
    draft.date_phrase = std::string(utf8_text::trim(m->group[1]));
    replace(work, *m, " ");
    break;
  }

  draft.title = collapse_whitespace(r, utf8_text::trim(work));
  if (util::is_blank(draft.title)) draft.title = std::string(utf8_text::trim(input));
  return draft;
}

}  // namespace telvo::quick_capture
