/*
 * Reads JSON text strictly, either step by step under the caller's control or as a whole value. A
 * caller opens a container, asks for the next key or element, reads or skips its value, and closes
 * the container once none is left; the tree reader and the skipper are built from the same steps.
 * They share one cursor, pos_, and the stack first_, which has an entry for each open container
 * saying whether its first item is still to come and so whether a comma is due. Failures come back
 * as values holding a message and a line and column worked out from the cursor. Nothing moves the
 * cursor back after a failure.
 */
#include <telvo/json/strict.hpp>

#include "../utf8_text.hpp"

#include <charconv>
#include <cmath>

#include <telvo/json/write.hpp>

namespace telvo::json {
namespace {

// Limits how many containers may be open at once: the 128th still opens and the 129th is refused.
// The tree reader and the skipper call themselves once per level, so without a limit a long run of
// opening brackets would exhaust the call stack.
constexpr int kMaxDepth = 128;

// JSON allows just these four bytes as white space. The library's isspace would also let vertical
// tab and form feed through.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Rust-like debug quoting for the found part of a type error.
std::string debug_quoted(std::string_view s) {
  // The text arrives with its JSON escapes already resolved, so quotes, backslashes and line
  // breaks are escaped again to keep the message on one line. Other bytes are copied as they are.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}


int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ReadError::to_string() const {
  return ApiError::json_text(ApiError::Json{message, line, column});
}

namespace detail {
// Any kind but Signed is printed from u, so a Float has to be dealt with before calling this, as
// invalid_type does.
std::string integer_text(const Number& n) {
  return n.kind == Number::Kind::Signed ? std::to_string(n.i) : std::to_string(n.u);
}
std::string float_text(double f) { return format_double(f); }
}  // namespace detail

// The wording follows the count: `a`, then `a` or `b`, and from three names on a plain list, one
// of `a`, `b`, `c`. With a count of zero the array is not touched.
std::string expected_names(const std::string_view* names, std::size_t count) {
  // Appended piece by piece: GCC 12 warns of an overlap that cannot happen
  // (-Wrestrict) when the quote is prepended to a temporary.
  auto tick = [](std::string_view n) {
    std::string quoted;
    quoted.reserve(n.size() + 2);
    quoted += '`';
    quoted += n;
    quoted += '`';
    return quoted;
  };
  if (count == 0) return "there are no variants";
  if (count == 1) return tick(names[0]);
  if (count == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count) {
  return "unknown variant `" + std::string(text) + "`, expected " + expected_names(names, count);
}

void Reader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Moves past white space but not into the value, so calling it again gives the same answer. It
// judges by the first byte alone: "tru" counts as True here, and read_bool finds the missing
// letter.
Reader::Next Reader::peek() {
  skip_ws();
  if (pos_ >= text_.size()) return Next::End;
  switch (text_[pos_]) {
    case 'n': return Next::Null;
    case 't': return Next::True;
    case 'f': return Next::False;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    case '-': return Next::Number;
    default:
      return (text_[pos_] >= '0' && text_[pos_] <= '9') ? Next::Number : Next::Other;
  }
}

// Lines count from 1. The column is the number of bytes between the last line break and index, so
// a character of several bytes counts several times. Put another way, it is the 1-based column of
// the last byte before index. The scan from the start of the text is run only for errors, which
// spares normal reading from tracking lines.
ReadError Reader::position_error(std::size_t index, std::string message) const {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return ReadError{std::move(message), line, column};
}

ReadError Reader::error(std::string message) const { return position_error(pos_, std::move(message)); }

// Points at the byte the cursor is looking at, where error() points at the last one consumed. For
// "[1 x" the cursor stands at index 3 and the error names column 4, the x. At the end of the text
// there is no such byte, hence the minimum.
ReadError Reader::peek_error(std::string message) const {
  return position_error(std::min(text_.size(), pos_ + 1), std::move(message));
}

// Uses the place next_key stored, so it has a meaning only after that call, and reading a nested
// object replaces it. For {"a":1} the stored index is 4, the colon, which gives column 4, the
// closing quote of the key.
ReadError Reader::key_error(std::string message) const { return position_error(key_end_, std::move(message)); }

// Reads the scalar it complains about, so that the message can quote it and the position lies
// behind it: 42 in place of a string gives "invalid type: integer `42`, expected a string". If
// that scalar is itself malformed, its syntax error is returned instead. Arrays and objects are
// not entered, and the cursor stays on their bracket.
ReadError Reader::invalid_type(std::string_view expected) {
  auto fail_with = [&](std::string found) {
    return error("invalid type: " + found + ", expected " + std::string(expected));
  };
  switch (peek()) {
    case Next::Null: {
      if (auto s = read_null(); !s) return s.error();
      return fail_with("null");
    }
    case Next::True:
    case Next::False: {
      auto b = read_bool();
      if (!b) return b.error();
      return fail_with(*b ? "boolean `true`" : "boolean `false`");
    }
    case Next::Number: {
      auto n = read_number();
      if (!n) return n.error();
      if (n->kind == Number::Kind::Float) return fail_with("floating point `" + format_double(n->f) + "`");
      return fail_with("integer `" + detail::integer_text(*n) + "`");
    }
    case Next::String: {
      // read_string calls back into invalid_type only when there is no opening quote, and here
      // there is one, so the two cannot call each other endlessly.
      auto s = read_string();
      if (!s) return s.error();
      return fail_with("string " + debug_quoted(*s));
    }
    case Next::Array: return fail_with("sequence");
    case Next::Object: return fail_with("map");
    case Next::End: return peek_error("EOF while parsing a value");
    case Next::Other: break;
  }
  return peek_error("expected value");
}

// Compares byte by byte so the error lands on the first wrong letter: "nulx" fails at column 4,
// while "nul" reports the end of input. What follows the word is not examined; in "nullx" the x is
// left for the next separator check or for finish().
Status Reader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_] != c) return std::unexpected(peek_error("expected ident"));
    ++pos_;
  }
  return {};
}

