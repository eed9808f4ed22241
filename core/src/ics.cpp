/*
 * Reads iCalendar text into events and writes planner items out as iCalendar text. On import,
 * folded lines are joined, then fed one by one to Importer, which gathers the raw properties of an
 * event or a time zone until its END line and only then interprets them. An event whose zone is
 * still unknown keeps an empty slot in the output and is completed by finish(), so finish() must
 * follow the last line. Times read in UTC or in a named zone become local dates and minutes, while
 * floating times keep the date and minute as written. Export writes floating local times and needs
 * no zone definitions.
 */
#include "telvo/ics.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "ics_zone.hpp"
#include "utf8_text.hpp"
#include "telvo/calendar.hpp"
#include "telvo/util.hpp"

namespace telvo::ics {
namespace {

using calendar::GregorianDate;
using models::PlannerItemStatus;

// The day number of 1970-01-01. Adding it to a count of days since the Unix epoch gives the day
// numbers the calendar functions use.
constexpr std::int64_t kUnixEpochDay = 2440588;
// Import does not clamp to these limits: a length outside 15 to 720 minutes is dropped in favour
// of the default. Export does raise shorter lengths to the minimum.
constexpr std::int32_t kMinDuration = 15;
constexpr std::int32_t kMaxDuration = 720;
constexpr std::int32_t kDefaultDuration = 60;

// Only the first argument is folded to upper case, so the second must already be upper case or
// letters will never match.
bool iequals_ascii(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly the given ASCII digits; false for anything else.
bool read_digits(std::string_view s, unsigned& out) {
  if (s.empty()) return false;
  unsigned v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    // There is no overflow check here. Callers pass at most nine digits, which fit in 32 bits; a
    // new caller must limit the length too.
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The output is written only on success, so a caller's default survives a failed read.
  out = v;
  return true;
}

std::optional<GregorianDate> read_compact_date(std::string_view s) {
  unsigned y = 0;
  unsigned m = 0;
  unsigned d = 0;
  if (s.size() != 8 || !read_digits(s.substr(0, 4), y) || !read_digits(s.substr(4, 2), m) ||
      !read_digits(s.substr(6, 2), d)) {
    return std::nullopt;
  }
  const auto year = static_cast<std::int32_t>(y);
  // The month is checked before its length is looked up, so the narrowing cast only sees 1 to 12.
  // The length check accepts 20240229 and refuses 20250229.
  if (m < 1 || m > 12 || d < 1 || d > calendar::gregorian_month_length(year, static_cast<std::uint8_t>(m))) {
    return std::nullopt;
  }
  return GregorianDate{year, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Writes no zone suffix, which makes the value a floating local time, and always writes 00 for the
// seconds because callers work in whole minutes.
void append_compact(std::string& out, const GregorianDate& g, unsigned hour, unsigned minute) {
  fmt::format_to(std::back_inserter(out), "{:04}{:02}{:02}T{:02}{:02}00", g.year, g.month, g.day,
                 hour, minute);
}

// The date plus a minute count (already at least 0) rolling over midnight.
void append_local_datetime(std::string& out, const GregorianDate& date, std::int64_t minute) {
  // Minute 1470 of a day gives 1470 / 1440 = 1 day more and a rest of 30, so 00:30 on the next
  // day.
  const std::int64_t day =
      std::int64_t{calendar::gregorian_to_day_number(date)} + minute / 1440;
  const auto rest = static_cast<unsigned>(minute % 1440);
  append_compact(out, calendar::day_number_to_gregorian(static_cast<std::int32_t>(day)), rest / 60,
                 rest % 60);
}

// Converts an instant to the date and minute of the system's local zone, keeping the exact instant
// beside them so that lengths can be taken across zones.
ParsedDateTime from_utc(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  ParsedDateTime out;
  out.instant_ms = utc_seconds * 1000;
  if (localtime_r(&t, &tm) == nullptr) {
    // Outside what the C library can represent: keep UTC.
    const std::int64_t days = utc_seconds >= 0 ? utc_seconds / 86400 : (utc_seconds - 86399) / 86400;
    // The day count is rounded down, not toward zero, so times before 1970 land on the right day.
    // At -1 second it is (-1 - 86399) / 86400 = -1, and the remaining 86399 seconds give minute
    // 1439.
    out.date = calendar::day_number_to_iso(static_cast<std::int32_t>(days + kUnixEpochDay));
    out.start_minute = static_cast<std::int32_t>((utc_seconds - days * 86400) / 60);
    return out;
  }
  // std::tm counts years from 1900 and months from 0.
  out.date = calendar::to_iso(GregorianDate{tm.tm_year + 1900, static_cast<std::uint8_t>(tm.tm_mon + 1),
                                            static_cast<std::uint8_t>(tm.tm_mday)});
  out.start_minute = tm.tm_hour * 60 + tm.tm_min;
  return out;
}

// The end of a content line's name and parameters: its first colon outside a
// quoted parameter value (ALTREP="data:..." holds colons). A quote left open
// falls back to the first colon.
std::size_t name_end(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return colon;
  // Only a quote before the first colon can open a parameter value. A later one belongs to the
  // property's value and must not affect the split.
  std::size_t i = line.substr(0, colon).find('"');
  if (i == std::string_view::npos) return colon;  // the common case, no quote before the colon
  bool quoted = true;
  for (++i; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ':' && !quoted) {
      return i;
    }
  }
  return colon;
}

// The value of the TZID parameter in "TZID=...;VALUE=..." (quotes removed; a
// semicolon inside quotes does not end a parameter).
std::string_view tzid_param(std::string_view params) {
  while (!params.empty()) {
    std::size_t end = 0;
    // The scan stops at a semicolon only outside quotes; a quote left open makes the parameter run
    // to the end of the text.
    for (bool quoted = false; end < params.size() && (quoted || params[end] != ';'); ++end) {
      if (params[end] == '"') quoted = !quoted;
    }
    const std::string_view param = params.substr(0, end);
    params = end < params.size() ? params.substr(end + 1) : std::string_view{};
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals_ascii(param.substr(0, eq), "TZID")) continue;
    std::string_view value = param.substr(eq + 1);
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The result is a view into the caller's line, so it must be copied before that text goes
    // away, as Importer::line does.
    return value;
  }
  return {};
}

// A date or date-time value as written: "YYYYMMDD" or "YYYYMMDDTHHMM[SS][Z]".
struct WallTime {
  GregorianDate date;
  bool has_time = false;
  bool utc = false;
  unsigned hour = 0;
  unsigned minute = 0;
  std::int64_t seconds = 0;  // the civil date-time counted as if it were UTC
};

std::optional<WallTime> read_wall_time(std::string_view value) {
  const std::string_view v = utf8_text::trim(value);
  const auto t = v.find('T');
  WallTime out;
  // A T at index 8 proves the text has at least nine characters, so the subtraction cannot wrap.
  // With fewer than four characters after the T, as in "20250301T09", the text falls through to
  // the date-only read and fails there for its length.
  if (t == 8 && v.size() - 9 >= 4) {
    const auto date = read_compact_date(v.substr(0, 8));
    if (!date) return std::nullopt;
    std::string_view time = v.substr(9);
    while (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
      time.remove_suffix(1);
      out.utc = true;
    }
    unsigned second = 0;
    if (time.size() < 4 || !read_digits(time.substr(0, 2), out.hour) ||
        !read_digits(time.substr(2, 2), out.minute) || out.hour > 23 || out.minute > 59) {
      return std::nullopt;
    }
    // Seconds are optional and need both digits. A pair of other ASCII characters counts as 0
    // seconds, while a non-ASCII byte rejects the whole value.
    if (time.size() >= 6) {
      const std::string_view pair = time.substr(4, 2);
      if (static_cast<unsigned char>(pair[0]) >= 0x80 || static_cast<unsigned char>(pair[1]) >= 0x80) {
        return std::nullopt;
      }
      if (!read_digits(pair, second)) second = 0;
      if (second > 59) return std::nullopt;
    }
    out.date = *date;
    out.has_time = true;
    out.seconds = zone::civil_to_seconds(date->year, date->month, date->day, out.hour, out.minute, second);
    return out;
  }
  const auto date = read_compact_date(v);
  if (!date) return std::nullopt;
  out.date = *date;
  // A date alone counts from its midnight, and has_time stays false so that callers can tell it
  // from a real 00:00.
  out.seconds = zone::civil_to_seconds(date->year, date->month, date->day, 0, 0, 0);
  return out;
}

// A DTSTART or DTEND value read in a zone (none: floating), with whether it
// floats and its wall-clock seconds.
struct Reading {
  ParsedDateTime parsed;
  bool floating = false;
  std::int64_t wall = 0;
};

// Cases are tried from the most to the least certain: a date alone, then a UTC mark, then the
// given zone, then floating. A trailing Z therefore wins over a TZID on the same property.
std::optional<Reading> read_datetime(std::string_view value, const zone::Zone* in_zone) {
  const auto w = read_wall_time(value);
  if (!w) return std::nullopt;
  Reading out;
  out.wall = w->seconds;
  // No start minute is set for a date alone, and make_event then leaves the default duration in
  // place.
  if (!w->has_time) {
    out.parsed.date = calendar::to_iso(w->date);
    out.parsed.instant_ms = w->seconds * 1000;
    return out;
  }
  if (w->utc) {
    out.parsed = from_utc(w->seconds);
    return out;
  }
  if (in_zone != nullptr) {
    auto offset_at = [&](std::int64_t s) { return in_zone->offset_at(s); };
    // Inside a forward change the offset before the gap applies (RFC 5545).
    const std::int64_t instant =
        zone::wall_to_utc(w->seconds, offset_at).value_or(w->seconds - zone::offset_before(w->seconds, offset_at));
    // The instant is expressed in the local zone again, so an event abroad can land on another
    // date than the one written in the text.
    out.parsed = from_utc(instant);
    return out;
  }
  // Floating time: the value's own date and minute, the instant in the local zone.
  out.floating = true;
  out.parsed.date = calendar::to_iso(w->date);
  out.parsed.start_minute = static_cast<std::int32_t>(w->hour * 60 + w->minute);
  // If the wall time has no local instant, its seconds are used as though they were UTC. The date
  // and minute above do not depend on this.
  out.parsed.instant_ms = zone::wall_to_utc(w->seconds, zone::local_offset_at).value_or(w->seconds) * 1000;
  return out;
}

// A DURATION value (RFC 5545 dur-value: "P1W", "-P1DT2H", "PT1H30M15S") in
// seconds; a day counts 24 hours.
std::optional<std::int64_t> parse_duration(std::string_view value) {
  // The sign applies to the whole sum: "-P1DT2H" gives -(86400 + 7200) = -93600, and "PT1H30M15S"
  // gives 3600 + 1800 + 15 = 5415.
  std::string_view v = utf8_text::trim(value);
  std::int64_t sign = 1;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    if (v.front() == '-') sign = -1;
    v.remove_prefix(1);
  }
  if (v.empty() || (v.front() != 'P' && v.front() != 'p')) return std::nullopt;
  v.remove_prefix(1);
  struct Unit {
    char letter;
    bool in_time;
    std::int64_t seconds;
  };
  static constexpr Unit kUnits[] = {{'W', false, 604800}, {'D', false, 86400}, {'H', true, 3600},
                                    {'M', true, 60},      {'S', true, 1}};
  bool in_time = false;
  bool time_has_unit = false;
  std::size_t next_unit = 0;  // units come in the order of kUnits, each once
  std::int64_t total = 0;
  bool any = false;
  while (!v.empty()) {
    if (v.front() == 'T' || v.front() == 't') {
      if (in_time) return std::nullopt;
      in_time = true;
      v.remove_prefix(1);
      continue;
    }
    std::size_t digits = 0;
    while (digits < v.size() && is_digit(v[digits])) ++digits;
    unsigned n = 0;
    // Refuses a missing number, a number with no letter after it and more than nine digits. That
    // limit keeps the read within 32 bits and the total within 64.
    if (digits == 0 || digits > 9 || digits == v.size() || !read_digits(v.substr(0, digits), n)) return std::nullopt;
    char letter = v[digits];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    v.remove_prefix(digits + 1);
    // The search starts after the last unit used, so a repeated or out-of-order unit is never
    // found. In "PT5M1H" the M moves next_unit past H, and the value is rejected.
    std::size_t u = next_unit;
    while (u < std::size(kUnits) && kUnits[u].letter != letter) ++u;
    // The unit must also stand on its own side of the T, so "P5M" is refused rather than read as
    // five minutes.
    if (u == std::size(kUnits) || kUnits[u].in_time != in_time) return std::nullopt;
    next_unit = u + 1;
    total += std::int64_t{n} * kUnits[u].seconds;
    any = true;
    time_has_unit = time_has_unit || in_time;
  }
  // Refuses a bare "P" because it has no unit, and "P1DT" because nothing follows its T.
  if (!any || (in_time && !time_has_unit)) return std::nullopt;
  return sign * total;
}

// A UTC offset "+HHMM" or "-HHMMSS" in seconds east.
std::optional<std::int32_t> parse_utc_offset(std::string_view value) {
  std::string_view v = utf8_text::trim(value);
  int sign = 1;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    if (v.front() == '-') sign = -1;
    v.remove_prefix(1);
  }
  unsigned h = 0;
  unsigned m = 0;
  unsigned sec = 0;
  if ((v.size() != 4 && v.size() != 6) || !read_digits(v.substr(0, 2), h) || !read_digits(v.substr(2, 2), m) ||
      (v.size() == 6 && !read_digits(v.substr(4, 2), sec)) || h > 23 || m > 59 || sec > 59) {
    return std::nullopt;
  }
  // "+0330" gives 3 * 3600 + 30 * 60 = 12600. The sign is applied last, so it covers the minutes
  // and seconds as well as the hours.
  return sign * static_cast<std::int32_t>(h * 3600 + m * 60 + sec);
}

bool read_small(std::string_view s, int& out) {
  int sign = 1;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    if (s.front() == '-') sign = -1;
    s.remove_prefix(1);
  }
  unsigned v = 0;
  // At most six digits after the sign keeps the value well inside int. An empty text or a bare
  // sign fails in read_digits.
  if (s.size() > 6 || !read_digits(s, v)) return false;
  out = sign * static_cast<int>(v);
  return true;
}

