#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "telvo/calendar.hpp"
#include "telvo/quick_capture.hpp"

namespace qc = telvo::quick_capture;
using telvo::models::PlannerItemKind;

namespace {

struct Row {
  std::string typed;
  std::string title;
  std::string date;
  std::optional<std::string> phrase;
  std::optional<std::int32_t> start;
  std::int32_t duration;
  bool priority;
  PlannerItemKind kind;
};

const std::string kBase = "2026-12-14";  // a Monday

void expect_row(const Row& row, const qc::QuickCaptureDraft& d) {
  EXPECT_EQ(d.title, row.title) << row.typed;
  EXPECT_EQ(d.date, row.date) << row.typed;
  EXPECT_EQ(d.date_phrase, row.phrase) << row.typed;
  EXPECT_EQ(d.start_minute, row.start) << row.typed;
  EXPECT_EQ(d.duration_minutes, row.duration) << row.typed;
  EXPECT_EQ(d.is_priority, row.priority) << row.typed;
  EXPECT_EQ(d.kind, row.kind) << row.typed;
}

}  // namespace

TEST(QuickCapture, TableOfLines) {
  using K = PlannerItemKind;
  const auto no = std::nullopt;
  const std::vector<Row> rows = {
      {"Buy milk", "Buy milk", kBase, no, no, 30, false, K::Task},
      {"Call mom tomorrow 18:30 20m !", "Call mom", "2026-12-15", "tomorrow", 1110, 20, true,
       K::Event},
      {"flight to Tabriz friday at 6:45 2.5h", "flight to Tabriz", "2026-12-18", "friday", 405, 150,
       false, K::Trip},
      {"gym monday", "gym", kBase, "monday", no, 30, false, K::Task},
      {"gym sunday", "gym", "2026-12-20", "sunday", no, 30, false, K::Task},
      {"جلسه تیم پنج\u200cشنبه ساعت ۱۰:۳۰ ۱ ساعت و ۱۵ دقیقه", "جلسه تیم", "2026-12-17",
       "پنج\u200cشنبه", 630, 75, false, K::Event},
      {"read 5 min", "read", kBase, no, no, 15, false, K::Task},
      {"write 900m", "write", kBase, no, no, 720, false, K::Task},
      {"focus 3 hours", "focus", kBase, no, no, 180, false, K::Task},
      {"report 25:00", "report 25:00", kBase, no, no, 30, false, K::Task},
      {"meet at 9:30am", "meet", kBase, no, 570, 30, false, K::Task},
      {"taxes!!!", "taxes", kBase, no, no, 30, true, K::Task},
      {"taxes !!!", "taxes", kBase, no, no, 30, true, K::Task},
      {"#مهم خرید نان", "خرید نان", kBase, no, no, 30, true, K::Task},
      {"important!! urgent pay rent", "pay rent", kBase, no, no, 30, true, K::Task},
      {"tomorrow", "tomorrow", "2026-12-15", "tomorrow", no, 30, false, K::Task},
      {"!!", "!!", kBase, no, no, 30, true, K::Task},
      {"day after tomorrow dentist", "dentist", "2026-12-16", "day after tomorrow", no, 30, false,
       K::Task},
      {"meeting 1h30m", "meeting", kBase, no, no, 90, false, K::Event},
      {"meeting 1h30", "meeting 1h30", kBase, no, no, 30, false, K::Event},
      // Further lines: Persian words, spacing, kinds and the order of the day rules.
      {"پس فردا خرید", "خرید", "2026-12-16", "پس فردا", no, 30, false, K::Task},
      {"پس\u200cفردا خرید", "خرید", "2026-12-16", "پس\u200cفردا", no, 30, false, K::Task},
      {"ورزش شنبه", "ورزش", "2026-12-19", "شنبه", no, 30, false, K::Task},
      {"ورزش سه شنبه", "ورزش", "2026-12-15", "سه شنبه", no, 30, false, K::Task},
      {"روتین مطالعه هر روز", "روتین مطالعه هر روز", kBase, no, no, 30, false, K::Routine},
      {"  Plan   trip   TODAY  ", "Plan trip", kBase, "TODAY", no, 30, false, K::Trip},
      {"standup @9:05 15m", "standup", kBase, no, 545, 15, false, K::Task},
      {"sleep 23:59", "sleep", kBase, no, 1439, 30, false, K::Task},
      {"tripod shopping", "tripod shopping", kBase, no, no, 30, false, K::Task},
      {"habit tracker 1.25 hrs", "habit tracker", kBase, no, no, 75, false, K::Routine},
      {"study 0.5h", "study", kBase, no, no, 30, false, K::Task},
      {"study 0.01h", "study", kBase, no, no, 15, false, K::Task},
      {"yoga 2h 15min wed", "yoga", "2026-12-16", "wed", no, 135, false, K::Task},
      {"Pay bills pin!", "Pay bills pin", kBase, no, no, 30, true, K::Task},
      {"#پین تمدید بیمه", "تمدید بیمه", kBase, no, no, 30, true, K::Task},
      // Priority markers next to each other, at the ends and behind wide white space.
      {"! ! ! task", "task", kBase, no, no, 30, true, K::Task},
      {"x !!!!! y !! z", "x y z", kBase, no, no, 30, true, K::Task},
      {"urgent!!!", "urgent!!!", kBase, no, no, 30, true, K::Task},
      {"! !", "! !", kBase, no, no, 30, true, K::Task},
      {"pay\u3000!\u3000rent", "pay rent", kBase, no, no, 30, true, K::Task},
      {"pay !\u3000urgent\u3000! rent", "pay rent", kBase, no, no, 30, true, K::Task},
      {"important!urgent", "important!urgent", kBase, no, no, 30, false, K::Task},
      // An hour alone after ساعت or "at" is that hour on the dot; after a
      // number ساعت is a unit, and a number followed by a unit is a duration.
      {"جلسه طراحی فردا ساعت ۱۶ ۲ ساعت مهم!", "جلسه طراحی", "2026-12-15", "فردا", 960, 120, true,
       K::Event},
      {"ساعت ۱۶", "ساعت ۱۶", kBase, no, 960, 30, false, K::Task},
      {"standup at 9", "standup", kBase, no, 540, 30, false, K::Task},
      {"standup AT ۰", "standup", kBase, no, 0, 30, false, K::Task},
      {"خرید ساعت ۱۰:۳۰", "خرید", kBase, no, 630, 30, false, K::Task},
      {"ورزش ۲ ساعت", "ورزش", kBase, no, no, 120, false, K::Task},
      {"مطالعه ۱ ساعت ۱۵ دقیقه", "مطالعه", kBase, no, no, 75, false, K::Task},
      {"run at 2 hours", "run at", kBase, no, no, 120, false, K::Task},
      {"gym at 24", "gym at 24", kBase, no, no, 30, false, K::Task},
      {"dinner at 9 pm", "dinner", kBase, no, 1260, 30, false, K::Task},
      {"look at 100 photos", "look at 100 photos", kBase, no, no, 30, false, K::Task},
      // After "at" an hour alone is a time only before the end of the line, a
      // time-of-day word or another fragment; after ساعت it always is.
      {"look at 5 photos", "look at 5 photos", kBase, no, no, 30, false, K::Task},
      {"stay at 4 seasons hotel", "stay at 4 seasons hotel", kBase, no, no, 30, false, K::Task},
      {"look at 5 photos at 6", "look at 5 photos", kBase, no, 360, 30, false, K::Task},
      {"call at 5 tomorrow", "call", "2026-12-15", "tomorrow", 300, 30, false, K::Event},
      {"run at 7 45m", "run", kBase, no, 420, 45, false, K::Task},
      {"run at 7 1.5h", "run", kBase, no, 420, 90, false, K::Task},
      {"pay at 5 urgent", "pay", kBase, no, 300, 30, true, K::Task},
      {"جلسه ساعت ۱۶ تیم", "جلسه تیم", kBase, no, 960, 30, false, K::Event},
      // A joining word after the hour leaves the hour a time; "at" goes with it.
      {"dinner at 8 with Sara", "dinner with Sara", kBase, no, 480, 30, false, K::Task},
      {"pay rent at 9 on friday", "pay rent on", "2026-12-18", "friday", 540, 30, false, K::Task},
      {"remind me at 7 to stretch", "remind me to stretch", kBase, no, 420, 30, false, K::Task},
      {"call at 4 Then gym", "call Then gym", kBase, no, 240, 30, false, K::Event},
      {"walk at ۶ and read", "walk and read", kBase, no, 360, 30, false, K::Task},
      {"look at 5 onions", "look at 5 onions", kBase, no, no, 30, false, K::Task},
      // am / pm after an hour or a clock time make a start anywhere in the line.
      {"dinner 9pm", "dinner", kBase, no, 1260, 30, false, K::Task},
      {"dinner 9 pm", "dinner", kBase, no, 1260, 30, false, K::Task},
      {"gym 7am", "gym", kBase, no, 420, 30, false, K::Task},
      {"gym ۷ a.m. tomorrow", "gym", "2026-12-15", "tomorrow", 420, 30, false, K::Task},
      {"call 10:30pm", "call", kBase, no, 1350, 30, false, K::Event},
      {"9 P.M. dinner 45m", "dinner", kBase, no, 1260, 45, false, K::Task},
      {"room 5 amenities", "room 5 amenities", kBase, no, no, 30, false, K::Task},
      // So does a Persian time-of-day word, but for شب, which after a bare
      // number counts nights.
      {"کلاس ۵ عصر", "کلاس", kBase, no, 1020, 30, false, K::Task},
      {"کلاس 5 عصر فردا", "کلاس", "2026-12-15", "فردا", 1020, 30, false, K::Task},
      {"نان ۷ صبح", "نان", kBase, no, 420, 30, false, K::Task},
      {"پیاده\u200cروی ۶ بامداد", "پیاده\u200cروی", kBase, no, 360, 30, false, K::Task},
      {"ناهار ۱ ظهر", "ناهار", kBase, no, 780, 30, false, K::Task},
      {"کلاس ۳ بعد از ظهر", "کلاس", kBase, no, 900, 30, false, K::Task},
      {"کلاس ۲ ساعت ۵ عصر", "کلاس", kBase, no, 1020, 120, false, K::Task},
      {"سفر ۳ شب", "سفر ۳ شب", kBase, no, no, 30, false, K::Trip},
      {"شام ۹:۳۰ شب", "شام", kBase, no, 1290, 30, false, K::Task},
      // An hour after midnight keeps the day it was typed for.
      {"پرواز ساعت ۳ شب فردا", "پرواز", "2026-12-15", "فردا", 180, 30, false, K::Trip},
      // A remainder that draws nothing leaves no title: the whole line is kept.
      {"\u200b tomorrow", "\u200b tomorrow", "2026-12-15", "tomorrow", no, 30, false, K::Task},
      {"\u200f !", "\u200f !", kBase, no, no, 30, true, K::Task},
      // The title keeps the digits as typed.
      {"جلسه تیم ۳ نفره ساعت ۱۰ فردا", "جلسه تیم ۳ نفره", "2026-12-15", "فردا", 600, 30, false,
       K::Event},
      {"گزارش ۲۵:۰۰", "گزارش ۲۵:۰۰", kBase, no, no, 30, false, K::Task},
      {"اتاق ٤٠٤ ۴۵ دقیقه", "اتاق ٤٠٤", kBase, no, no, 45, false, K::Task},
  };
  for (const auto& row : rows) expect_row(row, qc::parse_quick_capture(row.typed, kBase, 30, kBase));
}

