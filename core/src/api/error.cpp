/*
 * Renders an ApiError as text in two forms, both by visiting the variant in value_. to_string
 * gives a plain sentence for each alternative, while debug spells out the alternative's name and
 * fields and passes their strings through quoted. Neither visitor has a catch-all overload, so an
 * alternative added to the variant needs one in both before this compiles.
 */
#include <telvo/api/error.hpp>

#include <fmt/format.h>

namespace telvo {
namespace {

// Quoted and escaped like a debug-printed string.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Bytes are read as unsigned so that those of 0x80 and above fail the control test below and are
  // copied unchanged, which keeps multi-byte UTF-8 text intact.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string ApiError::json_text(const Json& j) {
  if (j.line == 0) return j.message;
  return fmt::format("{} at line {} column {}", j.message, j.line, j.column);
}

std::string ApiError::to_string() const {
  struct Visitor {
    std::string operator()(const Db& e) const { return "database error: " + e.message; }
    std::string operator()(const Json& e) const { return "serialization error: " + json_text(e); }
    std::string operator()(const Http& e) const { return "network error: " + e.message; }
    std::string operator()(const Api& e) const { return fmt::format("api error ({}): {}", e.status, e.message); }
    std::string operator()(const AuthRequired&) const { return "authentication required"; }
    std::string operator()(const SessionExpired&) const { return "session expired"; }
    std::string operator()(const InvalidInput& e) const { return "invalid input: " + e.text; }
    std::string operator()(const NotFound& e) const { return "not found: " + e.text; }
    std::string operator()(const Io& e) const { return "io error: " + e.message; }
  };
  return std::visit(Visitor{}, value_);
}

std::string ApiError::debug() const {
  struct Visitor {
    std::string operator()(const Db& e) const {
      // Doubled braces are fmt's escape for literal ones; only the single pairs take arguments.
      return fmt::format("Db(Error {{ code: {}, message: {} }})", e.code, quoted(e.message));
    }
    std::string operator()(const Json& e) const {
      return fmt::format("Json(Error({}, line: {}, column: {}))", quoted(e.message), e.line, e.column);
    }
    std::string operator()(const Http& e) const { return fmt::format("Http({})", quoted(e.message)); }
    std::string operator()(const Api& e) const {
      // The code is optional, so a missing one prints None and stays distinct from an empty one,
      // which prints Some("").
      return fmt::format("Api {{ status: {}, code: {}, message: {} }}", e.status,
                         e.code ? "Some(" + quoted(*e.code) + ")" : std::string("None"), quoted(e.message));
    }
    std::string operator()(const AuthRequired&) const { return "AuthRequired"; }
    std::string operator()(const SessionExpired&) const { return "SessionExpired"; }
    std::string operator()(const InvalidInput& e) const { return "InvalidInput(" + quoted(e.text) + ")"; }
    std::string operator()(const NotFound& e) const { return "NotFound(" + quoted(e.text) + ")"; }
    std::string operator()(const Io& e) const {
      return fmt::format("Io(Os {{ code: {}, message: {} }})", e.os_error, quoted(e.message));
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace telvo
