#include "ics_zone.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "telvo/calendar.hpp"

namespace telvo::ics::zone {
namespace {

constexpr std::int64_t kUnixEpochDay = 2440588;  // Julian day number of 1970-01-01
constexpr std::string_view kZoneDir = "/usr/share/zoneinfo/";
constexpr std::size_t kMaxZoneFile = 1 << 20;
constexpr std::size_t kMaxCachedZones = 128;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int32_t year_of(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  return calendar::day_number_to_gregorian(static_cast<std::int32_t>(days + kUnixEpochDay)).year;
}

std::int64_t day_seconds(std::int32_t year, unsigned month, unsigned day) {
  return (static_cast<std::int64_t>(calendar::gregorian_to_day_number(
              year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day))) -
          kUnixEpochDay) *
         86400;
}

// The day of month of the n-th given weekday (0 Sunday) of a month, counted
// from the end when n is negative; none when the month has no such day.
std::optional<int> nth_weekday(std::int32_t year, std::uint8_t month, int weekday, int n) {
  const int length = calendar::gregorian_month_length(year, month);
  const int first_weekday = calendar::iso_weekday(calendar::gregorian_to_day_number(year, month, 1)) % 7;
  const int first_match = 1 + (weekday - first_weekday + 7) % 7;
  const int last_match = first_match + (length - first_match) / 7 * 7;
  const int day = n > 0 ? first_match + (n - 1) * 7 : last_match + (n + 1) * 7;
  if (n == 0 || day < 1 || day > length) return std::nullopt;
  return day;
}

// Big-endian readers over a bounds-checked cursor.
struct Reader {
  std::string_view data;
  std::size_t pos = 0;
  bool ok = true;

  bool need(std::uint64_t n) {
    if (!ok || n > data.size() - pos) ok = false;
    return ok;
  }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos++]);
    return v;
  }
  std::int64_t i64() {
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos++]);
    return static_cast<std::int64_t>(v);
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return static_cast<unsigned char>(data[pos++]);
  }
  void skip(std::uint64_t n) {
    if (need(n)) pos += static_cast<std::size_t>(n);
  }
};

struct Counts {
  std::uint64_t isut, isstd, leap, time, type, chars;
};

Counts read_header(Reader& r, char& version) {
  if (!r.need(44) || r.data.substr(r.pos, 4) != "TZif") {
    r.ok = false;
    return {};
  }
  version = r.data[r.pos + 4];
  r.pos += 20;
  Counts c{};
  c.isut = r.u32();
  c.isstd = r.u32();
  c.leap = r.u32();
  c.time = r.u32();
  c.type = r.u32();
  c.chars = r.u32();
  return c;
}

}  // namespace

// POSIX TZ rule, as in a TZif footer ("EST5EDT,M3.2.0,M11.1.0").
struct TzifZone::Rule {
  struct When {
    enum class Kind { JulianNoLeap, ZeroBased, MonthWeekDay } kind = Kind::MonthWeekDay;
    int day = 0;
    int month = 0;
    int week = 0;
    int weekday = 0;  // 0 Sunday
    std::int64_t time = 7200;
  };
  std::int32_t std_offset = 0;  // seconds east
  bool has_dst = false;
  std::int32_t dst_offset = 0;
  When start;
  When end;

  static std::optional<Rule> parse(std::string_view s);
  std::int32_t offset_at(std::int64_t utc) const;

 private:
  static std::int64_t local_transition(const When& w, std::int32_t year);
};

namespace {

class RuleParser {
 public:
  explicit RuleParser(std::string_view s) : s_(s) {}

  bool name() {
    if (peek() == '<') {
      const auto close = s_.find('>', pos_);
      if (close == std::string_view::npos) return false;
      pos_ = close + 1;
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < s_.size() && ((s_[pos_] >= 'A' && s_[pos_] <= 'Z') ||
                                (s_[pos_] >= 'a' && s_[pos_] <= 'z'))) {
      ++pos_;
    }
    return pos_ > start;
  }