// A comma-separated list of small numbers.
bool read_small_list(std::string_view s, std::vector<int>& out) {
  out.clear();
  while (true) {
    const auto comma = s.find(',');
    int n = 0;
    // An empty entry fails, so an empty list or a trailing comma rejects everything. Entries read
    // before the failure stay in the output, which callers must then ignore.
    if (!read_small(s.substr(0, comma), n)) return false;
    out.push_back(n);
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

// The yearly RRULE of a VTIMEZONE part ("FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
// "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=25,26,27,28,29,30,31;BYHOUR=2",
// with UNTIL, COUNT or INTERVAL=1); what it leaves out comes from the DTSTART.
// nullopt for any other rule, and for one that can name more than one day a
// year: a zone changes at most once a year by each part.
std::optional<zone::Observance::Yearly> parse_yearly_rule(std::string_view rrule, const WallTime& start) {
  zone::Observance::Yearly r;
  r.month = start.date.month;
  bool yearly = false;
  unsigned hour = start.hour;
  unsigned minute = start.minute;
  // The remainder of a negative count is negative in C++, so 60 is added before the second modulo:
  // -30 becomes 30.
  const auto second = static_cast<unsigned>((start.seconds % 60 + 60) % 60);  // DTSTARTs before 1970 count back
  bool by_time = false;
  std::string_view rest = utf8_text::trim(rrule);
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    const std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = part.substr(eq + 1);
    int n = 0;
    if (iequals_ascii(key, "FREQ")) {
      // Another frequency is not refused here but by the check after the loop, so FREQ may stand
      // anywhere in the rule and its absence is caught as well.
      yearly = iequals_ascii(value, "YEARLY");
    } else if (iequals_ascii(key, "INTERVAL")) {
      if (!read_small(value, n) || n != 1) return std::nullopt;
    } else if (iequals_ascii(key, "BYMONTH")) {
      if (!read_small(value, n) || n < 1 || n > 12) return std::nullopt;
      r.month = n;
    } else if (iequals_ascii(key, "BYMONTHDAY")) {
      if (!read_small_list(value, r.month_days)) return std::nullopt;
      for (const int d : r.month_days) {
        // Negative days count from the end of the month, with -1 as the last day; 0 names no day.
        if (d == 0 || d < -31 || d > 31) return std::nullopt;
      }
    } else if (iequals_ascii(key, "BYDAY")) {
      static constexpr std::string_view kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
      if (value.size() < 2) return std::nullopt;
      // The last two characters are the weekday and what precedes them is the ordinal: "-1SU"
      // gives week -1 and weekday 0. A list such as "SU,MO" fails because "SU," is not a number.
      const std::string_view day = value.substr(value.size() - 2);
      const std::string_view ordinal = value.substr(0, value.size() - 2);
      const auto found = std::find_if(std::begin(kDays), std::end(kDays),
                                      [&](std::string_view d) { return iequals_ascii(day, d); });
      if (found == std::end(kDays)) return std::nullopt;
      if (!ordinal.empty() && (!read_small(ordinal, n) || n == 0 || n < -5 || n > 5)) return std::nullopt;
      // Week 0 means that no ordinal was given, which is why a written 0 is refused above.
      r.week = ordinal.empty() ? 0 : n;
      r.weekday = static_cast<int>(found - std::begin(kDays));
    } else if (iequals_ascii(key, "BYHOUR")) {
      if (!read_small(value, n) || n < 0 || n > 23) return std::nullopt;
      hour = static_cast<unsigned>(n);
      by_time = true;
    } else if (iequals_ascii(key, "BYMINUTE")) {
      if (!read_small(value, n) || n < 0 || n > 59) return std::nullopt;
      minute = static_cast<unsigned>(n);
      by_time = true;
    } else if (iequals_ascii(key, "UNTIL")) {
      const auto until = read_wall_time(value);
      if (!until) return std::nullopt;
      // A UTC limit and a wall-clock limit go to separate fields, since the second can be compared
      // only with local times of the zone.
      if (until->utc) {
        r.until_utc = until->seconds;
      } else {
        // A limit given as a date covers that whole day, up to its last second, 86399 seconds
        // after midnight.
        r.until_wall = until->seconds + (until->has_time ? 0 : 86399);
      }
    } else if (iequals_ascii(key, "COUNT")) {
      if (!read_small(value, n) || n < 1) return std::nullopt;
      r.count = n;
    } else if (!iequals_ascii(key, "WKST")) {
      // WKST is accepted and ignored. An unknown part rejects the rule, because leaving it out
      // could place the change on the wrong day.
      return std::nullopt;
    }
  }
  if (!yearly) return std::nullopt;
  // A weekday below 0 means that no BYDAY was given. With no day of the month either, the rule
  // falls on the day of its DTSTART.
  if (r.weekday < 0 && r.month_days.empty()) r.month_days.push_back(start.date.day);
  if (r.month_days.empty()) {
    // Every such weekday of the month, unless one of them is picked.
    if (r.week == 0) return std::nullopt;
  } else if (r.month_days.size() > 1) {
    // Days of the month that one weekday picks from: within a week of one
    // another, counted from the same end.
    if (r.weekday < 0) return std::nullopt;
    // Seven days in a row hold each weekday once: 25 to 31 spans 6 and has one Sunday, while a
    // span of 7 could have two. Mixed signs are refused because their distance depends on the
    // month's length.
    const auto [low, high] = std::minmax_element(r.month_days.begin(), r.month_days.end());
    if ((*low < 0) != (*high < 0) || *high - *low > 6) return std::nullopt;
  }
  // Set only when the rule names an hour or a minute; the one left out comes from the DTSTART.
  // BYHOUR=2 with a DTSTART at 03:00:00 gives 7200.
  if (by_time) r.time_of_day = std::int64_t{hour} * 3600 + minute * 60 + second;
  return r;
}

// One STANDARD or DAYLIGHT part of a VTIMEZONE as read so far.
struct ObservanceFields {
  std::string start;
  std::string offset_from;
  std::string offset_to;
  std::string rrule;
  // One entry for each RDATE line, and each entry may itself be a comma-separated list that
  // build() splits.
  std::vector<std::string> rdates;

  void clear() {
    start.clear();
    offset_from.clear();
    offset_to.clear();
    rrule.clear();
    rdates.clear();
  }
  // Interprets the raw texts once the part is complete, so its properties may come in any order.
  // One unreadable piece that matters fails the whole part, and the importer then drops the zone.
  std::optional<zone::Observance> build() const {
    const auto w = read_wall_time(start);
    const auto to = parse_utc_offset(offset_to);
    if (!w || !to) return std::nullopt;
    zone::Observance o;
    o.start_wall = w->seconds;
    o.offset_to = *to;
    // A missing or unreadable earlier offset is taken to equal the new one, as if this part made
    // no change, instead of failing the part.
    o.offset_from = offset_from.empty() ? *to : parse_utc_offset(offset_from).value_or(*to);
    if (!utf8_text::trim(rrule).empty()) {
      o.rule = parse_yearly_rule(rrule, *w);
      if (!o.rule) return std::nullopt;
    }
    for (const std::string& list : rdates) {
      std::string_view rest = list;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto rdate = read_wall_time(rest.substr(0, comma));
        // An extra change date must carry a time, since the moment of the change cannot be told
        // from a date alone.
        if (!rdate || !rdate->has_time) return std::nullopt;
        o.rdates_wall.push_back(rdate->seconds);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
    return o;
  }
};

// Raw property texts of one event. The flags tell a property that was absent from one that was
// empty; the description needs none because a blank one is treated as absent. The object is
// reused, so a new field must also be reset in clear().
struct EventFields {
  std::string summary;
  std::string description;
  std::string start;
  std::string end;
  std::string duration;
  std::string start_tzid;
  std::string end_tzid;
  bool has_summary = false;
  bool has_start = false;
  bool has_end = false;
  bool has_duration = false;

  void clear() {
    summary.clear();
    description.clear();
    start.clear();
    end.clear();
    duration.clear();
    start_tzid.clear();
    end_tzid.clear();
    has_summary = has_start = has_end = has_duration = false;
  }
};

using ZonePtr = std::shared_ptr<const zone::Zone>;

// Fills the event of the fields with their zones resolved; false when it is skipped.
bool make_event(const EventFields& f, const zone::Zone* start_zone, const zone::Zone* end_zone, IcsEvent& event) {
  const std::string_view summary = utf8_text::trim(f.summary);
  // A skipped event returns before anything is written to the output, here or just below when the
  // start cannot be read.
  if (!f.has_summary || util::is_blank(summary) || !f.has_start) return false;
  auto start = read_datetime(f.start, start_zone);
  if (!start) return false;
  event.duration_minutes = kDefaultDuration;
  if (start->parsed.start_minute) {
    std::optional<std::int64_t> minutes;
    // DTEND takes precedence over DURATION. If it is present but unreadable, DURATION is not tried
    // and the default length stays.
    if (f.has_end) {
      if (const auto end = read_datetime(f.end, end_zone)) {
        // Two floating times are as far apart as their wall clocks say,
        // whatever a change of the local clock between them does.
        minutes = start->floating && end->floating ? (end->wall - start->wall) / 60
                                                   : (end->parsed.instant_ms - start->parsed.instant_ms) / 60000;
      }
    } else if (f.has_duration) {
      if (const auto seconds = parse_duration(f.duration)) minutes = *seconds / 60;
    }
    // Part minutes have been cut off by now, so 14 minutes 59 seconds counts as 14 and falls back
    // to 60. A length of 720 is kept, while 721 also becomes 60.
    if (minutes && *minutes >= kMinDuration && *minutes <= kMaxDuration) {
      event.duration_minutes = static_cast<std::int32_t>(*minutes);
    }
  }
  // A summary that is not blank never unescapes to nothing, so a kept event always has a title.
  // finish() relies on this when it removes slots with an empty one.
  event.title = unescape_text(summary);
  const std::string_view description = utf8_text::trim(f.description);
  if (!description.empty()) event.notes = unescape_text(description);
  event.date = std::move(start->parsed.date);
  event.start_minute = start->parsed.start_minute;
  return true;
}

// Line-driven reader with three states: outside, in an event, or in a zone definition. It writes
// straight into the caller's vector, which must outlive it and must not be changed by others while
// lines are fed, because waiting events are found again by index.
class Importer {
 public:
  explicit Importer(std::vector<IcsEvent>& out) : out_(out) {}

  void line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = utf8_text::trim(raw);
    // Starts afresh whatever was open before. An event or zone that never reached its END line is
    // dropped, so one broken component does not swallow the events after it.
    if (iequals_ascii(line, "BEGIN:VEVENT")) {
      fields_.clear();
      in_event_ = true;
      in_zone_ = false;
      depth_ = 0;
      return;
    }
    if (iequals_ascii(line, "END:VEVENT")) {
      if (in_event_) close_event();
      in_event_ = false;
      return;
    }
    // Outside both components only the start of a zone definition matters; calendar-level
    // properties are passed over.
    if (!in_event_ && !in_zone_) {
      if (iequals_ascii(line, "BEGIN:VTIMEZONE")) open_zone();
      return;
    }
    const auto colon = name_end(line);
    if (colon == std::string_view::npos) return;
    const std::string_view head = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    const auto semi = head.find(';');
    const std::string_view name = head.substr(0, semi);
    const std::string_view params =
        semi == std::string_view::npos ? std::string_view{} : head.substr(semi + 1);
    if (in_zone_) {
      zone_line(name, value);
      return;
    }
    // Properties of a component nested in the event (a VALARM, say) are not the event's.
    if (iequals_ascii(name, "BEGIN")) {
      // Counts open nested components so that their END lines are paired correctly. Only at depth
      // 0 do properties belong to the event.
      ++depth_;
      return;
    }
    if (iequals_ascii(name, "END")) {
      if (depth_ > 0) --depth_;
      return;
    }
    if (depth_ > 0) return;
    if (iequals_ascii(name, "SUMMARY")) {
      fields_.summary.assign(value);
      fields_.has_summary = true;
    } else if (iequals_ascii(name, "DESCRIPTION")) {
      fields_.description.assign(value);
    } else if (iequals_ascii(name, "DTSTART")) {
      // A repeated property replaces the earlier one. The TZID is assigned together with the
      // value, even when empty, so a zone from an earlier DTSTART cannot stick to a later one.
      fields_.start.assign(value);
      fields_.start_tzid.assign(tzid_param(params));
      fields_.has_start = true;
    } else if (iequals_ascii(name, "DTEND")) {
      fields_.end.assign(value);
      fields_.end_tzid.assign(tzid_param(params));
      fields_.has_end = true;
    } else if (iequals_ascii(name, "DURATION")) {
      fields_.duration.assign(value);
      fields_.has_duration = true;
    }
  }

  // Events that named a zone the file defined only after them.
  void finish() {
    if (waiting_.empty()) return;
    // The stored indexes are still right here, because slots were only added or popped at the end.
    // Unused slots may be erased only after this loop, as erasing shifts the later ones.
    for (auto& [index, fields] : waiting_) {
      const ZonePtr start_zone = final_zone_for(fields.start_tzid);
      const ZonePtr end_zone = final_zone_for(fields.end_tzid);
      IcsEvent event;
      if (make_event(fields, start_zone.get(), end_zone.get(), event)) out_[index] = std::move(event);
    }
    // The slots of events left out keep their empty title.
    std::erase_if(out_, [](const IcsEvent& e) { return e.title.empty(); });
  }

 private:
  // The zone a TZID names: the system's zone of that name, else the zone the
  // file defined under it (in any letter case); null for no TZID; none while
  // the file has not defined it (yet).
  std::optional<ZonePtr> zone_for(const std::string& tzid) {
    // A null pointer inside the optional means that no zone was named and the time floats or is
    // UTC. An empty optional means that a name was given but is not known yet, so the two must not
    // be merged.
    if (tzid.empty()) return ZonePtr{};
    if (ZonePtr named = zone::named_zone(tzid)) return named;
    if (const auto it = file_zones_.find(zone::ascii_lower(tzid)); it != file_zones_.end()) return it->second;
    return std::nullopt;
  }

  // Once the whole file is read: a TZID neither the database nor the file
  // knows may still name a zone in words; null when it does not.
  ZonePtr final_zone_for(const std::string& tzid) {
    if (auto zone = zone_for(tzid)) return *zone;
    return zone::zone_in_words(tzid);
  }

  void close_event() {
    const auto start_zone = zone_for(fields_.start_tzid);
    const auto end_zone = zone_for(fields_.end_tzid);
    if (!start_zone || !end_zone) {
      // The index is taken before the slot is added, so it points at that slot. Keeping the slot
      // preserves the order of events in the file; the fields are copied because fields_ is reused
      // by the next event.
      waiting_.emplace_back(out_.size(), fields_);
      out_.emplace_back();
      return;
    }
    // The event is built directly in a new last slot, which is removed again if the event turns
    // out to be skipped.
    if (!make_event(fields_, start_zone->get(), end_zone->get(), out_.emplace_back())) out_.pop_back();
  }

  void open_zone() {
    in_zone_ = true;
    // The zone counts as readable until one of its parts fails; a single failure then holds until
    // the next definition opens.
    zone_ok_ = true;
    in_observance_ = false;
    zone_depth_ = 0;
    zone_tzid_.clear();
    observances_.clear();
  }

  void zone_line(std::string_view name, std::string_view value) {
    const bool begin = iequals_ascii(name, "BEGIN");
    const bool end = iequals_ascii(name, "END");
    const std::string_view component = utf8_text::trim(value);
    const bool observance = iequals_ascii(component, "STANDARD") || iequals_ascii(component, "DAYLIGHT");
    if (begin) {
      // Only a part directly inside the zone is opened. Any other component, including one nested
      // in a part, just raises the depth, so its properties are ignored.
      if (zone_depth_ == 0 && !in_observance_ && observance) {
        in_observance_ = true;
        observance_.clear();
      } else {
        ++zone_depth_;
      }
      return;
    }
    if (end) {
      if (iequals_ascii(component, "VTIMEZONE")) {
        // A part left open is one it cannot read.
        if (in_observance_ || zone_depth_ > 0) zone_ok_ = false;
        close_zone();
      } else if (zone_depth_ > 0) {
        // Nested components close before the part around them, so the depth must be back at 0
        // before an END line may finish the part.
        --zone_depth_;
      } else if (in_observance_) {
        in_observance_ = false;
        if (auto o = observance_.build()) {
          observances_.push_back(std::move(*o));
        } else {
          zone_ok_ = false;  // a part it cannot read would put times off by its offset
        }
      }
      return;
    }
    if (zone_depth_ > 0) return;
    if (!in_observance_) {
      // TZID is taken only at the level of the zone itself; inside a part the name is not looked
      // at.
      if (iequals_ascii(name, "TZID")) zone_tzid_.assign(utf8_text::trim(value));
      return;
    }
    if (iequals_ascii(name, "DTSTART")) {
      observance_.start.assign(value);
    } else if (iequals_ascii(name, "TZOFFSETFROM")) {
      observance_.offset_from.assign(value);
    } else if (iequals_ascii(name, "TZOFFSETTO")) {
      observance_.offset_to.assign(value);
    } else if (iequals_ascii(name, "RRULE")) {
      observance_.rrule.assign(value);
    } else if (iequals_ascii(name, "RDATE")) {
      // RDATE may occur several times in a part, so it is appended where the other properties
      // replace their earlier value.
      observance_.rdates.emplace_back(value);
    }
  }

  void close_zone() {
    in_zone_ = false;
    // A zone that is unreadable or has no name is not stored. Events that name it are then left
    // waiting, and finish() makes a last attempt from the words of the name.
    if (!zone_ok_ || zone_tzid_.empty()) return;
    if (auto defined = zone::DefinedZone::make(std::move(observances_))) {
      file_zones_.emplace(zone::ascii_lower(zone_tzid_), std::move(defined));  // the first definition holds
    }
    // The vector was moved from above, and clearing it brings it back to a known empty state.
    observances_.clear();
  }

  std::vector<IcsEvent>& out_;
  EventFields fields_;
  bool in_event_ = false;
  std::size_t depth_ = 0;

  bool in_zone_ = false;
  bool zone_ok_ = true;
  bool in_observance_ = false;
  std::size_t zone_depth_ = 0;
  std::string zone_tzid_;
  ObservanceFields observance_;
  std::vector<zone::Observance> observances_;
  // Keyed by the TZID in ASCII lower case; zone_for must lower a name the same way before looking
  // it up.
  std::unordered_map<std::string, ZonePtr> file_zones_;
  // Pairs of a slot index in out_ and a copy of the event's fields, completed in finish().
  std::vector<std::pair<std::size_t, EventFields>> waiting_;
};

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        // A CR LF pair is one line break, so its LF is skipped and a single escape is written. A
        // lone CR is also written as a break.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string unescape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case ',':
      case ';':
      case '\\':
        // Both characters of an escape are consumed together, from left to right. Two backslashes
        // followed by an n therefore give one backslash and the letter n, not a line break.
        out.push_back(next);
        ++i;
        break;
      case 'n':
      case 'N':
        out.push_back('\n');
        ++i;
        break;
      default:
        out.push_back(c);  // the next character is copied on the next turn
    }
  }
  return out;
}

