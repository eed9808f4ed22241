#pragma once

// Damages a database file on disk the way a failing disk does: a run of its
// bytes replaced with noise.

#include <filesystem>
#include <fstream>
#include <string>

#include <telvo/store/db.hpp>

namespace telvo::test {

inline bool overwrite_with_noise(const std::filesystem::path& path, std::int64_t offset, std::size_t count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  const std::string noise(count, '\xA5');
  file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  return file.good();
}

// A database made as the program makes it, whose schema page past the file
// header is noise: every statement then finds it malformed.
inline bool make_database_with_damaged_schema(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  if (!store::open_database(path)) return false;
  return overwrite_with_noise(path, 100, 3000);
}

}  // namespace telvo::test
