// The AI planning studio: the header with the provider and intent chips, the
// prompt suggestions, the chat with its action cards and slot rows, the
// waiting line and the input card.

#include <array>
#include <utility>

#include "ui/app_view.hpp"
#include "ui/pages/assistant_model.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/widgets.hpp"
#include "ui/text_trim.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// The page's texts: (Persian, English).
constexpr Text kTitle{"✦ دستیار برنامه\u200cریزی هوشمند تلوو", "✦ Telvo AI Planning Studio"};
constexpr Text kSubtitle{
    "برنامه، ساعت\u200cهای روزانه و روز\u200cهای شلوغت رو می\u200cشناسه و با یک کلیک تغییر\u200cها رو اعمال "
    "می\u200cکنه",
    "Understands your weekly load, Daily Hours & Busy Days — apply suggestions in one click"};
// Stands in the header's badge until assistant_provider_label has a value.
constexpr Text kProvider{"هوشمند آنلاین + آفلاین", "Cloud + Offline Smart"};
constexpr Text kEmptyChat{"یکی از پیشنهاد\u200cهای بالا رو انتخاب کن یا سوالت رو پایین بنویس",
                          "Pick a suggestion above or type your planning request below"};
constexpr Text kBusy{"دستیار تلوو در حال تحلیل برنامه شماست...", "Telvo AI is analyzing your schedule..."};
constexpr Text kSend{"ارسال", "Send"};
constexpr Text kSending{"در حال ارسال...", "Thinking..."};
constexpr Text kYou{"شما", "You"};
constexpr Text kAssistant{"دستیار تلوو", "Telvo AI"};
constexpr Text kApplied{"اعمال شد ✓", "Applied ✓"};
constexpr Text kApply{"اعمال در برنامه", "Apply to Plan"};

// The id is what assistant_intent is compared with and set to; the label is only drawn, so a label
// can be reworded without touching the selection.
struct Intent {
  std::string_view id;
  Text label;
};
// Chips are drawn in this order. The array's size is written out: a longer list does not compile,
// while a shorter one would leave an entry with an empty id, so change the number along with the
// list.
constexpr std::array<Intent, 4> kIntents{{
    {"auto", {"خودکار", "Auto"}},
    {"pick_best_spot", {"بهترین زمان", "Best Spot"}},
    {"organize_plan", {"مرتب\u200cسازی هفته", "Organize Week"}},
    {"goal_breakdown", {"برنامه\u200cریزی هدف", "Plan Goals"}},
}};

}  // namespace

