#pragma once

// What the user is told when SQLite reports the planner database damaged.

#include <filesystem>
#include <string>

namespace telvo {

// Names the file, says it is damaged and that Telvo leaves it as it is.
std::string damaged_database_text(const std::filesystem::path& db_path, bool english);

}  // namespace telvo
