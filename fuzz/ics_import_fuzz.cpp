// libFuzzer harness: any file text must import without crashing, and every
// event must keep the documented bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telvo/ics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& event : telvo::ics::import_ics(text)) {
    if (event.title.empty() || event.date.size() < 10) __builtin_trap();
    if (event.duration_minutes < 15 || event.duration_minutes > 720) __builtin_trap();
    if (event.start_minute && (*event.start_minute < 0 || *event.start_minute > 1439)) {
      __builtin_trap();
    }
  }
  // Escaping then unescaping gives the text back, line breaks apart.
  if (text.find('\r') == std::string_view::npos &&
      telvo::ics::unescape_text(telvo::ics::escape_text(text)) != text) {
    __builtin_trap();
  }
  return 0;
}
