// A stand-in for the planner service, for tests and benchmarks only.
//
// It listens on 127.0.0.1 on a free port and serves real HTTP from a background
// thread. Every request is recorded as it arrived on the wire. A test can script
// answers per method and path; whatever is not scripted is answered by a small
// built-in planner service: accounts and tokens, device sessions, and a record
// store with versions and a change log, so that a push from one client and a pull
// by another round-trip real records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace telvo::testing {

// One request as the stand-in received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // raw request path, percent-escapes kept
  std::string query;  // raw query text after '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = 0;  // the client's port: equal ports mean one reused connection

  // Value of the first header of that name (names compared case-insensitively).
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  nlohmann::ordered_json json() const;  // body parsed; discarded value when not JSON
};

// A scripted answer.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
  // Wait this long before answering (for time-limit tests).
  std::chrono::milliseconds delay{0};
  // Announce the whole body but send only this many bytes, then drop the connection.
  std::optional<std::size_t> drop_after;
  // Send the body again and again as one chunked answer of this many bytes
  // (kEndless: until the client hangs up).
  std::optional<std::size_t> stream_bytes;
  static constexpr std::size_t kEndless = static_cast<std::size_t>(-1);
  // Answer every matching request with this, not just the next one.
  bool repeat = false;

  static Answer json(int status, std::string body) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
  }
};

// A record as the stand-in's store keeps it.
struct ServiceRecord {
  std::string entity_type;
  std::string entity_id;
  std::int64_t version = 0;
  nlohmann::ordered_json payload;
  std::optional<std::int64_t> deleted_at;
  std::int64_t updated_at = 0;
  std::string origin_device_id;
};

class StandInService {
 public:
  StandInService();
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& base_url() const { return base_url_; }
  int port() const { return port_; }

  // Queues an answer for the next request with this method and raw path.
  void script(std::string method, std::string path, Answer answer);

  // Called on the service's thread for every request as it arrives, before
  // it is answered (and outside the service's own lock).
  void set_on_request(std::function<void(const RecordedRequest&)> hook);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  void clear_requests();

  // --- built-in service -------------------------------------------------------
  // Registers an account that can sign in by e-mail; returns its user id.
  std::string add_account(std::string email, std::string password);
  // Issues a token pair for an account (as a sign-in would) without a request.
  struct Tokens {
    std::string access_token;
    std::string refresh_token;
  };
  Tokens issue_tokens(std::string_view user_id);
  // Every access token issued so far stops being accepted (answers 401).
  void expire_access_tokens();
  // A refresh answers with a new refresh token and retires the old one.
  void set_rotate_refresh_tokens(bool on);
  // The push answers with neither accepted entries nor conflicts.
  void set_ignore_pushes(bool on);

  // Writes a record straight into the service's store and logs it as a change.
  void put_record(std::string entity_type, std::string entity_id, nlohmann::ordered_json payload,
                  std::optional<std::int64_t> deleted_at = std::nullopt,
                  std::string origin_device_id = "service");
  std::optional<ServiceRecord> record(std::string_view entity_type, std::string_view entity_id) const;
  std::vector<ServiceRecord> records() const;
  std::size_t change_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string base_url_;
  int port_ = 0;
};

}  // namespace telvo::testing
