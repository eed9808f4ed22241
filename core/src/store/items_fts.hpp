#pragma once

// The items' full-text table, as the store's open and its search share it.

#include <telvo/store/db.hpp>

namespace telvo::store::detail {

// Whether the full-text table can stand for the items: it indexes trigrams,
// the triggers that keep it in step with every writer are in place, and the
// open found its rows in step at the file's current schema cookie (which a
// VACUUM or a change to the table or its triggers bumps). False in a file
// opened without its migration (a damaged one, read only) that lacks them.
Result<bool> items_fts_kept(Connection& conn);

}  // namespace telvo::store::detail
