#pragma once

// Strict JSON reader for the service's records.
//
// Records are read straight from the text (no intermediate DOM), so errors
// carry the line and column where reading stopped. Rules: keys matched exactly,
// unknown keys skipped with their value, a repeated key or a missing required
// key fails, integers are told apart from floats and range-checked, and a
// record may also be given as an array of its field values in field order.
//
// Declaring a record:
//
//   template <>
//   struct telvo::json::Record<LinkedMethods> {
//     static constexpr std::string_view name = "LinkedMethods";
//     static constexpr auto fields = std::make_tuple(
//         json::optional("phone", &LinkedMethods::phone),
//         json::optional("emailPassword", &LinkedMethods::email_password),
//         json::optional("google", &LinkedMethods::google));
//   };
//
// `required` fields must be present; `optional` ones keep the member's value
// from the record's default construction when absent (or take the value of the
// given default function). Member types read by their own rules: std::string,
// bool, any integer type (range-checked, no fraction or exponent), double,
// std::optional<T> (null is none), std::vector<T>, nlohmann::ordered_json (any
// value, null included), nested records, and enums that specialise EnumNames.
// A field can also use its own reader: `json::required("x", &T::x, reader)`
// where reader is `Status(Reader&, M&)` (see with_reader below).
//
// Reading a document:  json::read_document<AuthSessionResponse>(body)
// gives the record or a ReadError ("missing field `accessToken`" at line 1
// column 2); `.to_api_error()` turns it into ApiError::Json.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/api/error.hpp>

namespace telvo::json {

using Value = nlohmann::ordered_json;

struct ReadError {
  std::string message;
  std::size_t line = 0;  // 0: no position known
  std::size_t column = 0;

  // "missing field `id` at line 1 column 2"
  std::string to_string() const;
  ApiError to_api_error() const { return ApiError::json(message, line, column); }
};

using Status = std::expected<void, ReadError>;
template <class T>
using ReadResult = std::expected<T, ReadError>;

// A number as it was written: an integer (unsigned when not negative) or a float.
struct Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// Cursor over one JSON text. All methods skip white space where a value or
// structural character is expected.
class Reader {
 public:
  enum class Next { Null, True, False, Number, String, Array, Object, End, Other };

  explicit Reader(std::string_view text) : text_(text) {}

  // What comes next after white space (nothing consumed apart from white space).
  Next peek();
  std::size_t offset() const { return pos_; }

  // Errors positioned after what was consumed, or one character further
  // (syntax errors about the character that was looked at).
  ReadError error(std::string message) const;
  ReadError peek_error(std::string message) const;
  // Positioned right after the last key that next_key read (a repeated key).
  ReadError key_error(std::string message) const;
  // The "invalid type: <found>, expected <expected>" error for the next
  // value; consumes a scalar so the position follows it.
  ReadError invalid_type(std::string_view expected);

  ReadResult<std::string> read_string();
  ReadResult<Number> read_number();
  ReadResult<bool> read_bool();
  Status read_null();

  // Objects: begin_object consumes "{"; next_key gives each key (and consumes
  // the following ":"), or none at the closing brace, which end_object consumes.
  Status begin_object();
  ReadResult<std::optional<std::string>> next_key();
  Status end_object();

  // Arrays: begin_array consumes "["; has_element is true while another element
  // follows; end_array consumes "]" (elements left over are an error).
  Status begin_array();
  ReadResult<bool> has_element();
  Status end_array();

  // Any value, taken whole (objects keep member order; a repeated key keeps
  // its first position and its last value).
  ReadResult<Value> read_value();
  Status skip_value();

  // After the document: only white space may follow.
  Status finish();

  void skip_ws();

 private:
  ReadResult<Value> read_value_at(int depth);
  Status skip_value_at(int depth);
  ReadResult<std::string> parse_string_body();
  Status expect_literal(std::string_view rest);
  ReadError position_error(std::size_t index, std::string message) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t key_end_ = 0;
  std::vector<bool> first_;  // per open object or array: no member read yet
};

// ---------------------------------------------------------------------------
// Value readers

template <class T, class Enable = void>
struct ValueReader;  // specialise for custom member types

// Enumerations read by exact stored name: specialise with
//   static constexpr std::array<std::string_view, N> names = {...};  (value order)
template <class E>
struct EnumNames;

// Record descriptions: specialise with `name` and `fields` (see top of file).
template <class T>
struct Record;

template <class T>
concept RecordType = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <class T>
Status read(Reader& r, T& out) {
  return ValueReader<T>::read(r, out);
}

// "one of `a`, `b`, `c`" / "`a` or `b`" / "`a`"
std::string expected_names(const std::string_view* names, std::size_t count);
std::string unknown_variant(std::string_view text, const std::string_view* names, std::size_t count);

template <>
struct ValueReader<std::string> {
  static Status read(Reader& r, std::string& out) {
    if (r.peek() != Reader::Next::String) return std::unexpected(r.invalid_type("a string"));
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s.error()));
    out = std::move(*s);
    return {};
  }
};

