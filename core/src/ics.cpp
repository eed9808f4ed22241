#include "telvo/ics.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "ics_zone.hpp"
#include "utf8_text.hpp"
#include "telvo/calendar.hpp"

namespace telvo::ics {
namespace {

using calendar::GregorianDate;
using models::PlannerItemStatus;

constexpr std::int64_t kUnixEpochDay = 2440588;
constexpr std::int32_t kMinDuration = 15;
constexpr std::int32_t kMaxDuration = 720;
constexpr std::int32_t kDefaultDuration = 60;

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
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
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
  if (m < 1 || m > 12 || d < 1 || d > calendar::gregorian_month_length(year, static_cast<std::uint8_t>(m))) {
    return std::nullopt;
  }
  return GregorianDate{year, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

void append_compact(std::string& out, const GregorianDate& g, unsigned hour, unsigned minute) {
  fmt::format_to(std::back_inserter(out), "{:04}{:02}{:02}T{:02}{:02}00", g.year, g.month, g.day,
                 hour, minute);
}

// The date plus a minute count (already at least 0) rolling over midnight.
void append_local_datetime(std::string& out, const GregorianDate& date, std::int64_t minute) {
  const std::int64_t day =
      std::int64_t{calendar::gregorian_to_day_number(date)} + minute / 1440;
  const auto rest = static_cast<unsigned>(minute % 1440);
  append_compact(out, calendar::day_number_to_gregorian(static_cast<std::int32_t>(day)), rest / 60,
                 rest % 60);
}

ParsedDateTime from_utc(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  ParsedDateTime out;
  out.instant_ms = utc_seconds * 1000;
  if (localtime_r(&t, &tm) == nullptr) {
    // Outside what the C library can represent: keep UTC.
    const std::int64_t days = utc_seconds >= 0 ? utc_seconds / 86400 : (utc_seconds - 86399) / 86400;
    out.date = calendar::day_number_to_iso(static_cast<std::int32_t>(days + kUnixEpochDay));
    out.start_minute = static_cast<std::int32_t>((utc_seconds - days * 86400) / 60);
    return out;
  }
  out.date = calendar::to_iso(GregorianDate{tm.tm_year + 1900, static_cast<std::uint8_t>(tm.tm_mon + 1),
                                            static_cast<std::uint8_t>(tm.tm_mday)});
  out.start_minute = tm.tm_hour * 60 + tm.tm_min;
  return out;
}

// The value of the TZID parameter in "TZID=...;VALUE=..." (quotes removed).
std::string_view tzid_param(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view param = params.substr(0, semi);
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || !iequals_ascii(param.substr(0, eq), "TZID")) continue;
    std::string_view value = param.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

struct EventFields {
  std::string summary;
  std::string description;
  std::string start;
  std::string end;
  std::string start_tzid;
  std::string end_tzid;
  bool has_summary = false;
  bool has_start = false;
  bool has_end = false;

  void clear() {
    summary.clear();
    description.clear();
    start.clear();
    end.clear();
    start_tzid.clear();
    end_tzid.clear();
    has_summary = has_start = has_end = false;
  }
};

void close_event(const EventFields& f, std::vector<IcsEvent>& out) {
  const std::string_view summary = utf8_text::trim(f.summary);
  if (!f.has_summary || summary.empty() || !f.has_start) return;
  auto start = parse_datetime(f.start, f.start_tzid);
  if (!start) return;
  IcsEvent event;
  event.duration_minutes = kDefaultDuration;
  if (start->start_minute && f.has_end) {
    if (const auto end = parse_datetime(f.end, f.end_tzid)) {
      const std::int64_t minutes = (end->instant_ms - start->instant_ms) / 60000;
      if (minutes >= kMinDuration && minutes <= kMaxDuration) {
        event.duration_minutes = static_cast<std::int32_t>(minutes);
      }
    }
  }
  event.title = unescape_text(summary);
  const std::string_view description = utf8_text::trim(f.description);
  if (!description.empty()) event.notes = unescape_text(description);
  event.date = std::move(start->date);
  event.start_minute = start->start_minute;
  out.push_back(std::move(event));
}

class Importer {
 public:
  explicit Importer(std::vector<IcsEvent>& out) : out_(out) {}

  void line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = utf8_text::trim(raw);
    if (iequals_ascii(line, "BEGIN:VEVENT")) {
      fields_.clear();
      in_event_ = true;
      depth_ = 0;
      return;
    }
    if (iequals_ascii(line, "END:VEVENT")) {
      if (in_event_) close_event(fields_, out_);
      in_event_ = false;
      return;
    }
    if (!in_event_) return;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view head = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    const auto semi = head.find(';');
    const std::string_view name = head.substr(0, semi);
    const std::string_view params =
        semi == std::string_view::npos ? std::string_view{} : head.substr(semi + 1);
    // Properties of a component nested in the event (a VALARM, say) are not the event's.
    if (iequals_ascii(name, "BEGIN")) {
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
      fields_.start.assign(value);
      fields_.start_tzid.assign(tzid_param(params));
      fields_.has_start = true;
    } else if (iequals_ascii(name, "DTEND")) {
      fields_.end.assign(value);
      fields_.end_tzid.assign(tzid_param(params));
      fields_.has_end = true;
    }
  }

 private:
  std::vector<IcsEvent>& out_;
  EventFields fields_;
  bool in_event_ = false;
  std::size_t depth_ = 0;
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
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case ',':
      case ';':
      case '\\':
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
  append_local_datetime(out, calendar::parse_iso_date_or_today(date),
                        std::max<std::int64_t>(minute_of_day, 0));
  return out;
}

std::optional<ParsedDateTime> parse_datetime(std::string_view value, std::string_view tzid) {
  const std::string_view v = utf8_text::trim(value);
  const auto t = v.find('T');
  if (t == 8 && v.size() - 9 >= 4) {
    const auto date = read_compact_date(v.substr(0, 8));
    if (!date) return std::nullopt;
    std::string_view time = v.substr(9);
    bool utc = false;
    while (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
      time.remove_suffix(1);
      utc = true;
    }
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    if (time.size() < 4 || !read_digits(time.substr(0, 2), hour) ||
        !read_digits(time.substr(2, 2), minute) || hour > 23 || minute > 59) {
      return std::nullopt;
    }
    if (time.size() >= 6) {
      const std::string_view pair = time.substr(4, 2);
      if (static_cast<unsigned char>(pair[0]) >= 0x80 || static_cast<unsigned char>(pair[1]) >= 0x80) {
        return std::nullopt;
      }
      if (!read_digits(pair, second)) second = 0;
      if (second > 59) return std::nullopt;
    }
    const std::int64_t wall =
        zone::civil_to_seconds(date->year, date->month, date->day, hour, minute, second);
    if (utc) return from_utc(wall);
    if (!tzid.empty()) {
      if (const auto named = zone::named_zone(tzid)) {
        auto offset_at = [&](std::int64_t s) { return named->offset_at(s); };
        // Inside a forward change the offset before the gap applies (RFC 5545).
        const std::int64_t instant = zone::wall_to_utc(wall, offset_at)
                                         .value_or(wall - zone::offset_before(wall, offset_at));
        return from_utc(instant);
      }
    }
    // Floating time: the value's own date and minute, the instant in the local zone.
    ParsedDateTime out;
    out.date = calendar::to_iso(*date);
    out.start_minute = static_cast<std::int32_t>(hour * 60 + minute);
    out.instant_ms = zone::wall_to_utc(wall, zone::local_offset_at).value_or(wall) * 1000;
    return out;
  }
  const auto date = read_compact_date(v);
  if (!date) return std::nullopt;
  ParsedDateTime out;
  out.date = calendar::to_iso(*date);
  out.instant_ms = zone::civil_to_seconds(date->year, date->month, date->day, 0, 0, 0) * 1000;
  return out;
}

std::vector<IcsEvent> import_ics(std::string_view text) {
  std::vector<IcsEvent> events;
  Importer importer(events);
  std::string logical;
  bool have_line = false;
  std::size_t pos = 0;
  while (true) {
    const auto nl = text.find('\n', pos);
    std::string_view physical =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A CR LF pair counts as LF.
    if (nl != std::string_view::npos && !physical.empty() && physical.back() == '\r') {
      physical.remove_suffix(1);
    }
    if (have_line && !physical.empty() && (physical.front() == ' ' || physical.front() == '\t')) {
      logical.append(physical.substr(1));
    } else {
      if (have_line) importer.line(logical);
      logical.assign(physical);
      have_line = true;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (have_line) importer.line(logical);
  return events;
}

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
  const std::int64_t days = now_s >= 0 ? now_s / 86400 : (now_s - 86399) / 86400;
  const std::int64_t secs = now_s - days * 86400;
  const GregorianDate stamp_date =
      calendar::day_number_to_gregorian(static_cast<std::int32_t>(days + kUnixEpochDay));
  const std::string stamp = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", stamp_date.year,
                                        stamp_date.month, stamp_date.day, secs / 3600,
                                        secs % 3600 / 60, secs % 60);
  const std::int32_t default_start = std::min<std::int32_t>(workday_start_hour, 22) * 60;

  std::string out;
  out.reserve(256 + items.size() * 256);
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
    if (item.status == PlannerItemStatus::Cancelled || !item.scheduled_date) continue;
    const std::string_view date_text = utf8_text::trim(*item.scheduled_date);
    if (date_text.empty()) continue;
    GregorianDate date;
    if (const auto parsed = calendar::parse_iso_date(date_text)) {
      date = *parsed;
    } else {
      if (!today) today = calendar::today();
      date = *today;
    }
    const std::int64_t start =
        item.start_minute && *item.start_minute >= 0 ? *item.start_minute : default_start;
    const std::int64_t length = std::max(item.duration_minutes, kMinDuration);

    line("BEGIN:VEVENT");
    out.append("UID:telvo-");
    out.append(item.id);
    out.push_back('@');
    line(kUidDomain);
    line("DTSTAMP:", stamp);
    out.append("DTSTART:");
    append_local_datetime(out, date, start);
    out.append("\r\n");
    out.append("DTEND:");
    append_local_datetime(out, date, start + length);
    out.append("\r\n");
    const std::string_view title = utf8_text::trim(item.title);
    line("SUMMARY:", escape_text(title.empty() ? std::string_view("Telvo Task") : title));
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
