/*
 * Checks the iCalendar code by exporting planner items to text, importing texts back to events,
 * and parsing date-times under local, named and file-defined zones. Small builders produce the
 * planner items and the VEVENT and VTIMEZONE texts, and many tests are tables of cases run through
 * one loop. The process's TZ setting is state shared by all of them: LocalZone sets it for one
 * scope, so a test whose expected minutes depend on the local zone creates one before its first
 * call. Expected instants come from utc_ms or mktime, which keeps them independent of the code
 * being tested.
 */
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
  // The old value is copied into a string before setenv runs, because the pointer getenv returns
  // may no longer be valid once the variable changes. tzset then makes the C library read the new
  // TZ; without it, local time conversions could go on using the zone loaded before.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back what the constructor found, so objects nest: when an inner zone's scope ends, the
  // outer one's zone is in force again. It also runs when an ASSERT returns early from a test, so
  // a failing case does not leave its zone to the next test.
  ~LocalZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      // A TZ that was not set has to be removed again. Setting it to an empty string would not be
      // the same, as the C library falls back to the system's zone only when the variable is
      // absent.
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the zone a second time, at the end of its own life, and could overwrite a
  // zone set in between.
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  // Holds nullopt when TZ was not set at all, which is different from set but empty.
  std::optional<std::string> previous_;
};

// Turns a UTC calendar time into milliseconds since 1970. struct tm counts years from 1900 and
// months from 0, hence the two subtractions. timegm, unlike mktime, ignores the local zone, so the
// result is the same inside and outside a LocalZone scope.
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

// Fills only the fields the tests vary; status and notes keep the defaults of PlannerItem until a
// test sets them. Values are not checked here, so a case can pass a negative start or an
// unreadable date on purpose.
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

// Splits exported text at CRLF and drops the line ends. The CRLF after END:VCALENDAR does not add
// an empty last element, because the loop stops once pos reaches the size, so an export without
// events counts 7 lines.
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

// Wraps the given property lines in a calendar with one event, so a case lists only the lines it
// is about. Lines are joined as they are, without folding or escaping, which lets a case contain
// malformed text.
std::string ics_of(const std::vector<std::string>& event_lines) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n";
  for (const auto& l : event_lines) text += l + "\r\n";
  text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return text;
}

// A fixed export time of 2026-12-14 07:05:09 UTC. It appears in the output as
// DTSTAMP:20261214T070509Z, and without it the whole-text comparison would differ on each run.
const std::int64_t kNow = utc_ms(2026, 12, 14, 7, 5, 9);

// Builds a date-time value with zero seconds and no trailing Z, so its zone comes from the TZID
// beside it. For example 2024, 3, 10, 2, 30 gives 20240310T023000.
std::string fmt_value(int y, int m, int d, int h, int mi) {
  char value[32];
  std::snprintf(value, sizeof value, "%04d%02d%02dT%02d%02d00", y, m, d, h, mi);
  return value;
}

}  // namespace

TEST(IcsExport, WholeCalendarText) {
  // Minute 1430 is 23:50, so 30 minutes later is 00:20 on the next day and DTEND moves to March
  // 11. The title has one each of semicolon, comma and newline, the characters that need escaping
  // in SUMMARY.
  PlannerItem a = item("a1", "2024-03-10", 1430, 30, "Late; call, mom\nnow");
  a.notes = "  bring \\ cake  ";
  // This item takes the fallbacks: no start gives the workday hour passed in (09:00), 5 minutes
  // are raised to 15, and a title made only of spaces and invisible characters becomes "Telvo
  // Task". Its notes are blank, so no DESCRIPTION line is written, and Done is exported as
  // COMPLETED.
  PlannerItem b = item("b2", "2024-03-11", std::nullopt, 5, " \u200c\u200e ");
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
  // Without a start the workday hour is used, but hour 23 gives 22:00, and a negative start (-30)
  // counts as no start. Times past midnight carry into the date: 1410 is 23:30, and 720 minutes
  // later is 11:30 on January 1. The largest 32-bit start is 1491308 days and 127 minutes, so it
  // lands on 02:07 in the year 6107, and adding the duration must not overflow.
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
    // An export with one event and no notes has 15 lines: 6 header lines, 8 of the event and
    // END:VCALENDAR. That puts DTSTART at index 9 and DTEND at index 10. An item with notes would
    // add a DESCRIPTION line and change the count.
    ASSERT_EQ(lines.size(), 15u) << c.item.id;
    EXPECT_EQ(lines[9], "DTSTART:" + c.start) << c.item.id;
    EXPECT_EQ(lines[10], "DTEND:" + c.end) << c.item.id;
  }
}

