#pragma once

// What the desktop benchmarks share: a temporary folder and the program's
// paths inside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_paths.hpp"
#include "temp_db.hpp"

namespace telvo::bench {

using telvo::testing::TempDir;

// The program's paths with the data home at <dir>/data and the home at <dir>.
inline AppPaths paths_in(const std::filesystem::path& dir) {
  return AppPaths::resolve_with(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return (dir / "data").string();
        return std::nullopt;
      },
      [&]() -> std::optional<std::string> { return dir.string(); });
}

}  // namespace telvo::bench
