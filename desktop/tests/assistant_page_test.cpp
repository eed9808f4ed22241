// The assistant studio: action titles and slot texts, then chips, bubbles and
// action cards driven by element id in both languages.

#include <gtest/gtest.h>

#include <string>

#include "ui/pages/assistant_model.hpp"
#include "ui/widgets.hpp"
#include "view_fixture.hpp"

namespace {

using namespace telvo;

// Sets only the type; each test adds the titles, dates or id its case needs. What stays unset
// stands for an action that came without that detail, which is how the title fallbacks are
// reached.
api::AssistantAction action(std::string type) {
  api::AssistantAction a;
  a.type = std::move(type);
  return a;
}

// Leaving out both mode and provider gives a message for which no badge is drawn.
AssistantChatMessage message(std::string role, std::string content, std::optional<std::string> mode = std::nullopt,
                             std::optional<std::string> provider = std::nullopt) {
  AssistantChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.mode = std::move(mode);
  m.provider_label = std::move(provider);
  return m;
}

TEST(AssistantModel, ActionTitlesByType) {
  auto item = action("create_item");
  // With no title and no date, English falls back to "Task" without isolates, and the empty
  // parentheses stay.
  EXPECT_EQ(assistant_page::action_title(item, true), "+ Task ()");
  item.title = "Gym";
  item.scheduled_date = "2026-05-14";
  // U+2068 and U+2069 isolate the title, so a title in one writing direction can't reorder the
  // text around it in the other.
  EXPECT_EQ(assistant_page::action_title(item, false), "+ \u2068Gym\u2069 (2026-05-14)");
  EXPECT_EQ(assistant_page::action_title(action("create_goal"), true), "◎ New Goal");
  auto slot_action = action("suggest_slots");
  slot_action.title = "Deep work";
  EXPECT_EQ(assistant_page::action_title(slot_action, true), "Suggested Time Slots: \u2068Deep work\u2069");
  EXPECT_EQ(assistant_page::action_title(slot_action, false), "بهترین زمان\u200cهای پیشنهادی: \u2068Deep work\u2069");
  auto busy = action("set_busy_day");
  EXPECT_EQ(assistant_page::action_title(busy, true), "Set Busy Day: ");
  busy.date = "2026-05-15";
  EXPECT_EQ(assistant_page::action_title(busy, false), "تنظیم روز شلوغ: 2026-05-15");
  auto move = action("reschedule_item");
  // The target of a move is filled in by steps: nothing after the arrow at first, then
  // scheduled_date, then to_date, which wins when both are set. The item's own title replaces
  // "Task" once it is known.
  EXPECT_EQ(assistant_page::action_title(move, true), "Task → ");
  move.scheduled_date = "2026-05-16";
  EXPECT_EQ(assistant_page::action_title(move, true), "Task → 2026-05-16");
  move.to_date = "2026-05-18";
  move.item_title = "Report";
  EXPECT_EQ(assistant_page::action_title(move, true), "\u2068Report\u2069 → 2026-05-18");
  // A type with no title of its own is shown as its raw string.
  EXPECT_EQ(assistant_page::action_title(action("archive_everything"), true), "archive_everything");
}

TEST(AssistantModel, SlotTextsInLatinDigits) {
  api::AssistantSlotCandidate c;
  c.label = "Mon";
  c.load_percent_after = 75;
  // Starts are minutes after midnight: 990 is 16 * 60 + 30, so 16:30. 1500 lies past the day's end
  // and is held at 24:00, -30 is held at 00:00, and a missing start leaves its place empty between
  // two spaces.
  const struct {
    std::optional<std::int32_t> start;
    const char* text;
  } cases[] = {{990, "Mon 16:30 (75%)"}, {1500, "Mon 24:00 (75%)"}, {1440, "Mon 24:00 (75%)"},
               {-30, "Mon 00:00 (75%)"}, {std::nullopt, "Mon  (75%)"}};
  for (const auto& k : cases) {
    c.start_minute = k.start;
    EXPECT_EQ(assistant_page::slot_text(c), k.text);
  }
}

class AssistantPage : public telvo::testing::ViewFixture {
 protected:
  // Call this after set_settings and before set_messages, because the messages are put on the view
  // that open() makes.
  void open_studio() {
    open();
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = AppPage::Assistant;
      cx.notify();
    });
  }
  // Replaces the whole conversation. A message's position in this list becomes the number in its
  // element ids, such as "ai-msg-0".
  void set_messages(std::vector<AssistantChatMessage> messages) {
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.assistant_messages = std::move(messages);
      cx.notify();
    });
  }
  // Expected colors come from this fixed theme choice, so the comparisons hold only while the view
  // is drawn with the same mode, style and accent.
  theme::ThemePalette palette() {
    return theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful,
                                      models::AccentPreset::Coral, theme::WindowAppearance::Light);
  }
};

