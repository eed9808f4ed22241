#include "app_paths.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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

namespace {

constexpr mode_t kGroupAndOthers = 077;

// Removes every group and other permission from `path` (read, write and
// search alike); a link is never followed.
void narrow_to_owner(const fs::path& path, std::vector<Tightened>& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & kGroupAndOthers) == 0) return;
  const mode_t narrowed = mode & ~kGroupAndOthers;
  if (::chmod(path.c_str(), narrowed) == 0) out.push_back({path, mode, narrowed});
}

// Creates `dir` and its missing parents with mode 0700 (the XDG rule for the
// base directories); an existing folder is left to narrow_to_owner.
void create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (fs::exists(dir, ec)) return;
  if (dir.has_parent_path() && dir.parent_path() != dir) create_private_dirs(dir.parent_path());
  (void)::mkdir(dir.c_str(), 0700);
}

}  // namespace

std::vector<Tightened> AppPaths::create_dirs() const {
  std::vector<Tightened> narrowed;
  for (const fs::path* dir : {&data_dir, &config_dir}) {
    create_private_dirs(*dir);
    narrow_to_owner(*dir, narrowed);
  }
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  return narrowed;
}

std::vector<Tightened> AppPaths::secure_database() const {
  std::vector<Tightened> narrowed;
  // O_EXCL: an existing file (or a link in its place) is not replaced here.
  const int fd = ::open(db_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = db_path;
    file += suffix;
    narrow_to_owner(file, narrowed);
  }
  return narrowed;
}

}  // namespace telvo