Status Reader::read_null() {
  skip_ws();
  return expect_literal("null");
}

// Whatever does not begin with t is matched against "false". Callers that want a type error for
// other values look with peek() first.
ReadResult<bool> Reader::read_bool() {
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == 't') {
    if (auto s = expect_literal("true"); !s) return std::unexpected(std::move(s.error()));
    return true;
  }
  if (auto s = expect_literal("false"); !s) return std::unexpected(std::move(s.error()));
  return false;
}

// Checks the JSON grammar by hand, since from_chars is laxer and would take "1." or "01". Numbers
// without fraction or exponent become Unsigned, or Signed after a minus; the rest, and integers
// that do not fit, become Float.
ReadResult<Number> Reader::read_number() {
  skip_ws();
  const std::size_t start = pos_;
  // Gives a zero byte past the end, which is no digit, sign, point or exponent letter, so the
  // look-ahead below needs no bounds checks.
  auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  auto digit = [&](std::size_t i) { return at(i) >= '0' && at(i) <= '9'; };
  const bool negative = at(pos_) == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (!digit(pos_)) return std::unexpected(peek_error("invalid number"));
  bool overflow = false;
  std::uint64_t magnitude = 0;
  if (at(pos_) == '0') {
    ++pos_;
    // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
    if (digit(pos_)) return std::unexpected(peek_error("invalid number"));
  } else {
    while (digit(pos_)) {
      const auto d = static_cast<std::uint64_t>(at(pos_) - '0');
      // Tests before multiplying, as the product itself could wrap. For 18446744073709551615 the
      // last step compares 1844674407370955161 with the same number and fits; with a final 6 the
      // limit drops to 1844674407370955160 and overflow is set. The remaining digits are still
      // consumed so that the cursor reaches the end of the number.
      if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + d;
      ++pos_;
    }
  }
  bool is_float = false;
  if (at(pos_) == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (!digit(pos_)) return std::unexpected(peek_error("invalid number"));
    while (digit(pos_)) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    is_float = true;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (!digit(pos_)) return std::unexpected(peek_error("invalid number"));
    while (digit(pos_)) ++pos_;
  }
  Number n;
  if (!is_float && !overflow) {
    if (!negative) {
      n.kind = Number::Kind::Unsigned;
      n.u = magnitude;
      return n;
    }
    // The negative range reaches one further than the positive one. -9223372036854775808 has a
    // magnitude that int64 cannot hold, so INT64_MIN is given directly instead of negating. One
    // step lower falls through and is read as a float.
    if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      n.kind = Number::Kind::Signed;
      n.i = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                                  : -static_cast<std::int64_t>(magnitude);
      return n;
    }
  }
  // A float, or an integer too large for 64 bits (read as a float).
  const char* first = text_.data() + start;
  // The range ends at the cursor because the text need not end in a zero byte. from_chars also
  // ignores the locale, so the point is always the decimal separator.
  const char* last = text_.data() + pos_;
  double value = 0.0;
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero.
    std::string_view num(first, static_cast<std::size_t>(last - first));
    const auto e = num.find_first_of("eE");
    long exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = num.substr(e + 1);
      // from_chars accepts a leading minus but not a plus.
      if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
      long parsed = 0;
      auto er = std::from_chars(ex.data(), ex.data() + ex.size(), parsed);
      // An exponent too long even for a long keeps only its sign, since only the sign is looked at
      // below.
      exp10 = er.ec == std::errc::result_out_of_range ? (ex.front() == '-' ? -100000 : 100000) : parsed;
    }
    if (exp10 < 0) {
      // The sign survives: -1e-400 reads as -0.0.
      value = negative ? -0.0 : 0.0;
    } else {
      return std::unexpected(error("number out of range"));
    }
  } else if (r.ec != std::errc() || !std::isfinite(value)) {
    return std::unexpected(error("number out of range"));
  }
  n.kind = Number::Kind::Float;
  n.f = value;
  return n;
}

