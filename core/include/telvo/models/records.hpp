/*
 * Holds the planner's data as plain aggregates, with compile-time tables that turn enumeration
 * values into text and back. A value's integer is its index into the tables of EnumInfo, and the
 * name lookups, the value list and the readers all rest on that link. Text comes in through an
 * exact match or a case-folding one; parse adds a fallback to the latter, while parse_use_case
 * leaves the result empty. Records refer to one another by id text, and equality compares them
 * field by field.
 */
#pragma once

// The planner's records and enumerations. Records are plain values; every
// enumeration has one stored (lower-case) name per value and a lenient reader
// that never fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace telvo::models {

// The built-in planner service base URL (also the settings row's default).
inline constexpr std::string_view kDefaultApiBaseUrl = "https://api.telvoplan.ir";

// The enumerators carry no explicit numbers, so they count from 0 and double as table indexes.
// Inserting or reordering one means making the same change in both name lists of its
// TELVO_ENUM_INFO entry; otherwise as_str gives a neighbour's name.
enum class PlannerItemKind : std::uint8_t { Task, Trip, Event, Routine };
enum class PlannerItemStatus : std::uint8_t { Todo, InProgress, Done, Cancelled };
enum class GoalPeriod : std::uint8_t { Month, Quarter, Year, Custom };
enum class GoalStatus : std::uint8_t { Active, Paused, Completed, Archived };
enum class BoardViewMode : std::uint8_t { Kanban, List };
enum class BusyDayLevel : std::uint8_t { Normal, Reduced, Busy, Unavailable };
enum class DailyBlockKind : std::uint8_t { FixedWork, FixedSchool, Study, Goal, Focus, Routine };
enum class WrapUpPeriod : std::uint8_t { Week, Month };
enum class Language : std::uint8_t { Fa, En };
enum class CalendarSystem : std::uint8_t { Jalali, Gregorian };
enum class NumeralSystem : std::uint8_t { Persian, Latin };
enum class ThemeMode : std::uint8_t { System, Light, Dark };
enum class ThemeStyle : std::uint8_t { Playful, Pinterest, Classic };
enum class AccentPreset : std::uint8_t { Coral, Lime, Jade, Indigo, Emerald, Amber, Rose };
enum class UseCase : std::uint8_t { Work, Study, Both, GeneralGoals };
// Written by the store only, never parsed back.
enum class SyncState : std::uint8_t { LocalOnly, PendingPush, Synced };
enum class OutboxOperation : std::uint8_t { Upsert, Delete };

// Per enumeration: the stored names and the value names, both in value order,
// and (for the enumerations that have one) the lenient reader's fallback.
template <class E>
struct EnumInfo;

// N must equal the number of enumerators. Too many names fail to compile, but too few leave empty
// strings at the end of the array, and all_values still counts those slots because it takes its
// size from the array.
#define TELVO_ENUM_INFO(E, N, FALLBACK, STORED, NAMES)                     \
  template <>                                                            \
  struct EnumInfo<E> {                                                   \
    static constexpr std::string_view type_name = #E;                    \
    static constexpr std::array<std::string_view, N> stored = STORED;    \
    static constexpr std::array<std::string_view, N> names = NAMES;      \
    static constexpr std::optional<E> fallback = FALLBACK;               \
  };
// Keeps a comma-separated name list together as one macro argument. Written as a bare braced list,
// its commas would split it into several arguments, since the preprocessor groups by parentheses
// and not by braces.
#define TELVO_LIST(...) {__VA_ARGS__}

// The third argument is what parse returns for unknown text, and it need not be the first
// enumerator: BusyDayLevel falls back to Busy and DailyBlockKind to Study. An entry with
// std::nullopt there cannot be used with parse at all.
TELVO_ENUM_INFO(PlannerItemKind, 4, PlannerItemKind::Task,
                TELVO_LIST("task", "trip", "event", "routine"),
                TELVO_LIST("Task", "Trip", "Event", "Routine"))
TELVO_ENUM_INFO(PlannerItemStatus, 4, PlannerItemStatus::Todo,
                TELVO_LIST("todo", "in_progress", "done", "cancelled"),
                TELVO_LIST("Todo", "InProgress", "Done", "Cancelled"))
TELVO_ENUM_INFO(GoalPeriod, 4, GoalPeriod::Month, TELVO_LIST("month", "quarter", "year", "custom"),
                TELVO_LIST("Month", "Quarter", "Year", "Custom"))
