/*
 * Fixes the exact text that records, settings and delete payloads turn into. Each test fills a
 * model or calls the put_ helpers on a JsonObject, then dumps the result and compares strings,
 * which makes key order, nulls and number formatting part of the contract. Further tests cover
 * values that JSON cannot carry directly, namely non-finite doubles and invalid UTF-8, and the
 * indented form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <telvo/json/write.hpp>
#include <telvo/models/json.hpp>
#include <telvo/store/settings.hpp>

using namespace telvo;
using namespace telvo::models;

// Unset optionals are written as null and not left out, so the set of keys is the same for a bare
// and a full item. sort_order is a double, hence 3 comes out as 3.0 while the integer fields have
// no fraction.
TEST(JsonWrite, BareItemHasAll23KeysWithNulls) {
  PlannerItem it;
  it.id = "i1";
  it.title = "Buy milk";
  it.duration_minutes = 45;
  it.sort_order = 3;
  it.created_at = 10;
  it.updated_at = 20;
  it.version = 2;
  EXPECT_EQ(json::dump(it.to_json()),
            R"({"id":"i1","ownerId":null,"title":"Buy milk","notes":null,"kind":"task","status":"todo",)"
            R"("scheduledDate":null,"endDate":null,"startMinute":null,"durationMinutes":45,"dueAt":null,)"
            R"("reminderAt":null,"isPinned":false,"priority":0,"goalId":null,"boardId":null,"boardColumnId":null,)"
            R"("recurrenceRule":null,"sortOrder":3.0,"completedAt":null,"createdAt":10,"updatedAt":20,"version":2})");
}

TEST(JsonWrite, FullItemKeepsFieldOrderAndTexts) {
  PlannerItem it;
  it.id = "i2";
  it.owner_id = "acc";
  it.title = "خرید نان";
  it.notes = "line1\nline2\t\"q\" \\ \x01\x1f\x7f";
  it.kind = PlannerItemKind::Event;
  it.status = PlannerItemStatus::InProgress;
  it.scheduled_date = "2024-03-01";
  it.end_date = "2024-03-02";
  it.start_minute = 540;
  it.duration_minutes = 1000;
  it.due_at = 1700000000000;
  // Negative times are written as given; the writer does no range check.
  it.reminder_at = -5;
  it.is_pinned = true;
  it.priority = 9;
  it.goal_id = "g";
  it.board_id = "b";
  it.board_column_id = "c";
  it.recurrence_rule = "FREQ=DAILY";
  it.sort_order = 0.5;
  it.completed_at = 1;
  EXPECT_EQ(json::dump(it.to_json()),
            "{\"id\":\"i2\",\"ownerId\":\"acc\",\"title\":\"خرید نان\","
            "\"notes\":\"line1\\nline2\\t\\\"q\\\" \\\\ \\u0001\\u001f\x7f\",\"kind\":\"event\","
            "\"status\":\"in_progress\",\"scheduledDate\":\"2024-03-01\",\"endDate\":\"2024-03-02\","
            "\"startMinute\":540,\"durationMinutes\":1000,\"dueAt\":1700000000000,\"reminderAt\":-5,"
            "\"isPinned\":true,\"priority\":9,\"goalId\":\"g\",\"boardId\":\"b\",\"boardColumnId\":\"c\","
            "\"recurrenceRule\":\"FREQ=DAILY\",\"sortOrder\":0.5,\"completedAt\":1,\"createdAt\":0,"
            "\"updatedAt\":0,\"version\":1}");
}

TEST(JsonWrite, OtherRecordForms) {
  Goal g;
  g.id = "g1";
  g.title = "Read";
  g.period_type = GoalPeriod::Quarter;
  g.status = GoalStatus::Paused;
  g.is_pinned_to_week = false;
  g.color_token = "violet";
  g.sort_order = 2;
  EXPECT_EQ(json::dump(g.to_json()),
            R"({"id":"g1","ownerId":null,"title":"Read","description":null,"periodType":"quarter",)"
            R"("targetDate":null,"status":"paused","isPinnedToWeek":false,"colorToken":"violet","sortOrder":2.0,)"
            R"("version":1})");

  // Positional initialisation ties this test to the member order of the struct. A reordering could
  // swap values of compatible types without a compile error.
  GoalStep st{"s1", "g1", "Step", true, std::nullopt, 1.5, 3};
  EXPECT_EQ(json::dump(st.to_json()),
            R"({"id":"s1","goalId":"g1","title":"Step","isDone":true,"linkedItemId":null,"sortOrder":1.5,"version":3})");

  Board b;
  b.id = "b1";
  b.title = "Home";
  b.view_mode = BoardViewMode::List;
  EXPECT_EQ(json::dump(b.to_json()),
            R"({"id":"b1","ownerId":null,"title":"Home","description":null,"iconKey":"layers","colorToken":"jade",)"
            R"("viewMode":"list","isArchived":false,"sortOrder":0.0,"version":1})");

  BoardColumn c{"c1", "b1", "Doing", 0, 1, 1};
  EXPECT_EQ(json::dump(c.to_json()),
            R"({"id":"c1","boardId":"b1","title":"Doing","wipLimit":0,"sortOrder":1.0,"version":1})");

  ItemSubtask sub{"t1", "i1", "Sub", false, -2.25, 99, 4};
  EXPECT_EQ(json::dump(sub.to_json()),
            R"({"id":"t1","itemId":"i1","title":"Sub","isDone":false,"sortOrder":-2.25,"updatedAt":99,"version":4})");

  DailyTimeBlock blk;
  blk.id = "d1";
  blk.title = "Work";
  blk.kind = DailyBlockKind::FixedWork;
  blk.is_fixed = true;
  blk.weekdays = {6, 7, 1};
  blk.start_minute = 540;
  blk.end_minute = 1020;
  blk.color_token = "mango";
  // For a daily block this is an integer and prints as 3, unlike the sort orders above, which
  // print as 2.0 or 1.5.
  blk.sort_order = 3;
  EXPECT_EQ(json::dump(blk.to_json()),
            R"({"id":"d1","title":"Work","kind":"fixed_work","isFixed":true,"weekdays":[6,7,1],"startMinute":540,)"
            R"("endMinute":1020,"goalId":null,"colorToken":"mango","isEnabled":true,"sortOrder":3,"createdAt":0,)"
            R"("updatedAt":0,"version":1})");
  EXPECT_EQ(json::dump(daily_blocks_to_json({})), "[]");
  // An empty list has to appear as [] and must not vanish or turn into null.
  blk.weekdays.clear();
  EXPECT_NE(json::dump(daily_blocks_to_json({blk})).find(R"("weekdays":[])"), std::string::npos);

  BusyDay bd{"x", "2024-01-02", BusyDayLevel::Unavailable, 0, "trip", 2};
  EXPECT_EQ(json::dump(bd.to_json()),
            R"({"id":"x","date":"2024-01-02","level":"unavailable","availableMinutes":0,"label":"trip","version":2})");

  WrapUp w;
  w.id = "w";
  w.period_type = WrapUpPeriod::Month;
  w.period_start_date = "2024-01-01";
  w.period_end_date = "2024-01-31";
  // Distinct numbers in each counter reveal any swap between keys. More done than total also
  // passes, since nothing here is validated.
  w.planned_minutes = 1;
  w.completed_minutes = 2;
  w.tasks_total = 3;
  w.tasks_done = 4;
  w.blockers_note = "b";
  w.mood_score = 5;
  EXPECT_EQ(json::dump(w.to_json()),
            R"({"id":"w","periodType":"month","periodStartDate":"2024-01-01","periodEndDate":"2024-01-31",)"
            R"("plannedMinutes":1,"completedMinutes":2,"tasksTotal":3,"tasksDone":4,"winsNote":null,)"
            R"("blockersNote":"b","nextFocusNote":null,"moodScore":5,"reviewedAt":null,"version":1})");

  EXPECT_EQ(json::dump(delete_payload("a", 7)), R"({"id":"a","deletedAt":7})");
  // A busy day deletion carries its date next to the id, where the general form has just id and
  // deletedAt.
  EXPECT_EQ(json::dump(busy_day_delete_payload("a", "2024-01-01", 7)), R"({"id":"a","date":"2024-01-01","deletedAt":7})");
}

TEST(JsonWrite, SettingsPayloadHas13KeysInOrder) {
  UserSettings s;
  // Clearing the optional shows that useCase is still written, as null.
  s.use_case.reset();
  s.default_daily_capacity_m = -30;
  // The id is the fixed text "singleton", and updatedAt comes from the second argument. The
  // capacity of -30 set above is passed on without clamping.
  EXPECT_EQ(json::dump(store::settings_payload(s, 123)),
            R"({"id":"singleton","languageCode":"fa","calendarSystem":"jalali","numeralSystem":"persian",)"
            R"("weekStartDay":6,"themeMode":"system","themeStyle":"playful","accentPreset":"coral","useCase":null,)"
            R"("defaultDailyCapacityMinutes":-30,"busyDayCapacityMinutes":60,"onboardingCompleted":false,)"
            R"("updatedAt":123})");
}

TEST(JsonWrite, SortOrderNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep a .0 so that they still read as floating point, and negative zero keeps its
  // sign. Plain notation still holds at 1e15 and gives way to an exponent at 1e16; on the small
  // side 1e-5 is plain and 1e-6 is not.
  const Case cases[] = {
      {3, "3.0"},        {0.5, "0.5"},       {-0.0, "-0.0"},        {0, "0.0"},          {0.1, "0.1"},
      {1e15, "1000000000000000.0"},          {1e16, "1e16"},        {1.5e16, "1.5e16"}, {1e-5, "0.00001"}, {1e-6, "1e-6"},
      {0.0001, "0.0001"}, {123.456, "123.456"}, {-7, "-7.0"},        {2.5e-7, "2.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.value;
  // JSON has no spelling for NaN or infinity, so these become null both through the field helper
  // and when dumped directly.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    JsonObject o = JsonObject::object();
    put_sort_order_field(o, bad);
    EXPECT_EQ(json::dump(o), R"({"sortOrder":null})");
    // A float that is not finite inside any value is null too, never a throw.
    EXPECT_EQ(json::dump(JsonObject(bad)), "null");
  }
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
  // Built from pieces because a hex escape takes in every hex digit that follows: "\xffb" would be
  // read as one oversized escape. The expected text is split before its b for the same reason.
  const std::string bad = std::string("a\xff") + "b\xc3" + "\xe2\x82";
  JsonObject o = JsonObject::object();
  put_string_field(o, "t", bad);
  // Each bad byte gets its own U+FFFD, written EF BF BD. \xff gives one, the cut-off \xc3 one and
  // the truncated \xe2\x82 two, so three of them follow the b.
  EXPECT_EQ(json::dump(o), "{\"t\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  // Overlong, surrogate and out-of-range forms are invalid too.
  EXPECT_EQ(json::dump(JsonObject(std::string("\xc0\xaf"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // These bytes would decode to U+D800, a surrogate, which UTF-8 forbids. The next case would be
  // U+110000, one past the last code point.
  EXPECT_EQ(json::dump(JsonObject(std::string("\xed\xa0\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(json::dump(JsonObject(std::string("\xf4\x90\x80\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // Valid text is left alone: the four-byte character and the zero-width U+200C are neither
  // replaced nor escaped.
  EXPECT_EQ(json::dump(JsonObject(std::string("\xf0\x9f\x98\x80 \u200c"))), "\"\xf0\x9f\x98\x80 \u200c\"");
}

TEST(JsonWrite, PrettyForm) {
  JsonObject o = JsonObject::object();
  // "b" goes in before "a" to show that members keep insertion order and are not sorted.
  put_string_field(o, "b", "x");
  put_i64_field(o, "a", 1);
  put_weekdays_field(o, {1, 2});
  o["e"] = JsonObject::object();
  o["f"] = JsonObject::array();
  // Indentation is two spaces per level, with each array element on its own line, while empty
  // objects and arrays stay closed up as {} and [].
  EXPECT_EQ(json::dump_pretty(o),
            "{\n  \"b\": \"x\",\n  \"a\": 1,\n  \"weekdays\": [\n    1,\n    2\n  ],\n  \"e\": {},\n  \"f\": []\n}");
  EXPECT_EQ(json::dump(o), R"({"b":"x","a":1,"weekdays":[1,2],"e":{},"f":[]})");
}

TEST(JsonWrite, BuilderStepsOptionalForms) {
  JsonObject o = JsonObject::object();
  put_optional_i32_field(o, "a", std::nullopt);
  put_optional_i32_field(o, "b", -3);
  put_optional_i64_field(o, "c", std::nullopt);
  put_optional_i64_field(o, "d", INT64_MIN);
  put_optional_string_field(o, "e", std::nullopt);
  put_bool_field(o, "f", true);
  put_item_kind_field(o, PlannerItemKind::Routine);
  put_item_status_field(o, PlannerItemStatus::Cancelled);
  put_goal_period_field(o, GoalPeriod::Custom);
  // Writes the same "status" key as the item status helper above. The later value wins but keeps
  // the earlier place, so "archived" replaces "cancelled" and still stands before periodType.
  put_goal_status_field(o, GoalStatus::Archived);
  put_board_view_mode_field(o, BoardViewMode::Kanban);
  JsonObject payload = JsonObject::object();
  put_i64_field(payload, "x", 1);
  // The object is nested as JSON, not as a quoted string.
  put_json_field(o, "payload", payload);
  EXPECT_EQ(json::dump(o),
            R"({"a":null,"b":-3,"c":null,"d":-9223372036854775808,"e":null,"f":true,"kind":"routine",)"
            R"("status":"archived","periodType":"custom","viewMode":"kanban","payload":{"x":1}})");
}
