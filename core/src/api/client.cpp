#include <telvo/api/client.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include <telvo/api/response.hpp>
#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>
#include <telvo/models/json.hpp>

#include "../utf8_text.hpp"

namespace telvo::api {
namespace {

using Value = json::Value;

constexpr int kPullPageLimit = 50;
constexpr std::string_view kPullPageSize = "200";
constexpr std::size_t kChatItemLimit = 200;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ASCII only: the process locale must not change how URLs are built.
constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string normalise_base_url(std::optional<std::string_view> base_url) {
  std::string_view s = base_url ? utf8_text::trim(*base_url) : std::string_view{};
  if (s.empty()) s = models::kDefaultApiBaseUrl;
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

bool is_loopback_ipv4(std::string_view host) {
  std::array<int, 4> parts{};
  for (int i = 0; i < 4; ++i) {
    const auto dot = host.find('.');
    const std::string_view part = i < 3 ? host.substr(0, dot) : host;
    if (part.empty() || part.size() > 3 || (i < 3 && dot == std::string_view::npos)) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    std::from_chars(part.data(), part.data() + part.size(), parts[static_cast<std::size_t>(i)]);
    if (parts[static_cast<std::size_t>(i)] > 255) return false;
    if (i < 3) host.remove_prefix(dot + 1);
  }
  return parts[0] == 127;
}

// Where an answer's body goes while it arrives; a body that would grow past
// the cap ends the transfer (curl then fails it with a write error).
struct BodySink {
  std::string* body = nullptr;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (n > kMaxAnswerBytes - sink->body->size()) {
    sink->too_large = true;
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

Value object() { return Value::object(); }

}  // namespace

// ---- request rules helpers ---------------------------------------------------

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "." and ".." (any segment of dots only) would be collapsed as a dot
  // segment and aim the request at another path: every dot is escaped.
  if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) {
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  for (unsigned char c : text) {
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Result<void> check_base_url(std::string_view base_url) {
  const auto sep = base_url.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    return fail(ApiError::http(fmt::format("builder error: relative URL without a base: \"{}\"", base_url)));
  }
  const std::string_view scheme = base_url.substr(0, sep);
  if (iequals(scheme, "https")) return {};
  if (!iequals(scheme, "http")) {
    return fail(ApiError::invalid_input(fmt::format("service URL scheme \"{}\" is not https", scheme)));
  }
  // Plain http only to this machine.
  std::string_view authority = base_url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    host = close == std::string_view::npos ? std::string_view{} : authority.substr(1, close - 1);
    if (host == "::1" || host == "0:0:0:0:0:0:0:1") return {};
  } else {
    host = authority.substr(0, authority.find(':'));
    if (iequals(host, "localhost") || is_loopback_ipv4(host)) return {};
  }
  return fail(ApiError::invalid_input("plain http is allowed only to a loopback host"));
}

// ---- transport -----------------------------------------------------------------

struct ApiClient::Transport {
  CURL* easy = nullptr;
  TimeLimits limits;
  bool plain = false;  // configured client could not be built: library defaults
  std::size_t last_body_bytes = 0;  // the size of the last answer read in full

  explicit Transport(TimeLimits l) : limits(l) {
    global_init();
    easy = curl_easy_init();
    if (easy != nullptr && configure(easy) != CURLE_OK) plain = true;
  }
  ~Transport() {
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The client's fixed settings, applied again before every request (a reset
  // keeps live connections, so they are still reused).
  CURLcode configure(CURL* h) const {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
    };
    set(CURLOPT_NOSIGNAL, 1L);
    // Bodies and bearer tokens must never follow a redirect elsewhere.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "https,http");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The path goes out as built (escaped segments), never dot-collapsed.
    set(CURLOPT_PATH_AS_IS, 1L);
    if (plain) {
      set(CURLOPT_TIMEOUT_MS, 30000L);
      return rc;
    }
    set(CURLOPT_USERAGENT, kUserAgent.data());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    return rc;
  }

  Result<HttpResponse> send(std::string_view method, const std::string& url, const std::string* body,
                            std::optional<std::string_view> bearer) {
    if (easy == nullptr) return fail(ApiError::http("cannot create the HTTP client"));
    curl_easy_reset(easy);
    if (configure(easy) != CURLE_OK && !plain) {
      plain = true;
      curl_easy_reset(easy);
      configure(easy);
    }
    std::array<char, CURL_ERROR_SIZE> errbuf{};
    HttpResponse answer;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf.data());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    BodySink sink{&answer.body};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);

    curl_slist* headers = nullptr;
    std::string auth;
    if (bearer) {
      auth = "Authorization: Bearer " + std::string(*bearer);
      headers = curl_slist_append(headers, auth.c_str());
    }
    if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body != nullptr ? body->data() : "");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
      if (body != nullptr) headers = curl_slist_append(headers, "Content-Type: application/json");
      // No "Expect: 100-continue" round trip before larger bodies.
      headers = curl_slist_append(headers, "Expect:");
    } else if (method == "DELETE") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(easy);
    // Nothing on the handle may point at this call's locals once it returns.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_slist_free_all(headers);
    if (sink.too_large) {
      return fail(ApiError::http(fmt::format("error reading the answer from url ({}): it is larger than the {} MiB "
                                             "an answer may hold",
                                             url, kMaxAnswerBytes >> 20)));
    }
    if (rc != CURLE_OK) {
      const std::string detail = errbuf[0] != '\0' ? std::string(errbuf.data()) : curl_easy_strerror(rc);
      return fail(ApiError::http(fmt::format("error sending request for url ({}): {}", url, detail)));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<std::uint16_t>(status);
    last_body_bytes = answer.body.size();
    return answer;
  }
};

