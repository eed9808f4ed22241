#pragma once

// The one SQLite connection, its prepared statements, the all-or-nothing
// write scope, and schema migration with the seeded rows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <telvo/api/error.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace telvo::store {

// A value bound to a statement parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Connection;

// A prepared statement borrowed from the connection's cache (or owned, when
// the same text is already in use). Leaving scope resets it and clears its
// bindings. Parameters are 1-based, columns 0-based.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::nullptr_t);
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, std::int32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const SqlValue& value);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }
  // Binds ?1..?n in order.
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> r{};
    ((r = r ? bind(++index, args) : r), ...);
    return r;
  }

  // true: a row is ready; false: the statement is done.
  Result<bool> step();
  // Steps to the end (statements without rows).
  Result<void> run();
  // Makes the statement ready to be bound and run again (bindings stay).
  void reset();

  // Column readers; a value of another storage class fails with Db.
  bool is_null(int col) const;
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> optional_text(int col) const;
  Result<std::int64_t> i64(int col) const;
  Result<std::optional<std::int64_t>> optional_i64(int col) const;
  Result<std::int32_t> i32(int col) const;
  Result<std::optional<std::int32_t>> optional_i32(int col) const;
  Result<double> f64(int col) const;  // an integer column reads as its value
  Result<bool> flag(int col) const;   // true when not 0

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, bool* in_use) : conn_(conn), stmt_(stmt), in_use_(in_use) {}
  ApiError column_type_error(int col) const;

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;  // cache slot flag; null when this statement is owned
};

// The open database connection. Not thread-safe: the caller serialises use.
class Connection {
 public:
  Connection();
  explicit Connection(sqlite3* db);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // A statement for fixed SQL text (values are always bound, never spliced in).
  Result<Statement> prepare(std::string_view sql);
  // Runs statements that return no rows to the caller (schema, pragmas).
  Result<void> execute_batch(const std::string& sql);
  // Number of rows changed by the last statement.
  std::int64_t changes() const;

  // The current SQLite error of this connection as ApiError::Db.
  ApiError error() const;

  // Set while a batch write runs (write_batch): the batch's own transaction
  // or savepoint makes it all or nothing, so single writes skip theirs.
  bool in_write_batch() const { return in_write_batch_; }
  void set_in_write_batch(bool on) { in_write_batch_ = on; }

  // A number that changes whenever `table` may have changed: a row written
  // through this connection, a rollback, a commit by another connection. A
  // read of the table is still exact while the number is the one it had then.
  // Numbers of different connections never coincide.
  std::uint64_t table_version(std::string_view table);
  // The rowids of `table` written since `since` (a table_version of this
  // connection), sorted and each once; it may name rows whose writes were
  // rolled back, never leaves out one that changed. None when the connection
  // cannot tell row by row: a rollback, another connection's commit, a number
  // older than the rowids it still remembers or not its own.
  std::optional<std::vector<std::int64_t>> changed_rows(std::string_view table, std::uint64_t since);
  // A rollback to a savepoint (which SQLite reports to no hook).
  void note_rollback();

  // Why this connection refuses every write: the damage found in its file
  // (see refuse_writes); none while the file is taken as sound.
  const std::optional<ApiError>& damage() const { return damage_; }

 private:
  friend Result<void> refuse_writes(Connection& conn, ApiError damage);
  struct ChangeLog;
  void close();
  // Notes a commit of another connection (PRAGMA data_version) as a change of everything.
  void poll_other_writers();
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  sqlite3* db_ = nullptr;
  bool in_write_batch_ = false;
  // Looked up by the SQL text as passed, without copying it.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<CachedStatement>, SqlHash, std::equal_to<>> cache_;
  std::unique_ptr<ChangeLog> changes_;  // fed by SQLite's hooks, so it stays put when the connection moves
  std::optional<ApiError> damage_;
};

// Live rows of one table after a rowid, in rowid order, with the rowid of the
// last one: a walk over a large table in short holds of the store reads a
// page per hold and goes on after `last_rowid` in the next. Rows written
// meanwhile come in their place in the walk; a row is never read twice.
template <class T>
struct RowPage {
  std::vector<T> records;
  std::int64_t last_rowid = 0;
};

// The Db error for a query that was expected to return a row.
ApiError no_row_error();

// Runs `body` (returning Result<T>) inside a SAVEPOINT: released when it
// succeeds, rolled back when it fails, so a write is all or nothing. Nests
// inside a caller's transaction or savepoint.
Result<void> savepoint_begin(Connection& conn);
Result<void> savepoint_release(Connection& conn);
void savepoint_rollback(Connection& conn);

template <class F>
auto with_savepoint(Connection& conn, F&& body) -> decltype(body()) {
  if (conn.in_write_batch()) return body();  // the batch rolls back as a whole
  if (auto r = savepoint_begin(conn); !r) return fail(r.error());
  auto result = body();
  if (!result) {
    savepoint_rollback(conn);
    return result;
  }
  if (auto r = savepoint_release(conn); !r) {
    savepoint_rollback(conn);
    return fail(r.error());
  }
  return result;
}

// Runs `body` as one batch of writes: inside one transaction (or, within a
// caller's transaction, one savepoint), with the per-write savepoints off, so
// the journal and the full-text index do their work once for the whole batch.
// A failure rolls the whole batch back and is returned; a caller that must
// keep the good writes then redoes them one by one, with `write_savepoints`
// set (one commit still, but each write all or nothing on its own). Nests.
Result<void> write_batch(Connection& conn, const std::function<Result<void>()>& body, bool write_savepoints = false);

// Runs `body` (returning Result<T>) in one read transaction unless the caller
// has one: its reads see one snapshot, and the file is locked once rather than
// per statement. read_transaction_begin is true when it opened one.
Result<bool> read_transaction_begin(Connection& conn);
void read_transaction_end(Connection& conn);

template <class F>
auto in_read_transaction(Connection& conn, F&& body) -> decltype(body()) {
  auto opened = read_transaction_begin(conn);
  if (!opened) return fail(opened.error());
  auto result = body();
  if (*opened) read_transaction_end(conn);
  return result;
}

inline constexpr int kSchemaVersion = 1;

// A database whose user_version is above kSchemaVersion was written by a newer
// Telvo: open_database refuses it with this Db error code before writing
// anything, so that going back to an older version cannot damage newer data.
inline constexpr int kNewerSchemaErrorCode = -2;
bool is_newer_schema_error(const ApiError& error);

// Opens (creating when missing) the database file the way the program does:
// parent directory created, read-write + create + URI + no per-connection
// mutex, a quick check of every page, the WAL / synchronous / foreign keys /
// busy timeout pragmas, then migrate_and_seed. Fails with Io (directory) or
// Db, naming the path and the cause when the file cannot be opened; a
// database of a newer schema fails before any of the pragmas (see
// kNewerSchemaErrorCode), one whose schema cannot be read fails as damaged.
// A file whose check finds damage elsewhere is opened with writes refused
// (Connection::damage) and nothing written to it: no journal mode switch, no
// migration.
Result<Connection> open_database(const std::filesystem::path& db_path);

// Brings the schema to version 1 (adding the indexes that came later to a
// file already there) and makes sure the sync row (with this
// installation's device id) and the settings row exist.
Result<void> migrate_and_seed(Connection& conn);

}  // namespace telvo::store