TEST(IcsExport, SkippedItemsAndTodayFallback) {
  PlannerItem cancelled = item("c", "2024-03-10", 600, 30);
  cancelled.status = PlannerItemStatus::Cancelled;
  // A cancelled item, one without a date and one with a blank date are all left out. The calendar
  // is still written, with its 6 header lines and END:VCALENDAR, which makes the 7 lines expected
  // below.
  const std::vector<PlannerItem> skipped = {cancelled, item("n", std::nullopt, 600, 30),
                                            item("b", "  ", 600, 30)};
  EXPECT_EQ(lines_of(telvo::ics::export_ics(skipped, 9, kNow)).size(), 7u);

  // A date that is present but unreadable ("someday") is exported under today's date rather than
  // skipped. Today is read both before and after the export and either value is accepted, as
  // midnight may pass between the calls.
  const std::string before = telvo::calendar::today_iso();
  const auto lines =
      lines_of(telvo::ics::export_ics(std::vector<PlannerItem>{item("x", "someday", 600, 30)}, 9, kNow));
  // Removes the dashes from YYYY-MM-DD to get the compact form used in DTSTART, so 2024-03-10
  // becomes 20240310. Minute 600 gives the T100000 after it.
  std::string compact = before.substr(0, 4) + before.substr(5, 2) + before.substr(8, 2);
  const std::string after = telvo::calendar::today_iso();
  std::string compact_after = after.substr(0, 4) + after.substr(5, 2) + after.substr(8, 2);
  EXPECT_TRUE(lines[9] == "DTSTART:" + compact + "T100000" ||
              lines[9] == "DTSTART:" + compact_after + "T100000")
      << lines[9];
}

TEST(IcsText, EscapeAndUnescape) {
  // CRLF, a lone CR and a lone LF each become one \n escape, so a CRLF does not count as two
  // breaks. Colons stay as they are. The backslash is itself escaped, otherwise text that already
  // holds a backslash followed by n would come back as a line break.
  const std::vector<std::pair<std::string, std::string>> escapes = {
      {"a;b,c\nd", "a\\;b\\,c\\nd"},
      {"x\r\ny\rz\n", "x\\ny\\nz\\n"},
      {"back\\slash: ok", "back\\\\slash: ok"},
      {"", ""},
  };
  for (const auto& [raw, escaped] : escapes) EXPECT_EQ(telvo::ics::escape_text(raw), escaped);
  // Escapes are read from left to right, a pair at a time: two backslashes followed by n give one
  // backslash and the letter n, not a newline. \N means a newline just like \n. An unknown escape
  // such as \x, or a single backslash at the end, is kept unchanged.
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
  // The fold comes out before the escapes are decoded, so "Team plan" and "ning session" join
  // without a space, and so do "second" and "line". 08:30 is minute 510, and the end at 09:15
  // makes 45 minutes. The times carry no zone, so the machine's own zone does not matter.
  EXPECT_EQ(events[0], (IcsEvent{"Team planning session", "2024-04-01", "first\nsecondline", 510, 45}));
}

