#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::i18n {

// U+200F RIGHT-TO-LEFT MARK.
inline constexpr std::string_view kRtlMark = "\u200f";

// Puts the mark in front of a non-empty text that lacks it, when `rtl` is set.
std::string with_rtl_mark(std::string_view text, bool rtl);

// Decimal, no separators; Persian digits unless `latin`.
std::string format_count(std::uint64_t count, bool latin);
// As format_count; a negative value keeps an ASCII "-".
std::string format_signed_count(std::int32_t value, bool latin);

// The toast of a write that failed, carrying the error's display text:
// "Couldn't save: {}" / "ذخیره نشد: {}".
std::string save_failed_text(std::string_view error_text, bool english);
}  // namespace telvo::i18n
