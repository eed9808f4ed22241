#pragma once

// The assistant conversation's background half: the request's copies, the
// chat job with its offline fallback, and the reply's provider label.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>

namespace telvo::jobs {

// Everything one send hands to the background job; the job never reads the view.
struct AssistantRequestContext {
  std::string base_url;
  std::optional<std::string> access_token;
  std::string device_id;
  std::optional<std::string> conversation_id;
  std::string message;
  std::string intent;
  models::Language language = models::Language::Fa;
  models::CalendarSystem calendar = models::CalendarSystem::Jalali;
  std::string today;
  std::string now;  // "HH:MM"
  std::int32_t now_minute = 0;  // the same time as a minute of the day
  std::vector<api::AssistantChatTurn> history;
  std::vector<models::PlannerItem> items;
  std::vector<models::BusyDay> busy_days;
  std::vector<models::Goal> goals;
  std::vector<models::DailyTimeBlock> daily_blocks;
  std::optional<models::UseCase> use_case;
  std::int32_t daily_capacity = 240;
  std::vector<std::string> week_dates;
};

// The service's answer, or the offline reply whenever the service fails.
api::AssistantChatResponse assistant_chat_job(const AssistantRequestContext& context);

// "{provider} · {model}", the model alone, or none.
std::optional<std::string> provider_label(const std::optional<api::AssistantProviderInfo>& provider);

}  // namespace telvo::jobs