  // [+-]hh[:mm[:ss]] as seconds; hours up to 167.
  bool duration(std::int64_t& out) {
    int sign = 1;
    if (peek() == '+' || peek() == '-') sign = s_[pos_++] == '-' ? -1 : 1;
    std::int64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        if (peek() != ':') break;
        ++pos_;
      }
      int digits = 0;
      std::int64_t v = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < 3) {
        v = v * 10 + (s_[pos_++] - '0');
        ++digits;
      }
      if (digits == 0) return false;
      parts[i] = v;
    }
    if (parts[0] > 167 || parts[1] > 59 || parts[2] > 59) return false;
    out = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
  }

  bool number(int& out, int max) {
    int digits = 0;
    int v = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && digits < 4) {
      v = v * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0 || v > max) return false;
    out = v;
    return true;
  }

  bool when(TzifZone::Rule::When& w) {
    using Kind = TzifZone::Rule::When::Kind;
    if (peek() == 'J') {
      ++pos_;
      w.kind = Kind::JulianNoLeap;
      if (!number(w.day, 365) || w.day < 1) return false;
    } else if (peek() == 'M') {
      ++pos_;
      w.kind = Kind::MonthWeekDay;
      if (!number(w.month, 12) || w.month < 1 || !expect('.') || !number(w.week, 5) ||
          w.week < 1 || !expect('.') || !number(w.weekday, 6)) {
        return false;
      }
    } else {
      w.kind = Kind::ZeroBased;
      if (!number(w.day, 365)) return false;
    }
    w.time = 7200;
    if (peek() == '/') {
      ++pos_;
      if (!duration(w.time)) return false;
    }
    return true;
  }

  bool expect(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<TzifZone::Rule> TzifZone::Rule::parse(std::string_view s) {
  RuleParser p(s);
  Rule rule;
  std::int64_t std_west = 0;
  if (!p.name() || !p.duration(std_west)) return std::nullopt;
  rule.std_offset = static_cast<std::int32_t>(-std_west);
  if (p.done()) return rule;
  if (!p.name()) return std::nullopt;
  rule.has_dst = true;
  rule.dst_offset = rule.std_offset + 3600;
  if (p.peek() != ',' && !p.done()) {
    std::int64_t dst_west = 0;
    if (!p.duration(dst_west)) return std::nullopt;
    rule.dst_offset = static_cast<std::int32_t>(-dst_west);
  }
  if (p.done()) {
    // No rule given: the customary US one.
    rule.start = When{When::Kind::MonthWeekDay, 0, 3, 2, 0, 7200};
    rule.end = When{When::Kind::MonthWeekDay, 0, 11, 1, 0, 7200};
    return rule;
  }
  if (!p.expect(',') || !p.when(rule.start) || !p.expect(',') || !p.when(rule.end) || !p.done()) {
    return std::nullopt;
  }
  return rule;
}

std::int64_t TzifZone::Rule::local_transition(const When& w, std::int32_t year) {
  std::int64_t day_start = 0;
  switch (w.kind) {
    case When::Kind::JulianNoLeap: {
      int doy = w.day - 1;  // February 29 is never counted
      if (calendar::is_gregorian_leap_year(year) && w.day >= 60) ++doy;
      day_start = day_seconds(year, 1, 1) + std::int64_t{doy} * 86400;
      break;
    }
    case When::Kind::ZeroBased:
      day_start = day_seconds(year, 1, 1) + std::int64_t{w.day} * 86400;
      break;
    case When::Kind::MonthWeekDay: {
      // Week 5 is the month's last such weekday; weeks 1 to 4 always exist.
      const auto month = static_cast<std::uint8_t>(w.month);
      const int day = nth_weekday(year, month, w.weekday, w.week == 5 ? -1 : w.week).value_or(1);
      day_start = day_seconds(year, month, static_cast<unsigned>(day));
      break;
    }
  }
  return day_start + w.time;
}

std::int32_t TzifZone::Rule::offset_at(std::int64_t utc) const {
  if (!has_dst) return std_offset;
  // The rule repeats every year; an instant beyond about 300 000 years either
  // way is read at that edge, where the date arithmetic cannot overflow.
  constexpr std::int64_t kRange = 10'000'000'000'000;
  utc = std::clamp(utc, -kRange, kRange);
  const std::int32_t year = year_of(utc + std_offset);
  const std::int64_t on = local_transition(start, year) - std_offset;
  const std::int64_t off = local_transition(end, year) - dst_offset;
  const bool dst = on < off ? (on <= utc && utc < off) : !(off <= utc && utc < on);
  return dst ? dst_offset : std_offset;
}

std::optional<TzifZone> TzifZone::parse(std::string_view data) {
  Reader r{data};
  char version = 0;
  Counts c = read_header(r, version);
  if (!r.ok) return std::nullopt;
  const bool wide = version >= '2';
  if (wide) {
    // Skip the 32-bit block; the 64-bit one follows with its own header.
    r.skip(c.time * 5 + c.type * 6 + c.chars + c.leap * 8 + c.isstd + c.isut);
    c = read_header(r, version);
    if (!r.ok) return std::nullopt;
  }
  if (c.type == 0 || c.type > 256 || c.time > 1'000'000) return std::nullopt;
  TzifZone zone;
  zone.transitions_.reserve(static_cast<std::size_t>(c.time));
  for (std::uint64_t i = 0; i < c.time && r.ok; ++i) {
    zone.transitions_.push_back(wide ? r.i64() : static_cast<std::int32_t>(r.u32()));
  }
  for (std::uint64_t i = 0; i < c.time && r.ok; ++i) {
    const std::uint8_t type = r.u8();
    if (type >= c.type) return std::nullopt;
    zone.transition_types_.push_back(type);
  }
  for (std::uint64_t i = 0; i < c.type && r.ok; ++i) {
    const auto offset = static_cast<std::int32_t>(r.u32());
    r.skip(2);  // isdst, designation index
    if (offset <= -90000 || offset >= 90000) return std::nullopt;
    zone.type_offsets_.push_back(offset);
  }
  r.skip(c.chars + c.leap * (wide ? 12 : 8) + c.isstd + c.isut);
  if (!r.ok) return std::nullopt;
  if (!std::is_sorted(zone.transitions_.begin(), zone.transitions_.end())) return std::nullopt;
  if (wide && r.pos < data.size() && data[r.pos] == '\n') {
    const std::string_view rest = data.substr(r.pos + 1);
    const auto nl = rest.find('\n');
    if (nl != std::string_view::npos && nl > 0) {
      if (auto rule = Rule::parse(rest.substr(0, nl))) {
        zone.footer_ = std::make_shared<const Rule>(*rule);
      }
    }
  }
  return zone;
}

std::int32_t TzifZone::offset_at(std::int64_t utc_seconds) const {
  if (transitions_.empty()) return footer_ ? footer_->offset_at(utc_seconds) : type_offsets_[0];
  if (utc_seconds < transitions_.front()) return type_offsets_[0];
  if (utc_seconds >= transitions_.back() && footer_) return footer_->offset_at(utc_seconds);
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc_seconds);
  const auto index = static_cast<std::size_t>(it - transitions_.begin()) - 1;
  return type_offsets_[transition_types_[index]];
}

