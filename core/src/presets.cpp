/*
 * Builds the starter daily time blocks for a use case and can replace the stored blocks with them.
 * A constant table holds the rows; preset_blocks filters it by use case, resolves title and
 * weekdays for the language, and lets make_preset_block turn each row into a full block. That part
 * does not touch the database. apply_use_case_preset does, deleting the listed blocks and then
 * writing the new ones in one savepoint.
 */
#include <telvo/presets.hpp>

#include <array>
#include <string_view>
#include <utility>

#include <telvo/store/daily_blocks.hpp>
#include <telvo/util.hpp>

namespace telvo::presets {
namespace {

using models::DailyBlockKind;
using models::Language;
using models::UseCase;

// Names a pattern, not actual days, because the days depend on the language; weekdays_of resolves
// it.
enum class WeekSet { WorkWeek, SixDays, EveryDay };

// The views point at string literals, which lets the table be constexpr. The table states its own
// size, so adding a row also means raising that count.
struct PresetRow {
  UseCase use_case;
  // Restarts at 0 for each use case and rises in row order.
  std::int32_t sort_order;
  std::string_view title_en;
  std::string_view title_fa;
  DailyBlockKind kind;
  bool is_fixed;
  WeekSet days;
  // The work shift, 540 to 1020, runs from 09:00 to 17:00.
  std::int32_t start_minute;
  std::int32_t end_minute;
  std::string_view color_token;
};

// In the order of the resulting lists; times are minutes after midnight.
constexpr std::array<PresetRow, 10> kRows{{
    {UseCase::Work, 0, "Work Shift", "ساعت کاری ثابت",
     DailyBlockKind::FixedWork, true, WeekSet::WorkWeek, 540, 1020, "mango"},
    {UseCase::Work, 1, "Side Project & Goal Sprint", "زمان پروژه و هدف شخصی",
     DailyBlockKind::Goal, false, WeekSet::SixDays, 1140, 1230, "violet"},
    {UseCase::Study, 0, "School / University", "مدرسه / دانشگاه",
     DailyBlockKind::FixedSchool, true, WeekSet::WorkWeek, 480, 840, "mango"},
    {UseCase::Study, 1, "Daily Study Session", "مطالعه روزانه",
     DailyBlockKind::Study, false, WeekSet::SixDays, 960, 1080, "mint"},
    {UseCase::Study, 2, "Goal Project Time", "زمان هدف و تمرین",
     DailyBlockKind::Goal, false, WeekSet::WorkWeek, 1170, 1260, "violet"},
    {UseCase::Both, 0, "Work / School (Fixed)", "کار / دانشگاه (زمان ثابت)",
     DailyBlockKind::FixedSchool, true, WeekSet::WorkWeek, 480, 840, "mango"},
    {UseCase::Both, 1, "Daily Study Block", "بازه مطالعه روزانه",
     DailyBlockKind::Study, false, WeekSet::SixDays, 960, 1080, "mint"},
    {UseCase::Both, 2, "Remaining Project Goal", "پروژه\u200cها و اهداف باقی\u200cمانده",
     DailyBlockKind::Goal, false, WeekSet::WorkWeek, 1140, 1230, "violet"},
    {UseCase::GeneralGoals, 0, "Morning Planning Routine", "روتین صبحگاهی و برنامه\u200cریزی",
     DailyBlockKind::Routine, false, WeekSet::EveryDay, 540, 600, "sun"},
    {UseCase::GeneralGoals, 1, "Personal Goal Focus", "زمان تمرکز روی اهداف",
     DailyBlockKind::Goal, false, WeekSet::SixDays, 1020, 1140, "rose"},
}};

// A Persian week starts on Saturday, an English one on Monday.
std::vector<std::uint8_t> weekdays_of(WeekSet set, Language language) {
  // Any language other than Fa gets the Monday-based week.
  const bool fa = language == Language::Fa;
  switch (set) {
    case WeekSet::WorkWeek:
      // Days are numbered from Monday as 1 to Sunday as 7, so 6, 7, 1, 2, 3 is Saturday to
      // Wednesday. The six-day set adds Thursday, 4, and leaves Friday, 5, free.
      return fa ? std::vector<std::uint8_t>{6, 7, 1, 2, 3} : std::vector<std::uint8_t>{1, 2, 3, 4, 5};
    case WeekSet::SixDays:
      return fa ? std::vector<std::uint8_t>{6, 7, 1, 2, 3, 4} : std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
    case WeekSet::EveryDay:
      break;
  }
  return {1, 2, 3, 4, 5, 6, 7};
}

}  // namespace

// The id comes from util::new_id on each call and not from the preset row, so a block keeps no
// link to the row it was built from.
models::DailyTimeBlock make_preset_block(std::int64_t now, std::string title, models::DailyBlockKind kind,
                                         bool is_fixed, std::vector<std::uint8_t> weekdays,
                                         std::int32_t start_minute, std::int32_t end_minute,
                                         std::string color_token, std::int32_t sort_order) {
  models::DailyTimeBlock block;
  block.id = util::new_id();
  block.title = std::move(title);
  block.kind = kind;
  block.is_fixed = is_fixed;
  block.weekdays = std::move(weekdays);
  block.start_minute = start_minute;
  block.end_minute = end_minute;
  // Blocks of kind Goal also start without a goal attached.
  block.goal_id = std::nullopt;
  block.color_token = std::move(color_token);
  block.is_enabled = true;
  block.sort_order = sort_order;
  block.created_at = now;
  block.updated_at = now;
  block.version = 1;
  return block;
}

// A use case with no rows gives an empty list, not an error.
std::vector<models::DailyTimeBlock> preset_blocks(models::UseCase use_case, models::Language language) {
  // Read once before the loop, so all blocks of one preset share the same creation and update
  // time.
  const std::int64_t now = util::now_ms();
  std::vector<models::DailyTimeBlock> blocks;
  for (const PresetRow& row : kRows) {
    if (row.use_case != use_case) continue;
    const std::string_view title = language == Language::Fa ? row.title_fa : row.title_en;
    blocks.push_back(make_preset_block(now, std::string(title), row.kind, row.is_fixed,
                                       weekdays_of(row.days, language), row.start_minute, row.end_minute,
                                       std::string(row.color_token), row.sort_order));
  }
  return blocks;
}

// Replaces and does not merge: every block that list_daily_blocks returns is deleted, whether or
// not it came from a preset.
Result<std::vector<models::DailyTimeBlock>> apply_use_case_preset(store::Connection& db, models::UseCase use_case,
                                                                  models::Language language) {
  // One savepoint around the whole swap: a failure half-way must not leave
  // the user with the old blocks deleted and the preset only partly written.
  return store::with_savepoint(db, [&]() -> Result<std::vector<models::DailyTimeBlock>> {
    // Must come before the preset is written; a list taken afterwards would include the new
    // blocks, and the loop would delete them too.
    auto live = store::list_daily_blocks(db);
    if (!live) return fail(live.error());
    for (const auto& block : *live) {
      if (auto r = store::delete_daily_block(db, block.id, true); !r) return fail(r.error());
    }
    auto blocks = preset_blocks(use_case, language);
    for (const auto& block : blocks) {
      if (auto r = store::upsert_daily_block(db, block, true); !r) return fail(r.error());
    }
    // These are the blocks as built in memory, with the ids just written, not rows read back from
    // the store.
    return blocks;
  });
}

}  // namespace telvo::presets
