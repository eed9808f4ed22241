// Applying one change of the planner service to the local store.
#include <telvo/sync.hpp>

#include <algorithm>
#include <limits>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/store/wrap_ups.hpp>

#include "../utf8_text.hpp"

namespace telvo::sync {
namespace {

using Json = nlohmann::ordered_json;
using models::DailyBlockKind;

// Returns a pointer into the payload, not a copy, so it is good only while the payload lives and
// is unchanged. A payload that is no object, or lacks the key, gives nullptr. A key that holds
// JSON null gives a valid pointer, so the callers still have to test the type.
const Json* find_key(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

// Accepts JSON integers only: text such as "5" and a float such as 3.0 both give nothing. The JSON
// library counts unsigned numbers as integers too, so the first test has to exclude them; they
// then get a range check of their own.
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The largest signed value, 9223372036854775807, still passes. One more gives nothing, where a
    // bare cast would turn it negative.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

// Integers outside the 32-bit range are clamped to it.
std::int32_t narrow(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Keeps "absent" apart from zero, which matters for optional fields such as the column limit, the
// start minute and the mood score.
std::optional<std::int32_t> narrow(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return narrow(*v);
}

// The fallback colour for a block whose payload names none. The return after the switch serves a
// value outside the listed kinds.
std::string color_for(DailyBlockKind kind) {
  switch (kind) {
    case DailyBlockKind::FixedWork:
    case DailyBlockKind::FixedSchool: return "mango";
    case DailyBlockKind::Study: return "mint";
    case DailyBlockKind::Goal: return "violet";
    case DailyBlockKind::Focus: return "rose";
    case DailyBlockKind::Routine: return "sun";
  }
  return "mint";
}

// The fallback capacity for a busy day whose payload states none. A level outside the listed ones
// gets 60 minutes, the same as Busy.
std::int32_t minutes_for(models::BusyDayLevel level) {
  switch (level) {
    case models::BusyDayLevel::Normal: return 240;
    case models::BusyDayLevel::Reduced: return 120;
    case models::BusyDayLevel::Busy: return 60;
    case models::BusyDayLevel::Unavailable: return 0;
  }
  return 60;
}

// Whether a row with this id exists in a parent table (soft-deleted rows count,
// as they do for the foreign key).
Result<bool> row_exists(store::Connection& conn, std::string_view sql, const std::string& id) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  // The query selects a constant for a matching id, so whether the step yields a row is the answer
  // itself.
  return stmt->step();
}

// A reference that names no local row is dropped: writing it would fail the
// foreign key, and with it every later run at the same cursor.
Result<void> drop_missing_reference(store::Connection& conn, std::string_view sql, std::optional<std::string>& ref) {
  // An absent reference needs no query and counts as success.
  if (!ref) return {};
  auto exists = row_exists(conn, sql, *ref);
  if (!exists) return fail(exists.error());
  if (!*exists) ref.reset();
  return {};
}

// The parent id comes as an argument because the caller has already read it and given up if it was
// absent. Version and update time are taken from the change itself, not from its payload.
models::ItemSubtask subtask_from(const api::SyncChangeItem& c, std::string item_id) {
  models::ItemSubtask s;
  s.id = c.entity_id;
  s.item_id = std::move(item_id);
  s.title = payload_string(c.payload, {"title"}).value_or("Subtask");
  s.is_done = payload_bool(c.payload, "isDone", "is_done").value_or(false);
  s.sort_order = payload_sort_order(c.payload).value_or(0.0);
  s.updated_at = c.updated_at;
  s.version = c.version;
  return s;
}

// Builds the whole goal from the change without reading the stored row. A key the payload leaves
// out therefore takes the default given here, not the value the local row holds.
models::Goal goal_from(const api::SyncChangeItem& c) {
  const Json& p = c.payload;
  models::Goal g;
  g.id = c.entity_id;
  g.owner_id = payload_string(p, {"ownerId", "owner_id"});
  g.title = payload_string(p, {"title"}).value_or("Goal");
  g.description = payload_string(p, {"description", "notes"});
  g.period_type = models::parse<models::GoalPeriod>(payload_string(p, {"periodType", "period_type", "period"}).value_or(""));
  g.target_date = payload_string(p, {"targetDate", "target_date"});
  g.status = models::parse<models::GoalStatus>(payload_string(p, {"status"}).value_or(""));
  g.is_pinned_to_week = payload_bool(p, "isPinnedToWeek", "is_pinned_to_week").value_or(true);
  g.color_token = payload_string(p, {"colorToken", "color_token"}).value_or("jade");
  g.sort_order = payload_sort_order(p).value_or(0.0);
  g.version = c.version;
  return g;
}

models::GoalStep step_from(const api::SyncChangeItem& c, std::string goal_id) {
  const Json& p = c.payload;
  models::GoalStep s;
  s.id = c.entity_id;
  s.goal_id = std::move(goal_id);
  s.title = payload_string(p, {"title"}).value_or("");
  s.is_done = payload_bool(p, "isDone", "is_done").value_or(false);
  s.linked_item_id = payload_string(p, {"linkedItemId", "linked_item_id"});
  s.sort_order = payload_sort_order(p).value_or(0.0);
  s.version = c.version;
  return s;
}

models::Board board_from(const api::SyncChangeItem& c) {
  const Json& p = c.payload;
  models::Board b;
  b.id = c.entity_id;
  b.owner_id = payload_string(p, {"ownerId", "owner_id"});
  b.title = payload_string(p, {"title"}).value_or("Board");
  b.description = payload_string(p, {"description"});
  b.icon_key = payload_string(p, {"iconKey", "icon_key"}).value_or("layers");
  b.color_token = payload_string(p, {"colorToken", "color_token"}).value_or("jade");
  const auto mode = payload_string(p, {"viewMode", "view_mode"});
  // Only text that parses to List selects the list view; an absent or unknown mode gives Kanban.
  // The test of mode comes first because it guards the dereference.
  b.view_mode = mode && models::parse_lenient_or_none<models::BoardViewMode>(*mode) == models::BoardViewMode::List
                    ? models::BoardViewMode::List
                    : models::BoardViewMode::Kanban;
  b.is_archived = payload_bool(p, "isArchived", "is_archived").value_or(false);
  b.sort_order = payload_sort_order(p).value_or(0.0);
  b.version = c.version;
  return b;
}

models::BoardColumn column_from(const api::SyncChangeItem& c, std::string board_id) {
  const Json& p = c.payload;
  models::BoardColumn col;
  col.id = c.entity_id;
  col.board_id = std::move(board_id);
  col.title = payload_string(p, {"title"}).value_or("Column");
  // No default here: an absent limit stays empty and does not become a limit of 0.
  col.wip_limit = narrow(payload_i64(p, {"wipLimit", "wip_limit"}));
  col.sort_order = payload_sort_order(p).value_or(0.0);
  col.version = c.version;
  return col;
}

// The order of the assignments matters: the defaults for the fixed flag and the colour read the
// kind, and the default end reads the start, so those fields must be set first.
models::DailyTimeBlock block_from(const api::SyncChangeItem& c) {
  const Json& p = c.payload;
  models::DailyTimeBlock b;
  b.id = c.entity_id;
  b.title = payload_string(p, {"title"}).value_or("Block");
  b.kind = models::parse<DailyBlockKind>(payload_string(p, {"kind"}).value_or(""));
  b.is_fixed = payload_bool(p, "isFixed", "is_fixed")
                   .value_or(b.kind == DailyBlockKind::FixedWork || b.kind == DailyBlockKind::FixedSchool);
  // The default days stand in only when the key is absent or holds no array. An array without a
  // usable day gives an empty list, and apply_remote_change then skips the block.
  b.weekdays = payload_weekdays(p).value_or(std::vector<std::uint8_t>{6, 7, 1, 2, 3});
  b.start_minute = narrow(payload_i64(p, {"startMinute", "start_minute"}).value_or(540));
  // An absent end means one hour after the start: 600 gives 660. The sum is made in 64 bits and
  // clamped afterwards, so a start at the 32-bit maximum cannot overflow; both ends then hold the
  // same value and the block is skipped when applied.
  b.end_minute = narrow(payload_i64(p, {"endMinute", "end_minute"}).value_or(std::int64_t{b.start_minute} + 60));
  b.goal_id = payload_string(p, {"goalId", "goal_id"});
  b.color_token = payload_string(p, {"colorToken", "color_token"}).value_or(color_for(b.kind));
  b.is_enabled = payload_bool(p, "isEnabled", "is_enabled").value_or(true);
  b.sort_order = narrow(payload_i64(p, {"sortOrder", "sort_order"}).value_or(0));
  // The payload's creation time is not read for blocks; the time of the change serves for both
  // fields.
  b.created_at = c.updated_at;
  b.updated_at = c.updated_at;
  b.version = c.version;
  return b;
}

models::BusyDay busy_day_from(const api::SyncChangeItem& c, std::string date) {
  const Json& p = c.payload;
  models::BusyDay d;
  d.id = c.entity_id;
  d.date = std::move(date);
  d.level = models::parse<models::BusyDayLevel>(payload_string(p, {"level", "status"}).value_or(""));
  // The level must be parsed before this, as it picks the fallback. An explicit 0 in the payload
  // is kept, since the fallback replaces only an absent value.
  d.available_minutes =
      narrow(payload_i64(p, {"availableMinutes", "available_minutes", "capacityMinutes"}).value_or(minutes_for(d.level)));
  d.label = payload_string(p, {"label"});
  d.version = c.version;
  return d;
}

// Both dates come in already checked by the caller. The counters default to 0, while the notes,
// the mood score and the review time stay empty when absent.
models::WrapUp wrap_up_from(const api::SyncChangeItem& c, std::string start, std::string end) {
  const Json& p = c.payload;
  models::WrapUp w;
  w.id = c.entity_id;
  w.period_type = models::parse<models::WrapUpPeriod>(payload_string(p, {"periodType", "period_type"}).value_or(""));
  w.period_start_date = std::move(start);
  w.period_end_date = std::move(end);
  w.planned_minutes = narrow(payload_i64(p, {"plannedMinutes", "planned_minutes"}).value_or(0));
  w.completed_minutes = narrow(payload_i64(p, {"completedMinutes", "completed_minutes"}).value_or(0));
  w.tasks_total = narrow(payload_i64(p, {"tasksTotal", "tasks_total"}).value_or(0));
  w.tasks_done = narrow(payload_i64(p, {"tasksDone", "tasks_done"}).value_or(0));
  w.wins_note = payload_string(p, {"winsNote", "wins_note"});
  w.blockers_note = payload_string(p, {"blockersNote", "blockers_note"});
  w.next_focus_note = payload_string(p, {"nextFocusNote", "next_focus_note"});
  w.mood_score = narrow(payload_i64(p, {"moodScore", "mood_score"}));
  w.reviewed_at = payload_reviewed_at(p);
  w.version = c.version;
  return w;
}

template <class R>
Result<void> done(const R& r) {
  // Drops the value of a store call's result and keeps only its success or error, so that callers
  // can return it as a Result<void>.
  if (!r) return fail(r.error());
  return {};
}

}  // namespace

// ---- payload readers -------------------------------------------------------------

std::optional<std::string> payload_string(const Json& payload, std::initializer_list<std::string_view> keys) {
  // Keys are tried in the order given, and one with the wrong type or only blank text does not end
  // the search: {"ownerId": " ", "owner_id": "u1"} gives "u1". Blank text thus counts as absent,
  // so a blank title takes its default and blank notes become none.
  for (auto key : keys) {
    const Json* v = find_key(payload, key);
    if (v == nullptr || !v->is_string()) continue;
    const auto& text = v->get_ref<const std::string&>();
    const auto trimmed = utf8_text::trim(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::int64_t> payload_i64(const Json& payload, std::initializer_list<std::string_view> keys) {
  // A key whose value is no integer, or does not fit 64 signed bits, is passed over and the next
  // spelling is tried.
  for (auto key : keys) {
    const Json* v = find_key(payload, key);
    if (v == nullptr) continue;
    if (auto i = as_i64(*v)) return i;
  }
  return std::nullopt;
}

std::optional<bool> payload_bool(const Json& payload, std::string_view key, std::string_view second_key) {
  // The first spelling wins if it holds a boolean or an integer; any other type falls through to
  // the second. Integers count as true unless zero, so 1 and -1 are both true.
  for (auto k : {key, second_key}) {
    const Json* v = find_key(payload, k);
    if (v == nullptr) continue;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number_unsigned()) return v->get<std::uint64_t>() != 0;
    if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
  }
  return std::nullopt;
}

std::optional<double> payload_sort_order(const Json& payload) {
  for (auto k : {std::string_view("sortOrder"), std::string_view("sort_order")}) {
    const Json* v = find_key(payload, k);
    // Takes whole and fractional numbers alike, so a position between two neighbours, such as 1.5,
    // survives.
    if (v != nullptr && v->is_number()) return v->get<double>();
  }
  return std::nullopt;
}

std::optional<std::int64_t> payload_reviewed_at(const Json& payload) {
  return payload_i64(payload, {"reviewedAt", "reviewed_at"});
}

std::optional<std::vector<std::uint8_t>> payload_weekdays(const Json& payload) {
  // Nothing means "no list given", while an empty list means "a list without valid days";
  // block_from treats the two differently. Entries outside 1 to 7 or of another type are left out,
  // and order and duplicates stay: [1, 8, "2", 1] gives 1, 1.
  const Json* v = find_key(payload, "weekdays");
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::uint8_t> days;
  for (const auto& e : *v) {
    const auto d = as_i64(e);
    if (d && *d >= 1 && *d <= 7) days.push_back(static_cast<std::uint8_t>(*d));
  }
  return days;
}

models::PlannerItem planner_item_from_payload(std::string_view entity_id, const Json& payload, std::int64_t version,
                                              std::int64_t updated_at) {
  const Json& p = payload;
  models::PlannerItem item;
  item.id = std::string(entity_id);
  item.owner_id = payload_string(p, {"ownerId", "owner_id"});
  item.title = payload_string(p, {"title"}).value_or("Untitled");
  item.notes = payload_string(p, {"notes"});
  item.kind = models::parse<models::PlannerItemKind>(payload_string(p, {"kind"}).value_or(""));
  if (auto status = payload_string(p, {"status"})) {
    item.status = models::parse<models::PlannerItemStatus>(*status);
  } else {
    item.status = payload_bool(p, "done", "isDone").value_or(false) ? models::PlannerItemStatus::Done
                                                                    : models::PlannerItemStatus::Todo;
  }
  item.scheduled_date = payload_string(p, {"scheduledDate", "scheduled_date"});
  item.end_date = payload_string(p, {"endDate", "end_date"});
  item.start_minute = narrow(payload_i64(p, {"startMinute", "start_minute"}));
  // The clamp runs on the 64-bit value, so the cast cannot lose bits. An absent duration gives 60,
  // 2 becomes 5 and 1000 becomes 720.
  item.duration_minutes =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(payload_i64(p, {"durationMinutes", "duration_minutes"}).value_or(60), 5, 720));
  item.due_at = payload_i64(p, {"dueAt", "due_at"});
  item.reminder_at = payload_i64(p, {"reminderAt", "reminder_at"});
  item.is_pinned = payload_bool(p, "isPinned", "is_pinned").value_or(false);
  // Held to 0 through 3 in the same way: 9 becomes 3 and -1 becomes 0.
  item.priority = static_cast<std::int32_t>(std::clamp<std::int64_t>(payload_i64(p, {"priority"}).value_or(0), 0, 3));
  item.goal_id = payload_string(p, {"goalId", "goal_id"});
  item.board_id = payload_string(p, {"boardId", "board_id"});
  item.board_column_id = payload_string(p, {"boardColumnId", "board_column_id"});
  item.recurrence_rule = payload_string(p, {"recurrenceRule", "recurrence_rule"});
  item.sort_order = payload_sort_order(p).value_or(0.0);
  item.completed_at = payload_i64(p, {"completedAt", "completed_at"});
  // Without a creation time in the payload, the item counts as created at the time of this change.
  item.created_at = payload_i64(p, {"createdAt", "created_at"}).value_or(updated_at);
  item.updated_at = updated_at;
  item.version = version;
  return item;
}

// ---- apply -----------------------------------------------------------------------

Result<bool> names_missing_parent(store::Connection& conn, const api::SyncChangeItem& c) {
  // A deletion is applied without writing any reference, so it never waits for a parent.
  if (c.deleted_at) return false;
  struct Ref {
    std::string_view key;
    std::string_view second_key;
    std::string_view sql;
  };
  static constexpr std::string_view kGoal = "SELECT 1 FROM goals WHERE id = ?1";
  static constexpr std::string_view kBoard = "SELECT 1 FROM boards WHERE id = ?1";
  static constexpr std::string_view kColumn = "SELECT 1 FROM board_columns WHERE id = ?1";
  static constexpr std::string_view kItem = "SELECT 1 FROM planner_items WHERE id = ?1";
  // Stays empty for the entity types not listed below, which therefore never report a missing
  // parent.
  std::vector<Ref> refs;
  if (c.entity_type == "planner_items") {
    refs = {{"goalId", "goal_id", kGoal}, {"boardId", "board_id", kBoard},
            {"boardColumnId", "board_column_id", kColumn}};
  } else if (c.entity_type == "item_subtasks") {
    refs = {{"itemId", "item_id", kItem}};
  } else if (c.entity_type == "goal_steps") {
    refs = {{"goalId", "goal_id", kGoal}};
  } else if (c.entity_type == "board_columns") {
    refs = {{"boardId", "board_id", kBoard}};
  }
  for (const auto& ref : refs) {
    auto id = payload_string(c.payload, {ref.key, ref.second_key});
    // A reference that is absent or blank is not a missing parent; only an id that finds no row
    // is.
    if (!id) continue;
    auto exists = row_exists(conn, ref.sql, *id);
    if (!exists) return fail(exists.error());
    // One missing parent is enough: an item whose goal exists but whose board does not gives true,
    // and its column is not looked up.
    if (!*exists) return true;
  }
  return false;
}

Result<void> apply_remote_change(store::Connection& conn, const api::SyncChangeItem& c) {
  constexpr bool kRemote = false;
  // Applies to deletions too, as it comes before the dispatch. Success is returned although
  // nothing is written; the same holds for the other skips below, so the caller cannot tell a
  // skipped change from an applied one.
  if (c.version > kMaxServiceVersion) return {};
  const std::string& type = c.entity_type;
  const bool deletion = c.deleted_at.has_value();
  const Json& p = c.payload;

  if (type == "planner_items") {
    if (deletion) return store::delete_planner_item(conn, c.entity_id, kRemote);
    auto item = planner_item_from_payload(c.entity_id, p, c.version, c.updated_at);
    // The references are cleared before the write and one by one, so an item with a known board
    // and an unknown column keeps the board and loses only the column.
    if (auto r = drop_missing_reference(conn, "SELECT 1 FROM goals WHERE id = ?1", item.goal_id); !r) return r;
    if (auto r = drop_missing_reference(conn, "SELECT 1 FROM boards WHERE id = ?1", item.board_id); !r) return r;
    if (auto r = drop_missing_reference(conn, "SELECT 1 FROM board_columns WHERE id = ?1", item.board_column_id); !r)
      return r;
    return done(store::upsert_planner_item(conn, item, kRemote));
  }
  if (type == "item_subtasks") {
    if (deletion) return store::delete_item_subtask(conn, c.entity_id, kRemote);
    auto item_id = payload_string(p, {"itemId", "item_id"});
    // A subtask cannot be stored without its item, so a change that names none is skipped.
    // Deletions are handled earlier because they need only the entity id.
    if (!item_id) return {};
    (void)store::upsert_item_subtask(conn, subtask_from(c, std::move(*item_id)), kRemote);  // a failure is dropped
    return {};
  }
  if (type == "goals") {
    if (deletion) return store::delete_goal(conn, c.entity_id, kRemote);
    return done(store::upsert_goal(conn, goal_from(c), kRemote));
  }
  if (type == "goal_steps") {
    if (deletion) return store::delete_goal_step(conn, c.entity_id, kRemote);
    auto goal_id = payload_string(p, {"goalId", "goal_id"});
    if (!goal_id) return {};
    (void)store::upsert_goal_step(conn, step_from(c, std::move(*goal_id)), kRemote);  // a failure is dropped
    return {};
  }
  if (type == "boards") {
    // A board's deletion is accepted without touching the local row.
    if (deletion) return {};
    return done(store::upsert_board(conn, board_from(c), kRemote));
  }
  if (type == "board_columns") {
    if (deletion) return {};
    auto board_id = payload_string(p, {"boardId", "board_id"});
    if (!board_id) return {};
    (void)store::upsert_board_column(conn, column_from(c, std::move(*board_id)), kRemote);  // a failure is dropped
    return {};
  }
  if (type == "daily_blocks") {
    if (deletion) return store::delete_daily_block(conn, c.entity_id, kRemote);
    auto block = block_from(c);
    // The end must lie after the start, so 540 to 540 is skipped, and so is a block across
    // midnight such as 1380 to 360. Defaults are already filled in here, so the test covers them
    // as well.
    if (block.start_minute >= block.end_minute || block.weekdays.empty()) return {};
    return done(store::upsert_daily_block(conn, block, kRemote));
  }
  if (type == "busy_days") {
    // Read before the deletion test, unlike in the other branches, because a busy day is deleted
    // by its date and not by its id. A deletion whose payload has no date is therefore skipped.
    auto date = payload_string(p, {"date"});
    if (!date) return {};
    if (deletion) return store::delete_busy_day_by_date(conn, *date, kRemote);
    return done(store::upsert_busy_day(conn, busy_day_from(c, std::move(*date)), kRemote));
  }
  if (type == "wrap_ups") {
    if (deletion) return {};
    auto start = payload_string(p, {"periodStartDate", "period_start_date"});
    auto end = payload_string(p, {"periodEndDate", "period_end_date"});
    // Both ends of the period are required; neither is derived from the other.
    if (!start || !end) return {};
    return done(store::upsert_wrap_up(conn, wrap_up_from(c, std::move(*start), std::move(*end)), kRemote));
  }
  return {};  // settings and unknown types are not applied
}

}  // namespace telvo::sync
