#pragma once

#include <cstdint>
#include <string>

namespace telvo::util {

// A new time-ordered UUID (version 7) as 36 lower-case hyphenated characters.
// Ids made by one process increase strictly in creation order, from any thread.
std::string new_id();

// The current UTC instant in epoch milliseconds.
std::int64_t now_ms();

}  // namespace telvo::util
