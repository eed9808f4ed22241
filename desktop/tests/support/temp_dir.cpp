/*
 * Makes a uniquely named directory and deletes it with its contents on destruction; if creation
 * fails the path stays empty and nothing is removed.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace telvo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "telvo-test.XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace telvo::test
