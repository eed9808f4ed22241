#pragma once

// Time-zone offsets for calendar import (not installed): the system's local
// zone through localtime_r, and named zones read from the TZif files of the
// system's time-zone database. Nothing here touches the TZ environment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::ics::zone {

// A zone read from a TZif file: transitions plus the POSIX rule of its footer
// for instants after the last transition. Immutable once built.
class TzifZone {
 public:
  // Parses TZif data (versions 1 to 4); nullopt when malformed.
  static std::optional<TzifZone> parse(std::string_view data);

  // UTC offset in seconds east of Greenwich at a UTC instant (seconds).
  std::int32_t offset_at(std::int64_t utc_seconds) const;

  struct Rule;  // POSIX TZ footer rule

 private:
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> transition_types_;
  std::vector<std::int32_t> type_offsets_;
  std::shared_ptr<const Rule> footer_;
};

// The zone of a TZID such as "Europe/Berlin", or null when the name is not a
// plain zone name or the database has no readable file for it. Cached and
// safe to call from several threads.
std::shared_ptr<const TzifZone> named_zone(std::string_view tzid);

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

// Seconds since the epoch of a civil date-time (proleptic Gregorian, as UTC).
std::int64_t civil_to_seconds(std::int32_t year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second);

}  // namespace telvo::ics::zone
