// The assistant conversation: one message at a time to the service, the
// offline reply when it cannot answer, and the start-up status request.

#include "ui/jobs/assistant.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <telvo/api/client.hpp>
#include <telvo/assistant.hpp>
#include <telvo/calendar_labels.hpp>

#include "reminders.hpp"
#include "ui/app_view.hpp"
#include "ui/text_trim.hpp"

namespace telvo {

namespace {

constexpr std::size_t kHistoryLimit = 8;
// The conversation id of an offline reply, which never replaces the service's.
constexpr std::string_view kOfflineConversation = "offline-local";

}  // namespace

namespace jobs {

// Runs in the background on its own copy of the request, so it reads no view state. The optional
// views made here point into `c` and are valid only as long as it is. A failed call is not
// reported: its error is dropped and the caller gets a reply of the same type, built locally.
api::AssistantChatResponse assistant_chat_job(const AssistantRequestContext& c) {
  const api::ApiClient client(c.base_url);
  std::optional<std::string_view> token;
  if (c.access_token) token = *c.access_token;
  std::optional<std::string_view> conversation;
  if (c.conversation_id) conversation = *c.conversation_id;
  auto answer = client.assistant_chat(token, c.device_id, conversation, c.message, c.intent, c.language, c.calendar,
                                      c.today, c.now, c.history, c.items, c.busy_days, c.goals, c.daily_blocks,
                                      c.use_case, c.daily_capacity);
  if (answer) return std::move(*answer);
  return assistant::offline_assistant_reply(c.message, c.language == models::Language::En, c.week_dates, c.items,
                                            c.busy_days, c.daily_blocks, c.daily_capacity, c.today, c.now_minute);
}

// None unless a model is named: a provider without one gives no label, and a model without a
// provider id stands alone.
std::optional<std::string> provider_label(const std::optional<api::AssistantProviderInfo>& provider) {
  if (!provider || !provider->model) return std::nullopt;
  if (provider->provider_id) return fmt::format("{} \u00b7 {}", *provider->provider_id, *provider->model);
  return *provider->model;
}

}  // namespace jobs

// Sends are refused while assistant_busy is set, from here until receive_assistant_reply clears
// it, so two chat requests do not overlap and a reply follows its own message. Both guards come
// before the input is cleared, so a refused send leaves the field as it was.
void TelvoAppView::send_assistant_message(std::string message, Cx& cx) {
  if (assistant_busy) return;
  if (text_trim::trim(message).empty()) return;
  assistant_input.update(cx.app(), [](text_field::TextField& f, auto& fcx) { f.clear(fcx); });
  // Copied and not moved, as the same text goes into the request further down; it is kept
  // untrimmed.
  assistant_messages.push_back(AssistantChatMessage{"user", message, {}, {}, std::nullopt, std::nullopt, {}});
  assistant_busy = true;
  cx.notify();

  jobs::AssistantRequestContext context;
  context.base_url = settings.api_base_url;
  if (session) context.access_token = session->access_token;
  context.device_id = sync_meta.device_id;
  context.conversation_id = assistant_conversation_id;
  context.intent = assistant_intent;
  context.language = settings.language_code;
  context.calendar = settings.calendar_system;
  // One reading serves follow_clock_date, the minute and the time text; a second one could fall in
  // another minute.
  const reminders::LocalMoment now = clock();
  follow_clock_date(now);
  context.today = today;
  context.now_minute = now.minute;
  context.now = reminders::time_text(now.minute);
  // The entries before the new message, at most the last eight.
  const std::size_t before = assistant_messages.size() - 1;
  // The min keeps the unsigned start from wrapping below zero: 3 earlier entries start at 0, while
  // 11 start at 3 and send entries 3 to 10.
  for (std::size_t i = before - std::min(before, kHistoryLimit); i < before; ++i) {
    context.history.push_back({assistant_messages[i].role, assistant_messages[i].content});
  }
  context.items = items;
  context.busy_days = busy_days;
  context.goals = goals;
  context.daily_blocks = daily_blocks;
  context.use_case = settings.use_case;
  context.daily_capacity = settings.default_daily_capacity_m;
  // The week around anchor_date, which need not hold today; the job passes it to the offline reply
  // alone.
  for (const calendar::WeekDayInfo& day : calendar::week_days(anchor_date, settings.week_start_day, gregorian(),
                                                              english(), latin_digits(), today)) {
    context.week_dates.push_back(day.iso_date);
  }
  context.message = std::move(message);

  cx.background([context = std::move(context)] { return jobs::assistant_chat_job(context); },
                [](TelvoAppView& v, api::AssistantChatResponse reply, Cx& c) { v.receive_assistant_reply(std::move(reply), c); })
      .detach();
}

void TelvoAppView::receive_assistant_reply(api::AssistantChatResponse reply, Cx& cx) {
  assistant_busy = false;
  // An offline reply leaves the stored id alone, so the next message still continues the service's
  // conversation, if there was one.
  if (reply.conversation_id != kOfflineConversation) assistant_conversation_id = reply.conversation_id;
  AssistantChatMessage entry;
  entry.role = "assistant";
  entry.content = std::move(reply.reply);
  entry.actions = std::move(reply.actions);
  entry.mode = std::move(reply.mode);
  entry.provider_label = jobs::provider_label(reply.provider);
  assistant_messages.push_back(std::move(entry));
  cx.notify();
}

void TelvoAppView::load_assistant_status(Cx& cx) {
  // The address and token are copied out first, so the background step reads nothing of the view.
  std::string base_url = settings.api_base_url;
  std::optional<std::string> token;
  if (session) token = session->access_token;
  cx.background(
        [base_url = std::move(base_url), token = std::move(token)] {
          std::optional<std::string_view> t;
          if (token) t = *token;
          return api::ApiClient(base_url).assistant_status(t);
        },
        [](TelvoAppView& v, Result<api::AssistantStatusResponse> status, Cx& c) {
          if (!status) return;  // the built-in suggestions stay
          // An empty list does not replace the suggestions already there, but a missing or empty
          // provider label does clear the old one.
          if (!status->suggestions.empty()) v.assistant_suggestions = std::move(status->suggestions);
          if (status->active_provider_label && !status->active_provider_label->empty()) {
            v.assistant_provider_label = std::move(status->active_provider_label);
          } else {
            v.assistant_provider_label.reset();
          }
          c.notify();
        })
      .detach();
}

}  // namespace telvo