// Folds are undone on the bytes: one may split a UTF-8 sequence, and only the
// one white-space character after the line break goes.
TEST(IcsText, Unfold) {
  struct Case {
    const char* name;
    std::string text;
    std::string unfolded;
  };
  // The first case breaks between the two bytes of one Persian letter, so joining after decoding
  // to characters would damage it. A space at the very start of the text has no line break before
  // it and stays. In the last case only the second line break is followed by white space, so the
  // first one remains.
  const std::vector<Case> cases = {
      {"inside a character", "SUMMARY:\xd8\xac\xd9\x84\xd8\r\n \xb3\xd9\x87\r\n", "SUMMARY:جلسه\r\n"},
      {"bare LF and tab", "A:b\n\tc\nD:e", "A:bc\nD:e"},
      {"second space kept", "A:b\r\n  c", "A:b c"},
      {"fold of an empty piece", "A:b\r\n \r\n c", "A:bc"},
      {"first line untouched", " A:b\r\nC:d", " A:b\r\nC:d"},
      {"after an empty line", "A:b\n\n  c", "A:b\n c"},
  };
  for (const auto& c : cases) EXPECT_EQ(telvo::ics::unfold(c.text), c.unfolded) << c.name;
  // Runs the split letter through the whole import as well. cases[0].text already ends in CRLF, so
  // DTSTART begins a line of its own.
  const auto events = telvo::ics::import_ics("BEGIN:VEVENT\r\n" + cases[0].text + "DTSTART:20240401\r\nEND:VEVENT\r\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "جلسه");
}

TEST(IcsImport, EventTable) {
  LocalZone zone("Asia/Tehran");  // +03:30 all year
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    // nullopt means the import must return no event at all for these lines, which is not the same
    // as an event with fields missing.
    std::optional<IcsEvent> expected;
  };
  // Times with a zone or a Z are converted to Tehran time: 08:30Z becomes 12:00 (720), and 22:00Z
  // becomes 01:30 on the next day (90). Times with an unknown zone keep their wall clock. Lengths
  // that are unreadable, negative or out of range become 60: 10 minutes and 13 hours do, while 20
  // minutes and 12 hours (720) are kept. DTEND is preferred over DURATION whichever comes first,
  // and an all-day event gets no start and 60 minutes.
  const std::vector<Case> cases = {
      {"all day", {"SUMMARY:Trip", "DTSTART;VALUE=DATE:20240401", "DTEND;VALUE=DATE:20240405"},
       IcsEvent{"Trip", "2024-04-01", std::nullopt, std::nullopt, 60}},
      {"utc to local", {"SUMMARY:Call", "DTSTART:20240401T083000Z", "DTEND:20240401T090000Z"},
       IcsEvent{"Call", "2024-04-01", std::nullopt, 720, 30}},
      {"utc crosses midnight", {"SUMMARY:Late", "DTSTART:20240401T220000Z"},
       IcsEvent{"Late", "2024-04-02", std::nullopt, 90, 60}},
      {"unknown zone floats", {"SUMMARY:A", "DTSTART;TZID=Mars/Olympus:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 510, 60}},
      // Berlin is UTC+2 in April: 08:30 there is 06:30 UTC, 10:00 in Tehran.
      {"windows zone name converts",
       {"SUMMARY:A", "DTSTART;TZID=W. Europe Standard Time:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 600, 60}},
      {"zone name in another case converts",
       {"SUMMARY:A", "DTSTART;TZID=europe/BERLIN:20240401T083000"},
       IcsEvent{"A", "2024-04-01", std::nullopt, 600, 60}},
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
      {"duration minutes", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:PT45M"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 45}},
      {"duration hours and minutes", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:PT1H30M"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 90}},
      {"duration with days and seconds", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:+P0DT2H0M59S"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 120}},
      {"duration of minutes past an hour", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:PT90M"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 90}},
      {"duration in lower case", {"SUMMARY:S", "DTSTART:20240401T083000", "duration:pt20m"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 20}},
      {"duration of a week", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:P1W"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"negative duration", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:-PT30M"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"duration hours without T", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:P2H"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"duration unit twice", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:PT1H1H"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"duration T alone", {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:P1DT"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 60}},
      {"end wins over duration",
       {"SUMMARY:S", "DTSTART:20240401T083000", "DURATION:PT2H", "DTEND:20240401T091500"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 510, 45}},
      {"all day with duration", {"SUMMARY:S", "DTSTART;VALUE=DATE:20240401", "DURATION:PT2H"},
       IcsEvent{"S", "2024-04-01", std::nullopt, std::nullopt, 60}},
      {"duration of a zoned start",
       {"SUMMARY:S", "DTSTART;TZID=America/New_York:20240401T083000", "DURATION:PT2H"},
       IcsEvent{"S", "2024-04-01", std::nullopt, 960, 120}},
      {"colon inside a quoted parameter",
       {"SUMMARY;LANGUAGE=en;X-NOTE=\"a:b;c\":Review", "DTSTART:20240401T083000",
        "DESCRIPTION;ALTREP=\"data:text/html,<b>Agenda</b>\":Agenda"},
       IcsEvent{"Review", "2024-04-01", "Agenda", 510, 60}},
      {"colon inside a quoted zone parameter",
       {"SUMMARY:NY", "DTSTART;X-A=\"1:2\";TZID=\"America/New_York\":20240401T083000"},
       IcsEvent{"NY", "2024-04-01", std::nullopt, 960, 60}},
      {"quote left open splits at the first colon",
       {"SUMMARY;X-A=\"open:Title", "DTSTART:20240401"},
       IcsEvent{"Title", "2024-04-01", std::nullopt, std::nullopt, 60}},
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
      {"invisible summary", {"SUMMARY: \u200b\u200f\u2066 ", "DTSTART:20240401T083000"}, std::nullopt},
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
    // An expected rejection has nothing more to compare, and going on would dereference an empty
    // optional.
    if (!c.expected) {
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0], *c.expected) << c.name;
  }
}

TEST(IcsImport, EventDelimiters) {
  // Covers where an event begins and ends. Properties outside a VEVENT and a stray END:VEVENT are
  // ignored, and the delimiters match in lower case and with trailing white space. A BEGIN:VEVENT
  // inside an open event discards what was collected so far, so "dropped" never appears. An event
  // still open at the end of the text is not returned.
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
  // New York is 5 hours behind UTC in January and 4 in July, so noon is 17:00Z and then 16:00Z.
  // The repeated 01:30 on November 3 takes the summer offset, which gives 05:30Z. A value with
  // only a date becomes midnight UTC and not local midnight, which would be 04:00Z on that day.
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
  // White space around the value is ignored. Besides the instant, the result holds the local date
  // and the minute of the day, so 01:30 gives 90.
  const auto floating = telvo::ics::parse_datetime(" 20241103T013000 ");
  ASSERT_TRUE(floating);
  EXPECT_EQ(*floating, (ParsedDateTime{"2024-11-03", 90, utc_ms(2024, 11, 3, 5, 30)}));
  // A wall time inside a zone's forward change takes the offset before the change.
  const auto gap = telvo::ics::parse_datetime("20240331T023000", "Europe/Berlin");
  ASSERT_TRUE(gap);
  // Berlin's clock jumps from 02:00 to 03:00 that night, and with the earlier offset of +1 the
  // missing 02:30 is 01:30Z. This differs from the floating gap in the table above, where the wall
  // time is taken as UTC.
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
      // mktime knows only the process's zone, so the zone under test is made local just for this
      // block. When the block ends the local zone is UTC again, and the parsing below can succeed
      // only by using the zone name it is given. Were the zone still local, a parser that ignored
      // the name would pass too.
      LocalZone zone(name);
      // Steps of 5 years give 24 years, and with 12 months and 2 days each that makes 576 wall
      // times per zone.
      for (int y = 1975; y <= 2090; y += 5) {
        for (int m = 1; m <= 12; ++m) {
          for (int d : {1, 15}) {
            // A new tm is made for each value because mktime rewrites the one it is given.
            std::tm tm{};
            tm.tm_year = y - 1900;
            tm.tm_mon = m - 1;
            tm.tm_mday = d;
            tm.tm_hour = 12;
            // -1 lets mktime decide whether summer time applies. Left at 0, it would read the wall
            // time as standard time and be an hour off in summer.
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
  // The workday hour is 7, so the item without a start comes back with a start of 07:00 (420): the
  // fallback chosen on export is a real time by then. Escaped commas, semicolons and line breaks
  // must all return to their first form. Exported times have no zone, so no LocalZone is needed.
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
  // TZif stores its numbers with the highest byte first. Each cast keeps the low 8 bits, so 3600
  // (0x0E10) becomes the bytes 00 00 0E 10.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // One local time type (CET, +1 h), no transitions; counts: isut, isstd, leap, time, type, chars.
  std::string block;
  block += be32(0) + be32(0) + be32(0) + be32(0) + be32(1) + be32(4);
  // The type record is a 4-byte offset, a summer time flag and an index into the names, both zero
  // here. The length 4 takes in the terminating NUL of "CET" and has to match the last count
  // above.
  block += be32(3600) + std::string{'\0', '\0'} + std::string("CET", 4);
  // The magic, the version and 15 reserved bytes make 20 bytes; the six counts that open the block
  // complete the 44-byte header.
  const std::string head = std::string("TZif2") + std::string(15, '\0');
  // A version 2 file repeats its header and data, with 32-bit times first and 64-bit times after.
  // There are no transition times here, so both copies are the same bytes. The rule stands between
  // two newlines at the end; its sign is reversed from the usual one, so CET-1 is one hour ahead
  // of UTC.
  const std::string data = head + block + head + block + "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
  const auto zone = telvo::ics::zone::TzifZone::parse(data);
  ASSERT_TRUE(zone.has_value());
  // The only type in the data is +1 h, so 7200 can come only from the footer rule.
  EXPECT_EQ(zone->offset_at(1'719'792'000), 7200);  // 2024-07-01: summer time
  EXPECT_EQ(zone->offset_at(1'704'067'200), 3600);  // 2024-01-01
  // Which half of the year these instants fall in does not matter; the test asks only that the
  // answer be one of the zone's two offsets.
  for (const std::int64_t at : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const auto offset = zone->offset_at(at);
    EXPECT_TRUE(offset == 3600 || offset == 7200) << at;
  }
}

// An event in floating local times lasts what its wall clocks say, also on a
// night the local clock goes back (the hour from 01:30 occurs twice) or
// forward, and so keeps its length however often it is exported and read back.
TEST(IcsRoundTrip, LengthAcrossAChangeOfTheLocalClock) {
  struct Case {
    const char* zone;
    const char* date;
    std::int32_t start;
    std::int32_t duration;
  };
  // Measured between instants, these events would have other lengths. In the first, 01:30 is
  // 05:30Z and 02:30 is 07:30Z, which is 120 minutes instead of 60. In the last, 01:30 is 06:30Z
  // and 03:00 is 07:00Z, which is 30 instead of 90.
  const std::vector<Case> cases = {
      {"America/New_York", "2024-11-03", 90, 60},   // 01:30, the clock goes back at 02:00
      {"America/New_York", "2024-11-03", 60, 120},  // 01:00 to 03:00
      {"Europe/Berlin", "2024-10-27", 150, 60},     // 02:30, the clock goes back at 03:00
      {"America/New_York", "2024-03-10", 90, 90},   // 01:30 to 03:00, the clock skips 02:00
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.date);
    LocalZone zone(c.zone);
    std::vector<PlannerItem> items = {item("a", c.date, c.start, c.duration)};
    for (int trip = 0; trip < 3; ++trip) {
      const auto events = telvo::ics::import_ics(telvo::ics::export_ics(items, 9, kNow));
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0], (IcsEvent{"Task", c.date, std::nullopt, c.start, c.duration})) << trip;
      // The imported length goes into the next export, so an error would add up over the three
      // trips instead of being hidden by the starting value. Date and start were just checked to
      // be unchanged and need no copying.
      items[0].duration_minutes = events[0].duration_minutes;
    }
  }
}

namespace {

// A VTIMEZONE of the yearly form: standard offset, and (when `daylight` is
// set) the daylight offset with the two rules and the DTSTARTs that give
// their local times of day.
std::string vtimezone(const std::string& tzid, const std::string& standard, const std::string& daylight = {},
                      const std::string& to_daylight = {}, const std::string& to_standard = {},
                      const std::string& daylight_start = "16010101T020000",
                      const std::string& standard_start = "16010101T020000") {
  std::string text = "BEGIN:VTIMEZONE\r\nTZID:" + tzid + "\r\n";
  // Without a daylight offset the zone is fixed: one STANDARD part with the same offset before and
  // after, and no rule. The rule arguments are not used then.
  if (daylight.empty()) {
    return text + "BEGIN:STANDARD\r\nDTSTART:" + standard_start + "\r\nTZOFFSETFROM:" + standard +
           "\r\nTZOFFSETTO:" + standard + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  }
  // The offsets cross over: standard time begins from the daylight offset, and daylight time from
  // the standard one. The DTSTART of each part is a wall time under the offset before the change,
  // which is why Berlin's autumn change is given as 03:00 and not 02:00.
  text += "BEGIN:STANDARD\r\nDTSTART:" + standard_start + "\r\nTZOFFSETFROM:" + daylight +
          "\r\nTZOFFSETTO:" + standard + "\r\nRRULE:" + to_standard + "\r\nTZNAME:S\r\nEND:STANDARD\r\n";
  text += "BEGIN:DAYLIGHT\r\nDTSTART:" + daylight_start + "\r\nTZOFFSETFROM:" + standard +
          "\r\nTZOFFSETTO:" + daylight + "\r\nRRULE:" + to_daylight + "\r\nTZNAME:D\r\nEND:DAYLIGHT\r\n";
  return text + "END:VTIMEZONE\r\n";
}

// start_line is a whole DTSTART property, with its parameters, so the caller decides on the zone
// and its quoting. There is no end or duration.
std::string event(const std::string& summary, const std::string& start_line) {
  return "BEGIN:VEVENT\r\nSUMMARY:" + summary + "\r\n" + start_line + "\r\nEND:VEVENT\r\n";
}

// Both rules start in 2007, so this zone suits only dates after that. The test that compares it
// with the database begins in 2009.
const std::string kUsEastern = vtimezone("US-Eastern", "-0500", "-0400", "FREQ=YEARLY;BYMONTH=3;BYDAY=2SU",
                                         "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU", "20070311T020000",
                                         "20071104T020000");

// The days 25 to 31 contain exactly one Sunday, the last in a month of 31 days, so this says the
// same as BYDAY=-1SU. The hours 2 and 3 are given only by BYHOUR.
const std::string kBerlinByDays =
    vtimezone("Berlin days", "+0100", "+0200",
              "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=25,26,27,28,29,30,31;BYHOUR=2;BYMINUTE=0",
              "FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYMONTHDAY=25,26,27,28,29,30,31;BYHOUR=3;BYMINUTE=0",
              "16010101T000000", "16010101T000000");

}  // namespace

// A TZID that the zone database lacks is read with the file's own VTIMEZONE,
// wherever in the file that stands; a Windows name or a name in another letter
// case finds the database's zone.
TEST(IcsImport, ZonesTheFileDefines) {
  // With UTC as the local zone, the expected minutes are simply UTC times. 09:00 in New York in
  // July gives 13:00, while a zone that cannot be used leaves 9 * 60, so a conversion and a
  // floating time are easy to tell apart.
  LocalZone utc("UTC");
  struct Case {
    std::string name;
    std::string body;  // between BEGIN:VCALENDAR and END:VCALENDAR
    std::string date;
    std::int32_t minute;
  };
  // The DTSTARTs default to the year 1601, so the rules cover any date used here. The parts of the
  // RRULE also stand in another order than in kUsEastern, with an INTERVAL of 1 that changes
  // nothing.
  const std::string outlook = vtimezone("Custom Eastern", "-0500", "-0400",
                                        "FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3",
                                        "FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11");
  // The rule of 1987 to 2006, then today's: a rule that ends (UNTIL) and one that starts later.
  const std::string ruled_history =
      "BEGIN:VTIMEZONE\r\nTZID:US-Eastern-History\r\n"
      "BEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10;UNTIL=20061029T060000Z\r\n"
      "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:19870405T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4;UNTIL=20060402T070000Z\r\n"
      "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
      "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\n"
      "BEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
      "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // Changes listed one by one (RDATE) rather than by a rule.
  const std::string listed =
      "BEGIN:VTIMEZONE\r\nTZID:Listed\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:20230326T020000\r\nRDATE:20240331T020000,20250330T020000\r\n"
      "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
      "BEGIN:STANDARD\r\nDTSTART:20231029T030000\r\nRDATE:20241027T030000\r\n"
      "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // The last Sunday as the Sunday among the month's last seven days, the hour
  // given by the rule (DTSTARTs at midnight), as some calendar programs write it.
  const std::string berlin_by_days = kBerlinByDays;
  // On 2006-03-20 the old rule still has winter time, so 09:00 is 14:00Z, whereas the later rule
  // would give 13:00Z. On 2024-10-27, 02:30 is before the 03:00 change set by BYHOUR and gives
  // 00:30Z; a change at the DTSTART's midnight would give 01:30Z. Nine month days can hold two
  // Sundays, so "Wide" names no single day and floats, and one unreadable rule makes the whole
  // zone float.
  const std::vector<Case> cases = {
      {"old rule until 2006", ruled_history + event("E", "DTSTART;TZID=US-Eastern-History:20060320T090000"),
       "2006-03-20", 14 * 60},
      {"new rule from 2007", ruled_history + event("E", "DTSTART;TZID=US-Eastern-History:20070320T090000"),
       "2007-03-20", 13 * 60},
      {"old rule in its time", ruled_history + event("E", "DTSTART;TZID=US-Eastern-History:19990410T090000"),
       "1999-04-10", 13 * 60},
      {"listed changes, summer", listed + event("E", "DTSTART;TZID=Listed:20240701T090000"), "2024-07-01", 7 * 60},
      {"listed changes, winter", listed + event("E", "DTSTART;TZID=Listed:20241201T090000"), "2024-12-01", 8 * 60},
      {"rfc name, summer", kUsEastern + event("E", "DTSTART;TZID=US-Eastern:20240701T090000"), "2024-07-01", 13 * 60},
      {"rfc name, winter", kUsEastern + event("E", "DTSTART;TZID=US-Eastern:20241202T090000"), "2024-12-02", 14 * 60},
      {"defined after the event", event("E", "DTSTART;TZID=us-eastern:20240701T090000") + kUsEastern, "2024-07-01",
       13 * 60},
      {"left out while waiting for its zone",
       event("", "DTSTART;TZID=Later:20240701T090000") + event("E", "DTSTART;TZID=Later:20240701T090000") +
           vtimezone("Later", "+0330"),
       "2024-07-01", 5 * 60 + 30},
      {"outlook form, after the spring change", outlook + event("E", "DTSTART;TZID=Custom Eastern:20240310T033000"),
       "2024-03-10", 7 * 60 + 30},
      {"outlook form, before the spring change", outlook + event("E", "DTSTART;TZID=Custom Eastern:20240310T013000"),
       "2024-03-10", 6 * 60 + 30},
      {"outlook form, inside the spring gap", outlook + event("E", "DTSTART;TZID=Custom Eastern:20240310T023000"),
       "2024-03-10", 7 * 60 + 30},
      {"outlook form, twice on the fall night", outlook + event("E", "DTSTART;TZID=Custom Eastern:20241103T013000"),
       "2024-11-03", 5 * 60 + 30},
      {"fixed offset", vtimezone("Office", "+0330") + event("E", "DTSTART;TZID=\"Office\":20240701T090000"),
       "2024-07-01", 5 * 60 + 30},
      {"windows name, no VTIMEZONE", event("E", "DTSTART;TZID=Eastern Standard Time:20240701T090000"), "2024-07-01",
       13 * 60},
      {"windows name in another case", event("E", "DTSTART;TZID=eastern standard TIME:20240701T090000"),
       "2024-07-01", 13 * 60},
      // The database's zone wins over a file's different definition of the same name.
      {"database name",
       vtimezone("America/New_York", "+0100") + event("E", "DTSTART;TZID=America/New_York:20240701T090000"),
       "2024-07-01", 13 * 60},
      {"rule it cannot read floats",
       vtimezone("Monthly", "-0500", "-0400", "FREQ=MONTHLY;BYDAY=2SU", "FREQ=YEARLY;BYMONTH=11;BYDAY=1SU") +
           event("E", "DTSTART;TZID=Monthly:20240701T090000"),
       "2024-07-01", 9 * 60},
      {"undefined name floats", event("E", "DTSTART;TZID=Nowhere Standard Time:20240701T090000"), "2024-07-01",
       9 * 60},
      {"week by month days, summer", berlin_by_days + event("E", "DTSTART;TZID=Berlin days:20240701T120000"),
       "2024-07-01", 10 * 60},
      {"week by month days, winter", berlin_by_days + event("E", "DTSTART;TZID=Berlin days:20241201T120000"),
       "2024-12-01", 11 * 60},
      {"week by month days, the day before the change",
       berlin_by_days + event("E", "DTSTART;TZID=Berlin days:20240330T120000"), "2024-03-30", 11 * 60},
      {"week by month days, the day of the change",
       berlin_by_days + event("E", "DTSTART;TZID=Berlin days:20240331T120000"), "2024-03-31", 10 * 60},
      {"hour of the rule, not of the DTSTART",
       berlin_by_days + event("E", "DTSTART;TZID=Berlin days:20241027T023000"), "2024-10-27", 30},
      {"two weekdays' worth of month days floats",
       vtimezone("Wide", "+0100", "+0200", "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=20,21,22,23,24,25,26,27,28",
                 "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU") +
           event("E", "DTSTART;TZID=Wide:20240701T120000"),
       "2024-07-01", 12 * 60},
      {"several hours floats",
       vtimezone("Hours", "+0100", "+0200", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;BYHOUR=1,2",
                 "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU") +
           event("E", "DTSTART;TZID=Hours:20240701T120000"),
       "2024-07-01", 12 * 60},
  };
  for (const auto& c : cases) {
    const auto events =
        telvo::ics::import_ics("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + c.body + "END:VCALENDAR\r\n");
    // One event is expected in each case, also where an event without a title waits for its zone:
    // it must be dropped without taking the place of the one after it.
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].date, c.date) << c.name;
    EXPECT_EQ(events[0].start_minute, c.minute) << c.name;
  }
}

// A file's zone of the yearly form gives the same instants as the database's
// zone it describes: noon on two days of every month for decades, and every
// half hour of the days around its changes (the gap and the doubled hour too).
TEST(IcsImport, DefinedZonesAgreeWithTheDatabase) {
  LocalZone utc("UTC");
  struct Zone {
    std::string database_name;
    std::string definition;
  };
  // The last two describe Berlin and New York again, with lists of month days in place of a
  // numbered Sunday. All rules here start by 2008, before the first date compared.
  const std::vector<Zone> zones = {
      {"America/New_York", kUsEastern},
      {"Europe/Berlin", vtimezone("Berlin", "+0100", "+0200", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
                                  "FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "19960331T020000", "19961027T030000")},
      {"Australia/Sydney", vtimezone("Sydney", "+1000", "+1100", "FREQ=YEARLY;BYMONTH=10;BYDAY=1SU",
                                     "FREQ=YEARLY;BYMONTH=4;BYDAY=1SU", "20081005T020000", "20080406T030000")},
      {"Europe/Berlin", kBerlinByDays},
      {"America/New_York",
       vtimezone("Eastern days", "-0500", "-0400", "FREQ=YEARLY;BYMONTH=3;BYDAY=SU;BYMONTHDAY=8,9,10,11,12,13,14",
                 "FREQ=YEARLY;BYMONTH=11;BYDAY=SU;BYMONTHDAY=1,2,3,4,5,6,7;BYHOUR=2", "20070311T020000",
                 "20071104T000000")},
  };
  for (const auto& z : zones) {
    SCOPED_TRACE(z.database_name);
    // Cuts the zone's name out of the definition: it starts 5 characters after the start of
    // "TZID:" and ends at the next CRLF. The name must differ from the database's, as the database
    // would otherwise be used for both sides and the comparison would prove nothing.
    const std::string defined_name = z.definition.substr(z.definition.find("TZID:") + 5,
                                                         z.definition.find("\r\n", z.definition.find("TZID:")) -
                                                             z.definition.find("TZID:") - 5);
    // Each zone gets 82 years of 24 noons (1968) and 6 changes of 3 days with 48 half hours (864),
    // 2832 wall times in all.
    std::vector<std::string> values;
    for (int y = 2009; y <= 2090; ++y) {
      for (int m = 1; m <= 12; ++m) {
        for (int d : {1, 15}) values.push_back(fmt_value(y, m, d, 12, 0));
      }
    }
    // The days around each change of the three zones in 2024.
    for (const auto& [m, d] : std::vector<std::pair<int, int>>{{3, 10}, {3, 31}, {4, 7}, {10, 6}, {10, 27}, {11, 3}}) {
      // Counting in day numbers lets the day before or after a change cross into another month:
      // the day after March 31 comes out as April 1.
      const std::int32_t change = telvo::calendar::gregorian_to_day_number(2024, static_cast<std::uint8_t>(m),
                                                                           static_cast<std::uint8_t>(d));
      for (std::int32_t day = change - 1; day <= change + 1; ++day) {
        const auto g = telvo::calendar::day_number_to_gregorian(day);
        for (int half = 0; half < 48; ++half) {
          // half counts half hours from midnight, so 5 gives 02:30.
          values.push_back(fmt_value(g.year, g.month, g.day, half / 2, half % 2 * 30));
        }
      }
    }
    // Both calendars hold the same wall times in the same order and differ only in the TZID, and
    // only the first one carries a definition.
    std::string defined = "BEGIN:VCALENDAR\r\n" + z.definition;
    std::string named = "BEGIN:VCALENDAR\r\n";
    for (const auto& v : values) {
      defined += event("D", "DTSTART;TZID=" + defined_name + ":" + v);
      named += event("N", "DTSTART;TZID=" + z.database_name + ":" + v);
    }
    const auto from_file = telvo::ics::import_ics(defined + "END:VCALENDAR\r\n");
    const auto from_database = telvo::ics::import_ics(named + "END:VCALENDAR\r\n");
    // With no event lost, index i means the same wall time in both lists. The ASSERT stops the
    // test before the loop could read past the end of a shorter list.
    ASSERT_EQ(from_file.size(), values.size());
    ASSERT_EQ(from_database.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(from_file[i].date, from_database[i].date) << values[i];
      ASSERT_EQ(from_file[i].start_minute, from_database[i].start_minute) << values[i];
    }
  }
}

// A TZID that names its zone in words, as Windows shows zones, finds the
// database's zone when the words name one zone (the places it lists keep the
// same clock, at the offset it states); anything less floats. A zone the file
// defines under that TZID comes first.
TEST(IcsImport, ZonesNamedInWords) {
  LocalZone utc("UTC");
  struct Case {
    std::string tzid;
    std::int32_t summer;  // minute of 09:00 on 2024-07-01 in UTC
    std::int32_t winter;  // and on 2024-12-02
  };
  // The offset in brackets is the one of standard time, so "(UTC-05:00)" still gives 13:00 in
  // July, at -4. Havana and New York change their clocks at different times, so together they name
  // no single zone. "Berlin" alone floats, since a place needs a stated offset beside it, while
  // "Eastern Time (US & Canada)" is enough without one. For Coordinated Universal Time, 9 * 60 is
  // also what a floating time would show here.
  const std::vector<Case> cases = {
      {"(UTC-05:00) Eastern Time (US & Canada)", 13 * 60, 14 * 60},
      {"(GMT-05:00) Eastern Time (US & Canada)", 13 * 60, 14 * 60},
      {"Eastern Time (US & Canada)", 13 * 60, 14 * 60},
      {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", 7 * 60, 8 * 60},
      {"(UTC-05:00) New York", 13 * 60, 14 * 60},
      {"(UTC+03:30) Tehran", 5 * 60 + 30, 5 * 60 + 30},
      {"(UTC) Coordinated Universal Time", 9 * 60, 9 * 60},
      // Places on different clocks, an offset the places do not keep, offsets alone, words it cannot place.
      {"(UTC-05:00) Havana, New York", 9 * 60, 9 * 60},
      {"(UTC+05:00) Berlin", 9 * 60, 9 * 60},
      {"GMT +0100 (Standard) / GMT +0200 (Daylight)", 9 * 60, 9 * 60},
      {"(UTC+01:00)", 9 * 60, 9 * 60},
      {"(UTC+01:00) West Central Africa", 9 * 60, 9 * 60},
      {"Berlin", 9 * 60, 9 * 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tzid);
    // The TZID is in quotes because these names contain colons and commas; unquoted, the colon in
    // "-05:00" would end the parameter early.
    const auto events = telvo::ics::import_ics("BEGIN:VCALENDAR\r\n" +
                                               event("S", "DTSTART;TZID=\"" + c.tzid + "\":20240701T090000") +
                                               event("W", "DTSTART;TZID=\"" + c.tzid + "\":20241202T090000") +
                                               "END:VCALENDAR\r\n");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].start_minute, c.summer);
    EXPECT_EQ(events[1].start_minute, c.winter);
    // The same name passed directly, without quotes and without a calendar around it, must lead to
    // the same zone.
    const auto parsed = telvo::ics::parse_datetime("20240701T090000", c.tzid);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->start_minute, c.summer);
  }
  // The event stands before the definition, so the words must not be settled before the whole text
  // has been read. The file's +03:30 gives 05:30, where the words would give 13:00.
  const auto defined = telvo::ics::import_ics(
      "BEGIN:VCALENDAR\r\n" + event("E", "DTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":20240701T090000") +
      vtimezone("(UTC-05:00) Eastern Time (US & Canada)", "+0330") + "END:VCALENDAR\r\n");
  ASSERT_EQ(defined.size(), 1u);
  EXPECT_EQ(defined[0].start_minute, 5 * 60 + 30);
}
