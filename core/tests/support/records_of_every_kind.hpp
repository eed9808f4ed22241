#pragma once

// One record of every kind, besides items, that a sign-in queues for upload.

#include <string>

#include <telvo/store/db.hpp>

namespace telvo::testing {

// A subtask of `item_id`, a goal with a step, a board with a column, a daily
// block and a busy day on `busy_date`, each written as a local edit; their ids
// are "sub-", "goal-", "step-", "board-", "column-", "block-" and "busy-"
// followed by `tag`. A failed write fails the test.
void write_records_of_every_kind(store::Connection& c, const std::string& item_id, const std::string& tag,
                                 const std::string& busy_date);

}  // namespace telvo::testing
