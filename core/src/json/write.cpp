/*
 * Serialises a Value tree to JSON text by appending to one output string. The dump functions enter
 * the recursive write_value, which hands strings and object keys to write_string and finite floats
 * to format_double. An indent of 0 selects the compact form and a non-zero one the multi-line
 * form, so both layouts share one path. Content that JSON cannot express does not fail: non-finite
 * numbers become null and malformed UTF-8 becomes U+FFFD.
 */
#include <telvo/json/write.hpp>

#include "../utf8_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace telvo::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void write_value(std::string& out, const Value& v, int indent, int depth);

// Indent 2 at depth 3 gives a line break and six spaces. Callers skip this when indent is 0,
// because the line break would still be written.
void newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// depth is the level of v itself: children are written at depth + 1, and the closing bracket goes
// back to depth.
void write_value(std::string& out, const Value& v, int indent, int depth) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_integer: {
      // The longest int64 takes 20 characters, sign included, so to_chars cannot run out of room.
      // It writes no terminator, hence the append up to r.ptr.
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    // Kept apart from the signed case so that values above 9223372036854775807 are not read as
    // negative.
    case Value::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Value::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? format_double(d) : std::string("null");
      return;
    }
    case Value::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      return;
    case Value::value_t::binary:
      // Not produced by our code; written as an array of byte values.
      out += '[';
      for (std::size_t i = 0; i < v.get_binary().size(); ++i) {
        if (i) out += ',';
        out += std::to_string(v.get_binary()[i]);
      }
      out += ']';
      return;
    case Value::value_t::array: {
      // Without this early return the indented form would put a line break between the two
      // brackets.
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(out, indent, depth + 1);
        write_value(out, item, indent, depth + 1);
      }
      if (indent) newline(out, indent, depth);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(out, indent, depth + 1);
        write_string(out, key);
        out += indent ? ": " : ":";
        write_value(out, item, indent, depth + 1);
      }
      if (indent) newline(out, indent, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8_text::valid_sequence_length(s, i);
    if (len == 0) {
      out += kReplacement;
      // Skipping a single byte lets a good character right after a bad byte survive: FF 61 becomes
      // U+FFFD and then "a".
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

// Takes the shortest digits that read back to the same double and places the decimal point itself.
// Plain notation is used while kk lies in -4 to 16, exponent form outside that.
std::string format_double(double value) {
  if (!std::isfinite(value)) return "null";
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  // atoi accepts the leading sign in "+03" and needs a terminated string, hence the copy.
  const int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  const int len = static_cast<int>(digits.size());
  const int kk = exp + 1;  // position of the decimal point relative to the digits
  // 1500 is 1.5e+03: digits "15", len 2, kk 4, so two zeros are added and the result is 1500.0.
  if (len <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // 12.5 has digits "125" and kk 2, so it splits into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.00015 has digits "15" and kk -3, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // The exponent has no plus sign or padding: 1e+16 becomes 1e16, and 1.5e-07 becomes 1.5e-7.
    out += std::to_string(kk - 1);
  }
  return out;
}

// Appends, so text already in out stays in front of the new JSON.
void dump_to(std::string& out, const Value& value) { write_value(out, value, 0, 0); }

std::string dump(const Value& value) {
  std::string out;
  write_value(out, value, 0, 0);
  return out;
}

std::string dump_pretty(const Value& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

}  // namespace telvo::json
