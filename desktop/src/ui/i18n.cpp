#include "ui/i18n.hpp"

#include <QChar>
#include <QString>
#include <algorithm>
#include <vector>

#include <engine/text.hpp>
#include <fmt/format.h>
#include <telvo/calendar.hpp>

namespace telvo::i18n {

std::string with_rtl_mark(std::string_view text, bool rtl) {
  if (!rtl || text.empty() || text.starts_with(kRtlMark)) return std::string(text);
  std::string out;
  out.reserve(kRtlMark.size() + text.size());
  out.append(kRtlMark);
  out.append(text);
  return out;
}

namespace {

constexpr std::string_view kLeftToRightIsolate = "\u2066";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// The strong directions a word holds.
struct WordDirections {
  bool ltr = false;
  bool rtl = false;
};

WordDirections directions_of(std::string_view word) {
  WordDirections d;
  const QString s = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t cp = s[i].unicode();
    if (s[i].isHighSurrogate() && i + 1 < s.size()) {
      cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
      ++i;
    }
    if (cp == 0x200E || cp == 0x200F) continue;  // marks say no word's script
    switch (QChar::direction(cp)) {
      case QChar::DirL: d.ltr = true; break;
      case QChar::DirR:
      case QChar::DirAL: d.rtl = true; break;
      default: break;
    }
  }
  return d;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::string rtl_paragraph(std::string_view text) {
  if (text.starts_with(kRtlMark)) {
    std::string rest = rtl_paragraph(text.substr(kRtlMark.size()));
    return rest.starts_with(kRtlMark) ? rest : std::string(kRtlMark) + rest;
  }
  // Words: maximal runs without white space, as byte ranges.
  struct Word {
    std::size_t begin, end;
    WordDirections dir;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < text.size();) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    words.push_back({i, j, directions_of(text.substr(i, j - i))});
    i = j;
  }
  const auto latin = [](const Word& w) { return w.dir.ltr && !w.dir.rtl; };
  if (std::none_of(words.begin(), words.end(), latin)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  if (!engine::is_rtl_paragraph(std::string(text))) out.append(kRtlMark);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < words.size();) {
    if (!latin(words[k])) {
      ++k;
      continue;
    }
    // A fragment runs from this Latin word to the last Latin word before any
    // right-to-left one; words without letters (digits, signs) may stand between.
    std::size_t last = k;
    std::size_t m = k + 1;
    for (; m < words.size() && !words[m].dir.rtl; ++m) {
      if (words[m].dir.ltr) last = m;
    }
    // At the text's end, trailing digits and signs belong to it ("OTP: 1234").
    if (m == words.size()) last = m - 1;
    out.append(text.substr(copied, words[k].begin - copied));
    out.append(kLeftToRightIsolate);
    out.append(text.substr(words[k].begin, words[last].end - words[k].begin));
    out.append(kPopDirectionalIsolate);
    copied = words[last].end;
    k = last + 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::string format_count(std::uint64_t count, bool latin) {
  std::string digits = fmt::format("{}", count);
  return latin ? digits : calendar::to_persian_digits(digits);
}

std::string format_signed_count(std::int32_t value, bool latin) {
  std::string digits = fmt::format("{}", value);
  return latin ? digits : calendar::to_persian_digits(digits);
}

std::string_view figure_separator(bool latin) { return latin ? " \u00b7 " : "\u060c "; }

std::string save_failed_text(std::string_view error_text, bool english) {
  return english ? fmt::format("Couldn't save: {}", error_text) : fmt::format("ذخیره نشد: {}", error_text);
}

}  // namespace telvo::i18n
