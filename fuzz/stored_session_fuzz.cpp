// libFuzzer harness: the reader of the stored session (the keyring item's
// secret or the fallback file, both writable by anything running as the user).
// Any bytes read as a session or as nothing; a session that reads writes back
// to a text that reads to the same session and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../desktop/src/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto session = telvo::secrets::deserialize_stored_session(text);
  if (!session) {
    if (session.error().empty()) __builtin_trap();
    return 0;
  }
  const std::string written = telvo::secrets::serialize_stored_session(*session);
  const auto again = telvo::secrets::deserialize_stored_session(written);
  if (!again || !(*again == *session)) __builtin_trap();
  if (telvo::secrets::serialize_stored_session(*again) != written) __builtin_trap();
  return 0;
}
