#pragma once

// The blocking client of the planner service (HTTPS on libcurl). Each
// background job builds its own client; one client is never shared between
// threads. Every call blocks its caller until the answer is handled or a time
// limit runs out.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>

namespace telvo::api {

inline constexpr std::string_view kUserAgent = "Telvo-Linux/1.0.0 (Linux; QT)";
inline constexpr std::string_view kPlatform = "web";
inline constexpr std::string_view kAppVersion = "1.0.0-linux-qt";

// The most one answer's body may hold, far above the largest real answer (a
// pull page of 200 records is a few hundred KiB; a device list far less), yet
// small enough that a service sending an endless body cannot exhaust memory.
// A longer answer fails with Http. One pull call also stops following pages
// once it has read this much; the rest comes with the next pull.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{32} << 20;

struct TimeLimits {
  std::chrono::milliseconds request{20000};  // whole request, body read included
  std::chrono::milliseconds connect{8000};
};

class ApiClient {
 public:
  // Trims the base URL, drops its trailing slashes; none or blank gives the
  // built-in service URL. Never fails: a base URL the client will not talk to
  // makes each call fail instead.
  explicit ApiClient(std::optional<std::string_view> base_url = std::nullopt);
  // Same, with other time limits; only tests use this.
  static ApiClient with_time_limits_for_testing(std::optional<std::string_view> base_url, TimeLimits limits);

  ApiClient(ApiClient&&) noexcept;
  ApiClient& operator=(ApiClient&&) noexcept;
  ~ApiClient();

  const std::string& base_url() const { return base_url_; }

  // Sign-in (no Authorization header).
  Result<AuthSessionResponse> login(std::string_view email, std::string_view password,
                                    std::string_view device_id) const;
  Result<AuthSessionResponse> register_account(std::string_view email, std::string_view password,
                                               std::optional<std::string_view> display_name,
                                               std::string_view device_id, std::optional<models::UseCase> use_case,
                                               models::ThemeStyle theme_style,
                                               const std::vector<models::DailyTimeBlock>& daily_blocks) const;
  Result<OtpRequestResponse> request_otp(std::string_view phone) const;
  Result<AuthSessionResponse> otp_verify(std::string_view phone, std::string_view code,
                                         std::optional<std::string_view> display_name,
                                         std::string_view device_id) const;
  Result<AuthSessionResponse> refresh(std::string_view refresh_token) const;
  // Waits for the answer and ignores it, whatever it is.
  void logout(std::string_view refresh_token) const;

  // Device sessions.
  Result<ActiveSessionsResponse> list_sessions(std::string_view access_token) const;
  // The id is sent percent-encoded as one path segment.
  Result<void> revoke_session(std::string_view access_token, std::string_view session_id) const;

  // Sync.
  Result<SyncPushResponse> sync_push(std::string_view access_token, std::string_view device_id,
                                     const std::vector<models::OutboxOp>& ops) const;
  // Follows the service's pages: at most 50 requests of 200 changes.
  Result<SyncPullResult> sync_pull(std::string_view access_token, std::string_view cursor) const;

  // Assistant.
  Result<AssistantStatusResponse> assistant_status(std::optional<std::string_view> access_token) const;
  Result<AssistantChatResponse> assistant_chat(
      std::optional<std::string_view> access_token, std::string_view device_id,
      std::optional<std::string_view> conversation_id, std::string_view message, std::string_view intent,
      models::Language language, models::CalendarSystem calendar, std::string_view today, std::string_view now_time,
      const std::vector<AssistantChatTurn>& history, const std::vector<models::PlannerItem>& items,
      const std::vector<models::BusyDay>& busy_days, const std::vector<models::Goal>& goals,
      const std::vector<models::DailyTimeBlock>& daily_blocks, std::optional<models::UseCase> use_case,
      std::int32_t default_daily_capacity) const;

  // Transport, shared by every call.
  struct Transport;

 private:
  ApiClient(std::optional<std::string_view> base_url, TimeLimits limits);

  std::string base_url_;
  std::unique_ptr<Transport> transport_;
};

// Helpers of the request rules, exposed for tests.
// Form encoding of a query value: space as '+', all but [A-Za-z0-9*-._] as %XX.
std::string form_encode(std::string_view text);
// Percent-encoding of one path segment: all but [A-Za-z0-9-._~] as %XX.
std::string encode_path_segment(std::string_view text);
// Whether the client may send requests to this normalised base URL: https, or
// http to a loopback host (127.0.0.0/8, ::1, localhost).
Result<void> check_base_url(std::string_view base_url);

}  // namespace telvo::api
