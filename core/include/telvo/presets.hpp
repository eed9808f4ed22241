#pragma once

// Ready sets of daily time blocks, one per use case, in Persian or English.

#include <cstdint>
#include <string>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::presets {

// One preset block: a new id, no goal, enabled, version 1, `now` as both
// creation and update time.
models::DailyTimeBlock make_preset_block(std::int64_t now, std::string title, models::DailyBlockKind kind,
                                         bool is_fixed, std::vector<std::uint8_t> weekdays,
                                         std::int32_t start_minute, std::int32_t end_minute,
                                         std::string color_token, std::int32_t sort_order);

// The preset blocks of a use case, in table order; the language picks the
// titles and the weekday sets (Persian weeks start on Saturday).
std::vector<models::DailyTimeBlock> preset_blocks(models::UseCase use_case, models::Language language);

// Replaces every live daily block by the preset, as local edits. All or
// nothing: on any failure the blocks that were live before stay live and no
// preset block (nor any of their outbox operations) is left behind.
Result<std::vector<models::DailyTimeBlock>> apply_use_case_preset(store::Connection& db, models::UseCase use_case,
                                                                  models::Language language);

}  // namespace telvo::presets
