#pragma once

// The items' full-text table, as the store's open and its search share it.

#include <telvo/store/db.hpp>

namespace telvo::store::detail {

// Whether the full-text table, with the item rows noted in items_fts_dirty,
// can stand for the items: it indexes trigrams, the triggers that note every
// writer's changes are in place, and the open found its rows in step at the
// file's current schema cookie (which a VACUUM or a change to the table or
// its triggers bumps). False in a file opened without its migration (a
// damaged one, read only) that lacks them.
Result<bool> items_fts_kept(Connection& conn);

// Brings the full-text rows of the item rows noted in items_fts_dirty in step
// with them, and clears the notes. Every item write of the store ends with it
// (a batch once, at its end).
Result<void> catch_up_items_fts(Connection& conn);

}  // namespace telvo::store::detail
