/*
 * Turns the model structs into JSON objects, and reads enums and daily time blocks back through a
 * json::Reader. Each to_json starts from an empty object and fills it through small put helpers
 * with literal keys. Absent optionals are written as explicit nulls, so records of one type have
 * the same keys whatever they hold. The readers at the end turn calls that fill an out parameter
 * and report a status into functions that return either the value or the error.
 */
#include <telvo/models/json.hpp>

#include <cmath>

namespace telvo::models {

// Indexing inserts the key or overwrites what is there, so a key written twice keeps the last
// value; the other put helpers work the same way. Key and value are copied into strings, so the
// views need only live for the call.
void put_string_field(JsonObject& obj, std::string_view key, std::string_view value) {
  obj[std::string(key)] = std::string(value);
}

// An empty string stays a string and only nullopt becomes null, so a reader can tell the two
// apart.
void put_optional_string_field(JsonObject& obj, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    obj[std::string(key)] = *value;
  } else {
    obj[std::string(key)] = nullptr;
  }
}

// Widened so that 32-bit and 64-bit fields go into the object as the same signed type.
void put_i32_field(JsonObject& obj, std::string_view key, std::int32_t value) {
  obj[std::string(key)] = static_cast<std::int64_t>(value);
}

// Tests presence, not value: a start minute of 0, which is midnight, is written as 0 and not as
// null.
void put_optional_i32_field(JsonObject& obj, std::string_view key, std::optional<std::int32_t> value) {
  if (value) {
    obj[std::string(key)] = static_cast<std::int64_t>(*value);
  } else {
    obj[std::string(key)] = nullptr;
  }
}

void put_i64_field(JsonObject& obj, std::string_view key, std::int64_t value) { obj[std::string(key)] = value; }

void put_optional_i64_field(JsonObject& obj, std::string_view key, std::optional<std::int64_t> value) {
  if (value) {
    obj[std::string(key)] = *value;
  } else {
    obj[std::string(key)] = nullptr;
  }
}

void put_bool_field(JsonObject& obj, std::string_view key, bool value) { obj[std::string(key)] = value; }

// value is taken by value and then moved, so a caller that passes a temporary or uses std::move
// avoids a deep copy of a nested object.
void put_json_field(JsonObject& obj, std::string_view key, JsonObject value) {
  obj[std::string(key)] = std::move(value);
}

// NaN and the infinities have no JSON form and become null. A finite value goes in as a double, so
// a whole number such as 3.0 is not turned into an integer.
void put_sort_order_field(JsonObject& obj, double value) {
  if (std::isfinite(value)) {
    obj["sortOrder"] = value;
  } else {
    obj["sortOrder"] = nullptr;
  }
}

void put_weekdays_field(JsonObject& obj, const std::vector<std::uint8_t>& weekdays) {
  // Created as an array before the loop, so an empty list gives [] and not null.
  JsonObject arr = JsonObject::array();
  // Days keep the order and any duplicates of the vector; nothing is sorted or range-checked here.
  for (std::uint8_t d : weekdays) arr.push_back(static_cast<std::int64_t>(d));
  obj["weekdays"] = std::move(arr);
}

// These wrappers tie an enum type to its key. PlannerItemStatus and GoalStatus both go under
// "status", so using both on one object would leave only the later one.
void put_item_kind_field(JsonObject& obj, PlannerItemKind value) { put_enum_field(obj, "kind", value); }
void put_item_status_field(JsonObject& obj, PlannerItemStatus value) { put_enum_field(obj, "status", value); }
void put_goal_period_field(JsonObject& obj, GoalPeriod value) { put_enum_field(obj, "periodType", value); }
void put_goal_status_field(JsonObject& obj, GoalStatus value) { put_enum_field(obj, "status", value); }
void put_board_view_mode_field(JsonObject& obj, BoardViewMode value) { put_enum_field(obj, "viewMode", value); }

