#pragma once

// A database file that SQLite reports damaged.

#include <telvo/api/error.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// SQLite found the file damaged: "database disk image is malformed" or "file
// is not a database".
bool is_damaged_database_error(const ApiError& error);

// Once the file is known to be damaged, nothing more may be written over it:
// every later write on this connection fails, and closing it copies nothing
// from the WAL into the file. The connection keeps `damage` as its reason.
Result<void> refuse_writes(Connection& conn, ApiError damage);

}  // namespace telvo::store
