#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace telvo {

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
  void create_dirs() const;
};

}  // namespace telvo