// The keys are literals, so renaming a C++ member does not alter the output, while changing a
// literal changes what readers of the JSON must look for.
JsonObject PlannerItem::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_optional_string_field(o, "ownerId", owner_id);
  put_string_field(o, "title", title);
  put_optional_string_field(o, "notes", notes);
  put_item_kind_field(o, kind);
  put_item_status_field(o, status);
  put_optional_string_field(o, "scheduledDate", scheduled_date);
  put_optional_string_field(o, "endDate", end_date);
  // An item without a start time still carries a duration: startMinute may be null,
  // durationMinutes is always a number.
  put_optional_i32_field(o, "startMinute", start_minute);
  put_i32_field(o, "durationMinutes", duration_minutes);
  put_optional_i64_field(o, "dueAt", due_at);
  put_optional_i64_field(o, "reminderAt", reminder_at);
  put_bool_field(o, "isPinned", is_pinned);
  put_i32_field(o, "priority", priority);
  put_optional_string_field(o, "goalId", goal_id);
  put_optional_string_field(o, "boardId", board_id);
  put_optional_string_field(o, "boardColumnId", board_column_id);
  put_optional_string_field(o, "recurrenceRule", recurrence_rule);
  put_sort_order_field(o, sort_order);
  // Written as held. Nothing here ties completedAt to status, so the two agree only if the item
  // itself keeps them in step.
  put_optional_i64_field(o, "completedAt", completed_at);
  put_i64_field(o, "createdAt", created_at);
  put_i64_field(o, "updatedAt", updated_at);
  put_i64_field(o, "version", version);
  return o;
}

// A goal's steps are not nested here; each step is an object of its own that points back through
// goalId. The output has a version but neither createdAt nor updatedAt.
JsonObject Goal::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_optional_string_field(o, "ownerId", owner_id);
  put_string_field(o, "title", title);
  put_optional_string_field(o, "description", description);
  put_goal_period_field(o, period_type);
  put_optional_string_field(o, "targetDate", target_date);
  put_goal_status_field(o, status);
  put_bool_field(o, "isPinnedToWeek", is_pinned_to_week);
  put_string_field(o, "colorToken", color_token);
  put_sort_order_field(o, sort_order);
  put_i64_field(o, "version", version);
  return o;
}

// goalId is always a string, while linkedItemId is null for a step that is not linked to an item.
JsonObject GoalStep::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "goalId", goal_id);
  put_string_field(o, "title", title);
  put_bool_field(o, "isDone", is_done);
  put_optional_string_field(o, "linkedItemId", linked_item_id);
  put_sort_order_field(o, sort_order);
  put_i64_field(o, "version", version);
  return o;
}

// Holds only the board's own fields. Columns are written separately by BoardColumn::to_json and
// refer to the board through boardId.
JsonObject Board::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_optional_string_field(o, "ownerId", owner_id);
  put_string_field(o, "title", title);
  put_optional_string_field(o, "description", description);
  put_string_field(o, "iconKey", icon_key);
  put_string_field(o, "colorToken", color_token);
  put_board_view_mode_field(o, view_mode);
  put_bool_field(o, "isArchived", is_archived);
  put_sort_order_field(o, sort_order);
  put_i64_field(o, "version", version);
  return o;
}

JsonObject BoardColumn::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "boardId", board_id);
  put_string_field(o, "title", title);
  // Null means that no limit is set, which stays distinct from a limit of 0.
  put_optional_i32_field(o, "wipLimit", wip_limit);
  put_sort_order_field(o, sort_order);
  put_i64_field(o, "version", version);
  return o;
}

// Carries updatedAt but no createdAt, unlike PlannerItem, which writes both.
JsonObject ItemSubtask::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "itemId", item_id);
  put_string_field(o, "title", title);
  put_bool_field(o, "isDone", is_done);
  put_sort_order_field(o, sort_order);
  put_i64_field(o, "updatedAt", updated_at);
  put_i64_field(o, "version", version);
  return o;
}

JsonObject DailyTimeBlock::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "title", title);
  // PlannerItem uses the key "kind" for a different enum, so a reader must know the record type
  // before interpreting the value.
  put_enum_field(o, "kind", kind);
  put_bool_field(o, "isFixed", is_fixed);
  put_weekdays_field(o, weekdays);
  put_i32_field(o, "startMinute", start_minute);
  put_i32_field(o, "endMinute", end_minute);
  put_optional_string_field(o, "goalId", goal_id);
  put_string_field(o, "colorToken", color_token);
  put_bool_field(o, "isEnabled", is_enabled);
  // sort_order goes through the 32-bit helper here, so it is written as an integer and is never
  // null; the other records that have this key use put_sort_order_field.
  put_i32_field(o, "sortOrder", sort_order);
  put_i64_field(o, "createdAt", created_at);
  put_i64_field(o, "updatedAt", updated_at);
  put_i64_field(o, "version", version);
  return o;
}

