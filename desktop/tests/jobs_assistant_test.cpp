// The assistant conversation (service and offline replies) and applying its actions.

#include <gtest/gtest.h>

#include <telvo/api/client.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/goals.hpp>

#include "job_helpers.hpp"
#include "stand_in_service.hpp"
#include "ui/jobs/assistant.hpp"
#include "ui/jobs/assistant_actions.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;
using namespace telvo::testing;
using namespace std::chrono_literals;

class Assistant : public ViewFixture {
 protected:
  StandInService service;

  void open_with_service(bool english) {
    set_settings(english);
    service_url = service.base_url();
    open();
  }
  // Has to run before the background jobs that carry the chat request, or there is no scripted
  // answer for it to receive.
  void script_reply(std::string body) { service.script("POST", "/v1/ai/assistant/chat", Answer::json(200, std::move(body))); }
  // Only types and presses Enter. The user's message appears at once, but the request waits as a
  // background job, so a test has to call run_background_jobs() before it can see a reply.
  void send(const std::string& text) {
    set_field_text(*h, state().assistant_input, text);
    press_enter(*h, state().assistant_input);
  }
};

TEST_F(Assistant, EnterSendsTrimmedTextAndTheServiceReplies) {
  open_with_service(true);
  h->run_background_jobs();  // the status request
  script_reply(R"({"conversationId":"conv-1","reply":"Try Thursday","mode":"llm",
                   "provider":{"providerId":"acme","model":"m-1"},"actions":[]})");
  send("  plan my week  ");
  EXPECT_EQ(field_text(*h, state().assistant_input), "");
  ASSERT_EQ(state().assistant_messages.size(), 1U);
  EXPECT_EQ(state().assistant_messages[0].content, "plan my week");
  EXPECT_TRUE(state().assistant_busy);
  // A second send while the first waits is dropped, text and all.
  send("again");
  EXPECT_EQ(field_text(*h, state().assistant_input), "again");
  EXPECT_EQ(state().assistant_messages.size(), 1U);

  h->run_background_jobs();
  // Running the job clears the busy flag and appends the reply as the second message; until then a
  // further send is ignored.
  EXPECT_FALSE(state().assistant_busy);
  ASSERT_EQ(state().assistant_messages.size(), 2U);
  const AssistantChatMessage& reply = state().assistant_messages[1];
  EXPECT_EQ(reply.role, "assistant");
  EXPECT_EQ(reply.content, "Try Thursday");
  EXPECT_EQ(reply.provider_label, "acme \u00b7 m-1");
  EXPECT_EQ(state().assistant_conversation_id, "conv-1");
  // A single chat request at the service shows that the second send was dropped before it went
  // out, and not just left out of the visible conversation.
  const auto requests = service.requests("POST", "/v1/ai/assistant/chat");
  ASSERT_EQ(requests.size(), 1U);
  const auto body = requests[0].json();
  EXPECT_EQ(body.value("message", ""), "plan my week");
  EXPECT_FALSE(requests[0].header("Authorization"));  // signed out
}

TEST_F(Assistant, BlankTextIsNotSent) {
  open_with_service(false);
  // U+3000 is the ideographic space, so trimming has to know Unicode white space and not only
  // ASCII blanks. The rejected text stays in the field exactly as typed.
  send(" \u3000 ");
  EXPECT_TRUE(state().assistant_messages.empty());
  EXPECT_EQ(field_text(*h, state().assistant_input), " \u3000 ");
}

TEST_F(Assistant, FailingServiceGetsTheOfflineReplyAndKeepsTheConversation) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    open_with_service(english);
    h->run_background_jobs();
    // Plants a conversation id before the failure, so the last check can tell an id that was kept
    // from one that was cleared or never set.
    update([](TelvoAppView& v, TelvoAppView::Cx&) { v.assistant_conversation_id = "conv-7"; });
    // The answer fails twice over, with an error status and a body that is not JSON. The view
    // still has to add a reply of its own, marked by its mode and without a provider label.
    service.script("POST", "/v1/ai/assistant/chat", Answer::json(500, "garbage"));
    send("find a slot");
    h->run_background_jobs();
    ASSERT_EQ(state().assistant_messages.size(), 2U);
    EXPECT_EQ(state().assistant_messages[1].mode, "heuristic_fallback");
    EXPECT_FALSE(state().assistant_messages[1].provider_label);
    EXPECT_FALSE(state().assistant_messages[1].content.empty());
    EXPECT_EQ(state().assistant_conversation_id, "conv-7");
  }
}

