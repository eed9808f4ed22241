/*
 * Finds the Vazirmatn and Inter font files on disk, reads them whole and registers their bytes
 * with a TextSystem for the text and painting tests.
 */
#include "engine_fixtures.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace engine::testing {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string vazirmatn_dir() {
  std::string cache;
  // An empty XDG_CACHE_HOME counts as unset and falls through to HOME.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x != nullptr && *x != '\0') {
    cache = x;
  } else if (const char* h = std::getenv("HOME"); h != nullptr) {
    cache = std::string(h) + "/.cache";
  }
  std::ifstream in(cache + "/telvo-deps/vazirmatn.path");
  std::string dir;
  std::getline(in, dir);
  if (dir.empty()) dir = "/root/.cache/telvo-deps/vazirmatn/package";
  return dir + "/fonts/ttf";
}

std::string inter_dir() { return "/usr/share/fonts/opentype/inter"; }

bool register_test_fonts(TextSystem& text) {
  bool ok = true;
  for (const char* face : {"Regular", "Medium", "SemiBold", "Bold"}) {
    const auto vaz = read_file(vazirmatn_dir() + "/Vazirmatn-" + face + ".ttf");
    const auto inter = read_file(inter_dir() + "/Inter-" + face + ".otf");
    // The call stands before `&& ok`, so after one failure the remaining faces are still
    // registered.
    ok = text.register_font(vaz).has_value() && ok;
    ok = text.register_font(inter).has_value() && ok;
  }
  return ok;
}

}  // namespace engine::testing
