#include <cstdlib>
#include <limits>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telvo/calendar.hpp"
#include "telvo/ics.hpp"
#include "../src/ics_zone.hpp"

using telvo::ics::IcsEvent;
using telvo::ics::ParsedDateTime;
using telvo::models::PlannerItem;
using telvo::models::PlannerItemStatus;

namespace {

// Switches this test process's local zone (tests run one at a time in a process).
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

std::int64_t utc_ms(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

PlannerItem item(std::string id, std::optional<std::string> date, std::optional<std::int32_t> start,
                 std::int32_t duration, std::string title = "Task") {
  PlannerItem i;
  i.id = std::move(id);
  i.title = std::move(title);
  i.scheduled_date = std::move(date);
  i.start_minute = start;
  i.duration_minutes = duration;
  return i;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = text.find("\r\n", pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

std::string ics_of(const std::vector<std::string>& event_lines) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n";
  for (const auto& l : event_lines) text += l + "\r\n";
  text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return text;
}

const std::int64_t kNow = utc_ms(2026, 12, 14, 7, 5, 9);

}  // namespace

TEST(IcsExport, WholeCalendarText) {
  PlannerItem a = item("a1", "2024-03-10", 1430, 30, "Late; call, mom\nnow");
  a.notes = "  bring \\ cake  ";
  PlannerItem b = item("b2", "2024-03-11", std::nullopt, 5, "   ");
  b.status = PlannerItemStatus::Done;
  b.notes = "   ";
  const std::vector<PlannerItem> items = {a, b};
  const std::string expected =
      "BEGIN:VCALENDAR\r\n"
      "VERSION:2.0\r\n"
      "PRODID:-//Telvo Planner//Linux Qt v1.0.0//EN\r\n"
      "CALSCALE:GREGORIAN\r\n"
      "METHOD:PUBLISH\r\n"
      "X-WR-CALNAME:Telvo Schedule\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:telvo-a1@telvoplan.ir\r\n"
      "DTSTAMP:20261214T070509Z\r\n"
      "DTSTART:20240310T235000\r\n"
      "DTEND:20240311T002000\r\n"
      "SUMMARY:Late\\; call\\, mom\\nnow\r\n"
      "DESCRIPTION:bring \\\\ cake\r\n"
      "STATUS:CONFIRMED\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:telvo-b2@telvoplan.ir\r\n"
      "DTSTAMP:20261214T070509Z\r\n"
      "DTSTART:20240311T090000\r\n"
      "DTEND:20240311T091500\r\n"
      "SUMMARY:Telvo Task\r\n"
      "STATUS:COMPLETED\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  EXPECT_EQ(telvo::ics::export_ics(items, 9, kNow), expected);
}

TEST(IcsExport, StartAndEndLines) {
  struct Case {
    PlannerItem item;
    int workday_hour;
    std::string start;
    std::string end;
  };
  const std::vector<Case> cases = {
      {item("1", "2024-03-10", 1430, 30), 9, "20240310T235000", "20240311T002000"},
      {item("2", "2024-03-10", std::nullopt, 60), 9, "20240310T090000", "20240310T100000"},
      {item("3", "2024-03-10", std::nullopt, 60), 23, "20240310T220000", "20240310T230000"},
      {item("4", "2024-03-10", 600, 5), 9, "20240310T100000", "20240310T101500"},
      {item("5", "2024-03-10", -30, 45), 8, "20240310T080000", "20240310T084500"},
      {item("6", " 2024-12-31 ", 1410, 720), 9, "20241231T233000", "20250101T113000"},
      {item("7", "2024-03-10", 2147483647, 60), 9, "61070403T020700", "61070403T030700"},
  };
  for (const auto& c : cases) {
    const auto lines =
        lines_of(telvo::ics::export_ics(std::vector<PlannerItem>{c.item}, static_cast<std::uint8_t>(c.workday_hour), kNow));
    ASSERT_EQ(lines.size(), 15u) << c.item.id;
    EXPECT_EQ(lines[9], "DTSTART:" + c.start) << c.item.id;
    EXPECT_EQ(lines[10], "DTEND:" + c.end) << c.item.id;
  }
}

TEST(IcsExport, SkippedItemsAndTodayFallback) {
  PlannerItem cancelled = item("c", "2024-03-10", 600, 30);
  cancelled.status = PlannerItemStatus::Cancelled;
  const std::vector<PlannerItem> skipped = {cancelled, item("n", std::nullopt, 600, 30),
                                            item("b", "  ", 600, 30)};
  EXPECT_EQ(lines_of(telvo::ics::export_ics(skipped, 9, kNow)).size(), 7u);

  const std::string before = telvo::calendar::today_iso();
  const auto lines =
      lines_of(telvo::ics::export_ics(std::vector<PlannerItem>{item("x", "someday", 600, 30)}, 9, kNow));
  std::string compact = before.substr(0, 4) + before.substr(5, 2) + before.substr(8, 2);
  const std::string after = telvo::calendar::today_iso();
  std::string compact_after = after.substr(0, 4) + after.substr(5, 2) + after.substr(8, 2);
  EXPECT_TRUE(lines[9] == "DTSTART:" + compact + "T100000" ||
              lines[9] == "DTSTART:" + compact_after + "T100000")
      << lines[9];
}

TEST(IcsText, EscapeAndUnescape) {
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"a;b,c\nd", "a\\;b\\,c\\nd"},
      {"x\r\ny\rz\n", "x\\ny\\nz\\n"},
      {"back\\slash: ok", "back\\\\slash: ok"},
      {"", ""},
  };
  for (const auto& [raw, escaped] : escapes) EXPECT_EQ(telvo::ics::escape_text(raw), escaped);
  const std::vector<std::pair<std::string, std::string>> unescapes = {
      {"a\\x", "a\\x"},   {"two\\\\one", "two\\one"}, {"line\\Nbreak", "line\nbreak"},
      {"a\\,b\\;c\\nd", "a,b;c\nd"}, {"end\\", "end\\"}, {"\\\\n", "\\n"},
  };
  for (const auto& [text, expected] : unescapes) EXPECT_EQ(telvo::ics::unescape_text(text), expected) << text;
}