// Draws the whole page from the view's members: assistant_intent, assistant_provider_label,
// assistant_suggestions, assistant_messages, assistant_busy and assistant_input. The sections are
// built first as locals, because each has its own loops and conditions, and are then moved into
// one column. Clicks come back through the on_... methods at the end of the file.
Element TelvoAppView::render_assistant_page(engine::Window& /*window*/, const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const theme::TokenColors violet = theme::token_colors(p, "violet");

  Element intents = div();
  intents.id("ai-intents").flex_row().flex_wrap().gap(6);
  for (const Intent& intent : kIntents) intents.child(render_intent_chip(intent.id, ctx.tr(intent.label.fa, intent.label.en), ctx, cx));

  Element header = widgets::tinted_card(p, violet);
  header.id("ai-header")
      .p(16)
      .flex_col()
      .gap(12)
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(div()
                            .flex_col()
                            .gap(3)
                            .child(text(tr(ctx, kTitle))
                                       .id("ai-title")
                                       .text_size(16)
                                       .font_weight(700)
                                       .text_color(ctx.color(violet.text)))
                            .child(text(tr(ctx, kSubtitle)).text_size(12).text_color(ctx.color(p.text_secondary))))
                 .child(widgets::badge_pill(assistant_provider_label ? *assistant_provider_label : tr(ctx, kProvider),
                                            p.surface, violet.text)
                            .id("ai-provider")))
      .child(std::move(intents));

  Element suggestions = div();
  suggestions.id("ai-suggestions").flex_row().flex_wrap().gap(8);
  // Without suggestions the row stays in the page, empty.
  for (const api::AssistantSuggestion& s : assistant_suggestions) {
    suggestions.child(render_prompt_suggestion_chip(s, ctx, cx));
  }

  Element chat = widgets::card(p);
  chat.id("ai-chat").p(16).flex_col().gap(12);
  // The hint depends on the messages alone and the waiting line on assistant_busy alone, so both
  // appear when a request runs in an empty chat.
  if (assistant_messages.empty()) {
    chat.child(div()
                   .id("ai-chat-empty")
                   .pt(28)
                   .pb(28)
                   .flex_row()
                   .justify_center()
                   .text_size(13.5F)
                   .text_color(ctx.color(p.text_faint))
                   .child(text(tr(ctx, kEmptyChat))));
  }
  // The position in the list serves as the message's identity: it goes into the element ids below
  // and travels with the clicks on its action cards.
  for (std::size_t i = 0; i < assistant_messages.size(); ++i) {
    chat.child(render_chat_message(i, assistant_messages[i], ctx, cx));
  }
  // Added after the messages, so it stands at the end of the chat.
  if (assistant_busy) {
    chat.child(text(tr(ctx, kBusy)).id("ai-busy-line").text_size(12.5F).text_color(ctx.color(p.accent)));
  }

  Element send = widgets::primary_button("ai-send-btn", tr(ctx, assistant_busy ? kSending : kSend), p);
  // The handler gets the view as an argument and captures nothing. It is attached before the
  // button is moved into the input card, since the local is empty of use after that.
  on_click_id(send, "ai-send-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_send_assistant_message(c); });
  Element input = widgets::card(p);
  // The text field takes the width the button leaves; its minimum width of zero lets it shrink
  // below its content's width, so that long input does not push the button out of the row.
  input.id("ai-input-card")
      .p(14)
      .flex_row()
      .items_center()
      .gap(10)
      .child(div().flex_1().min_w(0.0F).child(engine::view(assistant_input)))
      .child(std::move(send));

  return div()
      .w_full()
      .flex_col()
      .gap(16)
      .pb(32)
      .child(std::move(header))
      .child(std::move(suggestions))
      .child(std::move(chat))
      .child(std::move(input));
}

// The chip looks pressed when its id equals assistant_intent. As the ids in kIntents differ, at
// most one chip is pressed at a time, and none is when the member holds some other value.
Element TelvoAppView::render_intent_chip(std::string_view intent, std::string_view label, const PageContext& ctx,
                                         Cx& cx) {
  const std::string id = "ai-intent-" + std::string(intent);
  Element chip = widgets::toggle_button(id, std::string(label), ctx.palette, assistant_intent == intent);
  // The click comes after this call has returned, so the handler keeps its own string; the
  // string_view parameter does not own its characters.
  on_click_id(chip, id, cx, [value = std::string(intent)](TelvoAppView& v, engine::Window&, Cx& c) {
    v.on_select_assistant_intent(value, c);
  });
  return chip;
}

// Draws one ready-made prompt. It shares the intent chips' look but is passed false for the
// pressed state, because a click sends a message and selects nothing.
Element TelvoAppView::render_prompt_suggestion_chip(const api::AssistantSuggestion& suggestion, const PageContext& ctx,
                                                    Cx& cx) {
  // The id comes from the suggestion and not from its position, so two suggestions with the same
  // id would share one element id.
  const std::string id = "ai-sug-" + suggestion.id;
  Element chip =
      widgets::toggle_button(id, ctx.english ? suggestion.label_en : suggestion.label_fa, ctx.palette, false);
  // The prompt of the language this chip was drawn in.
  on_click_id(chip, id, cx,
              [prompt = ctx.english ? suggestion.prompt_en : suggestion.prompt_fa](TelvoAppView& v, engine::Window&,
                                                                                    Cx& c) {
                v.on_send_prompt_suggestion(prompt, c);
              });
  return chip;
}

