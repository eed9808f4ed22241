#include "ui/i18n.hpp"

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

std::string format_count(std::uint64_t count, bool latin) {
  std::string digits = fmt::format("{}", count);
  return latin ? digits : calendar::to_persian_digits(digits);
}

std::string format_signed_count(std::int32_t value, bool latin) {
  std::string digits = fmt::format("{}", value);
  return latin ? digits : calendar::to_persian_digits(digits);
}

std::string save_failed_text(std::string_view error_text, bool english) {
  return english ? fmt::format("Couldn't save: {}", error_text) : fmt::format("ذخیره نشد: {}", error_text);
}

}  // namespace telvo::i18n
