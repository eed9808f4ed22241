// libFuzzer harness: the strict reader over every record the planner service
// answers with. The first byte picks the record (or a whole JSON value, or an
// error answer's body); the rest is the body as it came from the network. Any
// bytes must read as the record or fail with a positioned error; a value that
// reads writes back to text that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include <telvo/api/records.hpp>
#include <telvo/api/response.hpp>
#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>

namespace {

using Records = std::tuple<telvo::api::LinkedMethods, telvo::api::TelvoUser, telvo::api::AuthSessionResponse,
                           telvo::api::OtpRequestResponse, telvo::api::ActiveSessionDto,
                           telvo::api::ActiveSessionsResponse, telvo::api::SyncAcceptedOp,
                           telvo::api::SyncConflictOp, telvo::api::SyncPushResponse, telvo::api::SyncChangeItem,
                           telvo::api::SyncPullResponse, telvo::api::AssistantSuggestion,
                           telvo::api::AssistantStatusResponse, telvo::api::AssistantProviderInfo,
                           telvo::api::AssistantSlotCandidate, telvo::api::AssistantAction,
                           telvo::api::AssistantChatResponse>;
constexpr std::size_t kRecords = std::tuple_size_v<Records>;

template <class T>
void read_record(std::string_view body) {
  const auto record = telvo::json::read_document<T>(body);
  if (record) {
    // Reading is a function of the text alone.
    const auto again = telvo::json::read_document<T>(body);
    if (!again || !(*again == *record)) __builtin_trap();
    return;
  }
  // A failure names what went wrong, and a position inside the text when it has one (column 0:
  // right after a line break or before the first character).
  const auto& error = record.error();
  if (error.message.empty()) __builtin_trap();
  if (error.line > 0 && (error.line > body.size() + 1 || error.column > body.size())) {
    __builtin_trap();
  }
}

template <std::size_t... Is>
void read_record_at(std::size_t index, std::string_view body, std::index_sequence<Is...>) {
  (void)((index == Is ? (read_record<std::tuple_element_t<Is, Records>>(body), true) : false) || ...);
}

void read_value(std::string_view body) {
  const auto value = telvo::json::parse_value(body);
  if (!value) return;
  const auto text = telvo::json::dump(*value);
  const auto again = telvo::json::parse_value(text);
  if (!again || *again != *value || telvo::json::dump(*again) != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pick = data[0] % (kRecords + 2);
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (pick < kRecords) {
    read_record_at(pick, body, std::make_index_sequence<kRecords>{});
  } else if (pick == kRecords) {
    read_value(body);
  } else {
    const auto error = telvo::api::error_from_response(500, body);
    (void)error;
  }
  return 0;
}