// Draws one bubble: author and badge on the first row, then the content, then a card for each
// action. Only the role "user" gets the user's name and colours; every other role is drawn as the
// assistant.
Element TelvoAppView::render_chat_message(std::size_t message_index, const AssistantChatMessage& message,
                                          const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  const bool user = message.role == "user";
  Element head = div();
  head.flex_row()
      .items_center()
      .justify_between()
      .child(text(tr(ctx, user ? kYou : kAssistant))
                 .id("ai-msg-author-" + std::to_string(message_index))
                 .text_size(11.5F)
                 .font_weight(700)
                 .text_color(ctx.color(user ? p.accent : theme::token_colors(p, "violet").text)));
  // With neither a provider label nor a mode, the first row holds the author alone.
  if (const auto badge = assistant_page::message_badge(message)) {
    head.child(widgets::badge_pill(*badge, p.surface, p.text_faint).id("ai-msg-badge-" + std::to_string(message_index)));
  }
  Element bubble = div();
  bubble.id("ai-msg-" + std::to_string(message_index))
      .flex_col()
      .gap(8)
      .p(12)
      .rounded(15)
      .border(1)
      .bg(ctx.color(user ? p.accent_tint : p.surface_muted))
      .border_color(ctx.color(user ? p.accent : p.border))
      .child(std::move(head))
      .child(text(message.content).break_anywhere().text_size(13.5F).text_color(ctx.color(p.text)));
  // The action's position is passed on with the message's, since the applied state is looked up by
  // it and a click needs both to name the action.
  for (std::size_t i = 0; i < message.actions.size(); ++i) {
    bubble.child(render_assistant_actions(i, message.actions[i], message, message_index, ctx, cx));
  }
  return bubble;
}

// Draws an action card in one of three forms: applied, with a badge and no buttons; with
// candidates, as a row of slot buttons; otherwise with a single apply button. The title is common
// to all three, and so is the reason when there is one.
Element TelvoAppView::render_assistant_actions(std::size_t action_index, const api::AssistantAction& action,
                                               const AssistantChatMessage& message, std::size_t message_index,
                                               const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // The first action of the third message gives "2-0". The dash keeps pairs apart that would
  // otherwise run together, such as 1 and 12 against 11 and 2.
  const std::string key = std::to_string(message_index) + "-" + std::to_string(action_index);
  // Read from the message, not from the action, and used twice below: for the badge and for the
  // early return.
  const bool applied = message.is_applied(action_index);
  Element head = div();
  head.flex_row()
      .items_center()
      .justify_between()
      .child(text(assistant_page::action_title(action, ctx.english))
                 .id("ai-action-title-" + key)
                 .break_anywhere()
                 .text_size(13)
                 .font_weight(700)
                 .text_color(ctx.color(p.text)));
  if (applied) head.child(widgets::badge_pill(tr(ctx, kApplied), p.success_soft, p.success).id("ai-applied-" + key));

  Element card = div();
  card.id("ai-action-" + key)
      .flex_col()
      .gap(8)
      .p(10)
      .rounded(12)
      .bg(ctx.color(p.surface))
      .border(1)
      .border_color(ctx.color(p.chip_border))
      .child(std::move(head));
  if (!action.reason.empty()) {
    card.child(text(action.reason).text_size(12).text_color(ctx.color(p.text_secondary)));
  }
  // Returning before the buttons are made keeps an applied action from being applied again from
  // its card; anything added below this line is missing on applied cards.
  if (applied) return card;
  // With candidates there is no general apply button: the user has to choose a slot, and that
  // choice applies the action.
  if (!action.candidates.empty()) {
    Element slots = div();
    slots.id("ai-slots-" + key).flex_row().flex_wrap().gap(6);
    for (std::size_t i = 0; i < action.candidates.size(); ++i) {
      slots.child(render_slot_candidate(i, action.candidates[i], action, message_index, action_index, ctx, cx));
    }
    card.child(std::move(slots));
  } else {
    Element apply = widgets::primary_button("ai-apply-" + key, tr(ctx, kApply), p);
    apply.pt(6).pb(6).pl(12).pr(12).text_size(12);
    // The handler owns a copy of the action. A reference would point into the message list, which
    // may have changed by the time of the click.
    on_click_id(apply, "ai-apply-" + key, cx,
                [message_index, action_index, action](TelvoAppView& v, engine::Window&, Cx& c) {
                  v.on_apply_assistant_action(message_index, action_index, action, c);
                });
    card.child(div().flex_row().child(std::move(apply)));
  }
  return card;
}

