// libFuzzer harness: any line and base date must parse without crashing or looping,
// and the draft must keep its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telvo/quick_capture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: default duration; up to the first newline: base date; the rest: the line.
  const std::int32_t default_duration = static_cast<std::int8_t>(data[0]) * 20;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view base = "2026-12-14";
  if (const auto nl = rest.find('\n'); nl != std::string_view::npos && nl <= 16) {
    base = rest.substr(0, nl);
    rest = rest.substr(nl + 1);
  }
  const auto draft = telvo::quick_capture::parse_quick_capture(rest, base, default_duration);
  if (draft.duration_minutes < 15 || draft.duration_minutes > 720) __builtin_trap();
  if (draft.start_minute && (*draft.start_minute < 0 || *draft.start_minute > 1439)) {
    __builtin_trap();
  }
  if (!draft.date_phrase && draft.date != base) __builtin_trap();
  return 0;
}
