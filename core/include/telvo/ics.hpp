#pragma once

// iCalendar (RFC 5545) export of scheduled planner items and import of
// VEVENTs. Pure text work: no files, no network; the clock is read for the
// export's stamp, the local time zone and today's date.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telvo/models/records.hpp"

namespace telvo::ics {

// Build configuration: the UID domain and the UI toolkit named in PRODID.
inline constexpr std::string_view kUidDomain = "telvoplan.ir";
inline constexpr std::string_view kUiToolkitName = "Qt";

struct IcsEvent {
  std::string title;                        // never empty
  std::string date;                         // ISO date, local
  std::optional<std::string> notes;
  std::optional<std::int32_t> start_minute; // absent for an all-day start
  std::int32_t duration_minutes = 60;       // 15..720

  bool operator==(const IcsEvent&) const = default;
};

struct ParsedDateTime {
  std::string date;                          // ISO date
  std::optional<std::int32_t> start_minute;  // absent for a date-only value
  std::int64_t instant_ms = 0;

  bool operator==(const ParsedDateTime&) const = default;
};

std::string export_ics(std::span<const models::PlannerItem> items,
                       std::uint8_t workday_start_hour);
// Same, with the stamp's instant given (epoch milliseconds).
std::string export_ics(std::span<const models::PlannerItem> items,
                       std::uint8_t workday_start_hour, std::int64_t now_ms);

std::vector<IcsEvent> import_ics(std::string_view text);

// The text with its folds undone (RFC 5545 3.1): each line break (LF or CR LF)
// followed by a space or a horizontal tab goes, with that one character. A
// writer folds every 75 octets, inside a UTF-8 sequence too, so a file's text
// is checked as UTF-8 only after this.
std::string unfold(std::string_view text);
// import_ics of a text that unfold has already been through.
std::vector<IcsEvent> import_unfolded(std::string_view text);

std::string escape_text(std::string_view text);
std::string unescape_text(std::string_view text);

// "%Y%m%dT%H%M00" of the date plus the minute (negative read as 0, rolling
// over midnight); an unreadable date is today.
std::string format_local_datetime(std::string_view date, std::int32_t minute_of_day);

// A DTSTART or DTEND value. A value with "Z" is UTC; otherwise, when tzid
// names a zone of the system's time-zone database (in any letter case, by its
// Windows name, or in words as a Windows display name such as "(UTC-05:00)
// Eastern Time (US & Canada)" where that names one zone), the value is that
// zone's wall time; otherwise it is
// floating local time. Zoned values come back in local date and minute.
// (import_ics also reads the zones a file defines in its VTIMEZONEs.)
std::optional<ParsedDateTime> parse_datetime(std::string_view value, std::string_view tzid = {});

}  // namespace telvo::ics
