#pragma once

// What the assistant studio computes for its chips, bubbles and action cards:
// an action's title, a slot's text and a message's badge. Plain functions,
// tested without a window.

#include <cstdint>
#include <optional>
#include <string>

#include <telvo/api/records.hpp>

namespace telvo {
struct AssistantChatMessage;
}

namespace telvo::assistant_page {

// An action card's title by the action's type, in the active language; the
// action's titles isolated (i18n::isolate).
std::string action_title(const api::AssistantAction& action, bool english);

// "HH:MM" of a minute of the day: negatives as 00:00, 1440 and above as 24:00.
std::string clock_text(std::int32_t minute);

// "{label} {time} ({load}%)" in Latin digits; no time without a start minute.
std::string slot_text(const api::AssistantSlotCandidate& candidate);

// The bubble's badge: the provider label, else the mode, else none.
std::optional<std::string> message_badge(const AssistantChatMessage& message);

}  // namespace telvo::assistant_page
