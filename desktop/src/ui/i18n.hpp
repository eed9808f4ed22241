#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::i18n {

// U+200F RIGHT-TO-LEFT MARK.
inline constexpr std::string_view kRtlMark = "\u200f";

// Puts the mark in front of a non-empty text that lacks it, when `rtl` is set.
std::string with_rtl_mark(std::string_view text, bool rtl);

// A Persian text as a right-to-left paragraph whose Latin fragments keep their
// own order: each run of Latin words (with the punctuation and digits between
// and around them, as in ".ics" or "«Team sync»") is isolated left to right
// (U+2066 … U+2069), and a text that would start as a left-to-right paragraph
// gets the right-to-left mark in front. Text without Latin letters is unchanged.
std::string rtl_paragraph(std::string_view text);

// Decimal, no separators; Persian digits unless `latin`.
std::string format_count(std::uint64_t count, bool latin);
// As format_count; a negative value keeps an ASCII "-".
std::string format_signed_count(std::int32_t value, bool latin);

// What stands between two figures of one line: " · " beside Latin digits;
// beside Persian digits a middle dot reads as a zero («۱ · ۴۵د» as «۱۰۴۵د»),
// so there the Persian comma, "، ".
std::string_view figure_separator(bool latin);

// The toast of a write that failed, carrying the error's display text:
// "Couldn't save: {}" / "ذخیره نشد: {}".
std::string save_failed_text(std::string_view error_text, bool english);
}  // namespace telvo::i18n
