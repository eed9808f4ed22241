#pragma once

// The assistant that works without the service: built-in prompt suggestions,
// and a heuristic reply from the local plan used whenever the service's chat
// request fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>

namespace telvo::assistant {

// The four built-in suggestions, newly built on each call.
std::vector<api::AssistantSuggestion> builtin_suggestions();

// A reply in the service's form (conversation "offline-local", mode
// "heuristic_fallback"): up to three slots on the freest days of the week, a
// "suggest_slots" action, and a "reschedule_item" action when a day is
// overloaded, onto a day other than its own that is not overloaded. Days
// before `today` (empty: the clock's date) are never proposed, nor is today
// once `now_minute` (minute of the day) has reached its slot's hour; the free
// time in the reply counts only the days that may be proposed. Never fails.
api::AssistantChatResponse offline_assistant_reply(std::string_view message, bool english,
                                                   const std::vector<std::string>& week_dates,
                                                   const std::vector<models::PlannerItem>& items,
                                                   const std::vector<models::BusyDay>& busy_days,
                                                   const std::vector<models::DailyTimeBlock>& blocks,
                                                   std::int32_t default_capacity,
                                                   std::string_view today = {},
                                                   std::int32_t now_minute = 0);

}  // namespace telvo::assistant