template <>
struct ValueReader<bool> {
  static Status read(Reader& r, bool& out) {
    auto n = r.peek();
    if (n != Reader::Next::True && n != Reader::Next::False) return std::unexpected(r.invalid_type("a boolean"));
    auto b = r.read_bool();
    if (!b) return std::unexpected(std::move(b.error()));
    out = *b;
    return {};
  }
};

namespace detail {
std::string integer_text(const Number& n);
std::string float_text(double f);
template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else return std::is_signed_v<I> ? "a signed integer" : "an unsigned integer";
}
}  // namespace detail

template <class I>
struct ValueReader<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static Status read(Reader& r, I& out) {
    if (r.peek() != Reader::Next::Number) return std::unexpected(r.invalid_type(detail::int_name<I>()));
    auto n = r.read_number();
    if (!n) return std::unexpected(std::move(n.error()));
    const std::string_view name = detail::int_name<I>();
    switch (n->kind) {
      case Number::Kind::Float:
        return std::unexpected(r.error("invalid type: floating point `" + detail::float_text(n->f) +
                                       "`, expected " + std::string(name)));
      case Number::Kind::Unsigned:
        if (n->u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) break;
        out = static_cast<I>(n->u);
        return {};
      case Number::Kind::Signed:
        if constexpr (std::is_signed_v<I>) {
          if (n->i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) break;
          out = static_cast<I>(n->i);
          return {};
        }
        break;
    }
    return std::unexpected(
        r.error("invalid value: integer `" + detail::integer_text(*n) + "`, expected " + std::string(name)));
  }
};

template <>
struct ValueReader<double> {
  static Status read(Reader& r, double& out) {
    if (r.peek() != Reader::Next::Number) return std::unexpected(r.invalid_type("f64"));
    auto n = r.read_number();
    if (!n) return std::unexpected(std::move(n.error()));
    switch (n->kind) {
      case Number::Kind::Float: out = n->f; break;
      case Number::Kind::Unsigned: out = static_cast<double>(n->u); break;
      case Number::Kind::Signed: out = static_cast<double>(n->i); break;
    }
    return {};
  }
};

template <>
struct ValueReader<Value> {
  static Status read(Reader& r, Value& out) {
    auto v = r.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  static Status read(Reader& r, std::optional<T>& out) {
    if (r.peek() == Reader::Next::Null) {
      auto s = r.read_null();
      if (!s) return s;
      out.reset();
      return {};
    }
    T inner{};
    auto s = ValueReader<T>::read(r, inner);
    if (!s) return s;
    out = std::move(inner);
    return {};
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static Status read(Reader& r, std::vector<T>& out) {
    if (r.peek() != Reader::Next::Array) return std::unexpected(r.invalid_type("a sequence"));
    if (auto s = r.begin_array(); !s) return s;
    std::vector<T> items;
    for (;;) {
      auto more = r.has_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      T item{};
      if (auto s = ValueReader<T>::read(r, item); !s) return s;
      items.push_back(std::move(item));
    }
    if (auto s = r.end_array(); !s) return s;
    out = std::move(items);
    return {};
  }
};

// Reads one exact stored name of E from a JSON string.
template <NamedEnum E>
Status read_enum_name(Reader& r, std::string_view text, E& out) {
  constexpr auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      out = static_cast<E>(i);
      return {};
    }
  }
  return std::unexpected(r.error(unknown_variant(text, names.data(), names.size())));
}

template <NamedEnum E>
struct ValueReader<E> {
  static Status read(Reader& r, E& out) {
    if (r.peek() != Reader::Next::String) return std::unexpected(r.invalid_type("variant identifier"));
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s.error()));
    return read_enum_name(r, *s, out);
  }
};

// ---------------------------------------------------------------------------
// Field descriptors

enum class Presence { Required, Optional };

struct NoDefault {};
struct DefaultRead {};

template <class T, class M, class Def = NoDefault, class Read = DefaultRead>
struct Field {
  using record_type = T;
  using member_type = M;
  std::string_view key;
  M T::*member;
  Presence presence;
  Def make_default{};
  Read reader{};

  constexpr bool is_required() const { return presence == Presence::Required; }

  Status read_into(Reader& r, T& out) const {
    if constexpr (std::is_same_v<Read, DefaultRead>) {
      return ValueReader<M>::read(r, out.*member);
    } else {
      return reader(r, out.*member);
    }
  }
  void apply_default(T& out) const {
    if constexpr (!std::is_same_v<Def, NoDefault>) out.*member = make_default();
  }

