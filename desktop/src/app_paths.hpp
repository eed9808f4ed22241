#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvo {

// A file or folder of the program whose mode was narrowed because users other
// than its owner had some access to it.
struct Tightened {
  std::filesystem::path path;
  unsigned old_mode = 0;
  unsigned new_mode = 0;
};

// The per-user locations of the program; built once at start-up.
struct AppPaths {
  std::filesystem::path data_dir;
  std::filesystem::path config_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path db_path;
  std::filesystem::path prefs_path;
  std::filesystem::path session_path;

  // From the process environment and the user database; touches no disk.
  static AppPaths resolve();

  // The same rule over injected lookups: `env` answers a variable (nullopt when
  // unset), `user_home` the home directory of the current user in the user
  // database (nullopt when there is none).
  using EnvLookup = std::function<std::optional<std::string>(const char*)>;
  using HomeLookup = std::function<std::optional<std::string>()>;
  static AppPaths resolve_with(const EnvLookup& env, const HomeLookup& user_home);

  // Creates the three directories (with parents); every error is ignored.
  // The data and config folders hold the plan and the session: they and any
  // missing parent are created 0700, and an existing one that gives group or
  // others any access is narrowed (returned, for the log).
  std::vector<Tightened> create_dirs() const;

  // Before SQLite opens the database: creates it empty with mode 0600 when it
  // is missing (SQLite gives its -wal and -shm the database's mode), and
  // narrows an existing database, -wal or -shm that gives group or others
  // any access.
  std::vector<Tightened> secure_database() const;
};

}  // namespace telvo