TELVO_ENUM_INFO(GoalStatus, 4, GoalStatus::Active, TELVO_LIST("active", "paused", "completed", "archived"),
                TELVO_LIST("Active", "Paused", "Completed", "Archived"))
TELVO_ENUM_INFO(BoardViewMode, 2, BoardViewMode::Kanban, TELVO_LIST("kanban", "list"),
                TELVO_LIST("Kanban", "List"))
TELVO_ENUM_INFO(BusyDayLevel, 4, BusyDayLevel::Busy, TELVO_LIST("normal", "reduced", "busy", "unavailable"),
                TELVO_LIST("Normal", "Reduced", "Busy", "Unavailable"))
TELVO_ENUM_INFO(DailyBlockKind, 6, DailyBlockKind::Study,
                TELVO_LIST("fixed_work", "fixed_school", "study", "goal", "focus", "routine"),
                TELVO_LIST("FixedWork", "FixedSchool", "Study", "Goal", "Focus", "Routine"))
TELVO_ENUM_INFO(WrapUpPeriod, 2, WrapUpPeriod::Week, TELVO_LIST("week", "month"), TELVO_LIST("Week", "Month"))
TELVO_ENUM_INFO(Language, 2, Language::Fa, TELVO_LIST("fa", "en"), TELVO_LIST("Fa", "En"))
TELVO_ENUM_INFO(CalendarSystem, 2, CalendarSystem::Jalali, TELVO_LIST("jalali", "gregorian"),
                TELVO_LIST("Jalali", "Gregorian"))
TELVO_ENUM_INFO(NumeralSystem, 2, NumeralSystem::Persian, TELVO_LIST("persian", "latin"),
                TELVO_LIST("Persian", "Latin"))
TELVO_ENUM_INFO(ThemeMode, 3, ThemeMode::System, TELVO_LIST("system", "light", "dark"),
                TELVO_LIST("System", "Light", "Dark"))
TELVO_ENUM_INFO(ThemeStyle, 3, ThemeStyle::Playful, TELVO_LIST("playful", "pinterest", "classic"),
                TELVO_LIST("Playful", "Pinterest", "Classic"))
TELVO_ENUM_INFO(AccentPreset, 7, AccentPreset::Coral,
                TELVO_LIST("coral", "lime", "jade", "indigo", "emerald", "amber", "rose"),
                TELVO_LIST("Coral", "Lime", "Jade", "Indigo", "Emerald", "Amber", "Rose"))
TELVO_ENUM_INFO(UseCase, 4, std::nullopt, TELVO_LIST("work", "study", "both", "general_goals"),
                TELVO_LIST("Work", "Study", "Both", "GeneralGoals"))
TELVO_ENUM_INFO(SyncState, 3, std::nullopt, TELVO_LIST("LOCAL_ONLY", "PENDING_PUSH", "SYNCED"),
                TELVO_LIST("LocalOnly", "PendingPush", "Synced"))
TELVO_ENUM_INFO(OutboxOperation, 2, std::nullopt, TELVO_LIST("UPSERT", "DELETE"), TELVO_LIST("Upsert", "Delete"))

#undef TELVO_LIST
#undef TELVO_ENUM_INFO

template <class E>
concept StoredEnum = std::is_enum_v<E> && requires { EnumInfo<E>::stored; };

// Every value of an enumeration, in value order.
template <StoredEnum E>
constexpr auto all_values() {
  // The casts below are valid because the enumerators run from 0 without gaps; for
  // PlannerItemKind, indexes 0 to 3 give Task, Trip, Event and Routine.
  std::array<E, EnumInfo<E>::stored.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
  return out;
}

// The stored name ("in_progress").
template <StoredEnum E>
constexpr std::string_view as_str(E value) {
  // The index is not checked, so the value must be a declared enumerator, not an arbitrary integer
  // cast to the type.
  return EnumInfo<E>::stored[static_cast<std::size_t>(value)];
}

