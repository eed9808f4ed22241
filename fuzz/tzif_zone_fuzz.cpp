// libFuzzer harness: the TZif reader of the time-zone database files. Any
// bytes must parse as a zone or as nothing; a zone that parses answers an
// offset for any instant, within the week either side of UTC that a TZif footer allows (RFC 8536: up to 167:59:59).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "../core/src/ics_zone.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto zone = telvo::ics::zone::TzifZone::parse(bytes);
  if (!zone) return 0;
  for (const std::int64_t at : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1'000'000'000'000},
                                std::int64_t{0}, std::int64_t{1'700'000'000}, std::int64_t{4'102'444'800},
                                std::int64_t{1'000'000'000'000}, std::numeric_limits<std::int64_t>::max()}) {
    const std::int32_t offset = zone->offset_at(at);
    if (offset <= -7 * 86400 || offset >= 7 * 86400) __builtin_trap();
  }
  return 0;
}