// On a Wednesday of a week that starts on Saturday, the offline reply offers
// only the days after today once today's 01:00 slot has passed, today as well
// before it, and nothing for a week gone by.
TEST_F(Assistant, OfflineReplyProposesNoPastDay) {
  open_with_service(true);
  h->run_background_jobs();
  // Returns an empty list unless the message holds exactly one action, so a wrong number of
  // actions shows up as a mismatch in the caller's comparison. It also checks that the action's
  // own date is that of its first candidate.
  const auto candidate_dates = [this](std::size_t message) {
    const auto& actions = state().assistant_messages.at(message).actions;
    std::vector<std::string> dates;
    if (actions.size() != 1U) return dates;
    EXPECT_EQ(actions[0].scheduled_date, actions[0].candidates.at(0).date);
    for (const auto& c : actions[0].candidates) dates.push_back(c.date);
    return dates;
  };
  service.script("POST", "/v1/ai/assistant/chat", Answer::json(500, "garbage"));
  send("find a slot");  // at 09:00
  h->run_background_jobs();
  ASSERT_EQ(state().assistant_messages.size(), 2U);
  // Today is Wednesday 13 May and the week runs from Saturday the 9th to Friday the 15th. At 09:00
  // today's slot has gone, which leaves the 14th and 15th.
  EXPECT_EQ(candidate_dates(1), (std::vector<std::string>{"2026-05-14", "2026-05-15"}));

  // The clock's minute counts from midnight, so 30 means 00:30, still ahead of the 01:00 slot, and
  // today joins the list. Messages alternate between user and assistant, which puts this second
  // reply at index 3.
  now.minute = 30;
  service.script("POST", "/v1/ai/assistant/chat", Answer::json(500, "garbage"));
  send("find a slot");
  h->run_background_jobs();
  ASSERT_EQ(state().assistant_messages.size(), 4U);
  EXPECT_EQ(candidate_dates(3), (std::vector<std::string>{"2026-05-13", "2026-05-14", "2026-05-15"}));

  // 6 May lies in the week from 2 to 8 May, all of it before today, so the reply still comes but
  // carries no action.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.anchor_date = "2026-05-06"; });
  service.script("POST", "/v1/ai/assistant/chat", Answer::json(500, "garbage"));
  send("and last week?");
  h->run_background_jobs();
  ASSERT_EQ(state().assistant_messages.size(), 6U);
  EXPECT_EQ(state().assistant_messages[5].mode, "heuristic_fallback");
  EXPECT_TRUE(state().assistant_messages[5].actions.empty());
}

TEST_F(Assistant, HistoryHoldsTheLastEightEntries) {
  open_with_service(true);
  h->run_background_jobs();
  // Puts twenty entries straight into the view, since sending that many would need a scripted
  // answer for each exchange.
  update([](TelvoAppView& v, TelvoAppView::Cx&) {
    for (int i = 1; i <= 20; ++i) {
      AssistantChatMessage m;
      m.role = i % 2 ? "user" : "assistant";
      m.content = "m" + std::to_string(i);
      v.assistant_messages.push_back(m);
    }
  });
  script_reply(R"({"conversationId":"c","reply":"ok","mode":"llm","actions":[]})");
  send("next");
  h->run_background_jobs();
  const auto history = service.requests("POST", "/v1/ai/assistant/chat").at(0).json().at("history");
  ASSERT_EQ(history.size(), 8U);
  // Of m1 to m20 the last eight are m13 to m20. The new text "next" is not among them: history
  // holds what came before the message being sent, so adding the message first and then cutting to
  // eight would start at m14.
  EXPECT_EQ(history.front().value("content", ""), "m13");
  EXPECT_EQ(history.back().value("content", ""), "m20");
}

TEST(AssistantLabels, ProviderLabel) {
  // The model decides whether there is a label. With an id as well the two are joined by a middle
  // dot, the model alone stands by itself, and an id without a model gives no label.
  api::AssistantProviderInfo both{std::nullopt, "acme", "m-1", std::nullopt};
  api::AssistantProviderInfo model_only{std::nullopt, std::nullopt, "m-1", std::nullopt};
  api::AssistantProviderInfo id_only{std::nullopt, "acme", std::nullopt, std::nullopt};
  EXPECT_EQ(jobs::provider_label(both), "acme \u00b7 m-1");
  EXPECT_EQ(jobs::provider_label(model_only), "m-1");
  EXPECT_FALSE(jobs::provider_label(id_only));
  EXPECT_FALSE(jobs::provider_label(std::nullopt));
}

