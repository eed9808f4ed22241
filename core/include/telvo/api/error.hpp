#pragma once

// The one error type of the core library. Every fallible core call returns
// telvo::Result<T>; nothing is thrown across a module boundary.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace telvo {

class ApiError {
 public:
  enum class Kind { Db, Json, Http, Api, AuthRequired, SessionExpired, InvalidInput, NotFound, Io };

  // SQLite failure: `code` is SQLite's extended result code, or -1 for a
  // failure the store detected itself (no row, a column of the wrong type).
  struct Db {
    int code = -1;
    std::string message;
  };
  // JSON read or write failure; line 0 means no position is known.
  struct Json {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
  };
  struct Http {
    std::string message;
  };
  struct Api {
    std::uint16_t status = 0;
    std::optional<std::string> code;
    std::string message;
  };
  struct AuthRequired {};
  struct SessionExpired {};
  struct InvalidInput {
    std::string text;
  };
  struct NotFound {
    std::string text;
  };
  struct Io {
    int os_error = 0;  // errno value, 0 when unknown
    std::string message;
  };

  using Variant =
      std::variant<Db, Json, Http, Api, AuthRequired, SessionExpired, InvalidInput, NotFound, Io>;

  ApiError() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, ApiError>)
  ApiError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: implicit from a variant alternative

  static ApiError db(int code, std::string message) { return Db{code, std::move(message)}; }
  static ApiError json(std::string message, std::size_t line = 0, std::size_t column = 0) {
    return Json{std::move(message), line, column};
  }
  static ApiError http(std::string message) { return Http{std::move(message)}; }
  static ApiError api(std::uint16_t status, std::optional<std::string> code, std::string message) {
    return Api{status, std::move(code), std::move(message)};
  }
  static ApiError auth_required() { return AuthRequired{}; }
  static ApiError session_expired() { return SessionExpired{}; }
  static ApiError invalid_input(std::string text) { return InvalidInput{std::move(text)}; }
  static ApiError not_found(std::string text) { return NotFound{std::move(text)}; }
  static ApiError io(int os_error, std::string message) { return Io{os_error, std::move(message)}; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is(Kind k) const { return kind() == k; }

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  const Variant& value() const { return value_; }

  // Display text, e.g. "database error: no such table: x" or "api error (404): No such session".
  std::string to_string() const;
  std::string display() const { return to_string(); }
  // Debug form, e.g. `Api { status: 404, code: Some("not_found"), message: "No such session" }`.
  std::string debug() const;

  // The JSON reader's own text with its position ("... at line 1 column 2").
  static std::string json_text(const Json& j);

  friend bool operator==(const ApiError& a, const ApiError& b) { return a.to_string() == b.to_string() && a.kind() == b.kind(); }

 private:
  Variant value_{AuthRequired{}};
};

template <class T>
using Result = std::expected<T, ApiError>;

// Shorthand for returning an error from a function returning Result<T>.
inline std::unexpected<ApiError> fail(ApiError e) { return std::unexpected<ApiError>(std::move(e)); }

}  // namespace telvo
