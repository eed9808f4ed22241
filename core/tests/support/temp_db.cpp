/*
 * Gives each test its own scratch directory with an opened database inside, plus helpers that run
 * SQL on that connection. Every store failure checked here becomes a std::runtime_error, so a
 * broken fixture stops the test instead of yielding a misleading value.
 */
#include "temp_db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace telvo::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
  // and afterwards it holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "telvo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only leftovers of a test removable again.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TempDb::TempDb() : db_path_(dir_.path() / "telvo.db") {
  auto opened = store::open_database(db_path_);
  if (!opened) throw std::runtime_error("open_database failed: " + opened.error().to_string());
  conn_ = std::move(*opened);
}

void TempDb::exec(const std::string& sql) {
  auto r = conn_.execute_batch(sql);
  if (!r) throw std::runtime_error("exec failed: " + r.error().to_string());
}

void TempDb::set_sync(bool enabled, const std::string& account_id) {
  auto stmt = conn_.prepare("UPDATE sync_state_meta SET sync_enabled = ?1, account_id = ?2 WHERE id = 1");
  if (!stmt) throw std::runtime_error(stmt.error().to_string());
  std::optional<std::string> account;
  // An empty id is bound as an empty optional, not as empty text.
  if (!account_id.empty()) account = account_id;
  if (!stmt->bind_all(enabled, account) || !stmt->run()) throw std::runtime_error("set_sync failed");
}

std::string TempDb::query_text(const std::string& sql) {
  auto stmt = conn_.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error().to_string());
  auto row = stmt->step();
  if (!row) throw std::runtime_error(row.error().to_string());
  // Checked first because sqlite3_column_text returns a null pointer for NULL, which std::string
  // must not receive.
  if (!*row || stmt->is_null(0)) return "";
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt->handle(), 0)));
}

std::int64_t TempDb::query_int(const std::string& sql) {
  auto stmt = conn_.prepare(sql);
  if (!stmt) throw std::runtime_error(stmt.error().to_string());
  auto row = stmt->step();
  if (!row) throw std::runtime_error(row.error().to_string());
  if (!*row) throw std::runtime_error("no row: " + sql);
  // Unlike a missing row, a NULL column does not throw: SQLite reads it as 0.
  return sqlite3_column_int64(stmt->handle(), 0);
}

}  // namespace telvo::testing
