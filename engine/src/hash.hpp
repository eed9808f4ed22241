#pragma once

// Hashes of frame content shared by layout reuse and repaint tracking.

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/style.hpp"

namespace engine::detail {

inline std::uint64_t mix_key(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 29;
  return h * 0xbf58476d1ce4e5b9ULL;
}
inline std::uint64_t float_key(float v) { return std::isnan(v) ? 0x7fc00000U : std::bit_cast<std::uint32_t>(v + 0.0F); }
inline std::uint64_t string_key(const std::string& s) { return std::hash<std::string>{}(s); }

// What a text's measure depends on besides the text: everything of its style
// but the colour, and the fonts loaded.
inline std::uint64_t text_style_key(const TextStyle& s, std::uint64_t font_generation) {
  std::uint64_t h = mix_key(0x7e47ULL, font_generation);
  for (const auto& family : s.families) h = mix_key(h, string_key(family));
  h = mix_key(h, s.families.size());
  h = mix_key(h, float_key(s.size) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.weight)) << 32);
  h = mix_key(h, static_cast<std::uint64_t>(s.align) | (s.wrap ? 0x100U : 0U) | (s.strikethrough ? 0x200U : 0U) |
                     (s.line_height ? 0x400U : 0U) | (s.break_anywhere ? 0x800U : 0U));
  return mix_key(h, float_key(s.line_height.value_or(0.0F)));
}

}  // namespace engine::detail