// The opening quote is consumed here because parse_string_body, which next_key uses too, starts
// right behind it.
ReadResult<std::string> Reader::read_string() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing a value"));
  if (text_[pos_] != '"') return std::unexpected(invalid_type("a string"));
  ++pos_;
  return parse_string_body();
}

// Expects the cursor just behind the opening quote and leaves it just behind the closing one. Each
// turn copies a plain run, possibly empty, and then deals with the one byte that stopped it:
// closing quote, control character, start of a longer UTF-8 sequence, or backslash.
ReadResult<std::string> Reader::parse_string_body() {
  std::string out;
  for (;;) {
    // Copy the run of plain ASCII in one go.
    std::size_t run = pos_;
    while (run < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) {
      // The cursor steps over the bad byte first because error() points at the last byte consumed.
      // For a raw line break this gives the next line with column 0.
      ++pos_;
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      // A sequence is copied whole and only when it is well formed; a length of 0 means it is not.
      const std::size_t len = utf8_text::valid_sequence_length(text_, pos_);
      if (len == 0) {
        ++pos_;
        return std::unexpected(error("invalid unicode code point"));
      }
      out.append(text_.substr(pos_, len));
      pos_ += len;
      continue;
    }
    // Escape.
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> ReadResult<std::uint32_t> {
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
            const int h = hex_value(text_[pos_++]);
            if (h < 0) return std::unexpected(error("invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          return v;
        };
        auto cp = hex4();
        if (!cp) return std::unexpected(std::move(cp.error()));
        std::uint32_t code = *cp;
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
          pos_ += 2;
          auto low = hex4();
          if (!low) return std::unexpected(std::move(low.error()));
          if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          return std::unexpected(error("invalid unicode code point"));
        }
        append_utf8(out, code);
        break;
      }
      default:
        return std::unexpected(error("invalid escape"));
    }
  }
}

// Opens the object and pushes true, meaning no member has been read and no comma is due. On
// failure nothing is pushed; after success end_object must pop the entry.
Status Reader::begin_object() {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '{') return std::unexpected(invalid_type("a map"));
  if (first_.size() >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  ++pos_;
  first_.push_back(true);
  return {};
}

// Gives the next key with the cursor behind its colon, or an empty optional at the closing brace,
// which is left for end_object. The caller must read or skip the value before asking again, and an
// object must be open, since first_.back() needs an entry. In {"a":1,"b":2} the second call
// consumes the comma before reading "b".
ReadResult<std::optional<std::string>> Reader::next_key() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (text_[pos_] == '}') return std::optional<std::string>{};
  if (!first_.back()) {
    if (text_[pos_] != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing a value"));
    // A brace straight after a comma is refused here; the test above accepts one only where no
    // comma was consumed.
    if (text_[pos_] == '}') return std::unexpected(peek_error("trailing comma"));
  }
  first_.back() = false;
  if (text_[pos_] != '"') return std::unexpected(peek_error("key must be a string"));
  ++pos_;
  auto key = parse_string_body();
  if (!key) return std::unexpected(std::move(key.error()));
  skip_ws();
  // Stored before the colon is checked, for key_error to use once the caller has judged the key.
  key_end_ = pos_;
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (text_[pos_] != ':') return std::unexpected(peek_error("expected `:`"));
  ++pos_;
  return std::optional<std::string>(std::move(*key));
}

// Succeeds only at the closing brace, so a caller that stops asking for keys early gets an error
// if members are left.
Status Reader::end_object() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (text_[pos_] == '}') {
    ++pos_;
    first_.pop_back();
    return {};
  }
  if (text_[pos_] == ',') return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("trailing characters"));
}

Status Reader::begin_array() {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '[') return std::unexpected(invalid_type("a sequence"));
  if (first_.size() >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  ++pos_;
  first_.push_back(true);
  return {};
}