TEST(QuickCapture, TimeOfDayWordsSetTheHalfOfTheDay) {
  struct Case {
    std::string typed;
    std::string title;
    std::optional<std::int32_t> start;
  };
  const std::vector<Case> cases = {
      {"شام ساعت ۹ شب", "شام", 21 * 60},
      {"جلسه ساعت ۸ شب", "جلسه", 20 * 60},
      {"کلاس ساعت ۵ عصر", "کلاس", 17 * 60},
      {"talk at 9:30 pm", "talk", 21 * 60 + 30},
      {"talk at 9pm", "talk", 21 * 60},
      {"talk at 9:30pm", "talk", 21 * 60 + 30},
      {"talk at 9 p.m.", "talk", 21 * 60},
      {"talk at 9p.m. tomorrow", "talk", 21 * 60},
      {"talk at 9 PM", "talk", 21 * 60},
      {"talk at 9 am", "talk", 9 * 60},
      {"talk at 9 a.m.", "talk", 9 * 60},
      {"talk 9:15 am", "talk", 9 * 60 + 15},
      {"lunch at 12 pm", "lunch", 12 * 60},
      {"lunch at 12:30 pm", "lunch", 12 * 60 + 30},
      {"sleep at 12 am", "sleep", 0},
      {"sleep at 12:30 am", "sleep", 30},
      {"کار ساعت ۸ صبح", "کار", 8 * 60},
      {"کار ساعت ۱۲ صبح", "کار", 0},
      {"ناهار ساعت ۱۲ ظهر", "ناهار", 12 * 60},
      {"ناهار ساعت ۱ ظهر", "ناهار", 13 * 60},
      {"کار ساعت ۱۱ ظهر", "کار", 11 * 60},
      {"خواب ساعت ۱۲ شب", "خواب", 0},
      {"خواب ساعت ۱۱:۳۰ شب", "خواب", 23 * 60 + 30},
      // Night hours 1 to 5 lie after midnight.
      {"پرواز ساعت ۳ شب", "پرواز", 3 * 60},
      {"قرص ساعت ۲ شب", "قرص", 2 * 60},
      {"قرص ساعت 1 شب", "قرص", 1 * 60},
      {"قرص ساعت ۵ شب", "قرص", 5 * 60},
      {"قرص ساعت ۶ شب", "قرص", 18 * 60},
      {"پرواز ۲:۳۰ شب", "پرواز", 2 * 60 + 30},
      {"پرواز ساعت ۴ بامداد", "پرواز", 4 * 60},
      {"پرواز ساعت ۴:۱۵ بامداد", "پرواز", 4 * 60 + 15},
      {"پرواز ساعت ۱۲ بامداد", "پرواز", 0},
      {"کلاس ساعت ۳ بعدازظهر", "کلاس", 15 * 60},
      {"کلاس ساعت ۳ بعد از ظهر", "کلاس", 15 * 60},
      {"کلاس ساعت ۳ بعد‌از‌ظهر", "کلاس", 15 * 60},
      {"کلاس ساعت ۱۲ بعدازظهر", "کلاس", 12 * 60},
      {"کلاس ساعت ۴:۱۵ عصر", "کلاس", 16 * 60 + 15},
      {"کلاس ساعت ۵عصر", "کلاس", 17 * 60},
      // Hours past 12 stand as written.
      {"کلاس ساعت ۱۶ عصر", "کلاس", 16 * 60},
      {"talk at 21 pm", "talk", 21 * 60},
      {"talk at 0 am", "talk", 0},
      // A word that only begins like one stays in the title.
      {"شام ساعت ۹ شبانه", "شام شبانه", 9 * 60},
      {"talk at 9 amazing", "talk at 9 amazing", std::nullopt},
      // Without a clock time or an hour before it the word is part of the title.
      {"ناهار ظهر", "ناهار ظهر", std::nullopt},
      {"پرواز شب", "پرواز شب", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = qc::parse_quick_capture(c.typed, kBase, 30, kBase);
    EXPECT_EQ(d.title, c.title) << c.typed;
    EXPECT_EQ(d.start_minute, c.start) << c.typed;
  }
  // The day word after the time is still read.
  EXPECT_EQ(qc::parse_quick_capture("talk at 9p.m. tomorrow", kBase, 30, kBase).date, "2026-12-15");
  EXPECT_EQ(qc::parse_quick_capture("شام ساعت ۹ شب فردا", kBase, 30, kBase).date, "2026-12-15");
}

TEST(QuickCapture, LongLinesStayLinear) {
  // Thousands of markers among words: each pass resumes where the last one cut,
  // so a pasted page does not stall the week page's redraw.
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "a ! ";
  const auto started = std::chrono::steady_clock::now();
  const auto draft = qc::parse_quick_capture(line, kBase, 30);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(draft.is_priority);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += i == 0 ? "a" : " a";
  EXPECT_EQ(draft.title, expected);
  EXPECT_LT(elapsed, std::chrono::seconds(3));

  // Thousands of hours after "at" that are no times: each is tried once.
  std::string photos;
  for (int i = 0; i < 20000; ++i) photos += "look at 5 photos ";
  const auto photos_started = std::chrono::steady_clock::now();
  const auto photos_draft = qc::parse_quick_capture(photos + "at 9", kBase, 30);
  EXPECT_LT(std::chrono::steady_clock::now() - photos_started, std::chrono::seconds(3));
  EXPECT_EQ(photos_draft.start_minute, 540);
  EXPECT_EQ(photos_draft.title, photos.substr(0, photos.size() - 1));
}

TEST(QuickCapture, DurationsRoundAndClamp) {
  struct Case {
    std::string typed;
    std::int32_t default_duration;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"x", 5, 15},
      {"x", 1000, 720},
      {"x", -2147483647 - 1, 15},
      {"x 0.375h", 30, 23},   // 22.5 minutes: halves go away from zero
      {"x 0.125h", 30, 15},   // 7.5 rounds to 8, then the lower bound
      {"x 10.99h", 30, 659},  // 659.4
      {"x 99999999999999999999h", 30, 720},
      {"x 99999999999h 99999999999m", 30, 60},  // hours not a 32-bit number: 60, minutes 0
      {"x 2147483647h 59m", 30, 720},            // sum taken in 64 bits
      {"x 0h 20m", 30, 20},
      {"x 99999999999m", 45, 45},  // minutes not a 32-bit number: the default
      {"x 99999999999m", 1000, 720},
      {"x " + std::string(400, '9') + ".5h", 30, 720},
      {"x 0." + std::string(400, '0') + "1h", 30, 15},
      // Digits of another script match \d but do not read as numbers.
      {"x \u0967\u0968h", 30, 60},
      {"x \u0967\u0968m", 40, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qc::parse_quick_capture(c.typed, kBase, c.default_duration).duration_minutes,
              c.expected)
        << c.typed;
  }
}

