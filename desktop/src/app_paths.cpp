#include "app_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace telvo {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

AppPaths join(const fs::path& data, const fs::path& config, const fs::path& cache) {
  AppPaths p;
  p.data_dir = data / "telvo";
  p.config_dir = config / "telvo";
  p.cache_dir = cache / "telvo";
  p.db_path = p.data_dir / "telvo.db";
  p.prefs_path = p.config_dir / "prefs.json";
  p.session_path = p.config_dir / "session.json";
  return p;
}

}  // namespace

AppPaths AppPaths::resolve() { return resolve_with(process_env, passwd_home); }

AppPaths AppPaths::resolve_with(const EnvLookup& env, const HomeLookup& user_home) {
  const std::optional<std::string> home_var = env("HOME");
  std::optional<std::string> home;
  if (home_var && !home_var->empty()) {
    home = *home_var;
  } else {
    home = user_home();
  }

  if (home) {
    // XDG rule: a base variable counts only when it holds an absolute path.
    auto base = [&](const char* var, const char* fallback) -> fs::path {
      if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
      return fs::path(*home) / fallback;
    };
    return join(base("XDG_DATA_HOME", ".local/share"), base("XDG_CONFIG_HOME", ".config"),
                base("XDG_CACHE_HOME", ".cache"));
  }

  // No home anywhere: take the variables as they are, relative or empty alike.
  const fs::path bare_home = home_var ? fs::path(*home_var) : fs::path(".");
  auto base = [&](const char* var, const char* fallback) -> fs::path {
    if (auto v = env(var)) return fs::path(*v);
    return bare_home / fallback;
  };
  return join(base("XDG_DATA_HOME", ".local/share"), base("XDG_CONFIG_HOME", ".config"),
              base("XDG_CACHE_HOME", ".cache"));
}

void AppPaths::create_dirs() const {
  for (const fs::path* dir : {&data_dir, &config_dir, &cache_dir}) {
    std::error_code ec;
    fs::create_directories(*dir, ec);
  }
}

}  // namespace telvo
