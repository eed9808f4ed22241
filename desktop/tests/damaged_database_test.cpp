// A database whose pages were damaged on disk: the view says so, names the
// file, and writes nothing more to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "damaged_database.hpp"
#include "damaged_file.hpp"
#include "job_helpers.hpp"
#include "log_capture.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DamagedDatabase : public ViewFixture {
 protected:
  // Enough items that their table and its indexes span pages below their
  // roots, all of it in the main file, kept in `journal` mode; then the root
  // page of `name` is overwritten with noise.
  void damage(const std::string& name, const std::string& journal) {
    // open() then has nothing to write through the fixture's own connection.
    edit_settings([](models::UserSettings& s) { s.api_base_url = "http://127.0.0.1:9"; });
    for (int i = 0; i < 200; ++i) add_item("item " + std::to_string(i) + std::string(80, 'x'), "2026-05-13");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("PRAGMA journal_mode = " + journal);
    const std::int64_t page_size = db.query_int("PRAGMA page_size");
    const std::int64_t root = db.query_int("SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
    ASSERT_GT(root, 1);
    ASSERT_TRUE(test::overwrite_with_noise(db.db_path(), (root - 1) * page_size, static_cast<std::size_t>(page_size)));
  }
};

struct DamageCase {
  std::string name;     // the table or index whose root page is noise
  std::string journal;  // the file's journal mode
};

class DamagedFile : public DamagedDatabase, public ::testing::WithParamInterface<DamageCase> {};

// Whatever page is damaged and whichever journal mode the file is in, the
// damage is found before anything is written: the file and its WAL keep every
// byte from before the program opened them.
TEST_P(DamagedFile, TheUserIsToldWhichFileAndNothingIsWrittenOverIt) {
  set_settings(true);
  damage(GetParam().name, GetParam().journal);
  const fs::path wal = db.db_path().string() + "-wal";
  const std::string before = file_bytes(db.db_path());
  const std::string wal_before = file_bytes(wal);
  test::LogCapture log;

  open();
  const fs::path shown = state().paths.db_path;
  EXPECT_TRUE(state().database_damaged);
  EXPECT_EQ(h->text_of("db-damaged-notice"), damaged_database_text(shown, true));
  const std::vector<std::string> expected_log{"error|telvo_linux|The database " + shown.string() +
                                              " is damaged (database error: database disk image is malformed); "
                                              "Telvo writes nothing more to it"};
  EXPECT_EQ(log.lines_of("telvo_linux"), expected_log);

  // What the user tries next reaches the store and is refused there.
  set_field_text(*h, state().quick_capture_input, "Call mom tomorrow");
  press_enter(*h, state().quick_capture_input);
  reload();
  // The damage is reported once; the capture's own failure says why it failed.
  std::vector<std::string> with_capture = expected_log;
  with_capture.push_back("warning|telvo_linux|Quick capture failed: database error: attempt to write a readonly "
                         "database");
  EXPECT_EQ(log.lines_of("telvo_linux"), with_capture);
  EXPECT_EQ(file_bytes(wal), wal_before) << "a write reached the WAL";
  EXPECT_EQ(file_bytes(db.db_path()), before);
  EXPECT_FALSE(std::ranges::any_of(state().items, [](const models::PlannerItem& i) { return i.title == "Call mom"; }));
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedFile,
                         ::testing::Values(DamageCase{"planner_items", "WAL"}, DamageCase{"planner_items", "DELETE"},
                                           DamageCase{"idx_items_scheduled", "WAL"},
                                           DamageCase{"idx_items_scheduled", "DELETE"}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return info.param.name + "_" + info.param.journal;
                         });

struct FirstPageCase {
  std::string name;  // the table whose root page is noise
  bool onboarded;    // what the settings row said before the damage
};

class DamagedFirstPage : public DamagedDatabase, public ::testing::WithParamInterface<FirstPageCase> {};

// A damaged file is no new store, and nothing chosen in the wizard could be
// saved to it: whether the settings row itself is lost (its fallback says not
// onboarded) or the damage lies elsewhere, the first page after the splash
// carries the notice and the wizard is not offered.
TEST_P(DamagedFirstPage, CarriesTheNoticeAndNoWizard) {
  set_settings(true, models::ThemeStyle::Playful, GetParam().onboarded);
  damage(GetParam().name, "WAL");
  open(/*skip_splash=*/false);
  EXPECT_TRUE(h->exists("splash"));
  EXPECT_FALSE(h->exists("db-damaged-notice"));

  h->advance(kSplashDuration);
  EXPECT_FALSE(h->exists("splash"));
  EXPECT_FALSE(h->exists("onb-header"));
  EXPECT_TRUE(h->exists("shell-root"));
  const bool en = state().english();
  EXPECT_EQ(h->text_of("db-damaged-notice"),
            (en ? "" : "\u200f") + damaged_database_text(state().paths.db_path, en));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedFirstPage,
                         ::testing::Values(FirstPageCase{"user_settings", true},
                                           FirstPageCase{"planner_items", false}),
                         [](const ::testing::TestParamInfo<FirstPageCase>& info) {
                           return info.param.name + (info.param.onboarded ? "_onboarded" : "_not_onboarded");
                         });

// In Persian, with the path kept in its own order.
TEST_F(DamagedDatabase, TheNoticeInPersian) {
  set_settings(false);
  damage("planner_items", "WAL");
  open();
  const fs::path shown = state().paths.db_path;
  EXPECT_EQ(h->text_of("db-damaged-notice"), "\u200f" + damaged_database_text(shown, false));
  EXPECT_EQ(damaged_database_text("/home/u/.local/share/telvo/telvo.db", false),
            "پایگاه داده برنامه\u200cریز \u2066/home/u/.local/share/telvo/telvo.db\u2069 آسیب دیده است و خوانده "
            "نمی\u200cشود. تلوو چیزی در آن نمی\u200cنویسد؛ تلوو را ببندید و نسخه\u200cای از این پرونده را از "
            "پشتیبان برگردانید.");
}

TEST_F(DamagedDatabase, AnIntactFileShowsNoNotice) {
  set_settings(true);
  add_item("fine", "2026-05-13");
  open();
  EXPECT_FALSE(state().database_damaged);
  EXPECT_FALSE(h->exists("db-damaged-notice"));
  EXPECT_EQ(state().items.size(), 1u);
}

}  // namespace
