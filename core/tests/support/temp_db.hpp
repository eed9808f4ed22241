#pragma once

// A temporary directory holding a real database file, opened and migrated the
// way the program opens it. Removed when the fixture goes away.

#include <filesystem>
#include <string>

#include <telvo/store/db.hpp>

namespace telvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class TempDb {
 public:
  // Opens <tempdir>/telvo.db with store::open_database (aborts the test on failure).
  TempDb();
  store::Connection& conn() { return conn_; }
  const std::filesystem::path& db_path() const { return db_path_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Sets sync on/off (and an account id) directly in the sync row.
  void set_sync(bool enabled, const std::string& account_id = "");
  // Runs SQL and returns the first column of the first row as text ("" when NULL / no row).
  std::string query_text(const std::string& sql);
  std::int64_t query_int(const std::string& sql);
  void exec(const std::string& sql);

 private:
  TempDir dir_;
  std::filesystem::path db_path_;
  store::Connection conn_;
};

}  // namespace telvo::testing
