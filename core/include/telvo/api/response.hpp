#pragma once

// Turning one answer of the planner service into the expected record or an
// ApiError: 2xx bodies are read strictly as T (json::Value accepts any single
// JSON value); any other status becomes ApiError::Api with the body's "error"
// string as code and its "message" string as message.

#include <cstdint>
#include <string>
#include <string_view>

#include <telvo/api/error.hpp>
#include <telvo/json/strict.hpp>

namespace telvo::api {

// An answer whose body was read in full.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

// The Api error for a status outside 200..299.
ApiError error_from_response(std::uint16_t status, std::string_view body);

inline bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

template <class T>
Result<T> parse_response(std::uint16_t status, std::string_view body) {
  if (!is_success(status)) return fail(error_from_response(status, body));
  return json::parse_document<T>(body);
}

// `outcome` is the answer, or the client's failure (Http) to send or read it.
template <class T>
Result<T> parse_response(const Result<HttpResponse>& outcome) {
  if (!outcome) return fail(outcome.error());
  return parse_response<T>(outcome->status, outcome->body);
}

}  // namespace telvo::api