namespace {

// Sends one request and hands the outcome to the shared response handling.
template <class T>
Result<T> exchange(ApiClient::Transport& t, const std::string& base_url, std::string_view method,
                   const std::string& path_and_query, const Value* body, std::optional<std::string_view> bearer) {
  if (auto ok = check_base_url(base_url); !ok) return fail(ok.error());
  std::string text;
  if (body != nullptr) text = json::dump(*body);
  return parse_response<T>(t.send(method, base_url + path_and_query, body != nullptr ? &text : nullptr, bearer));
}

}  // namespace

// ---- client --------------------------------------------------------------------

ApiClient::ApiClient(std::optional<std::string_view> base_url) : ApiClient(base_url, TimeLimits{}) {}

ApiClient::ApiClient(std::optional<std::string_view> base_url, TimeLimits limits)
    : base_url_(normalise_base_url(base_url)), transport_(std::make_unique<Transport>(limits)) {}

ApiClient ApiClient::with_time_limits_for_testing(std::optional<std::string_view> base_url, TimeLimits limits) {
  return ApiClient(base_url, limits);
}

ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;
ApiClient::~ApiClient() = default;

Result<AuthSessionResponse> ApiClient::login(std::string_view email, std::string_view password,
                                             std::string_view device_id) const {
  Value body = object();
  models::put_string_field(body, "email", utf8_text::trim(email));
  models::put_string_field(body, "password", password);
  models::put_string_field(body, "deviceId", device_id);
  models::put_string_field(body, "platform", kPlatform);
  return exchange<AuthSessionResponse>(*transport_, base_url_, "POST", "/v1/auth/login", &body, std::nullopt);
}

Result<AuthSessionResponse> ApiClient::register_account(std::string_view email, std::string_view password,
                                                        std::optional<std::string_view> display_name,
                                                        std::string_view device_id,
                                                        std::optional<models::UseCase> use_case,
                                                        models::ThemeStyle theme_style,
                                                        const std::vector<models::DailyTimeBlock>& daily_blocks) const {
  Value body = object();
  models::put_string_field(body, "email", utf8_text::trim(email));
  models::put_string_field(body, "password", password);
  models::put_string_field(body, "deviceId", device_id);
  models::put_string_field(body, "platform", kPlatform);
  models::put_string_field(body, "themeStyle", models::as_str(theme_style));
  models::put_bool_field(body, "onboardingCompleted", true);
  if (display_name) {
    const auto name = utf8_text::trim(*display_name);
    if (!name.empty()) models::put_string_field(body, "displayName", name);
  }
  if (use_case) models::put_string_field(body, "useCase", models::as_str(*use_case));
  if (!daily_blocks.empty()) body["dailyBlocks"] = models::daily_blocks_to_json(daily_blocks);
  return exchange<AuthSessionResponse>(*transport_, base_url_, "POST", "/v1/auth/register", &body, std::nullopt);
}

Result<OtpRequestResponse> ApiClient::request_otp(std::string_view phone) const {
  Value body = object();
  models::put_string_field(body, "phone", utf8_text::trim(phone));
  return exchange<OtpRequestResponse>(*transport_, base_url_, "POST", "/v1/auth/otp/request", &body, std::nullopt);
}