// The day is identified twice, by id and by date, and both are always present; only label can be
// null.
JsonObject BusyDay::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "date", date);
  put_enum_field(o, "level", level);
  put_i32_field(o, "availableMinutes", available_minutes);
  put_optional_string_field(o, "label", label);
  put_i64_field(o, "version", version);
  return o;
}

JsonObject WrapUp::to_json() const {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_enum_field(o, "periodType", period_type);
  put_string_field(o, "periodStartDate", period_start_date);
  put_string_field(o, "periodEndDate", period_end_date);
  // The totals are copied as stored. They are neither recomputed nor compared, so tasksDone is not
  // checked against tasksTotal.
  put_i32_field(o, "plannedMinutes", planned_minutes);
  put_i32_field(o, "completedMinutes", completed_minutes);
  put_i32_field(o, "tasksTotal", tasks_total);
  put_i32_field(o, "tasksDone", tasks_done);
  put_optional_string_field(o, "winsNote", wins_note);
  put_optional_string_field(o, "blockersNote", blockers_note);
  put_optional_string_field(o, "nextFocusNote", next_focus_note);
  put_optional_i32_field(o, "moodScore", mood_score);
  put_optional_i64_field(o, "reviewedAt", reviewed_at);
  put_i64_field(o, "version", version);
  return o;
}

// Array order follows the vector, and an empty vector gives [].
JsonObject daily_blocks_to_json(const std::vector<DailyTimeBlock>& blocks) {
  JsonObject arr = JsonObject::array();
  for (const auto& b : blocks) arr.push_back(b.to_json());
  return arr;
}

// Carries just the id and the deletion time, with none of the record's last contents and no
// version.
JsonObject delete_payload(std::string_view id, std::int64_t deleted_at) {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_i64_field(o, "deletedAt", deleted_at);
  return o;
}

// Adds the date to what delete_payload writes, so a reader can tell which day is meant without
// having the record.
JsonObject busy_day_delete_payload(std::string_view id, std::string_view date, std::int64_t deleted_at) {
  JsonObject o = JsonObject::object();
  put_string_field(o, "id", id);
  put_string_field(o, "date", date);
  put_i64_field(o, "deletedAt", deleted_at);
  return o;
}

// ---------------------------------------------------------------------------
// Strict readers

namespace {

// For a name the caller has already read as text; r is still passed on to read_enum_name. out
// starts value-initialised and is returned only on success.
template <StoredEnum E>
json::ReadResult<E> read_name(json::Reader& r, std::string_view text) {
  E out{};
  if (auto s = json::read_enum_name(r, text, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// An empty optional is a successful result, distinct from an error. Callers must test the
// ReadResult first and the optional second.
template <StoredEnum E>
json::ReadResult<std::optional<E>> read_optional_name(json::Reader& r) {
  std::optional<E> out;
  if (auto s = json::read(r, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

}  // namespace

// Gives callers a plain function per enum, since the template behind it is local to this source.
json::ReadResult<UseCase> read_use_case_name(json::Reader& r, std::string_view text) {
  return read_name<UseCase>(r, text);
}

json::ReadResult<DailyBlockKind> read_daily_block_kind_name(json::Reader& r, std::string_view text) {
  return read_name<DailyBlockKind>(r, text);
}

json::ReadResult<std::optional<UseCase>> read_optional_use_case(json::Reader& r) {
  return read_optional_name<UseCase>(r);
}

json::ReadResult<std::optional<ThemeStyle>> read_optional_theme_style(json::Reader& r) {
  return read_optional_name<ThemeStyle>(r);
}

// Reads the value from r itself, whereas read_daily_block_kind_name is given the text.
json::ReadResult<DailyBlockKind> read_daily_block_kind(json::Reader& r) {
  DailyBlockKind out{};
  if (auto s = json::read(r, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// The block is filled locally, so if a field fails halfway the partial record is dropped and the
// caller gets only the error.
json::ReadResult<DailyTimeBlock> read_daily_time_block(json::Reader& r) {
  DailyTimeBlock out{};
  if (auto s = json::read_record(r, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

}  // namespace telvo::models
