#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::i18n {

// U+200F RIGHT-TO-LEFT MARK.
inline constexpr std::string_view kRtlMark = "\u200f";

// Puts the mark in front of a non-empty text that lacks it, when `rtl` is set.
std::string with_rtl_mark(std::string_view text, bool rtl);

// A user's text (a title, a label) for a place inside a built message: first
// strong isolated (U+2068 … U+2069), so that nothing in it reorders the text
// around it. Its own isolates are balanced first: a stray U+2069 is dropped
// and an open one closed, so the closing mark is the one put here.
std::string isolate(std::string_view user_text);

// A Persian text as a right-to-left paragraph whose Latin fragments keep their
// own order: each run of Latin words (with the punctuation and digits between
// and around them, as in ".ics" or "«Team sync»") is isolated left to right
// (U+2066 … U+2069), and a text that would start as a left-to-right paragraph
// gets the right-to-left mark in front. An isolated part (U+2066..U+2068 …
// U+2069) stands as one neutral piece of its word: its letters decide nothing
// and no mark is put inside it; a text that starts with one gets the mark.
// Other text without Latin letters is unchanged.
std::string rtl_paragraph(std::string_view text);

// The first `graphemes` graphemes of `text` followed by "…", or the text
// whole when it has no more; a cut never splits a letter from its marks.
std::string first_graphemes(std::string_view text, std::size_t graphemes);

// Decimal, no separators; Persian digits unless `latin`.
std::string format_count(std::uint64_t count, bool latin);
// As format_count; a negative value keeps an ASCII "-".
std::string format_signed_count(std::int32_t value, bool latin);

// What stands between two figures of one line: " · " beside Latin digits;
// beside Persian digits a middle dot reads as a zero («۱ · ۴۵د» as «۱۰۴۵د»),
// so there the Persian comma, "، ".
std::string_view figure_separator(bool latin);

// One record of a synced kind (its table name), named in running text where
// it has no title: "a busy day" / "روز شلوغ"; an unknown kind: "a record" / "داده".
std::string_view record_kind_name(std::string_view entity_type, bool english);

// The toast of a write that failed, carrying the error's display text:
// "Couldn't save: {}" / "ذخیره نشد: {}".
std::string save_failed_text(std::string_view error_text, bool english);
}  // namespace telvo::i18n