TEST(IcsImport, FoldedSummaryAndLineEnds) {
  const std::string text =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Team plan\r\n ning session\r\n"
      "DESCRIPTION:first\\nsecond\r\n\tline\r\nDTSTART:20240401T083000\r\n"
      "DTEND:20240401T091500\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const auto events = telvo::ics::import_ics(text);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (IcsEvent{"Team planning session", "2024-04-01", "first\nsecondline", 510, 45}));
}

TEST(IcsImport, EventTable) {
  LocalZone zone("Asia/Tehran");  // +03:30 all year
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::optional<IcsEvent> expected;
  };
  const std::vector<Case> cases = {
      {"all day", {"SUMMARY:Trip", "DTSTART;VALUE=DATE:20240401", "DTEND;VALUE=DATE:20240405"},
       IcsEvent{"Trip", "2024-04-01", std::nullopt, std::nullopt, 60}},
      {"utc to local", {"SUMMARY:Call", "DTSTART:20240401T083000Z", "DTEND:20240401T090000Z"},
       IcsEvent{"Call", "2024-04-01", std::nullopt, 720, 30}},
      {"utc crosses midnight", {"SUMMARY:Late", "DTSTART:20240401T220000Z"},
       IcsEvent{"Late", "2024-04-02", std::nullopt, 90, 60}},
      {"unknown zone floats", {"SUMMARY:A", "DTSTART;TZID=Mars/Olympus:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 510, 60}},
      {"windows zone name floats",
       {"SUMMARY:A", "DTSTART;TZID=W. Europe Standard Time:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 510, 60}},
      {"path-like zone floats", {"SUMMARY:A", "DTSTART;TZID=../../../../etc/passwd:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 510, 60}},
      {"absolute zone path floats", {"SUMMARY:A", "DTSTART;TZID=/etc/localtime:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 510, 60}},
      // New York is UTC-4 in April: 08:30 there is 12:30 UTC, 16:00 in Tehran.
      {"known zone converts",
       {"SUMMARY:NY", "DTSTART;TZID=America/New_York:20240401T083000",
        "DTEND;TZID=\"America/New_York\":20240401T093000"},
       IcsEvent{"NY", "2024-04-01", std::nullopt, 960, 60}},
      {"zone of the start, end floating",
       {"SUMMARY:Mixed", "DTSTART;TZID=Europe/Berlin:20240401T080000", "DTEND:20240401T104500"},
       IcsEvent{"Mixed", "2024-04-01", std::nullopt, 570, 75}},
      {"same zone as local", {"SUMMARY:T", "DTSTART;TZID=Asia/Tehran:20240401T083000"},
       IcsEvent{"T", "2024-04-01", std::nullopt, 510, 60}},
      {"z wins over tzid", {"SUMMARY:Z", "DTSTART;TZID=America/New_York:20240401T083000Z"},
       IcsEvent{"Z", "2024-04-01", std::nullopt, 720, 60}},
      {"ten minutes", {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:20240401T084000"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"thirteen hours", {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:20240401T213000"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"twelve hours", {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:20240401T203000"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 720}},
      {"end before start", {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:20240401T080000"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"fraction of a minute dropped",
       {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:20240401T091559"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 45}},
      {"unreadable end", {"SUMMARY:S", "DTSTART:20240401T083000", "DTEND:soon"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"seconds not digits count 0",
       {"SUMMARY:S", "DTSTART:20240401T0830xx", "DTEND:20240401T0915"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 45}},
      {"escapes", {"SUMMARY:  a\\xb \\\\ c\\Nd  ", "DESCRIPTION:   ", "DTSTART:20240401"},
       IcsEvent{"a\\xb \\ c\nd", "2024-04-01", std::nullopt, std::nullopt, 60}},
      {"later line wins", {"SUMMARY:one", "SUMMARY:two", "DTSTART:20240401", "DTSTART:20240402"},
       IcsEvent{"two", "2024-04-02", std::nullopt, std::nullopt, 60}},
      {"alarm description is not the event's",
       {"SUMMARY:Dentist", "DESCRIPTION:Bring the card", "DTSTART:20240401T083000",
        "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Reminder", "SUMMARY:Alarm",
        "TRIGGER:-PT15M", "END:VALARM", "DTEND:20240401T090000"},
       IcsEvent{"Dentist", "2024-04-01", "Bring the card", 510, 30}},
      {"no summary", {"DTSTART:20240401T083000"}, std::nullopt},
      {"blank summary", {"SUMMARY:   ", "DTSTART:20240401T083000"}, std::nullopt},
      {"no start", {"SUMMARY:S"}, std::nullopt},
      {"dashed start", {"SUMMARY:S", "DTSTART:2024-04-01"}, std::nullopt},
      {"bad date", {"SUMMARY:S", "DTSTART:20240230T083000"}, std::nullopt},
      {"bad hour", {"SUMMARY:S", "DTSTART:20240401T243000"}, std::nullopt},
      {"short time", {"SUMMARY:S", "DTSTART:20240401T08ZZZ"}, std::nullopt},
      {"non-ascii digits", {"SUMMARY:S", "DTSTART:20240401T۰۸۳۰"}, std::nullopt},
      {"non-ascii seconds", {"SUMMARY:S", "DTSTART:20240401T0830۰"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto events = telvo::ics::import_ics(ics_of(c.lines));
    if (!c.expected) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0], *c.expected) << c.name;
  }
}

TEST(IcsImport, EventDelimiters) {
  const std::string text =
      "SUMMARY:outside\nDTSTART:20240401\n"
      "begin:vevent\nSUMMARY:first\nDTSTART:20240401\nend:vevent\n"
      "END:VEVENT\n"
      "BEGIN:VEVENT\nSUMMARY:dropped\nBEGIN:VEVENT\nSUMMARY:second\nDTSTART:20240402\n"
      "END:VEVENT \t\n"
      "BEGIN:VEVENT\nSUMMARY:unterminated\nDTSTART:20240403\n";
  const auto events = telvo::ics::import_ics(text);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].title, "first");
  EXPECT_EQ(events[1].title, "second");
  EXPECT_EQ(events[1].date, "2024-04-02");
}

TEST(IcsParseDateTime, FloatingTimesAcrossDaylightSaving) {
  LocalZone zone("America/New_York");
  struct Case {
    std::string value;
    std::int64_t instant;
  };
  const std::vector<Case> cases = {
      {"20240115T120000", utc_ms(2024, 1, 15, 17, 0)},
      {"20240715T120000", utc_ms(2024, 7, 15, 16, 0)},
      {"20241103T013000", utc_ms(2024, 11, 3, 5, 30)},  // occurs twice: the earlier one
      {"20240310T023000", utc_ms(2024, 3, 10, 2, 30)},  // does not exist: taken as UTC
      {"20240401T083015", utc_ms(2024, 4, 1, 12, 30, 15)},
      {"20240401", utc_ms(2024, 4, 1, 0, 0)},
  };
  for (const auto& c : cases) {
    const auto parsed = telvo::ics::parse_datetime(c.value);
    ASSERT_TRUE(parsed) << c.value;
    EXPECT_EQ(parsed->instant_ms, c.instant) << c.value;
  }
  const auto floating = telvo::ics::parse_datetime(" 20241103T013000 ");
  ASSERT_TRUE(floating);
  EXPECT_EQ(*floating, (ParsedDateTime{"2024-11-03", 90, utc_ms(2024, 11, 3, 5, 30)}));
  // A wall time inside a zone's forward change takes the offset before the change.
  const auto gap = telvo::ics::parse_datetime("20240331T023000", "Europe/Berlin");
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->instant_ms, utc_ms(2024, 3, 31, 1, 30));
}

TEST(IcsParseDateTime, NamedZonesAgreeWithTheCLibrary) {
  // Wall times at noon on two days of every month from 1975 to 2090 (beyond the
  // transitions listed in the files, where the zone's rule takes over), checked
  // against mktime under the same zone.
  LocalZone utc("UTC");
  for (const char* name : {"America/New_York", "Europe/Berlin", "Australia/Sydney", "Asia/Tehran",
                           "America/Santiago", "Pacific/Chatham", "Asia/Kolkata"}) {
    std::vector<std::pair<std::string, std::int64_t>> expected;
    {
      LocalZone zone(name);
      for (int y = 1975; y <= 2090; y += 5) {
        for (int m = 1; m <= 12; ++m) {
          for (int d : {1, 15}) {
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = m - 1;
            tm.tm_mday = d;
            tm.tm_hour = 12;
            tm.tm_isdst = -1;
            char value[32];
            std::snprintf(value, sizeof value, "%04d%02d%02dT120000", y, m, d);
            expected.emplace_back(value, static_cast<std::int64_t>(mktime(&tm)) * 1000);
          }
        }
      }
    }
    for (const auto& [value, instant] : expected) {
      const auto parsed = telvo::ics::parse_datetime(value, name);
      ASSERT_TRUE(parsed) << name << " " << value;
      ASSERT_EQ(parsed->instant_ms, instant) << name << " " << value;
    }
  }
}

TEST(IcsRoundTrip, ExportThenImport) {
  PlannerItem a = item("a", "2025-03-21", 510, 45, "Nowruz, visit; family");
  a.notes = "line one\nline two";
  PlannerItem b = item("b", "2025-03-22", std::nullopt, 90, "Hike");
  const std::vector<PlannerItem> items = {a, b};
  const auto events = telvo::ics::import_ics(telvo::ics::export_ics(items, 7));
  const std::vector<IcsEvent> expected = {
      {"Nowruz, visit; family", "2025-03-21", "line one\nline two", 510, 45},
      {"Hike", "2025-03-22", std::nullopt, 420, 90},
  };
  EXPECT_EQ(events, expected);
}

// A zone whose footer rule has summer time answers for any instant, the most
// extreme included (the rule's date arithmetic once overflowed there).
TEST(IcsZone, FooterRuleAtExtremeInstants) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // One local time type (CET, +1 h), no transitions; counts: isut, isstd, leap, time, type, chars.
  std::string block;
  block += be32(0) + be32(0) + be32(0) + be32(0) + be32(1) + be32(4);
  block += be32(3600) + std::string{'\0', '\0'} + std::string("CET", 4);
  const std::string head = std::string("TZif2") + std::string(15, '\0');
  const std::string data = head + block + head + block + "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
  const auto zone = telvo::ics::zone::TzifZone::parse(data);
  ASSERT_TRUE(zone.has_value());
  EXPECT_EQ(zone->offset_at(1'719'792'000), 7200);  // 2024-07-01: summer time
  EXPECT_EQ(zone->offset_at(1'704'067'200), 3600);  // 2024-01-01
  for (const std::int64_t at : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const auto offset = zone->offset_at(at);
    EXPECT_TRUE(offset == 3600 || offset == 7200) << at;
  }
}