TEST_F(Assistant, StatusReplacesSuggestionsAndLabel) {
  // Scripted before the view opens, because opening queues the status request that
  // run_background_jobs() then carries out.
  service.script("GET", "/v1/ai/assistant/status",
                 Answer::json(200, R"({"enabled":true,"llmAvailable":true,"mode":"llm","activeProviderLabel":"Acme",
                   "suggestions":[{"id":"s1","labelFa":"الف","labelEn":"A","promptFa":"پ","promptEn":"P"}]})"));
  open_with_service(true);
  h->run_background_jobs();
  ASSERT_EQ(state().assistant_suggestions.size(), 1U);
  EXPECT_EQ(state().assistant_suggestions[0].id, "s1");
  EXPECT_EQ(state().assistant_provider_label, "Acme");
}

TEST_F(Assistant, FailedStatusKeepsTheBuiltInSuggestions) {
  service.script("GET", "/v1/ai/assistant/status", Answer::json(500, "{}"));
  open_with_service(true);
  // Taken before the background jobs run, so it holds the suggestions the view starts with and not
  // the outcome of the status request.
  const auto builtin = state().assistant_suggestions;
  h->run_background_jobs();
  EXPECT_EQ(state().assistant_suggestions, builtin);
  EXPECT_FALSE(state().assistant_provider_label);
}

// ---- applying actions -------------------------------------------------------

class Actions : public ViewFixture {
 protected:
  // One assistant entry with these actions; returns its index.
  std::size_t add_reply(std::vector<api::AssistantAction> actions) {
    // Adds the entry directly to the view, with no service involved. Messages are appended, so the
    // returned index stays good while further replies are added.
    std::size_t index = 0;
    update([&](TelvoAppView& v, TelvoAppView::Cx&) {
      AssistantChatMessage m;
      m.role = "assistant";
      m.content = "proposal";
      m.actions = std::move(actions);
      v.assistant_messages.push_back(std::move(m));
      index = v.assistant_messages.size() - 1;
    });
    return index;
  }
  // The optional date and start stand for a candidate the user picked; left empty, the action's
  // own placement applies. The action is copied out first, so the call holds no reference into the
  // message list that the view may change.
  void apply(std::size_t message, std::size_t action, std::optional<std::string> date = std::nullopt,
             std::optional<std::int32_t> start = std::nullopt) {
    const api::AssistantAction a = state().assistant_messages.at(message).actions.at(action);
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.apply_assistant_action(message, action, a, date, start, cx); });
  }
  static api::AssistantAction action(std::string type, std::string id = "") {
    api::AssistantAction a;
    a.type = std::move(type);
    a.id = std::move(id);
    return a;
  }
  // The pointer leads into the view's current item list, so use it before the next change to the
  // items; a reload can leave it dangling.
  const models::PlannerItem* item_titled(const std::string& title) {
    for (const auto& i : state().items) {
      if (i.title == title) return &i;
    }
    return nullptr;
  }
};

TEST_F(Actions, CreateItemDefaultsInBothLanguages) {
  // Each round opens a new view on the same database, so whatever one language stores is still
  // there for the next unless it is deleted.
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    open();
    const auto m = add_reply({action("create_item", "a1")});
    apply(m, 0);
    const models::PlannerItem* item = item_titled(english ? "New activity" : "فعالیت جدید");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->scheduled_date, "2026-05-13");
    EXPECT_FALSE(item->start_minute);
    EXPECT_EQ(item->duration_minutes, 60);
    EXPECT_EQ(item->priority, 2);
    EXPECT_FALSE(item->is_pinned);
    EXPECT_TRUE(state().assistant_messages[m].is_applied(0));
    EXPECT_EQ(h->text_of("toast"), english ? "Action applied to your plan" : "پیشنهاد روی برنامه اعمال شد");
    // A title that draws nothing gets the default as well.
    api::AssistantAction invisible = action("create_item", "a2");
    // A zero-width space and a right-to-left mark are not white space, so ordinary trimming would
    // leave this title standing as an item with no visible name.
    invisible.title = "\u200b\u200f";
    apply(add_reply({invisible}), 0);
    const std::string fallback = english ? "New activity" : "فعالیت جدید";
    EXPECT_EQ(std::count_if(state().items.begin(), state().items.end(),
                            [&](const models::PlannerItem& i) { return i.title == fallback; }),
              2);
    // Without this the second language would start with two items already stored.
    db.exec("DELETE FROM planner_items");
  }
}

