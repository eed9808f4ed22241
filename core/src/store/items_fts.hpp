#pragma once

// The items' full-text table, as the store's open and its search share it.

#include <telvo/store/db.hpp>

namespace telvo::store::detail {

// Whether every full-text row is known to sit at its item's rowid: the open
// aligned them at the file's current schema cookie, which a VACUUM bumps.
// False in a file opened without its migration (a damaged one, read only),
// which may lack the record.
Result<bool> items_fts_aligned(Connection& conn);

}  // namespace telvo::store::detail
