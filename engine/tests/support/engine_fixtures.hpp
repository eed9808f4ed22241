#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/text.hpp"

namespace engine::testing {

// Reads a whole file; empty when unreadable.
std::vector<std::uint8_t> read_file(const std::string& path);
// Folder of the Vazirmatn TTFs (from the deps cache), empty if unknown.
std::string vazirmatn_dir();
std::string inter_dir();
// Registers Vazirmatn and Inter (Regular, Medium, SemiBold, Bold); false if any failed.
bool register_test_fonts(TextSystem& text);

}  // namespace engine::testing
