/*
 * Checks which data, config and cache directories come out of a set of environment variables and a
 * fallback home directory. Both inputs are handed to the resolver as lambdas, so a row of the
 * table brings its own environment. One parameterized test runs the rows and also checks the three
 * file paths built on the directories.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app_paths.hpp"

namespace {

using telvo::AppPaths;

// A name absent from env stands for an unset variable, an empty string for one that is set but
// empty. Without a home the two differ: HOME unset gives "./.config/telvo", HOME="" gives
// ".config/telvo".
struct PathCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> user_home;
  std::string data, config, cache;
};

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, Resolve) {
  const PathCase& c = GetParam();
  const AppPaths p = AppPaths::resolve_with(
      [&](const char* name) -> std::optional<std::string> {
        if (auto it = c.env.find(name); it != c.env.end()) return it->second;
        return std::nullopt;
      },
      [&] { return c.user_home; });
  EXPECT_EQ(p.data_dir, c.data);
  EXPECT_EQ(p.config_dir, c.config);
  EXPECT_EQ(p.cache_dir, c.cache);
  EXPECT_EQ(p.db_path, std::filesystem::path(c.data) / "telvo.db");
  EXPECT_EQ(p.prefs_path, std::filesystem::path(c.config) / "prefs.json");
  EXPECT_EQ(p.session_path, std::filesystem::path(c.config) / "session.json");
}

// A non-empty HOME beats user_home, so the first row expects /h and not /pw. Relative or empty XDG
// values are skipped while a home is known; with none, "rel" is used as it stands.
INSTANTIATE_TEST_SUITE_P(
    AppPaths, PathRules,
    ::testing::Values(
        PathCase{"home_defaults", {{"HOME", "/h"}}, "/pw", "/h/.local/share/telvo", "/h/.config/telvo",
                 "/h/.cache/telvo"},
        PathCase{"absolute_xdg",
                 {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CACHE_HOME", "/k"}},
                 std::nullopt, "/d/telvo", "/c/telvo", "/k/telvo"},
        PathCase{"relative_xdg_ignored",
                 {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel/data"}, {"XDG_CONFIG_HOME", ""}},
                 std::nullopt, "/h/.local/share/telvo", "/h/.config/telvo", "/h/.cache/telvo"},
        PathCase{"config_only", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/etc2"}}, std::nullopt,
                 "/h/.local/share/telvo", "/etc2/telvo", "/h/.cache/telvo"},
        PathCase{"home_unset_user_db", {}, "/pw", "/pw/.local/share/telvo", "/pw/.config/telvo",
                 "/pw/.cache/telvo"},
        PathCase{"home_empty_user_db", {{"HOME", ""}, {"XDG_DATA_HOME", "rel"}}, "/pw",
                 "/pw/.local/share/telvo", "/pw/.config/telvo", "/pw/.cache/telvo"},
        PathCase{"no_home_at_all", {{"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", ""}}, std::nullopt,
                 "rel/telvo", "./.config/telvo", "telvo"},
        PathCase{"no_home_empty_home_var", {{"HOME", ""}}, std::nullopt, ".local/share/telvo",
                 ".config/telvo", ".cache/telvo"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