TEST_F(Actions, SuggestSlotsTakesTheActionOrThePickedCandidate) {
  set_settings(true);
  open();
  api::AssistantAction offer = action("suggest_slots", "s");
  offer.title = "Deep work";
  offer.scheduled_date = "2026-05-14";
  offer.start_minute = 600;
  offer.candidates.push_back({"2026-05-14", 600, 0, 0, 0, 0, "", ""});
  offer.candidates.push_back({"2026-05-16", 900, 0, 0, 0, 0, "", ""});
  // The same offer goes in twice so that both ways of applying it can be tried: position 0 takes
  // the action's own date and start, position 1 the picked candidate. Their shared id does not
  // stop the second from being stored.
  const auto m = add_reply({offer, offer});
  apply(m, 0);
  apply(m, 1, "2026-05-16", 900);
  // Collected as pairs of date and start and then searched, so the test does not depend on the
  // order in which the view lists the items.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::int32_t>>> placed;
  for (const auto& i : state().items) placed.emplace_back(i.scheduled_date, i.start_minute);
  EXPECT_EQ(placed.size(), 2U);
  EXPECT_NE(std::find(placed.begin(), placed.end(), std::pair{std::optional<std::string>("2026-05-14"), std::optional<std::int32_t>(600)}), placed.end());
  EXPECT_NE(std::find(placed.begin(), placed.end(), std::pair{std::optional<std::string>("2026-05-16"), std::optional<std::int32_t>(900)}), placed.end());
}

TEST(ActionWrite, ServiceDatesAreChecked) {
  std::vector<models::PlannerItem> items;
  models::PlannerItem existing;
  existing.id = "it";
  existing.scheduled_date = "2026-05-13";
  existing.start_minute = 540;
  items.push_back(existing);
  // No view or database is needed here: assistant_action_write returns the row to store, or
  // NoWrite. The inputs hold a pointer to the items, so the vector has to outlive them.
  jobs::ActionInputs in;
  in.items = &items;
  in.today = "2026-05-13";
  in.new_id = "new";
  api::AssistantAction create;
  create.type = "create_item";
  // Well formed but no such day, so checking the pattern alone would let it through. The only
  // candidate, "soon", is unreadable too, and the item falls back to today.
  create.scheduled_date = "2026-02-30";  // not a date
  create.candidates.push_back({"soon", std::nullopt, 0, 0, 0, 0, "", ""});
  EXPECT_EQ(std::get<models::PlannerItem>(jobs::assistant_action_write(create, in)).scheduled_date, "2026-05-13");
  // Leaves one readable candidate while the action's own date is still impossible, so the
  // candidate's 20 May wins over the fallback to today.
  create.candidates.push_back({"2026-05-20", 60, 0, 0, 0, 0, "", ""});
  create.candidates.erase(create.candidates.begin());
  EXPECT_EQ(std::get<models::PlannerItem>(jobs::assistant_action_write(create, in)).scheduled_date, "2026-05-20");

  api::AssistantAction move;
  move.type = "reschedule_item";
  move.item_id = "it";
  move.to_date = "";
  // No usable date: the day stays; no start minute: the start stays.
  const auto kept = std::get<models::PlannerItem>(jobs::assistant_action_write(move, in));
  EXPECT_EQ(kept.scheduled_date, "2026-05-13");
  EXPECT_EQ(kept.start_minute, 540);
  // With to_date still empty, scheduled_date supplies the new day, and now that a start minute is
  // given it replaces the 540 that was kept before.
  move.scheduled_date = "2026-05-15";
  move.start_minute = 600;
  const auto moved = std::get<models::PlannerItem>(jobs::assistant_action_write(move, in));
  EXPECT_EQ(moved.scheduled_date, "2026-05-15");
  EXPECT_EQ(moved.start_minute, 600);

  api::AssistantAction busy;
  busy.type = "set_busy_day";
  // A date in another notation is not reinterpreted. Alone it means nothing is written, because a
  // busy day has no fallback to today; once from_date is readable, that date is used.
  busy.date = "13/05/2026";
  EXPECT_TRUE(std::holds_alternative<jobs::NoWrite>(jobs::assistant_action_write(busy, in)));
  busy.from_date = "2026-05-18";
  EXPECT_EQ(std::get<models::BusyDay>(jobs::assistant_action_write(busy, in)).date, "2026-05-18");
}

