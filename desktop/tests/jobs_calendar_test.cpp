// Calendar export and import through the file prompts the harness answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "job_helpers.hpp"
#include "ui/jobs/calendar_files.hpp"
#include "ui/jobs/store_write.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
namespace fs = std::filesystem;

// One timed event and one all-day event. The first runs from 10:00 to 11:00, which the import has
// to turn into start minute 600 and a duration of 60; the second has a date without a time and so
// gets no start minute.
const char* const kTwoEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:a@x\r\nSUMMARY:Dentist\r\nDTSTART:20260514T100000\r\nDTEND:20260514T110000\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b@x\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20260515\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

class CalendarFiles : public ViewFixture {
 protected:
  // Binary mode keeps the \r\n line ends and odd bytes exactly as given. The temporary stream
  // closes at the end of its statement, so the file is complete before the path is returned.
  fs::path write_file(const std::string& name, const std::string& bytes) {
    const fs::path p = db.dir() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  void start_import() {
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.import_ics(v.english(), cx); });
  }
  // Takes the prompt out of the queue before answering, so the callback runs on a prompt this
  // function owns. The import itself finishes in background jobs, which is why they run last.
  void answer_open(engine::PathsAnswer answer) {
    auto& prompts = h->platform().open_prompts();
    ASSERT_EQ(prompts.size(), 1U);
    auto prompt = std::move(prompts.front());
    prompts.pop_front();
    prompt.done(std::move(answer));
    h->settle();
    h->run_background_jobs();
  }
  void import_file(const fs::path& p) {
    start_import();
    answer_open(std::vector<std::string>{p.string()});
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CalendarFiles, ExportWritesThePathAsChosen) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    // Only scheduled items are exported: this one has a day and a start, while the next has no
    // date and must not appear in the file.
    add_item("Review", "2026-05-14", models::PlannerItemStatus::Todo, 600);
    add_item("Inbox item", std::nullopt);
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.export_ics(cx); });
    auto& prompts = h->platform().save_prompts();
    ASSERT_EQ(prompts.size(), 1U);
    EXPECT_EQ(prompts.front().directory, state().paths.data_dir.string());
    EXPECT_EQ(prompts.front().suggested_name, "telvo-schedule.ics");
    const fs::path target = db.dir() / (english ? "backup-en" : "backup-fa");  // no extension added
    auto done = std::move(prompts.front().done);
    prompts.pop_front();
    done(std::optional<std::string>(target.string()));
    h->settle();
    const std::string text = read(target);
    EXPECT_NE(text.find("SUMMARY:Review"), std::string::npos);
    EXPECT_EQ(text.find("Inbox item"), std::string::npos);
    // The Persian text puts the path between U+2066 and U+2069, which isolate it as left-to-right
    // so that its parts are not reordered inside a right-to-left sentence.
    EXPECT_EQ(h->text_of("toast"), english ? "Exported calendar to " + target.string()
                                           : "تقویم در \u2066" + target.string() + "\u2069 ذخیره شد");
    db.exec("DELETE FROM planner_items");
  }
}

TEST_F(CalendarFiles, ExportCancelledOrFailing) {
  set_settings(true);
  open();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.export_ics(cx); });
  auto cancel = std::move(h->platform().save_prompts().front().done);
  h->platform().save_prompts().pop_front();
  // An empty optional is how the prompt reports that the user cancelled; nothing is written and no
  // toast appears.
  cancel(std::optional<std::string>());
  h->settle();
  EXPECT_FALSE(h->exists("toast"));

  update([](TelvoAppView& v, TelvoAppView::Cx& cx) { v.export_ics(cx); });
  auto to_missing_dir = std::move(h->platform().save_prompts().front().done);
  h->platform().save_prompts().pop_front();
  to_missing_dir(std::optional<std::string>((db.dir() / "no-such-dir" / "x.ics").string()));
  h->settle();
  EXPECT_EQ(h->text_of("toast").rfind("io error: ", 0), 0U) << h->text_of("toast");
}

TEST_F(CalendarFiles, ImportStoresEventsAsTasks) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    add_item("before", "2026-05-13");
    open();
    start_import();
    const auto& prompt = h->platform().open_prompts().front();
    // The options are read before answer_open(), which removes the prompt from the queue and would
    // leave this reference dangling.
    EXPECT_TRUE(prompt.options.files);
    EXPECT_FALSE(prompt.options.directories);
    EXPECT_FALSE(prompt.options.multiple);
    EXPECT_EQ(prompt.options.prompt, english ? "Choose Calendar File (.ics)" : "انتخاب فایل تقویم (.ics)");
    answer_open(std::vector<std::string>{write_file("two.ics", kTwoEvents).string()});
    EXPECT_EQ(h->text_of("toast"), english ? "Imported 2 events from .ics" : "2 رویداد از فایل \u2066.ics\u2069 وارد شد");
    ASSERT_EQ(state().items.size(), 3U);
    for (const auto& item : state().items) {
      if (item.title == "before") continue;
      EXPECT_EQ(item.kind, models::PlannerItemKind::Event);
      EXPECT_EQ(item.priority, 1);
      EXPECT_FALSE(item.is_pinned);
      if (item.title == "Dentist") {
        EXPECT_EQ(item.scheduled_date, "2026-05-14");
        EXPECT_EQ(item.start_minute, 600);
        EXPECT_EQ(item.duration_minutes, 60);
        // Imported events are numbered on from what is already there: with one item before them,
        // the first event gets 1 and the second gets 2.
        EXPECT_EQ(item.sort_order, 1.0);
      } else {
        EXPECT_EQ(item.title, "Holiday");
        EXPECT_FALSE(item.start_minute);  // all day
        EXPECT_EQ(item.sort_order, 2.0);
      }
    }
    db.exec("DELETE FROM planner_items");
  }
}