// The value's name as in code ("InProgress"); element ids are built from it.
template <StoredEnum E>
constexpr std::string_view value_name(E value) {
  return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a stored name.
template <StoredEnum E>
constexpr std::optional<E> from_stored_name(std::string_view text) {
  // Empty or differently cased text matches nothing: "done" gives Done, while "Done" gives none.
  for (std::size_t i = 0; i < EnumInfo<E>::stored.size(); ++i) {
    if (EnumInfo<E>::stored[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Lenient read: ASCII letters compared without case, nothing trimmed.
template <StoredEnum E>
constexpr std::optional<E> parse_lenient_or_none(std::string_view text) {
  for (std::size_t i = 0; i < EnumInfo<E>::stored.size(); ++i) {
    const std::string_view name = EnumInfo<E>::stored[i];
    // Comparing lengths first keeps the loop below inside both strings. It also means that
    // surrounding spaces prevent a match, as does a missing underscore: "InProgress" has 10
    // characters and "in_progress" has 11.
    if (name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      char c = text[k];
      // Only the incoming text is folded, so a match needs a lower-case stored name. "IN_PROGRESS"
      // becomes "in_progress" and matches; the upper-case names of SyncState and OutboxOperation
      // need from_stored_name. Bytes outside A to Z are compared unchanged.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[k];
    }
    if (same) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The lenient parser of an enumeration with a fallback (`PlannerItemKind::parse` etc.).
template <StoredEnum E>
  requires(EnumInfo<E>::fallback.has_value())
constexpr E parse(std::string_view text) {
  return parse_lenient_or_none<E>(text).value_or(*EnumInfo<E>::fallback);
}

// `UseCase::parse`: none for an empty or unknown text.
constexpr std::optional<UseCase> parse_use_case(std::string_view text) {
  // UseCase has no fallback, so parse would not compile for it, and the caller has to handle none.
  return parse_lenient_or_none<UseCase>(text);
}

struct PlannerItem {
  std::string id;
  std::optional<std::string> owner_id;
  std::string title;
  std::optional<std::string> notes;
  PlannerItemKind kind = PlannerItemKind::Task;
  PlannerItemStatus status = PlannerItemStatus::Todo;
  // ISO date text, compared as text by the schedule code. An item counts on a day only if the
  // bytes are equal, so "2024-3-5" would not count on "2024-03-05".
  std::optional<std::string> scheduled_date;
  std::optional<std::string> end_date;
  // None means no start time, which differs from 0, the first minute of the day.
  std::optional<std::int32_t> start_minute;
  // This default is separate from the 30 in QuickCaptureDraft and the 45 in UserSettings; code
  // that builds an item from either has to copy the duration over.
  std::int32_t duration_minutes = 60;
  std::optional<std::int64_t> due_at;
  std::optional<std::int64_t> reminder_at;
  bool is_pinned = false;
  std::int32_t priority = 0;
  std::optional<std::string> goal_id;
  std::optional<std::string> board_id;
  std::optional<std::string> board_column_id;
  std::optional<std::string> recurrence_rule;
  // A fractional key leaves room to place an item between two neighbours, for instance 1.5 between
  // 1.0 and 2.0, without renumbering them. A value that is not finite is written as null.
  double sort_order = 0.0;
  std::optional<std::int64_t> completed_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  // Covers every field, version and timestamps included, so two items with the same content but
  // different versions are unequal. A NaN sort_order makes an item unequal even to itself.
  bool operator==(const PlannerItem&) const = default;
};

struct Goal {
  std::string id;
  std::optional<std::string> owner_id;
  std::string title;
  std::optional<std::string> description;
  GoalPeriod period_type = GoalPeriod::Month;
  std::optional<std::string> target_date;
  GoalStatus status = GoalStatus::Active;
  bool is_pinned_to_week = true;
  std::string color_token = "jade";
  double sort_order = 0.0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const Goal&) const = default;
};

struct GoalStep {
  std::string id;
  // Plain id text; the type itself does not check that such a goal exists.
  std::string goal_id;
  std::string title;
  bool is_done = false;
  std::optional<std::string> linked_item_id;
  double sort_order = 0.0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const GoalStep&) const = default;
};

struct Board {
  std::string id;
  std::optional<std::string> owner_id;
  std::string title;
  std::optional<std::string> description;
  std::string icon_key = "layers";
  std::string color_token = "jade";
  BoardViewMode view_mode = BoardViewMode::Kanban;
  bool is_archived = false;
  double sort_order = 0.0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const Board&) const = default;
};

struct BoardColumn {
  std::string id;
  std::string board_id;
  std::string title;
  // None and 0 are different values here, so test has_value() rather than treating 0 as no limit.
  std::optional<std::int32_t> wip_limit;
  double sort_order = 0.0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const BoardColumn&) const = default;
};

struct ItemSubtask {
  std::string id;
  std::string item_id;
  std::string title;
  bool is_done = false;
  double sort_order = 0.0;
  std::int64_t updated_at = 0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const ItemSubtask&) const = default;
};

// Blocks are built in code or read from the service through the Record table in models/json.hpp.
// That table has its own defaults for absent optional keys, such as enabled, sort order 0 and
// version 1; keep them in step with the initialisers here.
struct DailyTimeBlock {
  std::string id;
  std::string title;
  // The service reader matches this name strictly, so an unknown kind is an error there and does
  // not become Study.
  DailyBlockKind kind = DailyBlockKind::Study;
  bool is_fixed = false;
  // Order matters for equality: {1, 2} and {2, 1} make two blocks unequal.
  std::vector<std::uint8_t> weekdays;  // ISO weekdays in the block's own order; not restricted to 1..7
  std::int32_t start_minute = 0;
  std::int32_t end_minute = 0;
  std::optional<std::string> goal_id;
  // Applies to blocks built in code; the service reader requires colorToken.
  std::string color_token = "mint";
  bool is_enabled = true;
  // An integer, unlike the double sort_order of items, goals and boards, so there is no fractional
  // position between two adjacent values.
  std::int32_t sort_order = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const DailyTimeBlock&) const = default;
};

struct BusyDay {
  std::string id;
  std::string date;
  BusyDayLevel level = BusyDayLevel::Busy;
  std::int32_t available_minutes = 60;
  std::optional<std::string> label;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const BusyDay&) const = default;
};