TEST(ActionWrite, BusyDayMinutesByLevel) {
  jobs::ActionInputs in;
  // Shows up only in the Normal case, which gives the whole 240 minutes. Levels match whatever
  // their letter case, and a missing or unknown level counts as Busy with 60 minutes.
  in.default_daily_capacity = 240;
  struct Case {
    std::optional<std::string> level;
    models::BusyDayLevel want;
    std::int32_t minutes;
  };
  for (const Case& c : {Case{"REDUCED", models::BusyDayLevel::Reduced, 120},
                        Case{"unavailable", models::BusyDayLevel::Unavailable, 0},
                        Case{std::nullopt, models::BusyDayLevel::Busy, 60},
                        Case{"normal", models::BusyDayLevel::Normal, 240},
                        Case{"nonsense", models::BusyDayLevel::Busy, 60}}) {
    api::AssistantAction a;
    a.type = "set_busy_day";
    a.date = "2026-05-18";
    a.level = c.level;
    const auto day = std::get<models::BusyDay>(jobs::assistant_action_write(a, in));
    EXPECT_EQ(day.level, c.want);
    EXPECT_EQ(day.available_minutes, c.minutes);
  }
}

TEST_F(Actions, GoalsBusyDaysAndMoves) {
  set_settings(true);
  // Stored before the view opens so that the view loads it. It spans 13 to 15 May, which lets the
  // move below show that the end date follows.
  const models::PlannerItem trip = [&] {
    models::PlannerItem t;
    t.title = "trip";
    t.scheduled_date = "2026-05-13";
    t.end_date = "2026-05-15";
    t.start_minute = 480;
    return add_item(t);
  }();
  open();
  api::AssistantAction goal = action("create_goal", "g");
  goal.title = "";
  api::AssistantAction no_title = action("create_goal", "g2");
  api::AssistantAction busy = action("set_busy_day", "b");
  busy.date = "2026-05-18";
  busy.level = "reduced";
  api::AssistantAction move = action("reschedule_item", "r");
  move.item_id = trip.id;
  move.to_date = "2026-05-20";
  // Action types, unlike busy-day levels, are matched with their letter case, so this one is
  // unknown.
  api::AssistantAction unknown = action("Create_Item", "u");
  const auto m = add_reply({goal, no_title, busy, move, unknown});
  for (std::size_t i = 0; i < 5; ++i) apply(m, i);
  // A goal needs a title to be present, even an empty one; the action whose title was never set
  // stores nothing.
  ASSERT_EQ(state().goals.size(), 1U);  // the one with an (empty) title
  EXPECT_EQ(state().goals[0].title, "");
  EXPECT_EQ(state().goals[0].color_token, "violet");
  ASSERT_EQ(state().busy_days.size(), 1U);
  EXPECT_EQ(state().busy_days[0].available_minutes, 120);
  const models::PlannerItem* moved = item_titled("trip");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->scheduled_date, "2026-05-20");
  EXPECT_EQ(moved->end_date, "2026-05-22");  // the span is kept
  EXPECT_EQ(moved->start_minute, 480);
  EXPECT_EQ(state().items.size(), 1U);  // the unknown type wrote nothing
  // Applied means dealt with, not stored: the goal without a title and the unknown type are marked
  // too, although neither wrote a row.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(state().assistant_messages[m].is_applied(i)) << i;
}

TEST_F(Actions, IdLessActionsAreMarkedByPosition) {
  set_settings(true);
  open();
  api::AssistantAction a = action("create_item");
  a.title = "one";
  api::AssistantAction b = action("create_item");
  b.title = "two";
  // Neither action has an id. If ids alone decided what is applied, these two could not be told
  // apart, and applying the second would mark the first as well.
  const auto m = add_reply({a, b});
  apply(m, 1);
  EXPECT_FALSE(state().assistant_messages[m].is_applied(0));
  EXPECT_TRUE(state().assistant_messages[m].is_applied(1));
}

TEST_F(Actions, FailedWriteStaysOpenAndShowsTheError) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english);
    set_settings(english);
    // The trigger makes each insert of an item fail inside SQLite while reads go on working, so
    // the view opens normally and only the write is refused.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON planner_items BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    open();
    api::AssistantAction a = action("create_item", "a");
    a.title = "blocked";
    const auto m = add_reply({a});
    apply(m, 0);
    // Marking the action before the write succeeded would leave the user with no item and no way
    // to apply it again.
    EXPECT_FALSE(state().assistant_messages[m].is_applied(0));
    EXPECT_TRUE(state().items.empty());
    const std::string toast = h->text_of("toast");
    // rfind with position 0 finds the prefix only at the very start, so this tests how the toast
    // begins and leaves the error text after it open.
    EXPECT_EQ(toast.rfind(english ? "Couldn't save: " : "ذخیره نشد: ", 0), 0U) << toast;
    db.exec("DROP TRIGGER refuse");
  }
}

}  // namespace