namespace {

// A TZID names a file under the zone directory only when it is a plain
// relative zone name: no absolute path, no "." or ".." parts, no odd bytes.
bool is_plain_zone_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '/' || name.back() == '/') return false;
  std::size_t part_start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view part = name.substr(part_start, i - part_start);
      if (part.empty() || part == "." || part == "..") return false;
      part_start = i + 1;
      continue;
    }
    const char ch = name[i];
    const bool allowed = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                         (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '+' ||
                         ch == '.';
    if (!allowed) return false;
  }
  return true;
}

std::optional<std::string> read_zone_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::size_t>(st.st_size) <= kMaxZoneFile) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == data.size()) result = std::move(data);
  }
  ::close(fd);
  return result;
}

// The zone names under the zone directory, read once: every file by its
// lower-case name, for TZIDs written in another letter case ("europe/berlin"),
// and the zones of the regions by their place, the last part of the name in
// lower case ("berlin", "mexico_city"), for zones named by their places.
struct ZoneNames {
  std::unordered_map<std::string, std::string> by_lower_case;
  std::unordered_multimap<std::string, std::string> by_place;
};

const ZoneNames& zone_names() {
  static const ZoneNames names = [] {
    ZoneNames out;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(kZoneDir);
    // Old names of countries and the like ("Japan", "US/Eastern", "Etc/GMT+1") are no places.
    static constexpr std::string_view kRegions[] = {"Africa", "America", "Antarctica", "Arctic", "Asia",
                                                    "Atlantic", "Australia", "Europe", "Indian", "Pacific"};
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path rel = it->path().lexically_relative(root);
      const std::string name = rel.generic_string();
      std::error_code entry_ec;  // an entry it cannot look at is passed over
      // The "posix" and "right" trees repeat the zones under other rules.
      if (it.depth() == 0 && it->is_directory(entry_ec) && (name == "posix" || name == "right")) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(entry_ec) || !is_plain_zone_name(name)) continue;
      const std::string lower = ascii_lower(name);
      out.by_lower_case.emplace(lower, name);
      const auto slash = name.find('/');
      if (slash != std::string::npos &&
          std::find(std::begin(kRegions), std::end(kRegions), std::string_view(name).substr(0, slash)) !=
              std::end(kRegions)) {
        out.by_place.emplace(lower.substr(lower.rfind('/') + 1), name);
      }
    }
    return out;
  }();
  return names;
}

