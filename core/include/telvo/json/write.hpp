#pragma once

// JSON text output, byte for byte: members in insertion order; inside strings
// only '"', '\\' and characters below U+0020 are escaped (\b \t \n \f \r, the
// others as \u00xx with lower-case hex); everything else, U+007F and
// non-ASCII text included, is written as itself. Bytes that are not valid
// UTF-8 are written as U+FFFD instead of failing. Floating-point numbers use
// the shortest text that reads back to the same value and always show a
// fraction or an exponent (3.0, 0.5, 1e16); a value that is not finite is null.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace telvo::json {

using Value = nlohmann::ordered_json;

// Compact: no spaces, no line breaks.
std::string dump(const Value& value);
void dump_to(std::string& out, const Value& value);

// Pretty: two-space indent, one member or element per line, "key": value.
std::string dump_pretty(const Value& value);

// The number rule above for one double ("3.0", "-0.5", "1e16", "1.5e-7").
std::string format_double(double value);

// Appends `text` as a quoted JSON string.
void write_string(std::string& out, std::string_view text);

}  // namespace telvo::json