// Draws one proposed time as a button. A click applies the surrounding action with this
// candidate's date and start, so the action and both its positions are passed down to here.
Element TelvoAppView::render_slot_candidate(std::size_t slot_index, const api::AssistantSlotCandidate& candidate,
                                            const api::AssistantAction& action, std::size_t message_index,
                                            std::size_t action_index, const PageContext& ctx, Cx& cx) {
  // The second slot of that same first action in the third message gives "ai-cand-2-0-1".
  const std::string id = "ai-cand-" + std::to_string(message_index) + "-" + std::to_string(action_index) + "-" +
                         std::to_string(slot_index);
  // Drawn as a primary button, a little smaller.
  Element row = widgets::primary_button(id, assistant_page::slot_text(candidate), ctx.palette);
  row.pt(5).pb(5).pl(10).pr(10).text_size(12).font_weight(600);
  // Everything is captured by value, for the click comes later. The start stays optional: a
  // candidate without a start minute hands on an empty one, not midnight.
  on_click_id(row, id, cx,
              [message_index, action_index, action, date = candidate.date, start = candidate.start_minute](
                  TelvoAppView& v, engine::Window&, Cx& c) {
                v.on_pick_slot_candidate(message_index, action_index, action, date, start, c);
              });
  return row;
}

// The chips read assistant_intent when they are drawn, so it is set before the view is notified.
void TelvoAppView::on_select_assistant_intent(const std::string& intent, Cx& cx) {
  assistant_intent = intent;
  cx.notify();
}

// The prompt goes out as it stands, without the trimming and the empty check that typed text gets,
// and the text in the input field is left alone.
void TelvoAppView::on_send_prompt_suggestion(const std::string& prompt, Cx& cx) { send_assistant_message(prompt, cx); }

// Text of nothing but blanks is trimmed to an empty string and sends nothing. Typed text and
// suggested prompts meet in send_assistant_message.
void TelvoAppView::on_send_assistant_message(Cx& cx) {
  std::string typed(text_trim::trim(assistant_input.read(cx.app()).text()));
  if (typed.empty()) return;
  send_assistant_message(std::move(typed), cx);
}

// The two empty values say that no slot was chosen, which leaves the action's own fields to
// decide.
void TelvoAppView::on_apply_assistant_action(std::size_t message_index, std::size_t action_index,
                                             const api::AssistantAction& action, Cx& cx) {
  apply_assistant_action(message_index, action_index, action, std::nullopt, std::nullopt, cx);
}

// Takes the same path as the plain apply, but with a date in every case and a start minute when
// the candidate has one.
void TelvoAppView::on_pick_slot_candidate(std::size_t message_index, std::size_t action_index,
                                          const api::AssistantAction& action, const std::string& slot_date,
                                          std::optional<std::int32_t> slot_start_minute, Cx& cx) {
  apply_assistant_action(message_index, action_index, action, slot_date, slot_start_minute, cx);
}

}  // namespace telvo