TEST_F(CalendarFiles, ImportingTwiceMakesTwoCopies) {
  set_settings(true);
  open();
  const fs::path file = write_file("two.ics", kTwoEvents);
  import_file(file);
  import_file(file);
  // The event UIDs are not used to recognise earlier imports, so two events read twice make four
  // items.
  EXPECT_EQ(state().items.size(), 4U);
}

// Writers fold lines at 75 octets, inside a character too: the file reads and
// the title comes back whole («جلسه» folded between the halves of its third letter).
TEST_F(CalendarFiles, FoldInsideACharacter) {
  set_settings(true);
  open();
  // The third letter is the byte pair d8 b3, with a line break and the fold's space between its
  // halves. The lines therefore have to be joined as bytes before the text is checked as UTF-8, or
  // the file would be refused.
  import_file(write_file("folded.ics",
                         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:\xd8\xac\xd9\x84\xd8\r\n \xb3\xd9\x87\r\n"
                         "DTSTART:20260514T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
  EXPECT_EQ(h->text_of("toast"), "Imported 1 events from .ics");
  ASSERT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().items[0].title, "جلسه");
}

TEST_F(CalendarFiles, BadFilesAreRefusedWithTheirError) {
  set_settings(false);
  open();
  struct Case {
    std::string name;
    fs::path file;
    std::string toast_part;
  };
  const fs::path big = db.dir() / "big.ics";
  { std::ofstream(big) << "BEGIN:VCALENDAR\r\n"; }
  // Growing the file is a cheap way to get one byte past the limit, the smallest size that has to
  // be refused.
  fs::resize_file(big, jobs::kMaxCalendarFileBytes + 1);
  // In the first case the byte e9 is followed by a line end where UTF-8 requires continuation
  // bytes, so one bad character refuses the whole file, good events included.
  const std::vector<Case> cases{
      {"not UTF-8", write_file("latin1.ics", std::string(kTwoEvents) + "SUMMARY:caf\xe9\r\n"), "valid UTF-8"},
      {"50 MB limit", big, "larger than 20 MB"},
      {"missing", db.dir() / "gone.ics", "gone.ics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    import_file(c.file);
    EXPECT_NE(h->text_of("toast").find(c.toast_part), std::string::npos) << h->text_of("toast");
    EXPECT_TRUE(state().items.empty());
  }
}

TEST_F(CalendarFiles, EmptyCancelledAndPartlyStored) {
  set_settings(true);
  open();
  import_file(write_file("empty.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
  EXPECT_EQ(h->text_of("toast"), "Imported 0 events from .ics");

  // Lets the toast of the empty import run out; otherwise the check after the cancelled prompt
  // would find that old one.
  h->advance(std::chrono::seconds(5));
  start_import();
  answer_open(std::optional<std::vector<std::string>>());
  EXPECT_FALSE(h->exists("toast"));

  // One event the store refuses: the rest land and the toast says how many did not.
  db.exec("CREATE TRIGGER refuse BEFORE INSERT ON planner_items WHEN NEW.title = 'Holiday' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  import_file(write_file("two.ics", kTwoEvents));
  EXPECT_EQ(h->text_of("toast"), "Imported 1 events from .ics (1 could not be stored)");
  ASSERT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().items[0].title, "Dentist");
}

// A database that fills up during an import (max_page_count fails a write as
// a full disk does) keeps none of the import, queues nothing and says why.
TEST_F(CalendarFiles, FullDatabaseImportsNothing) {
  set_settings(true);
  db.set_sync(true, "acct");
  add_item("before", "2026-05-13");
  open();
  // Counted after the first item is stored, so any change from here on comes from the import.
  const std::int64_t outbox_before = db.query_int("SELECT COUNT(*) FROM sync_outbox");
  std::string text = "BEGIN:VCALENDAR\r\n";
  // The descriptions alone come to 800,000 characters, while 40 pages of 4096 bytes, SQLite's
  // default size, hold about 160 KB. The import starts well and then runs out of room.
  for (int i = 0; i < 2000; ++i) {
    text += "BEGIN:VEVENT\r\nSUMMARY:Event " + std::to_string(i) + "\r\nDESCRIPTION:" + std::string(400, 'x') +
            "\r\nDTSTART:20260514T100000\r\nEND:VEVENT\r\n";
  }
  text += "END:VCALENDAR\r\n";
  const std::int64_t pages = db.query_int("PRAGMA page_count");
  // SQLite keeps max_page_count per connection, so it has to be set through the view's own store;
  // set on the test's connection it would not limit the import. The 40 spare pages let some rows
  // in first, which shows that they are taken back.
  ASSERT_TRUE(jobs::write_store(state().db, [&](store::Connection& c) {
    return c.execute_batch("PRAGMA max_page_count = " + std::to_string(pages + 40));
  }));
  import_file(write_file("many.ics", text));
  EXPECT_NE(h->text_of("toast").find("database or disk is full"), std::string::npos) << h->text_of("toast");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM planner_items"), 1);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox"), outbox_before);
  ASSERT_EQ(state().items.size(), 1U);
  EXPECT_EQ(state().items[0].title, "before");
}

TEST(CalendarToasts, PersianCountsStayAscii) {
  // The first number counts the stored events and the second those that failed; the part in
  // brackets appears only when the second is not zero.
  EXPECT_EQ(jobs::import_toast({3, 2}, false), "3 رویداد از فایل .ics وارد شد (2 رویداد ذخیره نشد)");
  EXPECT_EQ(jobs::import_toast({3, 0}, true), "Imported 3 events from .ics");
}

}  // namespace