Result<AuthSessionResponse> ApiClient::otp_verify(std::string_view phone, std::string_view code,
                                                  std::optional<std::string_view> display_name,
                                                  std::string_view device_id) const {
  Value body = object();
  models::put_string_field(body, "phone", utf8_text::trim(phone));
  models::put_string_field(body, "code", utf8_text::trim(code));
  models::put_string_field(body, "deviceId", device_id);
  models::put_string_field(body, "platform", kPlatform);
  models::put_string_field(body, "appVersion", kAppVersion);
  if (display_name) {
    const auto name = utf8_text::trim(*display_name);
    if (!name.empty()) models::put_string_field(body, "displayName", name);
  }
  return exchange<AuthSessionResponse>(*transport_, base_url_, "POST", "/v1/auth/otp/verify", &body, std::nullopt);
}

Result<AuthSessionResponse> ApiClient::refresh(std::string_view refresh_token) const {
  Value body = object();
  models::put_string_field(body, "refreshToken", refresh_token);
  return exchange<AuthSessionResponse>(*transport_, base_url_, "POST", "/v1/auth/refresh", &body, std::nullopt);
}

void ApiClient::logout(std::string_view refresh_token) const {
  if (!check_base_url(base_url_)) return;
  Value body = object();
  models::put_string_field(body, "refreshToken", refresh_token);
  const std::string text = json::dump(body);
  (void)transport_->send("POST", base_url_ + "/v1/auth/logout", &text, std::nullopt);
}

Result<ActiveSessionsResponse> ApiClient::list_sessions(std::string_view access_token) const {
  return exchange<ActiveSessionsResponse>(*transport_, base_url_, "GET", "/v1/auth/sessions", nullptr, access_token);
}

Result<void> ApiClient::revoke_session(std::string_view access_token, std::string_view session_id) const {
  // One path segment whatever the id holds: "/", "..", "?" or "#" cannot aim
  // this authenticated DELETE at another path.
  const std::string path = "/v1/auth/sessions/" + encode_path_segment(session_id);
  if (auto ok = check_base_url(base_url_); !ok) return fail(ok.error());
  auto answer = transport_->send("DELETE", base_url_ + path, nullptr, access_token);
  if (!answer) return fail(answer.error());
  // A success without content has nothing to read.
  if (answer->status == 204 && answer->body.empty()) return {};
  auto value = parse_response<json::Value>(answer);
  if (!value) return fail(value.error());
  return {};
}

Result<SyncPushResponse> ApiClient::sync_push(std::string_view access_token, std::string_view device_id,
                                              const std::vector<models::OutboxOp>& ops) const {
  Value body = object();
  models::put_string_field(body, "deviceId", device_id);
  Value list = Value::array();
  for (const auto& op : ops) {
    Value o = object();
    models::put_string_field(o, "opId", op.op_id);
    models::put_string_field(o, "entityType", op.entity_type);
    models::put_string_field(o, "entityId", op.entity_id);
    models::put_string_field(o, "operation", op.operation);
    models::put_i64_field(o, "baseVersion", op.base_version);
    o["payload"] = op.payload;
    list.push_back(std::move(o));
  }
  body["ops"] = std::move(list);
  return exchange<SyncPushResponse>(*transport_, base_url_, "POST", "/v1/sync/push", &body, access_token);
}

Result<SyncPullResult> ApiClient::sync_pull(std::string_view access_token, std::string_view cursor) const {
  SyncPullResult result;
  std::string current(cursor);
  std::size_t read = 0;
  for (int request = 1;; ++request) {
    const std::string path = "/v1/sync/pull?cursor=" + form_encode(current) + "&limit=" + std::string(kPullPageSize);
    auto page = exchange<SyncPullResponse>(*transport_, base_url_, "GET", path, nullptr, access_token);
    if (!page) return fail(page.error());
    read += transport_->last_body_bytes;
    result.changes.insert(result.changes.end(), std::make_move_iterator(page->changes.begin()),
                          std::make_move_iterator(page->changes.end()));
    result.next_cursor = page->next_cursor;
    // Pages as large as an answer may be would hold 50 of them in memory at
    // once: past one answer's worth the rest waits for the next pull.
    if (!page->has_more || page->next_cursor == current || request >= kPullPageLimit || read >= kMaxAnswerBytes)
      break;
    current = page->next_cursor;
  }
  return result;
}

Result<AssistantStatusResponse> ApiClient::assistant_status(std::optional<std::string_view> access_token) const {
  return exchange<AssistantStatusResponse>(*transport_, base_url_, "GET", "/v1/ai/assistant/status", nullptr,
                                           access_token);
}

