/*
 * Turns the status and body of a failed API call into an ApiError, falling back to a fixed message
 * when the body is not a JSON object.
 */
#include <telvo/api/response.hpp>

namespace telvo::api {

ApiError error_from_response(std::uint16_t status, std::string_view body) {
  static constexpr std::string_view kFallback = "API request failed";
  auto value = json::parse_value(body);
  if (!value || !value->is_object()) return ApiError::api(status, std::nullopt, std::string(kFallback));
  std::optional<std::string> code;
  if (auto it = value->find("error"); it != value->end() && it->is_string()) code = it->get<std::string>();
  std::string message;
  if (auto it = value->find("message"); it != value->end() && it->is_string()) {
    message = it->get<std::string>();
  } else if (code) {
    message = *code;
  } else {
    message = kFallback;
  }
  return ApiError::api(status, std::move(code), std::move(message));
}

}  // namespace telvo::api
