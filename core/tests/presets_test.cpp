/*
 * Checks the preset daily blocks, first as plain values and then as they replace the blocks in a
 * database. The value tests compare preset_blocks with a table of expected rows for each use case
 * and language. The store tests apply a preset to a temporary database, then read back the live
 * blocks and the sync outbox. The failure tests install a trigger that aborts one write in the
 * middle of a swap and check that blocks and outbox are unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <telvo/presets.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/util.hpp>

#include "result_helpers.hpp"
#include "temp_db.hpp"
#include "write_rule_cases.hpp"

namespace telvo {
namespace {

using testing::ids_of;
using testing::must;

using models::Language;
using models::UseCase;
using testing::outbox;
using testing::TempDb;
using Days = std::vector<std::uint8_t>;
using Kind = models::DailyBlockKind;

// One row serves both languages: only the title and the weekdays have a variant for each, the
// other fields are shared.
struct Expected {
  UseCase use_case;
  std::int32_t sort_order;
  std::string title_en;
  std::string title_fa;
  Kind kind;
  bool is_fixed;
  Days days_fa;
  Days days_en;
  std::int32_t start_minute;
  std::int32_t end_minute;
  std::string color_token;
};

// Rows of one use case must stand in sort_order, because the test pairs them with the blocks by
// position. Times are minutes after midnight, so 540 to 1020 is 9:00 to 17:00. Day lists compare
// element by element, so 6, 7, 1, 2, 3 must come back in that order and not sorted.
const std::vector<Expected> kTable{
    {UseCase::Work, 0, "Work Shift", "ساعت کاری ثابت", Kind::FixedWork, true, Days{6, 7, 1, 2, 3}, Days{1, 2, 3, 4, 5}, 540, 1020, "mango"},
    {UseCase::Work, 1, "Side Project & Goal Sprint", "زمان پروژه و هدف شخصی", Kind::Goal, false, Days{6, 7, 1, 2, 3, 4}, Days{1, 2, 3, 4, 5, 6}, 1140, 1230, "violet"},
    {UseCase::Study, 0, "School / University", "مدرسه / دانشگاه", Kind::FixedSchool, true, Days{6, 7, 1, 2, 3}, Days{1, 2, 3, 4, 5}, 480, 840, "mango"},
    {UseCase::Study, 1, "Daily Study Session", "مطالعه روزانه", Kind::Study, false, Days{6, 7, 1, 2, 3, 4}, Days{1, 2, 3, 4, 5, 6}, 960, 1080, "mint"},
    {UseCase::Study, 2, "Goal Project Time", "زمان هدف و تمرین", Kind::Goal, false, Days{6, 7, 1, 2, 3}, Days{1, 2, 3, 4, 5}, 1170, 1260, "violet"},
    {UseCase::Both, 0, "Work / School (Fixed)", "کار / دانشگاه (زمان ثابت)", Kind::FixedSchool, true, Days{6, 7, 1, 2, 3}, Days{1, 2, 3, 4, 5}, 480, 840, "mango"},
    {UseCase::Both, 1, "Daily Study Block", "بازه مطالعه روزانه", Kind::Study, false, Days{6, 7, 1, 2, 3, 4}, Days{1, 2, 3, 4, 5, 6}, 960, 1080, "mint"},
    {UseCase::Both, 2, "Remaining Project Goal", "پروژه\u200cها و اهداف باقی\u200cمانده", Kind::Goal, false, Days{6, 7, 1, 2, 3}, Days{1, 2, 3, 4, 5}, 1140, 1230, "violet"},
    {UseCase::GeneralGoals, 0, "Morning Planning Routine", "روتین صبحگاهی و برنامه\u200cریزی", Kind::Routine, false, Days{1, 2, 3, 4, 5, 6, 7}, Days{1, 2, 3, 4, 5, 6, 7}, 540, 600, "sun"},
    {UseCase::GeneralGoals, 1, "Personal Goal Focus", "زمان تمرکز روی اهداف", Kind::Goal, false, Days{6, 7, 1, 2, 3, 4}, Days{1, 2, 3, 4, 5, 6}, 1020, 1140, "rose"},
};

std::vector<Expected> rows_of(UseCase use_case) {
  std::vector<Expected> out;
  // copy_if keeps the table order, which the comparison by index relies on.
  std::copy_if(kTable.begin(), kTable.end(), std::back_inserter(out),
               [&](const Expected& e) { return e.use_case == use_case; });
  return out;
}

// Lets two block lists be compared by title and order alone, leaving out ids and timestamps.
std::vector<std::string> titles_of(const std::vector<models::DailyTimeBlock>& blocks) {
  std::vector<std::string> titles;
  for (const auto& b : blocks) titles.push_back(b.title);
  return titles;
}

struct PresetCase {
  UseCase use_case;
  Language language;
};
// googletest prints the parameter with this when a case fails. It is found by argument-dependent
// lookup, so it must stay in the namespace of PresetCase.
std::ostream& operator<<(std::ostream& os, const PresetCase& c) {
  return os << models::value_name(c.use_case) << "/" << models::value_name(c.language);
}

class PresetBlocks : public ::testing::TestWithParam<PresetCase> {};

TEST_P(PresetBlocks, MatchTheTableInEachLanguage) {
  const auto [use_case, language] = GetParam();
  // Read before the call, as a lower bound for created_at.
  const std::int64_t before = util::now_ms();
  const auto blocks = presets::preset_blocks(use_case, language);
  const auto want = rows_of(use_case);
  // Must be an ASSERT: the loop indexes blocks up to want.size().
  ASSERT_EQ(blocks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& b = blocks[i];
    const auto& w = want[i];
    // Adds the English title to failures in this iteration, which otherwise would not tell which
    // row was wrong.
    SCOPED_TRACE(w.title_en);
    EXPECT_EQ(b.title, language == Language::Fa ? w.title_fa : w.title_en);
    EXPECT_EQ(b.kind, w.kind);
    EXPECT_EQ(b.is_fixed, w.is_fixed);
    EXPECT_EQ(b.weekdays, language == Language::Fa ? w.days_fa : w.days_en);
    EXPECT_EQ(b.start_minute, w.start_minute);
    EXPECT_EQ(b.end_minute, w.end_minute);
    EXPECT_EQ(b.color_token, w.color_token);
    EXPECT_EQ(b.sort_order, w.sort_order);
    EXPECT_FALSE(b.goal_id);
    EXPECT_TRUE(b.is_enabled);
    EXPECT_EQ(b.version, 1);
    EXPECT_EQ(b.id.size(), 36u);
    // One clock reading per call.
    EXPECT_GE(b.created_at, before);
    EXPECT_EQ(b.created_at, blocks[0].created_at);
    EXPECT_EQ(b.updated_at, b.created_at);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UseCases, PresetBlocks,
    ::testing::Values(PresetCase{UseCase::Work, Language::Fa}, PresetCase{UseCase::Work, Language::En},
                      PresetCase{UseCase::Study, Language::Fa}, PresetCase{UseCase::Study, Language::En},
                      PresetCase{UseCase::Both, Language::Fa}, PresetCase{UseCase::Both, Language::En},
                      PresetCase{UseCase::GeneralGoals, Language::Fa},
                      PresetCase{UseCase::GeneralGoals, Language::En}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must be unique in the suite,
      // so the two names are joined without the slash that operator<< prints.
      return std::string(models::value_name(info.param.use_case)) +
             std::string(models::value_name(info.param.language));
    });

TEST(Presets, PersianTitlesKeepTheirZeroWidthNonJoiners) {
  const std::string zwnj = "\u200c";
  // Counts occurrences by searching again from just past the last match. The step is the size of
  // the UTF-8 sequence, three bytes, not one character.
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto pos = s.find(zwnj); pos != std::string::npos; pos = s.find(zwnj, pos + zwnj.size())) ++n;
    return n;
  };
  std::size_t total = 0;
  for (UseCase uc : models::all_values<UseCase>()) {
    for (const auto& b : presets::preset_blocks(uc, Language::Fa)) total += count(b.title);
  }
  // Two come from the third title of Both and one from the first title of GeneralGoals. An editor
  // or a copy that drops these invisible characters would lower the sum.
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(titles_of(presets::preset_blocks(UseCase::Both, Language::Fa))[2],
            "پروژه\u200cها و اهداف باقی\u200cمانده");
  EXPECT_EQ(titles_of(presets::preset_blocks(UseCase::GeneralGoals, Language::Fa))[0],
            "روتین صبحگاهی و برنامه\u200cریزی");
}

TEST(Presets, EveryCallMakesNewIds) {
  std::set<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    for (const auto& b : presets::preset_blocks(UseCase::Study, Language::En)) ids.insert(b.id);
  }
  // Two calls with three Study blocks each. The set merges equal ids, so one repeated id would
  // leave fewer than 6.
  EXPECT_EQ(ids.size(), 6u);
}

TEST(Presets, MakePresetBlock) {
  // The first argument is the timestamp, so the result does not depend on the clock and 42 must
  // appear in both time fields. The enabled flag, the empty goal and version 1 are not passed in;
  // the function sets them.
  auto b = presets::make_preset_block(42, "T", Kind::Focus, false, {2, 4}, 60, 120, "sun", 7);
  EXPECT_EQ(b.title, "T");
  EXPECT_EQ(b.kind, Kind::Focus);
  EXPECT_EQ(b.weekdays, (Days{2, 4}));
  EXPECT_EQ(b.created_at, 42);
  EXPECT_EQ(b.updated_at, 42);
  EXPECT_EQ(b.sort_order, 7);
  EXPECT_TRUE(b.is_enabled);
  EXPECT_FALSE(b.goal_id);
  EXPECT_EQ(b.version, 1);
}

TEST(ApplyPreset, OnAnEmptyStoreWritesThePresetInTableOrder) {
  TempDb db;
  auto written = must(presets::apply_use_case_preset(db.conn(), UseCase::Both, Language::Fa));
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM daily_blocks"), 3);
  auto listed = must(store::list_daily_blocks(db.conn()));
  ASSERT_EQ(listed.size(), written.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    auto want = written[i];
    want.updated_at = listed[i].updated_at;  // the row holds the time of its write
    EXPECT_EQ(listed[i], want);
  }
}

TEST(ApplyPreset, ReplacesTheLiveBlocksAndQueuesDeletesThenUpserts) {
  TempDb db;
  // Set before the first preset is applied, since the test goes on to look for its writes in the
  // outbox.
  db.set_sync(true, "acct");
  must(presets::apply_use_case_preset(db.conn(), UseCase::Study, Language::En));
  const auto first = must(store::list_daily_blocks(db.conn()));
  ASSERT_EQ(first.size(), 3u);
  // Entries queued by the first preset. The later checks count from here, so they look only at
  // what the swap added.
  const std::size_t queued = outbox(db).size();

  // The use case is the same and only the language differs, yet the blocks are still replaced and
  // not edited: three deletes and three inserts with new ids.
  auto second = must(presets::apply_use_case_preset(db.conn(), UseCase::Study, Language::Fa));
  EXPECT_EQ(titles_of(must(store::list_daily_blocks(db.conn()))), titles_of(second));
  // The first preset's rows stay as soft-deleted rows.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM daily_blocks WHERE deleted_at IS NOT NULL"), 3);

  auto ops = outbox(db);
  // Three deletes at offsets 0 to 2, then three upserts at 3 to 5. The loop below checks both
  // halves at once, each in block order.
  ASSERT_EQ(ops.size(), queued + 6);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ops[queued + i].operation, "DELETE");
    EXPECT_EQ(ops[queued + i].entity_id, first[i].id);
    // A delete carries version 1 of the block it removes, while a newly inserted block has no
    // earlier version and carries 0.
    EXPECT_EQ(ops[queued + i].base_version, 1);
    EXPECT_EQ(ops[queued + 3 + i].operation, "UPSERT");
    EXPECT_EQ(ops[queued + 3 + i].entity_id, second[i].id);
    EXPECT_EQ(ops[queued + 3 + i].base_version, 0);
    EXPECT_EQ(ops[queued + 3 + i].entity_type, "daily_blocks");
  }
}

// A write that fails half-way through the swap must leave the old blocks, and
// the outbox, exactly as they were.
struct FailurePoint {
  // Also becomes the test name, so it must be unique and without spaces or punctuation.
  std::string name;
  // SQL that must create a trigger called fail_midway, as the test drops it by that name.
  std::string trigger;
};
std::ostream& operator<<(std::ostream& os, const FailurePoint& f) { return os << f.name; }

class ApplyPresetFailure : public ::testing::TestWithParam<FailurePoint> {};

TEST_P(ApplyPresetFailure, LeavesTheOldBlocksLive) {
  TempDb db;
  db.set_sync(true, "acct");
  // Leaves three rows and three queued upserts. The thresholds in the triggers below are built on
  // these counts, so a Study preset of another size would move the failure points.
  must(presets::apply_use_case_preset(db.conn(), UseCase::Study, Language::En));
  const auto before = must(store::list_daily_blocks(db.conn()));
  const auto ops_before = outbox(db);
  // Counts soft-deleted rows too, which list_daily_blocks leaves out, so a leftover row cannot
  // hide from the comparison.
  const auto rows_before = db.query_int("SELECT COUNT(*) FROM daily_blocks");
  const auto versions_before = db.query_int("SELECT SUM(version) FROM daily_blocks");

  // Installed only now, so that it can hit the swap but not the setup. A TEMP trigger fires only
  // on the connection that created it, so this relies on exec and conn() using the same one.
  db.exec(GetParam().trigger);
  auto r = presets::apply_use_case_preset(db.conn(), UseCase::Both, Language::Fa);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ApiError::Kind::Db));
  // The trigger's own message must come through, which shows that the call failed at the chosen
  // point and not for another reason.
  EXPECT_NE(r.error().to_string().find("disk on fire"), std::string::npos) << r.error().to_string();

  // Has to go before the retry below: with the counts back at their old values, it would fire at
  // the same point again.
  db.exec("DROP TRIGGER fail_midway");
  EXPECT_EQ(must(store::list_daily_blocks(db.conn())), before);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM daily_blocks"), rows_before);
  EXPECT_EQ(db.query_int("SELECT SUM(version) FROM daily_blocks"), versions_before);
  // In SQLite, RAISE(ABORT) undoes only the statement that failed. Earlier deletes, inserts and
  // queued entries disappear only if the whole swap is rolled back, outbox included.
  EXPECT_EQ(outbox(db), ops_before);

  // The store is usable afterwards: the same call now succeeds.
  auto again = must(presets::apply_use_case_preset(db.conn(), UseCase::Both, Language::Fa));
  EXPECT_EQ(titles_of(must(store::list_daily_blocks(db.conn()))), titles_of(again));
}

// Each condition is tested before its write, so the row being written is not yet counted, while
// soft-deleted rows still are. With three old rows, the preset inserts see 3, 4 and 5 rows: a
// limit of 4 stops the second and 5 the third. The deletes see 0, 1 and 2 deleted rows, so 2 stops
// the third. Queued upserts start at 3, so 4 stops the second new one.
INSTANTIATE_TEST_SUITE_P(
    Midway, ApplyPresetFailure,
    ::testing::Values(
        // The second preset insert fails (3 old rows + 1 new already there).
        FailurePoint{"SecondInsert",
                     "CREATE TEMP TRIGGER fail_midway BEFORE INSERT ON daily_blocks "
                     "WHEN (SELECT COUNT(*) FROM daily_blocks) >= 4 "
                     "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"},
        // The last preset insert fails, after its two siblings were queued.
        FailurePoint{"LastInsert",
                     "CREATE TEMP TRIGGER fail_midway BEFORE INSERT ON daily_blocks "
                     "WHEN (SELECT COUNT(*) FROM daily_blocks) >= 5 "
                     "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"},
        // The third soft delete fails, after two old blocks were deleted.
        FailurePoint{"ThirdDelete",
                     "CREATE TEMP TRIGGER fail_midway BEFORE UPDATE OF deleted_at ON daily_blocks "
                     "WHEN NEW.deleted_at IS NOT NULL AND "
                     "(SELECT COUNT(*) FROM daily_blocks WHERE deleted_at IS NOT NULL) >= 2 "
                     "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"},
        // Queuing the second "UPSERT" fails.
        FailurePoint{"OutboxWrite",
                     "CREATE TEMP TRIGGER fail_midway BEFORE INSERT ON sync_outbox "
                     "WHEN NEW.operation = 'UPSERT' AND "
                     "(SELECT COUNT(*) FROM sync_outbox WHERE operation = 'UPSERT') >= 4 "
                     "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace telvo
