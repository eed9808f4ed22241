/*
 * Builds the words shown on assistant bubbles and action cards from the service's records, and
 * keeps no state of its own. A title is chosen by the action's type string, and a missing optional
 * field is replaced by a default, so a partly filled action still gets a title. A slot's start
 * minute is clamped to the day before it is printed.
 */
#include "ui/pages/assistant_model.hpp"

#include <fmt/format.h>

#include "ui/app_view.hpp"
#include "ui/i18n.hpp"

namespace telvo::assistant_page {

namespace {

// Titles of the five known action types: (Persian, English); "Task" and "New Goal" read the same in both.
constexpr std::string_view kSlotsFa = "بهترین زمان\u200cهای پیشنهادی";
constexpr std::string_view kSlotsEn = "Suggested Time Slots";
constexpr std::string_view kBusyFa = "تنظیم روز شلوغ";
constexpr std::string_view kBusyEn = "Set Busy Day";

}  // namespace

std::string action_title(const api::AssistantAction& a, bool english) {
  const auto or_else = [](const std::optional<std::string>& v, std::string_view fallback) {
    return v ? *v : std::string(fallback);
  };
  // Titles are the user's words, echoed by the service.
  const auto title_or = [](const std::optional<std::string>& v, std::string_view fallback) {
    // Only a title that is present gets isolated; the fallback words go in as they are.
    return v ? i18n::isolate(*v) : std::string(fallback);
  };
  if (a.type == "create_item") {
    return fmt::format("+ {} ({})", title_or(a.title, "Task"), or_else(a.scheduled_date, ""));
  }
  if (a.type == "create_goal") return fmt::format("\u25ce {}", title_or(a.title, "New Goal"));
  if (a.type == "suggest_slots") return fmt::format("{}: {}", english ? kSlotsEn : kSlotsFa, title_or(a.title, ""));
  if (a.type == "set_busy_day") return fmt::format("{}: {}", english ? kBusyEn : kBusyFa, or_else(a.date, ""));
  if (a.type == "reschedule_item") {
    // The target day is to_date, then scheduled_date, then nothing after the arrow.
    const std::string to = a.to_date ? *a.to_date : or_else(a.scheduled_date, "");
    return fmt::format("{} \u2192 {}", title_or(a.item_title, "Task"), to);
  }
  // An action of any other type is titled with its raw type string.
  return a.type;
}

std::string clock_text(std::int32_t minute) {
  if (minute >= 1440) return "24:00";
  if (minute < 0) minute = 0;
  // Between the two clamps, 605 gives 605 / 60 = 10 and 605 % 60 = 5, so "10:05"; 1439 gives
  // "23:59".
  return fmt::format("{:02}:{:02}", minute / 60, minute % 60);
}

std::string slot_text(const api::AssistantSlotCandidate& c) {
  const std::string time = c.start_minute ? clock_text(*c.start_minute) : std::string();
  return fmt::format("{} {} ({}%)", c.label, time, c.load_percent_after);
}

std::optional<std::string> message_badge(const AssistantChatMessage& message) {
  if (message.provider_label) return message.provider_label;
  return message.mode;
}

}  // namespace telvo::assistant_page