TEST_F(AssistantPage, HeaderChipsAndEmptyChat) {
  // Each pass opens a new studio. The second pass relies on that: it expects "auto" to be chosen
  // again although the first pass ended on another intent.
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    set_settings(english);
    open_studio();
    EXPECT_EQ(h->text_of("ai-provider"), english ? "Cloud + Offline Smart" : "هوشمند آنلاین + آفلاین");
    EXPECT_EQ(h->text_of("ai-intent-organize_plan"), english ? "Organize Week" : "مرتب\u200cسازی هفته");
    // A chip drawn without a background reads as the default color, so the comparison can be made
    // without opening an empty optional.
    EXPECT_EQ(h->get("ai-intent-auto").box.background.value_or(engine::Rgba{}), widgets::color(palette().accent_tint));
    EXPECT_TRUE(h->exists("ai-chat-empty"));
    EXPECT_EQ(h->text_of("ai-send-btn"), english ? "Send" : "ارسال");
    ASSERT_TRUE(h->click("ai-intent-pick_best_spot"));
    EXPECT_EQ(state().assistant_intent, "pick_best_spot");
    // The tint marks the one chosen intent, so "auto" drops back to the plain surface when another
    // chip is clicked.
    EXPECT_EQ(h->get("ai-intent-auto").box.background.value_or(engine::Rgba{}), widgets::color(palette().surface));
    // The suggestion chips carry the built-in labels of the language.
    ASSERT_FALSE(state().assistant_suggestions.empty());
    const auto& s = state().assistant_suggestions.front();
    EXPECT_EQ(h->text_of("ai-sug-" + s.id), english ? s.label_en : s.label_fa);
  }
}

TEST_F(AssistantPage, BubblesBadgesAndWaitingLine) {
  set_settings(true);
  open_studio();
  // The four messages cover the badge's cases: a user message with neither value, a reply with a
  // mode alone, a reply with mode and provider, and an unfamiliar role with neither.
  set_messages({message("user", "Plan my week"), message("assistant", "Here is a plan", "heuristic_fallback"),
                message("assistant", "Done", "llm", "Cloud"), message("bot", "Hi")});
  // Puts the view into its waiting state by hand, so the busy texts are checked without sending a
  // message.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.assistant_busy = true;
    v.assistant_provider_label = "Telvo Cloud";
    cx.notify();
  });
  const auto p = palette();
  EXPECT_FALSE(h->exists("ai-chat-empty"));
  EXPECT_EQ(h->text_of("ai-msg-author-0"), "You");
  EXPECT_EQ(h->get("ai-msg-0").box.background.value_or(engine::Rgba{}), widgets::color(p.accent_tint));
  EXPECT_FALSE(h->exists("ai-msg-badge-0"));
  EXPECT_EQ(h->text_of("ai-msg-author-1"), "Telvo AI");
  EXPECT_EQ(h->get("ai-msg-1").box.background.value_or(engine::Rgba{}), widgets::color(p.surface_muted));
  EXPECT_EQ(h->text_of("ai-msg-badge-1"), "heuristic_fallback");
  // The provider label takes precedence over the mode, so "Cloud" is shown and not "llm"; message
  // 1 has no label and falls back to its mode.
  EXPECT_EQ(h->text_of("ai-msg-badge-2"), "Cloud");
  EXPECT_FALSE(h->exists("ai-msg-badge-3"));
  EXPECT_EQ(h->text_of("ai-provider"), "Telvo Cloud");
  EXPECT_EQ(h->text_of("ai-busy-line"), "Telvo AI is analyzing your schedule...");
  EXPECT_EQ(h->text_of("ai-send-btn"), "Thinking...");
}

// Actions without an id are applied one by one; an action with slots is
// applied only by picking a slot, and the slot's date and start are passed on.
TEST_F(AssistantPage, IdLessAndSlotActions) {
  set_settings(false);
  open_studio();
  AssistantChatMessage reply = message("assistant", "پیشنهاد");
  auto first = action("create_item");
  first.title = "ورزش";
  auto second = action("create_goal");
  auto slot_action = action("suggest_slots");
  // Only this action has an id. The two before it share an empty one, so an id alone couldn't tell
  // which of them was applied.
  slot_action.id = "slots-1";
  slot_action.reason = "روز سبک";
  // The second candidate works out as 600 + 60 = 660 minutes, or 11:00, with a load of 41, which
  // gives "Fri 11:00 (41%)".
  for (int i = 0; i < 2; ++i) {
    api::AssistantSlotCandidate c;
    c.date = i == 0 ? "2026-05-14" : "2026-05-15";
    c.label = i == 0 ? "Thu" : "Fri";
    c.start_minute = 600 + 60 * i;
    c.load_percent_after = 40 + i;
    slot_action.candidates.push_back(c);
  }
  // The order here fixes the ids: "ai-apply-0-2" is message 0, action 2, and a candidate's id adds
  // its own position as a third number.
  reply.actions = {first, second, slot_action};
  set_messages({reply});
  EXPECT_TRUE(h->exists("ai-apply-0-0"));
  EXPECT_TRUE(h->exists("ai-apply-0-1"));
  EXPECT_FALSE(h->exists("ai-apply-0-2"));
  EXPECT_EQ(h->text_of("ai-cand-0-2-1"), "Fri 11:00 (41%)");
  EXPECT_EQ(h->text_of("ai-action-title-0-0"), "+ \u2068ورزش\u2069 ()");

  // Marking the first id-less action leaves the second open.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    // mark_applied takes the action's position in the message, not its id.
    v.assistant_messages[0].mark_applied(0);
    cx.notify();
  });
  EXPECT_EQ(h->text_of("ai-applied-0-0"), "اعمال شد ✓");
  EXPECT_FALSE(h->exists("ai-apply-0-0"));
  EXPECT_TRUE(h->exists("ai-apply-0-1"));
  EXPECT_FALSE(h->exists("ai-applied-0-1"));
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.assistant_messages[0].mark_applied(2);
    cx.notify();
  });
  // Once applied, the action loses its list of slots and shows the applied label instead, so no
  // second slot can be picked.
  EXPECT_FALSE(h->exists("ai-slots-0-2"));
  EXPECT_TRUE(h->exists("ai-applied-0-2"));
}

}  // namespace