std::shared_ptr<const Zone> load_zone(std::string_view name) {
  if (!is_plain_zone_name(name)) return nullptr;
  auto data = read_zone_file(std::string(kZoneDir) + std::string(name));
  if (!data) return nullptr;
  auto parsed = TzifZone::parse(*data);
  if (!parsed) return nullptr;
  return std::make_shared<const TzifZone>(std::move(*parsed));
}

// Zones by TZID, safe to use from several threads. Bounded, so a file naming
// thousands of zones cannot grow it without end.
class ZoneCache {
 public:
  template <typename Load>
  std::shared_ptr<const Zone> get(std::string_view tzid, Load load) {
    const std::string key(tzid);
    {
      const std::lock_guard lock(mutex_);
      if (const auto it = zones_.find(key); it != zones_.end()) return it->second;
    }
    std::shared_ptr<const Zone> zone = load();
    const std::lock_guard lock(mutex_);
    if (zones_.size() < kMaxCachedZones) zones_.emplace(key, zone);
    return zone;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Zone>> zones_;
};

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ends_with_folded(std::string_view s, std::string_view lower_suffix) {
  return s.size() >= lower_suffix.size() && ascii_lower(s.substr(s.size() - lower_suffix.size())) == lower_suffix;
}

// The offset of a Windows display name's head, "UTC+03:30", "GMT-05:00" or
// "UTC", in seconds east.
std::optional<std::int32_t> head_offset(std::string_view head) {
  const std::string prefix = ascii_lower(head.substr(0, 3));
  if (prefix != "utc" && prefix != "gmt") return std::nullopt;
  head.remove_prefix(3);
  if (head.empty()) return 0;
  if (head.front() != '+' && head.front() != '-') return std::nullopt;
  const int sign = head.front() == '-' ? -1 : 1;
  head.remove_prefix(1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (head.size() != 5 || !digit(head[0]) || !digit(head[1]) || head[2] != ':' || !digit(head[3]) ||
      !digit(head[4])) {
    return std::nullopt;
  }
  const int hours = (head[0] - '0') * 10 + (head[1] - '0');
  const int minutes = (head[3] - '0') * 10 + (head[4] - '0');
  if (hours > 14 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

// The database zone of a zone's name in words as Windows shows it ("Eastern
// Time (US & Canada)", "Central America"): the zone of its Windows name,
// "Eastern Standard Time".
std::string_view zone_of_windows_words(std::string_view words) {
  if (ascii_lower(words) == "coordinated universal time") return "Etc/UTC";
  std::string bare;  // without the parts in brackets
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == '(') {
      const auto close = words.find(')', i);
      if (close == std::string_view::npos) return {};
      i = close;
      continue;
    }
    bare.push_back(words[i]);
  }
  std::string_view name = trim_spaces(bare);
  if (ends_with_folded(name, " time")) name.remove_suffix(5);
  if (name.empty()) return {};
  return windows_zone_name(std::string(name) + " Standard Time");
}

// A database zone's clock in the years around now (the same years for every
// zone, so clocks compare): its offset every half hour, kept as the offset at
// the start and each change, and its least offset.
struct Clock {
  std::shared_ptr<const Zone> zone;
  std::int32_t least = 0;
  std::vector<std::pair<std::int64_t, std::int32_t>> changes;
};

// Null for a name without a readable zone. Kept for the process: the names
// come from the database and the Windows table, so they are bounded.
const Clock* clock_of(const std::string& name) {
  static const std::int64_t now = std::time(nullptr);
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<const Clock>> clocks;
  {
    const std::lock_guard lock(mutex);
    if (const auto it = clocks.find(name); it != clocks.end()) return it->second.get();
  }
  std::unique_ptr<Clock> clock;
  if (auto zone = load_zone(name)) {
    constexpr std::int64_t kYear = 366 * 86400;
    constexpr std::int64_t kStep = 1800;
    clock = std::make_unique<Clock>();
    clock->least = zone->offset_at(now - kYear);
    for (std::int64_t at = now - kYear; at <= now + kYear; at += kStep) {
      const std::int32_t offset = zone->offset_at(at);
      if (clock->changes.empty() || clock->changes.back().second != offset) clock->changes.emplace_back(at, offset);
      clock->least = std::min(clock->least, offset);
    }
    clock->zone = std::move(zone);
  }
  const std::lock_guard lock(mutex);
  // Another thread may have read it meanwhile: the first one stays.
  return clocks.emplace(name, std::move(clock)).first->second.get();
}

}  // namespace

std::shared_ptr<const Zone> named_zone(std::string_view tzid) {
  // No zone name, Windows names included, comes near this length.
  if (tzid.empty() || tzid.size() > 128) return nullptr;
  static ZoneCache cache;
  return cache.get(tzid, [&]() -> std::shared_ptr<const Zone> {
    if (auto zone = load_zone(tzid)) return zone;
    const auto& names = zone_names().by_lower_case;
    if (const auto it = names.find(ascii_lower(tzid)); it != names.end()) {
      if (auto zone = load_zone(it->second)) return zone;
    }
    if (const std::string_view name = windows_zone_name(tzid); !name.empty()) return load_zone(name);
    return nullptr;
  });
}

std::shared_ptr<const Zone> zone_in_words(std::string_view tzid) {
  // A Windows display name comes to about 90 characters.
  const std::string_view text = trim_spaces(tzid);
  if (text.empty() || text.size() > 200) return nullptr;
  static ZoneCache cache;
  return cache.get(text, [&]() -> std::shared_ptr<const Zone> {
    std::optional<std::int32_t> stated;
    std::string_view words = text;
    if (words.front() == '(') {
      const auto close = words.find(')');
      if (close == std::string_view::npos) return nullptr;
      stated = head_offset(words.substr(1, close - 1));
      if (!stated) return nullptr;
      words = trim_spaces(words.substr(close + 1));
    }
    std::vector<std::string> candidates;
    if (const std::string_view name = zone_of_windows_words(words); !name.empty()) candidates.emplace_back(name);
    if (stated) {
      // A display name's list of places ("Amsterdam, Berlin, Bern, Rome"):
      // the zones named after them.
      std::string_view rest = words;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string place = ascii_lower(trim_spaces(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        std::replace(place.begin(), place.end(), ' ', '_');
        const auto [first, last] = zone_names().by_place.equal_range(place);
        for (auto it = first; it != last; ++it) candidates.push_back(it->second);
      }
    }
    // The zones it names must keep one clock, and its standard (least) offset
    // must be the one stated.
    constexpr std::size_t kMaxCandidates = 16;
    const Clock* chosen = nullptr;
    for (std::size_t i = 0; i < candidates.size() && i < kMaxCandidates; ++i) {
      const Clock* clock = clock_of(candidates[i]);
      if (clock == nullptr || (stated && clock->least != *stated)) continue;
      if (chosen == nullptr) {
        chosen = clock;
      } else if (clock->changes != chosen->changes) {
        return nullptr;
      }
    }
    return chosen != nullptr ? chosen->zone : nullptr;
  });
}

namespace {

// Far more STANDARD and DAYLIGHT parts than any zone's history needs.
constexpr std::size_t kMaxObservances = 100;

// Instants beyond about 300 000 years either way are read at that edge, where
// the date arithmetic cannot overflow.
constexpr std::int64_t kRange = 10'000'000'000'000;

// The wall time of a yearly rule's day in a year at a time of day, or none
// when that month has no such day (a fifth Sunday, say).
std::optional<std::int64_t> rule_day(const Observance::Yearly& r, std::int32_t year, std::int64_t time_of_day) {
  const auto month = static_cast<std::uint8_t>(r.month);
  const int length = calendar::gregorian_month_length(year, month);
  std::optional<int> nth;
  if (r.week != 0) {
    nth = nth_weekday(year, month, r.weekday, r.week);
    if (!nth) return std::nullopt;
  }
  std::optional<int> day = nth;
  if (!r.month_days.empty()) {
    day.reset();
    for (const int listed : r.month_days) {
      const int d = listed > 0 ? listed : length + 1 + listed;
      if (d < 1 || d > length || (nth && d != *nth)) continue;
      if (r.weekday >= 0 &&
          calendar::iso_weekday(calendar::gregorian_to_day_number(year, month, static_cast<std::uint8_t>(d))) % 7 !=
              r.weekday) {
        continue;
      }
      day = d;
      break;
    }
  }
  if (!day) return std::nullopt;
  return day_seconds(year, month, static_cast<unsigned>(*day)) + time_of_day;
}

// The latest onset of an observance (as a UTC instant) at or before `utc`.
std::optional<std::int64_t> latest_onset(const Observance& o, std::int64_t utc) {
  std::optional<std::int64_t> best;
  auto consider = [&](std::int64_t wall) {
    const std::int64_t at = wall - o.offset_from;
    if (at <= utc && (!best || at > *best)) best = at;
  };
  consider(o.start_wall);
  // The RDATEs are sorted (make): the last one not after `utc` is the one.
  const auto after = std::upper_bound(o.rdates_wall.begin(), o.rdates_wall.end(), utc + o.offset_from);
  if (after != o.rdates_wall.begin()) consider(*(after - 1));
  if (!o.rule) return best;
  const Observance::Yearly& r = *o.rule;
  const std::int64_t time_of_day =
      r.time_of_day.value_or(o.start_wall - floor_div(o.start_wall, 86400) * 86400);
  const std::int32_t first_year = year_of(o.start_wall);
  std::int32_t last_year = year_of(utc + o.offset_from) + 1;
  if (r.until_utc) last_year = std::min(last_year, year_of(*r.until_utc + o.offset_from));
  if (r.until_wall) last_year = std::min(last_year, year_of(*r.until_wall));
  if (r.count) last_year = static_cast<std::int32_t>(std::min<std::int64_t>(last_year, first_year + *r.count - 1));
  // The latest occurrence not after `utc` lies in one of the last two years.
  for (std::int32_t year = last_year; year >= first_year && year >= last_year - 2; --year) {
    const auto wall = rule_day(r, year, time_of_day);
    if (!wall || *wall < o.start_wall) continue;
    if ((r.until_utc && *wall - o.offset_from > *r.until_utc) || (r.until_wall && *wall > *r.until_wall)) continue;
    if (*wall - o.offset_from <= utc) {
      consider(*wall);
      break;
    }
  }
  return best;
}

}  // namespace

std::shared_ptr<const DefinedZone> DefinedZone::make(std::vector<Observance> observances) {
  // Every offset looks at every part: a file cannot make each of its events
  // cost without bound.
  if (observances.empty() || observances.size() > kMaxObservances) return nullptr;
  for (Observance& o : observances) std::sort(o.rdates_wall.begin(), o.rdates_wall.end());
  auto zone = std::make_shared<DefinedZone>();
  zone->observances_ = std::move(observances);
  return zone;
}

std::int32_t DefinedZone::offset_at(std::int64_t utc_seconds) const {
  const std::int64_t utc = std::clamp(utc_seconds, -kRange, kRange);
  std::optional<std::int64_t> latest;
  std::int32_t offset = 0;
  // Before every onset the zone keeps the offset its first onset leaves.
  std::optional<std::int64_t> earliest;
  for (const Observance& o : observances_) {
    if (const auto at = latest_onset(o, utc); at && (!latest || *at > *latest)) {
      latest = at;
      offset = o.offset_to;
    }
    const std::int64_t first = o.start_wall - o.offset_from;
    if (!latest && (!earliest || first < *earliest)) {
      earliest = first;
      offset = o.offset_from;
    }
  }
  return offset;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::int32_t local_offset_at(std::int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

std::int64_t civil_to_seconds(std::int32_t year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned second) {
  return day_seconds(year, month, day) + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
         second;
}

}  // namespace telvo::ics::zone