Result<AssistantChatResponse> ApiClient::assistant_chat(
    std::optional<std::string_view> access_token, std::string_view device_id,
    std::optional<std::string_view> conversation_id, std::string_view message, std::string_view intent,
    models::Language language, models::CalendarSystem calendar, std::string_view today, std::string_view now_time,
    const std::vector<AssistantChatTurn>& history, const std::vector<models::PlannerItem>& items,
    const std::vector<models::BusyDay>& busy_days, const std::vector<models::Goal>& goals,
    const std::vector<models::DailyTimeBlock>& daily_blocks, std::optional<models::UseCase> use_case,
    std::int32_t default_daily_capacity) const {
  const std::string_view locale = models::as_str(language);
  const std::string_view calendar_name = models::as_str(calendar);

  Value body = object();
  models::put_string_field(body, "message", utf8_text::trim(message));
  models::put_string_field(body, "intent", intent);
  models::put_string_field(body, "locale", locale);
  models::put_string_field(body, "calendarSystem", calendar_name);
  models::put_string_field(body, "todayIso", today);
  models::put_string_field(body, "nowTime", now_time);
  models::put_string_field(body, "timezone", "Asia/Tehran");
  models::put_string_field(body, "deviceId", device_id);
  models::put_optional_string_field(body, "conversationId",
                                    conversation_id ? std::optional<std::string>(*conversation_id) : std::nullopt);
  Value turns = Value::array();
  for (const auto& turn : history) {
    Value t = object();
    models::put_string_field(t, "role", turn.role);
    models::put_string_field(t, "content", turn.content);
    turns.push_back(std::move(t));
  }
  body["history"] = std::move(turns);

  Value snapshot = object();
  models::put_string_field(snapshot, "todayIso", today);
  models::put_string_field(snapshot, "nowTime", now_time);
  models::put_string_field(snapshot, "locale", locale);
  models::put_string_field(snapshot, "calendarSystem", calendar_name);
  models::put_optional_string_field(
      snapshot, "useCase", use_case ? std::optional<std::string>(models::as_str(*use_case)) : std::nullopt);
  snapshot["dailyBlocks"] = models::daily_blocks_to_json(daily_blocks);
  Value settings = object();
  models::put_i32_field(settings, "defaultDailyCapacityMinutes", default_daily_capacity);
  snapshot["settings"] = std::move(settings);

  Value item_list = Value::array();
  for (std::size_t i = 0; i < items.size() && i < kChatItemLimit; ++i) {
    const auto& item = items[i];
    Value o = object();
    models::put_string_field(o, "id", item.id);
    models::put_string_field(o, "title", item.title);
    models::put_optional_string_field(o, "notes", item.notes);
    models::put_item_kind_field(o, item.kind);
    models::put_optional_string_field(o, "scheduledDate", item.scheduled_date);
    models::put_optional_i32_field(o, "startMinute", item.start_minute);
    models::put_i32_field(o, "durationMinutes", item.duration_minutes);
    models::put_item_status_field(o, item.status);
    models::put_i32_field(o, "priority", item.priority);
    models::put_bool_field(o, "isPinned", item.is_pinned);
    models::put_optional_string_field(o, "goalId", item.goal_id);
    models::put_optional_string_field(o, "boardId", item.board_id);
    item_list.push_back(std::move(o));
  }
  snapshot["items"] = std::move(item_list);

  Value busy_list = Value::array();
  for (const auto& day : busy_days) {
    Value o = object();
    models::put_string_field(o, "id", day.id);
    models::put_string_field(o, "date", day.date);
    models::put_string_field(o, "level", models::as_str(day.level));
    models::put_i32_field(o, "availableMinutes", day.available_minutes);
    models::put_optional_string_field(o, "label", day.label);
    busy_list.push_back(std::move(o));
  }
  snapshot["busyDays"] = std::move(busy_list);

  Value goal_list = Value::array();
  for (const auto& goal : goals) {
    Value o = object();
    models::put_string_field(o, "id", goal.id);
    models::put_string_field(o, "title", goal.title);
    models::put_goal_period_field(o, goal.period_type);
    models::put_goal_status_field(o, goal.status);
    models::put_optional_string_field(o, "targetDate", goal.target_date);
    models::put_optional_string_field(o, "notes", goal.description);
    goal_list.push_back(std::move(o));
  }
  snapshot["goals"] = std::move(goal_list);
  body["planSnapshot"] = std::move(snapshot);

  if (auto ok = check_base_url(base_url_); !ok) return fail(ok.error());
  const std::string text = json::dump(body);
  auto answer = transport_->send("POST", base_url_ + "/v1/ai/assistant/chat", &text, access_token);
  if (!answer) return fail(answer.error());
  if (answer->status == 404) {
    // Older services answer the same request at the earlier path.
    answer = transport_->send("POST", base_url_ + "/v1/ai/assist", &text, access_token);
    if (!answer) return fail(answer.error());
  }
  return parse_response<AssistantChatResponse>(answer);
}

}  // namespace telvo::api