std::string format_local_datetime(std::string_view date, std::int32_t minute_of_day) {
  std::string out;
  // A negative minute counts as midnight, which append_local_datetime needs. Minutes past the day
  // roll on: minute 1500 of 2025-03-01 gives "20250302T010000".
  append_local_datetime(out, calendar::parse_iso_date_or_today(date),
                        std::max<std::int64_t>(minute_of_day, 0));
  return out;
}

std::optional<ParsedDateTime> parse_datetime(std::string_view value, std::string_view tzid) {
  ZonePtr named;
  // Only the system's zones and names in words are tried, since no file definitions exist here. An
  // unknown TZID leaves the zone null, and the value is then read as floating.
  if (!tzid.empty()) {
    named = zone::named_zone(tzid);
    if (!named) named = zone::zone_in_words(tzid);
  }
  auto reading = read_datetime(value, named.get());
  if (!reading) return std::nullopt;
  return std::move(reading->parsed);
}

std::string unfold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    // Whether a break is a fold depends on the character after it, so a break at the very end of
    // the text is always kept.
    if (nl + 1 < text.size() && (text[nl + 1] == ' ' || text[nl + 1] == '\t')) {
      // A fold: the line break (CR LF counting as LF) and the one white-space character go.
      std::string_view piece = text.substr(pos, nl - pos);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      out.append(piece);
      pos = nl + 2;
    } else {
      // A real line end is copied with its CR, if there is one; Importer::line removes that later.
      out.append(text.substr(pos, nl + 1 - pos));
      pos = nl + 1;
    }
  }
}