// Consumes the comma in front of an element, so it is called once per element: a second call
// without reading the element would demand another comma. At the closing bracket it returns false
// and leaves the bracket for end_array.
ReadResult<bool> Reader::has_element() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing a list"));
  if (text_[pos_] == ']') return false;
  if (!first_.back()) {
    if (text_[pos_] != ',') return std::unexpected(peek_error("expected `,` or `]`"));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing a value"));
    if (text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  }
  first_.back() = false;
  return true;
}

// A caller that takes a fixed number of elements may come here without a final has_element call.
// Elements left over are an error.
Status Reader::end_array() {
  skip_ws();
  if (pos_ >= text_.size()) return std::unexpected(peek_error("EOF while parsing a list"));
  if (text_[pos_] == ']') {
    ++pos_;
    first_.pop_back();
    return {};
  }
  if (text_[pos_] == ',') {
    // Looks behind the comma to tell [1,] from a list with more elements, and so reports the
    // latter at the extra element.
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return std::unexpected(peek_error("trailing characters"));
}

// Starts from the containers the caller already has open, so the depth limit covers those and the
// value's own nesting together.
ReadResult<Value> Reader::read_value() { return read_value_at(static_cast<int>(first_.size())); }

ReadResult<Value> Reader::read_value_at(int depth) {
  switch (peek()) {
    case Next::Null: {
      if (auto s = read_null(); !s) return std::unexpected(std::move(s.error()));
      return Value(nullptr);
    }
    case Next::True:
    case Next::False: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return Value(*b);
    }
    case Next::Number: {
      auto n = read_number();
      if (!n) return std::unexpected(std::move(n.error()));
      switch (n->kind) {
        case Number::Kind::Float: return Value(n->f);
        case Number::Kind::Signed: return Value(n->i);
        case Number::Kind::Unsigned:
          // Values that fit are stored signed, so 5 and -5 have the same type in the tree. Only
          // those above INT64_MAX stay unsigned.
          if (n->u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<std::int64_t>(n->u));
          return Value(n->u);
      }
      return Value(nullptr);
    }
    case Next::String: {
      auto s = read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::move(*s));
    }
    case Next::Array: {
      if (depth >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
      if (auto s = begin_array(); !s) return std::unexpected(std::move(s.error()));
      Value arr = Value::array();
      for (;;) {
        auto more = has_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto item = read_value_at(depth + 1);
        if (!item) return item;
        arr.push_back(std::move(*item));
      }
      if (auto s = end_array(); !s) return std::unexpected(std::move(s.error()));
      return arr;
    }
    case Next::Object: {
      if (depth >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
      if (auto s = begin_object(); !s) return std::unexpected(std::move(s.error()));
      Value obj = Value::object();
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!key->has_value()) break;
        auto item = read_value_at(depth + 1);
        if (!item) return item;
        // A repeated key assigns to the same member again, so the last value wins: {"a":1,"a":2}
        // keeps 2.
        obj[std::move(**key)] = std::move(*item);
      }
      if (auto s = end_object(); !s) return std::unexpected(std::move(s.error()));
      return obj;
    }
    case Next::End: return std::unexpected(peek_error("EOF while parsing a value"));
    case Next::Other: break;
  }
  return std::unexpected(peek_error("expected value"));
}

Status Reader::skip_value() { return skip_value_at(static_cast<int>(first_.size())); }

// Walks the value with the same readers as read_value_at and drops the results, so a skipped value
// must be just as well formed and obeys the same depth limit. Only the tree is saved.
Status Reader::skip_value_at(int depth) {
  switch (peek()) {
    case Next::Null: return read_null();
    case Next::True:
    case Next::False: {
      auto b = read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return {};
    }
    case Next::Number: {
      auto n = read_number();
      if (!n) return std::unexpected(std::move(n.error()));
      return {};
    }
    case Next::String: {
      auto s = read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return {};
    }
    case Next::Array: {
      if (depth >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
      if (auto s = begin_array(); !s) return s;
      for (;;) {
        auto more = has_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        if (auto s = skip_value_at(depth + 1); !s) return s;
      }
      return end_array();
    }
    case Next::Object: {
      if (depth >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
      if (auto s = begin_object(); !s) return s;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!key->has_value()) break;
        if (auto s = skip_value_at(depth + 1); !s) return s;
      }
      return end_object();
    }
    case Next::End: return std::unexpected(peek_error("EOF while parsing a value"));
    case Next::Other: break;
  }
  return std::unexpected(peek_error("expected value"));
}

// Only white space may follow the value: "1 2" fails at column 3.
Status Reader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

ReadResult<Value> parse_value(std::string_view text) {
  Reader r(text);
  auto v = r.read_value();
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
  return v;
}

}  // namespace telvo::json
