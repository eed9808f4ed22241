#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::util {

// A new time-ordered UUID (version 7) as 36 lower-case hyphenated characters.
// Ids made by one process increase strictly in creation order, from any thread.
std::string new_id();

// The current UTC instant in epoch milliseconds.
std::int64_t now_ms();

// True when the text would show nothing: it is empty or holds only white
// space, zero-width characters, direction marks and other characters that draw
// nothing. A title like that counts as empty. Malformed bytes count as visible.
bool is_blank(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace telvo::util