TEST(QuickCapture, RelativeWordsCountFromTodayWeekdaysFromTheSelectedDay) {
  // Thursday is selected (say, after capturing something for it) on a Monday.
  const std::string selected = "2026-12-17";
  const std::string today = kBase;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bread", selected},
      {"bread today", "2026-12-14"},
      {"نان امروز", "2026-12-14"},
      {"bread tomorrow", "2026-12-15"},
      {"bread tmr", "2026-12-15"},
      {"نان فردا", "2026-12-15"},
      {"نان پس فردا", "2026-12-16"},
      {"bread day after tomorrow", "2026-12-16"},
      {"bread thursday", selected},
      {"bread friday", "2026-12-18"},
      {"bread monday", "2026-12-21"},
      {"نان شنبه", "2026-12-19"},
  };
  for (const auto& [typed, date] : cases) {
    EXPECT_EQ(qc::parse_quick_capture(typed, selected, 30, today).date, date) << typed;
  }
  // Repeated captures do not drift: the selected day follows each capture.
  std::string base = selected;
  for (int i = 0; i < 3; ++i) {
    base = qc::parse_quick_capture("call tomorrow 10:00", base, 30, today).date;
    EXPECT_EQ(base, "2026-12-15");
  }
  // An unreadable selected day does not matter to a relative word.
  EXPECT_EQ(qc::parse_quick_capture("gym tomorrow", "nope", 30, today).date, "2026-12-15");
}