struct WrapUp {
  std::string id;
  WrapUpPeriod period_type = WrapUpPeriod::Week;
  std::string period_start_date;
  std::string period_end_date;
  std::int32_t planned_minutes = 0;
  std::int32_t completed_minutes = 0;
  std::int32_t tasks_total = 0;
  std::int32_t tasks_done = 0;
  std::optional<std::string> wins_note;
  std::optional<std::string> blockers_note;
  std::optional<std::string> next_focus_note;
  std::optional<std::int32_t> mood_score;
  std::optional<std::int64_t> reviewed_at;
  std::int64_t version = 1;

  nlohmann::ordered_json to_json() const;
  bool operator==(const WrapUp&) const = default;
};

// The settings row; a default-constructed value is the seeded default.
struct UserSettings {
  Language language_code = Language::Fa;
  CalendarSystem calendar_system = CalendarSystem::Jalali;
  NumeralSystem numeral_system = NumeralSystem::Persian;
  std::uint8_t week_start_day = 6;
  ThemeMode theme_mode = ThemeMode::System;
  ThemeStyle theme_style = ThemeStyle::Playful;
  AccentPreset accent_preset = AccentPreset::Coral;
  // Optional because parse_use_case gives none for text it does not know; a default-constructed
  // row still starts at Work.
  std::optional<UseCase> use_case = UseCase::Work;
  bool compact_mode = false;
  bool show_completed_tasks = true;
  bool show_week_progress_bar = true;
  bool highlight_weekends = true;
  bool use_24_hour_clock = true;
  std::int32_t default_daily_capacity_m = 240;
  std::int32_t default_task_duration_m = 45;
  std::int32_t busy_day_capacity_m = 60;
  std::uint8_t workday_start_hour = 9;
  std::int32_t reminder_lead_minutes = 15;
  bool notifications_enabled = true;
  bool overload_warning_enabled = true;
  bool onboarding_completed = false;
  // Brace initialisation is needed because the std::string constructor taking a string_view is
  // explicit; the form with = would not compile. The string owns its copy of the text.
  std::string api_base_url{kDefaultApiBaseUrl};

  bool operator==(const UserSettings&) const = default;
};

// The sync row (id 1).
struct SyncStateMeta {
  std::string device_id;
  std::optional<std::string> account_id;
  bool sync_enabled = false;
  // The cursor is kept as text, so the starting value is the string "0" and not an empty string.
  std::string pull_cursor = "0";
  std::optional<std::int64_t> last_pull_at;
  std::optional<std::int64_t> last_push_at;

  bool operator==(const SyncStateMeta&) const = default;
};

// One queued local change.
struct OutboxOp {
  std::string op_id;
  std::string entity_type;
  std::string entity_id;
  // Free text that the type does not check; as_str on an OutboxOperation yields exactly these two
  // spellings.
  std::string operation;  // "UPSERT" or "DELETE"
  std::int64_t base_version = 0;
  // Starts as an empty object because a default-constructed JSON value is null and would be
  // written as null instead of {}. Since ordered_json keeps insertion order, payloads with the
  // same keys in a different order compare unequal.
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();

  bool operator==(const OutboxOp&) const = default;
};

}  // namespace telvo::models
