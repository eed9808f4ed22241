#pragma once

// JSON forms of the records: object-builder steps, the record writers
// (`PlannerItem::to_json` and siblings are defined with these), the delete
// payloads, and the strict readers of the names and records that arrive from
// the service.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>
#include <telvo/models/records.hpp>

namespace telvo::json {
// Every stored enumeration reads by its exact stored name.
template <models::StoredEnum E>
struct EnumNames<E> {
  static constexpr const auto& names = models::EnumInfo<E>::stored;
};
}  // namespace telvo::json

namespace telvo::models {

using JsonObject = nlohmann::ordered_json;

// Object-builder steps: each appends one key and its value to `obj` (an
// object under construction; a key already present is overwritten in place).
void put_string_field(JsonObject& obj, std::string_view key, std::string_view value);
void put_optional_string_field(JsonObject& obj, std::string_view key, const std::optional<std::string>& value);
void put_i32_field(JsonObject& obj, std::string_view key, std::int32_t value);
void put_optional_i32_field(JsonObject& obj, std::string_view key, std::optional<std::int32_t> value);
void put_i64_field(JsonObject& obj, std::string_view key, std::int64_t value);
void put_optional_i64_field(JsonObject& obj, std::string_view key, std::optional<std::int64_t> value);
void put_bool_field(JsonObject& obj, std::string_view key, bool value);
void put_json_field(JsonObject& obj, std::string_view key, JsonObject value);
// "sortOrder": a float, or null when not finite.
void put_sort_order_field(JsonObject& obj, double value);
// "weekdays": array of integers in list order.
void put_weekdays_field(JsonObject& obj, const std::vector<std::uint8_t>& weekdays);
void put_item_kind_field(JsonObject& obj, PlannerItemKind value);          // "kind"
void put_item_status_field(JsonObject& obj, PlannerItemStatus value);      // "status"
void put_goal_period_field(JsonObject& obj, GoalPeriod value);             // "periodType"
void put_goal_status_field(JsonObject& obj, GoalStatus value);             // "status"
void put_board_view_mode_field(JsonObject& obj, BoardViewMode value);      // "viewMode"

template <StoredEnum E>
void put_enum_field(JsonObject& obj, std::string_view key, E value) {
  put_string_field(obj, key, as_str(value));
}

// Array of DailyTimeBlock::to_json objects in list order ([] when empty).
JsonObject daily_blocks_to_json(const std::vector<DailyTimeBlock>& blocks);

// Payload of a local soft delete: {"id":..,"deletedAt":..}.
JsonObject delete_payload(std::string_view id, std::int64_t deleted_at);
// Payload of the busy-day delete by date: {"id":..,"date":..,"deletedAt":..}.
JsonObject busy_day_delete_payload(std::string_view id, std::string_view date, std::int64_t deleted_at);

// Compact UTF-8 text of a payload as stored in the outbox.
inline std::string to_compact_text(const JsonObject& value) { return json::dump(value); }

// Strict readers (case-sensitive names; errors carry the reader's position).
json::ReadResult<UseCase> read_use_case_name(json::Reader& r, std::string_view text);
json::ReadResult<DailyBlockKind> read_daily_block_kind_name(json::Reader& r, std::string_view text);
json::ReadResult<std::optional<UseCase>> read_optional_use_case(json::Reader& r);
json::ReadResult<std::optional<ThemeStyle>> read_optional_theme_style(json::Reader& r);
json::ReadResult<DailyBlockKind> read_daily_block_kind(json::Reader& r);
json::ReadResult<DailyTimeBlock> read_daily_time_block(json::Reader& r);

}  // namespace telvo::models

namespace telvo::json {

// A daily block as the service sends it (inside a user record).
template <>
struct Record<models::DailyTimeBlock> {
  using T = models::DailyTimeBlock;
  static constexpr std::string_view name = "DailyTimeBlock";
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id),
      required("title", &T::title),
      required("kind", &T::kind),
      required("isFixed", &T::is_fixed),
      required("weekdays", &T::weekdays),
      required("startMinute", &T::start_minute),
      required("endMinute", &T::end_minute),
      optional("goalId", &T::goal_id, [] { return std::optional<std::string>{}; }),
      required("colorToken", &T::color_token),
      optional("isEnabled", &T::is_enabled, [] { return true; }),
      optional("sortOrder", &T::sort_order, [] { return std::int32_t{0}; }),
      optional("createdAt", &T::created_at, [] { return std::int64_t{0}; }),
      optional("updatedAt", &T::updated_at, [] { return std::int64_t{0}; }),
      optional("version", &T::version, [] { return std::int64_t{1}; }));
};

}  // namespace telvo::json