TEST(QuickCapture, BaseDateHandling) {
  // No day word: the base date text stays exactly as given, even when unreadable.
  EXPECT_EQ(qc::parse_quick_capture("gym", "not a date", 30).date, "not a date");
  EXPECT_EQ(qc::parse_quick_capture("gym", " 2026-12-14", 30).date, " 2026-12-14");
  // A day word computes from today when the base is unreadable.
  const auto today = telvo::calendar::gregorian_to_day_number(telvo::calendar::today());
  const auto d = qc::parse_quick_capture("gym tomorrow", "nope", 30);
  const auto after = telvo::calendar::gregorian_to_day_number(telvo::calendar::today());
  EXPECT_TRUE(d.date == telvo::calendar::day_number_to_iso(today + 1) ||
              d.date == telvo::calendar::day_number_to_iso(after + 1))
      << d.date;
}

TEST(QuickCapture, WeekdayWordsMoveWithinSixDays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mon", "2026-12-14"}, {"tue", "2026-12-15"}, {"wed", "2026-12-16"},
      {"thu", "2026-12-17"}, {"fri", "2026-12-18"}, {"sat", "2026-12-19"},
      {"sun", "2026-12-20"}, {"دوشنبه", "2026-12-14"}, {"یکشنبه", "2026-12-20"},
      {"چهارشنبه", "2026-12-16"}, {"جمعه", "2026-12-18"},
  };
  for (const auto& [word, date] : cases) {
    const auto d = qc::parse_quick_capture("swim " + word, kBase, 30);
    EXPECT_EQ(d.date, date) << word;
    EXPECT_EQ(d.date_phrase, word);
    EXPECT_EQ(d.title, "swim");
  }
}

TEST(QuickCapture, MalformedUtf8IsReadNotCrashed) {
  const std::string bad = "buy \xff\xfe milk tomorrow \xc3";
  const auto d = qc::parse_quick_capture(bad, kBase, 30, kBase);
  EXPECT_EQ(d.date, "2026-12-15");
  EXPECT_EQ(d.title, "buy \uFFFD\uFFFD milk \uFFFD");
}

TEST(QuickCapture, ParallelParsesAgree) {
  std::vector<std::thread> threads;
  std::vector<qc::QuickCaptureDraft> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      for (int k = 0; k < 50; ++k) {
        results[i] = qc::parse_quick_capture("Call mom tomorrow 18:30 20m !", kBase, 30, kBase);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, results.front());
  EXPECT_EQ(results.front().start_minute, 1110);
}
