#include "ui/i18n.hpp"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>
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
constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// U+2066 LRI, U+2067 RLI, U+2068 FSI: E2 81 A6..A8; U+2069 PDI: E2 81 A9.
bool opens_isolate(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x81' && s[i + 2] >= '\xA6' && s[i + 2] <= '\xA8';
}
bool closes_isolate(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x81' && s[i + 2] == '\xA9';
}

// The strong directions a word holds.
struct WordDirections {
  bool ltr = false;
  bool rtl = false;
};

WordDirections directions_of(std::string_view word) {
  WordDirections d;
  const QString s = QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
  int isolates = 0;  // open isolates: what they hold is neutral from outside
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t cp = s[i].unicode();
    if (s[i].isHighSurrogate() && i + 1 < s.size()) {
      cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
      ++i;
    }
    if (cp >= 0x2066 && cp <= 0x2068) ++isolates;
    if (cp == 0x2069 && isolates > 0) --isolates;
    if (isolates > 0) continue;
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

std::string isolate(std::string_view user_text) {
  std::string out;
  out.reserve(user_text.size() + 8);
  out.append(kFirstStrongIsolate);
  int open = 0;
  for (std::size_t i = 0; i < user_text.size(); ++i) {
    if (opens_isolate(user_text, i)) {
      ++open;
    } else if (closes_isolate(user_text, i)) {
      if (open == 0) {
        i += 2;  // it would close the isolate put around the text
        continue;
      }
      --open;
    }
    out.push_back(user_text[i]);
  }
  for (; open > 0; --open) out.append(kPopDirectionalIsolate);
  out.append(kPopDirectionalIsolate);
  return out;
}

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
    int isolates = 0;  // a space inside an isolate ends no word: the isolate is one piece
    while (j < text.size() && (isolates > 0 || !is_space(text[j]))) {
      if (opens_isolate(text, j)) ++isolates;
      if (closes_isolate(text, j) && isolates > 0) --isolates;
      ++j;
    }
    words.push_back({i, j, directions_of(text.substr(i, j - i))});
    i = j;
  }
  const auto latin = [](const Word& w) { return w.dir.ltr && !w.dir.rtl; };
  if (std::none_of(words.begin(), words.end(), latin)) {
    // The engine takes a paragraph's direction from its first letter, inside
    // an isolate too: one in front («⁨Team sync⁩» …) would make it left to right.
    const bool persian = std::any_of(words.begin(), words.end(), [](const Word& w) { return w.dir.rtl; });
    if (persian && !engine::is_rtl_paragraph(text)) return std::string(kRtlMark) + std::string(text);
    return std::string(text);
  }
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

std::string first_graphemes(std::string_view text, std::size_t graphemes) {
  // Only a bounded start is looked at, so a megabyte costs no more than a line.
  constexpr std::size_t kBytesPerGrapheme = 32;  // a letter with several marks, an emoji sequence
  std::size_t end = std::min(text.size(), (graphemes + 1) * kBytesPerGrapheme);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
  const std::string_view head = text.substr(0, end);
  const QString s = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  qsizetype at = 0;
  qsizetype before = 0;
  for (std::size_t counted = 0; counted < graphemes; ++counted) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) break;
    before = at;
    at = next;
  }
  if (at == s.size()) {
    if (head.size() == text.size()) return std::string(text);
    // The start's end is no boundary of the text: the last grapheme may go on.
    at = before;
  }
  std::string out = s.left(at).toStdString();
  out.append("\u2026");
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

std::string_view record_kind_name(std::string_view entity_type, bool english) {
  struct Kind {
    std::string_view entity_type, en, fa;
  };
  static constexpr Kind kKinds[] = {
      {"planner_items", "a task", "کار"},
      {"item_subtasks", "a subtask", "زیرکار"},
      {"goals", "a goal", "هدف"},
      {"goal_steps", "a goal step", "گام هدف"},
      {"boards", "a board", "بورد"},
      {"board_columns", "a board column", "ستون بورد"},
      {"daily_blocks", "a time block", "بلوک زمانی"},
      {"busy_days", "a busy day", "روز شلوغ"},
      {"wrap_ups", "a wrap-up", "جمع\u200cبندی"},
      {"user_settings", "the settings", "تنظیمات"},
  };
  for (const Kind& k : kKinds) {
    if (k.entity_type == entity_type) return english ? k.en : k.fa;
  }
  return english ? "a record" : "داده";
}

std::string save_failed_text(std::string_view error_text, bool english) {
  return english ? fmt::format("Couldn't save: {}", error_text) : fmt::format("ذخیره نشد: {}", error_text);
}

}  // namespace telvo::i18n
