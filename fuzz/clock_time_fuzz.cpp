// libFuzzer harness: any text must read as a minute of the day or as nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telvo/schedule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto minute = telvo::schedule::parse_clock_time(text)) {
    if (*minute < 0 || *minute > 1440) __builtin_trap();
  }
  return 0;
}