  // The same field read by `read` (a captureless callable Status(Reader&, M&)).
  template <class R>
  constexpr Field<T, M, Def, R> with_reader(R read) const {
    return {key, member, presence, make_default, read};
  }
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, Presence::Required};
}
template <class T, class M, class R>
  requires std::is_invocable_r_v<Status, R, Reader&, M&>
constexpr Field<T, M, NoDefault, R> required(std::string_view key, M T::*member, R read) {
  return {key, member, Presence::Required, {}, read};
}
// Absent: the member keeps its value from the record's default construction.
template <class T, class M>
constexpr Field<T, M> optional(std::string_view key, M T::*member) {
  return {key, member, Presence::Optional};
}
// Absent: the member takes make_default() (a captureless callable returning M).
template <class T, class M, class D>
  requires std::is_invocable_r_v<M, D>
constexpr Field<T, M, D> optional(std::string_view key, M T::*member, D make_default) {
  return {key, member, Presence::Optional, make_default};
}

// ---------------------------------------------------------------------------
// Records

namespace detail {

template <class T, std::size_t... Is>
constexpr auto field_keys(std::index_sequence<Is...>) {
  return std::array<std::string_view, sizeof...(Is)>{std::get<Is>(Record<T>::fields).key...};
}

template <class T, std::size_t... Is>
Status read_field_at(Reader& r, T& out, std::size_t index, std::index_sequence<Is...>) {
  Status result{};
  (void)((index == Is ? (result = std::get<Is>(Record<T>::fields).read_into(r, out), true) : false) || ...);
  return result;
}

template <class T, std::size_t... Is>
bool field_required_at(std::size_t index, std::index_sequence<Is...>) {
  bool req = false;
  (void)((index == Is ? (req = std::get<Is>(Record<T>::fields).is_required(), true) : false) || ...);
  return req;
}

template <class T, std::size_t... Is>
void default_field_at(T& out, std::size_t index, std::index_sequence<Is...>) {
  (void)((index == Is ? (std::get<Is>(Record<T>::fields).apply_default(out), true) : false) || ...);
}

}  // namespace detail

template <RecordType T>
std::string expectation_text() {
  return "struct " + std::string(Record<T>::name);
}

template <RecordType T>
Status read_record(Reader& r, T& out) {
  constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
  using Seq = std::make_index_sequence<N>;
  static constexpr auto keys = detail::field_keys<T>(Seq{});

  const Reader::Next next = r.peek();
  if (next == Reader::Next::Object) {
    if (auto s = r.begin_object(); !s) return s;
    std::array<bool, N> seen{};
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!key->has_value()) break;
      const std::string& k = **key;
      std::size_t index = N;
      for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == k) {
          index = i;
          break;
        }
      }
      if (index == N) {
        if (auto s = r.skip_value(); !s) return s;
        continue;
      }
      if (seen[index]) return std::unexpected(r.key_error("duplicate field `" + k + "`"));
      seen[index] = true;
      if (auto s = detail::read_field_at(r, out, index, Seq{}); !s) return s;
    }
    if (auto s = r.end_object(); !s) return s;
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && detail::field_required_at<T>(i, Seq{})) {
        return std::unexpected(r.error("missing field `" + std::string(keys[i]) + "`"));
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) detail::default_field_at(out, i, Seq{});
    }
    return {};
  }
  if (next == Reader::Next::Array) {
    if (auto s = r.begin_array(); !s) return s;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = r.has_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) {
        if (auto s = detail::read_field_at(r, out, i, Seq{}); !s) return s;
        continue;
      }
      if (detail::field_required_at<T>(i, Seq{})) {
        // The closing bracket is consumed before the error is positioned.
        (void)r.end_array();
        return std::unexpected(r.error("invalid length " + std::to_string(i) + ", expected " +
                                       expectation_text<T>() + " with " + std::to_string(N) + " elements"));
      }
      detail::default_field_at(out, i, Seq{});
    }
    return r.end_array();
  }
  return std::unexpected(r.invalid_type(expectation_text<T>()));
}

template <RecordType T>
struct ValueReader<T> {
  static Status read(Reader& r, T& out) { return read_record(r, out); }
};

// One whole document: the value, then nothing but white space.
template <class T>
ReadResult<T> read_document(std::string_view text) {
  Reader r(text);
  T out{};
  if (auto s = read(r, out); !s) return std::unexpected(std::move(s.error()));
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// Same, with the failure as ApiError::Json.
template <class T>
Result<T> parse_document(std::string_view text) {
  auto v = read_document<T>(text);
  if (!v) return fail(v.error().to_api_error());
  return std::move(*v);
}

// Any single JSON value with the strict syntax rules (used for bodies and
// stored payloads that are taken whole).
ReadResult<Value> parse_value(std::string_view text);

}  // namespace telvo::json
