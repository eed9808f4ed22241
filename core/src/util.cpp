#include <telvo/util.hpp>

#include <array>
#include <chrono>
#include <mutex>
#include <random>

#include "utf8_text.hpp"

namespace telvo::util {
namespace {

// Process-wide generator state. Within one millisecond (or when the clock
// steps back) the 74 bits after the timestamp are treated as one counter and
// raised by a small random step, so ids keep increasing; on overflow the
// timestamp itself moves on by one millisecond.
struct Generator {
  std::mutex mutex;
  std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t last_ms = 0;
  std::uint64_t hi = 0;  // 12 bits (rand_a)
  std::uint64_t lo = 0;  // 62 bits (rand_b)
};

Generator& generator() {
  static Generator g;
  return g;
}

constexpr std::uint64_t kLoMask = (std::uint64_t{1} << 62) - 1;
constexpr std::uint64_t kHiMask = (std::uint64_t{1} << 12) - 1;

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_id() {
  std::uint64_t ms = 0, hi = 0, lo = 0;
  {
    Generator& g = generator();
    std::lock_guard lock(g.mutex);
    const auto now = static_cast<std::uint64_t>(now_ms()) & ((std::uint64_t{1} << 48) - 1);
    if (now > g.last_ms) {
      g.last_ms = now;
      // Leave the top bit of rand_a clear so the counter has room within a millisecond.
      g.hi = g.rng() & (kHiMask >> 1);
      g.lo = g.rng() & kLoMask;
    } else {
      const std::uint64_t step = (g.rng() & 0xffffff) + 1;
      g.lo += step;
      if (g.lo > kLoMask) {
        g.lo &= kLoMask;
        if (++g.hi > kHiMask) {
          g.hi = 0;
          ++g.last_ms;
        }
      }
    }
    ms = g.last_ms;
    hi = g.hi;
    lo = g.lo;
  }
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  b[6] = static_cast<std::uint8_t>(0x70 | ((hi >> 8) & 0x0f));
  b[7] = static_cast<std::uint8_t>(hi & 0xff);
  b[8] = static_cast<std::uint8_t>(0x80 | ((lo >> 56) & 0x3f));
  for (int i = 9; i < 16; ++i) b[i] = static_cast<std::uint8_t>(lo >> (8 * (15 - i)));

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    i += utf8_text::decode_utf8(text, i, cp);
    if (!utf8_text::draws_nothing(cp)) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_text::valid_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace telvo::util