// Expects text that has already been through unfold(). On folded text the continuation lines would
// be read as lines of their own and the rest of their values lost.
std::vector<IcsEvent> import_unfolded(std::string_view text) {
  std::vector<IcsEvent> events;
  Importer importer(events);
  std::size_t pos = 0;
  while (true) {
    const auto nl = text.find('\n', pos);
    importer.line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    // The last piece is handed over before the loop ends, so a final line without a line break
    // still counts.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  importer.finish();
  return events;
}

// The unfolded copy lives only until this call returns. That is enough, because the importer
// copies the texts it keeps into strings.
std::vector<IcsEvent> import_ics(std::string_view text) { return import_unfolded(unfold(text)); }

std::string export_ics(std::span<const models::PlannerItem> items,
                       std::uint8_t workday_start_hour) {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  return export_ics(items, workday_start_hour, ms.count());
}

std::string export_ics(std::span<const models::PlannerItem> items,
                       std::uint8_t workday_start_hour, std::int64_t now_ms) {
  // The stamp: UTC now, "%Y%m%dT%H%M%SZ".
  const std::int64_t now_s = now_ms >= 0 ? now_ms / 1000 : (now_ms - 999) / 1000;
  // Milliseconds and seconds are both rounded down, so a clock before 1970 still gives a valid
  // stamp: -1 ms becomes second -1, then day -1 and second 86399, which is 23:59:59 on 1969-12-31.
  const std::int64_t days = now_s >= 0 ? now_s / 86400 : (now_s - 86399) / 86400;
  const std::int64_t secs = now_s - days * 86400;
  const GregorianDate stamp_date =
      calendar::day_number_to_gregorian(static_cast<std::int32_t>(days + kUnixEpochDay));
  const std::string stamp = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", stamp_date.year,
                                        stamp_date.month, stamp_date.day, secs / 3600,
                                        secs % 3600 / 60, secs % 60);
  // Items without a start time begin at the workday hour, held to 22 at most: 9 gives minute 540,
  // and 23 gives 1320.
  const std::int32_t default_start = std::min<std::int32_t>(workday_start_hour, 22) * 60;

  std::string out;
  out.reserve(256 + items.size() * 256);
  // Ends each line with CR LF, as iCalendar requires. Lines built up in pieces with append must
  // add that ending themselves.
  auto line = [&out](std::string_view a, std::string_view b = {}) {
    out.append(a);
    out.append(b);
    out.append("\r\n");
  };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line(fmt::format("PRODID:-//Telvo Planner//Linux {} v1.0.0//EN", kUiToolkitName));
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");
  line("X-WR-CALNAME:Telvo Schedule");

  std::optional<GregorianDate> today;
  for (const auto& item : items) {
    // Cancelled items and items with no date are left out. A blank date counts as none, whereas a
    // date that is present but unreadable is exported under today.
    if (item.status == PlannerItemStatus::Cancelled || !item.scheduled_date) continue;
    const std::string_view date_text = utf8_text::trim(*item.scheduled_date);
    if (date_text.empty()) continue;
    GregorianDate date;
    if (const auto parsed = calendar::parse_iso_date(date_text)) {
      date = *parsed;
    } else {
      // Looked up once and only when needed, so all items with an unreadable date land on the same
      // day even if midnight passes during the export.
      if (!today) today = calendar::today();
      date = *today;
    }
    const std::int64_t start =
        item.start_minute && *item.start_minute >= 0 ? *item.start_minute : default_start;
    const std::int64_t length = std::max(item.duration_minutes, kMinDuration);

    line("BEGIN:VEVENT");
    // The UID depends only on the item's id, so exporting an item again gives the same UID and
    // other calendars can recognise it.
    out.append("UID:telvo-");
    out.append(item.id);
    out.push_back('@');
    line(kUidDomain);
    line("DTSTAMP:", stamp);
    out.append("DTSTART:");
    append_local_datetime(out, date, start);
    out.append("\r\n");
    out.append("DTEND:");
    // The end is counted in minutes from the start date's midnight, so an item that runs past
    // midnight gets the next date without extra handling.
    append_local_datetime(out, date, start + length);
    out.append("\r\n");
    const std::string_view title = utf8_text::trim(item.title);
    // A blank title is replaced because make_event skips events without a summary. Both texts are
    // escaped, so that a line break in them cannot end the property early.
    line("SUMMARY:", escape_text(util::is_blank(title) ? std::string_view("Telvo Task") : title));
    if (item.notes) {
      const std::string_view notes = utf8_text::trim(*item.notes);
      if (!notes.empty()) line("DESCRIPTION:", escape_text(notes));
    }
    line("STATUS:", item.status == PlannerItemStatus::Done ? "COMPLETED" : "CONFIRMED");
    line("END:VEVENT");
  }
  line("END:VCALENDAR");
  return out;
}

}  // namespace telvo::ics
