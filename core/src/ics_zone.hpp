#pragma once

// Time-zone offsets for calendar import (not installed): the system's local
// zone through localtime_r, named zones read from the TZif files of the
// system's time-zone database, and zones a calendar file defines itself.
// Nothing here touches the TZ environment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::ics::zone {

// A time zone: the UTC offset in seconds east of Greenwich at a UTC instant
// (seconds). Immutable once built.
class Zone {
 public:
  virtual ~Zone() = default;
  virtual std::int32_t offset_at(std::int64_t utc_seconds) const = 0;
};

// A zone read from a TZif file: transitions plus the POSIX rule of its footer
// for instants after the last transition.
class TzifZone final : public Zone {
 public:
  // Parses TZif data (versions 1 to 4); nullopt when malformed.
  static std::optional<TzifZone> parse(std::string_view data);

  std::int32_t offset_at(std::int64_t utc_seconds) const override;

  struct Rule;  // POSIX TZ footer rule

 private:
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> transition_types_;
  std::vector<std::int32_t> type_offsets_;
  std::shared_ptr<const Rule> footer_;
};

// One STANDARD or DAYLIGHT part of a calendar file's VTIMEZONE: from its
// onsets on, the zone's offset is `offset_to`. Onsets are wall times counted
// in `offset_from`: the DTSTART, each RDATE and, with a yearly rule, the
// rule's day of each year at the DTSTART's time of day.
struct Observance {
  std::int64_t start_wall = 0;  // DTSTART as wall seconds
  std::int32_t offset_from = 0;
  std::int32_t offset_to = 0;
  std::vector<std::int64_t> rdates_wall;
  // At most one day a year: the day of `month` that is among `month_days`
  // (when any), is a `weekday` (when one is given) and is its `week`-th such
  // day (when that is given).
  struct Yearly {
    int month = 1;
    int week = 0;                 // 1..5 or -1..-5 with `weekday`; 0: any
    int weekday = -1;             // 0 Sunday; -1: any
    std::vector<int> month_days;  // 1..31, or -1..-31 from the end; empty: any
    std::optional<std::int64_t> time_of_day;  // seconds (BYHOUR, BYMINUTE); none: the DTSTART's
    std::optional<std::int64_t> until_utc;
    std::optional<std::int64_t> until_wall;
    std::optional<std::int64_t> count;
  };
  std::optional<Yearly> rule;
};

// A zone defined by a calendar file's own VTIMEZONE.
class DefinedZone final : public Zone {
 public:
  // Null when there is no observance, or more than a zone's history needs.
  static std::shared_ptr<const DefinedZone> make(std::vector<Observance> observances);

  std::int32_t offset_at(std::int64_t utc_seconds) const override;

 private:
  std::vector<Observance> observances_;
};

// The zone of a TZID in the system's time-zone database: by its name
// ("Europe/Berlin"), that name in any letter case, or a Windows zone name
// ("W. Europe Standard Time"). Null when the database has none of them or
// the name is not a plain zone name. Cached and safe to call from several
// threads.
std::shared_ptr<const Zone> named_zone(std::string_view tzid);

// The zone of a TZID that names a zone in words, as other calendar programs
// write them: a Windows display name, "(UTC-05:00) Eastern Time (US & Canada)"
// or "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", or such a
// zone's name alone, "Eastern Time (US & Canada)". Null unless what it names
// is one zone: the zones its words name keep the same offsets in the years
// around now and the offset it states is their standard one. Offsets alone
// ("GMT +0100 (Standard) / GMT +0200 (Daylight)") name no zone. Cached.
std::shared_ptr<const Zone> zone_in_words(std::string_view tzid);

// The zone database name of a Windows zone name (any letter case), or "".
std::string_view windows_zone_name(std::string_view windows_name);

// Offset of the system's local zone at a UTC instant (localtime_r).
std::int32_t local_offset_at(std::int64_t utc_seconds);

// Wall-clock seconds (a civil date-time counted as if it were UTC) of a zone
// to a UTC instant: the earlier instant when the wall time occurs twice;
// nullopt when it does not exist (skipped by a forward change).
template <typename OffsetAt>
std::optional<std::int64_t> wall_to_utc(std::int64_t wall_seconds, OffsetAt offset_at) {
  // Offsets a day either side cover every change near this wall time.
  const std::int32_t before = offset_at(wall_seconds - 86400);
  const std::int32_t after = offset_at(wall_seconds + 86400);
  std::optional<std::int64_t> best;
  for (const std::int32_t off : {before, after}) {
    const std::int64_t candidate = wall_seconds - off;
    if (offset_at(candidate) == off && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

// The offset in effect just before a wall time (for times inside a gap).
template <typename OffsetAt>
std::int32_t offset_before(std::int64_t wall_seconds, OffsetAt offset_at) {
  return offset_at(wall_seconds - 86400);
}

// ASCII letters in lower case (zone names are matched without regard to case).
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);

// Seconds since the epoch of a civil date-time (proleptic Gregorian, as UTC).
std::int64_t civil_to_seconds(std::int32_t year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second);

}  // namespace telvo::ics::zone
