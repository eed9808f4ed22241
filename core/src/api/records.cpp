/*
 * Supplies the default texts for records and the field readers that need more than a plain value.
 * Each reader parses into a local first and assigns its output last, so a failed read returns the
 * error and leaves the caller's field as it was.
 */
#include <telvo/api/records.hpp>

namespace telvo::api {

std::string default_role() { return "user"; }
std::string default_plan_tier() { return "free"; }
std::string default_locale() { return "fa"; }

namespace detail {

json::Status read_use_case(json::Reader& r, std::optional<models::UseCase>& out) {
  auto v = models::read_optional_use_case(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

json::Status read_theme_style(json::Reader& r, std::optional<models::ThemeStyle>& out) {
  auto v = models::read_optional_theme_style(r);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

json::Status read_daily_blocks(json::Reader& r, std::vector<models::DailyTimeBlock>& out) {
  // The type is checked before the array is entered, so a wrong value is reported as "a sequence"
  // expected.
  if (r.peek() != json::Reader::Next::Array) return std::unexpected(r.invalid_type("a sequence"));
  if (auto s = r.begin_array(); !s) return s;
  std::vector<models::DailyTimeBlock> blocks;
  for (;;) {
    auto more = r.has_element();
    // A failed has_element is a read error, whereas a false result is the normal end of the array.
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto block = models::read_daily_time_block(r);
    if (!block) return std::unexpected(std::move(block.error()));
    blocks.push_back(std::move(*block));
  }
  if (auto s = r.end_array(); !s) return s;
  out = std::move(blocks);
  return {};
}

}  // namespace detail
}  // namespace telvo::api
