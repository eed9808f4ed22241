// Stand-in planner service for tests (see stand_in_service.hpp).
#include "stand_in_service.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <set>
#include <stdexcept>

#include <httplib.h>

namespace telvo::testing {
namespace {

using Json = nlohmann::ordered_json;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Decodes %XX escapes; in form-encoded text '+' also stands for a space.
std::string percent_decode(std::string_view s, bool form = true) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Two characters must follow the percent sign; a cut-off escape such as "%4" at the end is
    // copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      int v = 0;
      auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      // Both characters must be used up by the number. "%41" gives 65, the letter A, while "%4G"
      // stops after one digit and is copied unchanged.
      if (r.ec == std::errc{} && r.ptr == s.data() + i + 3) {
        out.push_back(static_cast<char>(v));
        // Skips the two digits; the loop's own step then moves past the percent sign.
        i += 2;
        continue;
      }
    }
    out.push_back(form && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

// Query pairs of a form-encoded query text.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A name without '=' gets an empty value, so "a&b=1" gives a with "" and b with "1".
      out.emplace_back(percent_decode(part), "");
    } else {
      out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
    // Without another '&' the part just read was the last one. A trailing '&' leaves an empty
    // text, which ends the loop without adding a pair.
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

std::string error_body(std::string_view code, std::string_view message) {
  Json j;
  j["error"] = code;
  j["message"] = message;
  return j.dump();
}

}  // namespace

// Returns the first match when a header was sent more than once; header_count shows whether it
// was.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

nlohmann::ordered_json RecordedRequest::json() const {
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing; push answers such a body with 400.
  return nlohmann::ordered_json::parse(body, nullptr, false);
}

// The server together with everything it remembers. Server threads and the test's own thread both
// reach this state, so the log, hook, scripts, accounts, tokens, records and settings are used
// only with mu held.
struct StandInService::Impl {
  httplib::Server server;
  std::thread thread;

  // Mutable so that the const readers, such as requests() and record(), can lock it.
  mutable std::mutex mu;
  // Wakes answers that are sitting out a delay, so that shutting down does not wait for them.
  std::condition_variable stop_cv;
  bool stopping = false;

  std::vector<RecordedRequest> log;
  std::function<void(const RecordedRequest&)> on_request;
  // Answers queued per method and path, the path without its query; the oldest is used first.
  std::map<std::pair<std::string, std::string>, std::deque<Answer>> scripts;

  // An empty email or phone means the account has no such sign-in method, and user_json reports it
  // as null.
  struct Account {
    std::string user_id;
    std::string email;
    std::string password;
    std::string phone;
  };
  struct Session {
    std::string id;
    std::string user_id;
    std::string device_id;
    std::string platform;
    std::optional<std::string> app_version;
    std::string user_agent;
    std::int64_t created_at = 0;
    std::int64_t last_used_at = 0;
    // Kept so that deleting the session can also revoke its refresh token.
    std::string refresh_token;
  };
  std::vector<Account> accounts;
  std::map<std::string, std::string> access_tokens;   // token -> user id
  std::map<std::string, std::string> refresh_tokens;  // token -> user id
  std::map<std::string, std::string> otp_codes;       // phone -> code
  std::vector<Session> sessions;
  // While off, a refresh hands back the same refresh token.
  bool rotate_refresh = false;
  bool ignore_pushes = false;
  // Shared by sign-ins, issue_tokens and refreshes, so no two tokens get the same number.
  std::uint64_t token_counter = 0;

  // A copy of a record as it was at one change. Later edits add further entries, so a pull replays
  // each version in turn and not just the latest.
  struct Change {
    std::int64_t seq;
    std::string entity_type;
    std::string entity_id;
    std::int64_t version;
    Json payload;
    std::optional<std::int64_t> deleted_at;
    std::string origin_device_id;
    std::int64_t updated_at;
  };
  // The current state of each record by type and id. Deleted records stay here with deleted_at
  // set, which lets push recognise a repeated delete or a revival.
  std::map<std::pair<std::string, std::string>, ServiceRecord> store;
  std::vector<Change> changes;

  // --- helpers, all called with mu held ---------------------------------------

  std::int64_t log_change(const ServiceRecord& r) {
    // Numbers start at 1 and follow the position in the list: entry i has number i + 1. Pull
    // relies on this to use a cursor as an index, so entries must not be removed or reordered.
    const auto seq = static_cast<std::int64_t>(changes.size()) + 1;
    changes.push_back(Change{seq, r.entity_type, r.entity_id, r.version, r.payload, r.deleted_at,
                             r.origin_device_id, r.updated_at});
    return seq;
  }

  // The pointer goes into the accounts vector and is valid only until another account is added.
  Account* account_by_id(std::string_view id) {
    for (auto& a : accounts)
      if (a.user_id == id) return &a;
    return nullptr;
  }

  Tokens issue(std::string_view user_id) {
    ++token_counter;
    // The third issue for user-1 gives "at-3-user-1" and "rt-3-user-1".
    Tokens t{"at-" + std::to_string(token_counter) + "-" + std::string(user_id),
             "rt-" + std::to_string(token_counter) + "-" + std::string(user_id)};
    access_tokens[t.access_token] = std::string(user_id);
    refresh_tokens[t.refresh_token] = std::string(user_id);
    return t;
  }

  std::optional<std::string> bearer_user(const httplib::Request& req) {
    const auto auth = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (auth.rfind(prefix, 0) != 0) return std::nullopt;
    auto it = access_tokens.find(auth.substr(prefix.size()));
    if (it == access_tokens.end()) return std::nullopt;
    return it->second;
  }

  Json user_json(const Account& a) {
    Json u;
    u["id"] = a.user_id;
    u["phone"] = a.phone.empty() ? Json(nullptr) : Json(a.phone);
    u["email"] = a.email.empty() ? Json(nullptr) : Json(a.email);
    u["role"] = "user";
    u["planTier"] = "free";
    u["locale"] = "fa";
    u["onboardingCompleted"] = true;
    u["linkedMethods"] = Json{{"phone", !a.phone.empty()}, {"emailPassword", !a.email.empty()}, {"google", false}};
    return u;
  }

  Answer session_answer(const Account& a, const Json& body, bool is_new) {
    // Must come before the session id is made: issue raises the counter that the id then shares
    // with the tokens.
    const auto t = issue(a.user_id);
    Session s;
    s.id = "sess-" + std::to_string(token_counter);
    s.user_id = a.user_id;
    s.device_id = body.value("deviceId", "");
    s.platform = body.value("platform", "web");
    // A missing or non-text version stays unset and is listed as null.
    if (body.contains("appVersion") && body["appVersion"].is_string()) s.app_version = body["appVersion"];
    s.created_at = s.last_used_at = now_ms();
    s.refresh_token = t.refresh_token;
    sessions.push_back(s);
    Json out;
    out["sessionId"] = s.id;
    out["accessToken"] = t.access_token;
    out["refreshToken"] = t.refresh_token;
    out["expiresInSec"] = 3600;
    out["user"] = user_json(a);
    out["isNewUser"] = is_new;
    return Answer::json(200, out.dump());
  }

  static Answer unauthorized() { return Answer::json(401, error_body("unauthorized", "Access token is not valid")); }

  // Answers requests that have no script. Runs with mu held from the log entry to the finished
  // answer, so requests change the state one at a time.
  Answer handle(const RecordedRequest& r, const httplib::Request& req) {
    const Json body = r.json();
    const auto& m = r.method;
    const auto& p = r.path;
    if (m == "POST" && p == "/v1/auth/login") {
      for (auto& a : accounts) {
        // Accounts made by phone have an empty e-mail and password; without the first test a login
        // with both fields empty would match one of them.
        if (!a.email.empty() && a.email == body.value("email", "") && a.password == body.value("password", ""))
          return session_answer(a, body, false);
      }
      return Answer::json(401, error_body("invalid_credentials", "Invalid e-mail or password"));
    }
    if (m == "POST" && p == "/v1/auth/register") {
      const std::string email = body.value("email", "");
      for (auto& a : accounts)
        if (a.email == email) return Answer::json(409, error_body("email_taken", "E-mail already registered"));
      // Accounts are not removed, so counting them gives an id that is not yet taken. add_account
      // numbers in the same way.
      accounts.push_back(Account{"user-" + std::to_string(accounts.size() + 1), email, body.value("password", ""), ""});
      return session_answer(accounts.back(), body, true);
    }
    if (m == "POST" && p == "/v1/auth/otp/request") {
      const std::string phone = body.value("phone", "");
      // A fixed code, also returned in the reply, lets a test finish the sign-in. Asking again
      // simply sets the entry anew.
      otp_codes[phone] = "123456";
      Json out{{"ok", true}, {"phone", phone}, {"expiresInSec", 120}, {"deliveryMode", "dev"}, {"devOtpCode", "123456"}};
      return Answer::json(200, out.dump());
    }
    if (m == "POST" && p == "/v1/auth/otp/verify") {
      const std::string phone = body.value("phone", "");
      auto it = otp_codes.find(phone);
      // A wrong code leaves the entry in place for another try; the right one is erased below and
      // works once.
      if (it == otp_codes.end() || it->second != body.value("code", ""))
        return Answer::json(400, error_body("invalid_code", "Invalid code"));
      otp_codes.erase(it);
      for (auto& a : accounts)
        if (a.phone == phone) return session_answer(a, body, false);
      // An unknown phone number creates an account, and the reply then says isNewUser.
      accounts.push_back(Account{"user-" + std::to_string(accounts.size() + 1), "", "", phone});
      return session_answer(accounts.back(), body, true);
    }
    if (m == "POST" && p == "/v1/auth/refresh") {
      auto it = refresh_tokens.find(body.value("refreshToken", ""));
      if (it == refresh_tokens.end())
        return Answer::json(401, error_body("invalid_refresh_token", "Refresh token is not valid"));
      // Copies, because erasing the entry during rotation would leave the iterator dangling.
      const std::string user = it->second;
      const std::string old_refresh = it->first;
      auto* a = account_by_id(user);
      // Every refresh gives a new access token, while those issued earlier keep working until
      // expire_access_tokens is called.
      ++token_counter;
      const std::string access = "at-" + std::to_string(token_counter) + "-" + user;
      access_tokens[access] = user;
      std::string refresh = old_refresh;
      if (rotate_refresh) {
        refresh = "rt-" + std::to_string(token_counter) + "-" + user;
        // After a rotation the old refresh token is refused with 401.
        refresh_tokens.erase(old_refresh);
        refresh_tokens[refresh] = user;
      }
      Json out;
      out["accessToken"] = access;
      out["refreshToken"] = refresh;
      out["expiresInSec"] = 3600;
      // issue_tokens accepts ids that belong to no account; for those the reply carries just the
      // id.
      out["user"] = a ? user_json(*a) : Json{{"id", user}};
      return Answer::json(200, out.dump());
    }
    if (m == "POST" && p == "/v1/auth/logout") {
      // An unknown token erases nothing and the answer is still ok, so logging out twice succeeds.
      refresh_tokens.erase(body.value("refreshToken", ""));
      return Answer::json(200, R"({"ok":true})");
    }
    if (m == "GET" && p == "/v1/auth/sessions") {
      auto user = bearer_user(req);
      if (!user) return unauthorized();
      Json list = Json::array();
      for (const auto& s : sessions) {
        if (s.user_id != *user) continue;
        Json o;
        o["id"] = s.id;
        o["deviceId"] = s.device_id;
        o["platform"] = s.platform;
        o["appVersion"] = s.app_version ? Json(*s.app_version) : Json(nullptr);
        o["userAgent"] = r.header("User-Agent").value_or("");
        o["lastUsedAt"] = s.last_used_at;
        o["createdAt"] = s.created_at;
        // Thirty days in milliseconds. The LL suffix makes the product 64-bit, since 2,592,000,000
        // does not fit in a 32-bit int.
        o["expiresAt"] = s.created_at + 30LL * 24 * 3600 * 1000;
        list.push_back(o);
      }
      return Answer::json(200, Json{{"sessions", list}, {"maxConcurrentSessions", 5}}.dump());
    }
    if (m == "DELETE" && p.rfind("/v1/auth/sessions/", 0) == 0) {
      auto user = bearer_user(req);
      if (!user) return unauthorized();
      const std::string raw = p.substr(std::string_view("/v1/auth/sessions/").size());
      // Checked before decoding, so an escaped slash inside an id is accepted while an extra path
      // segment is not.
      if (raw.find('/') != std::string::npos) return Answer::json(404, error_body("not_found", "No such route"));
      // This is a path and not form text, so a '+' has to stay a '+'.
      const std::string id = percent_decode(raw, false);
      // Another user's session gets the same 404 as one that does not exist.
      auto it = std::find_if(sessions.begin(), sessions.end(),
                             [&](const Session& s) { return s.id == id && s.user_id == *user; });
      if (it == sessions.end()) return Answer::json(404, error_body("not_found", "No such session"));
      // Revokes the refresh token along with the session; access tokens already issued still work.
      refresh_tokens.erase(it->refresh_token);
      sessions.erase(it);
      return Answer::json(200, "{}");
    }
    if (m == "GET" && p == "/v1/ai/assistant/status") {
      return Answer::json(200, R"({"enabled":true,"llmAvailable":false,"mode":"stand_in","suggestions":[]})");
    }
    if (m == "POST" && p == "/v1/ai/assistant/chat") {
      Json out;
      // A conversation id sent by the client is echoed, otherwise a fixed one starts the
      // conversation.
      out["conversationId"] = body.contains("conversationId") && body["conversationId"].is_string()
                                  ? body["conversationId"].get<std::string>()
                                  : std::string("conv-1");
      out["reply"] = "Stand-in reply";
      out["mode"] = "stand_in";
      out["actions"] = Json::array();
      return Answer::json(200, out.dump());
    }
    if (m == "POST" && p == "/v1/sync/push") {
      if (!bearer_user(req)) return unauthorized();
      return push(body);
    }
    if (m == "GET" && p == "/v1/sync/pull") {
      if (!bearer_user(req)) return unauthorized();
      return pull(query_pairs(r.query));
    }
    return Answer::json(404, error_body("not_found", "No such route"));
  }

  // Takes the ops in order, each seeing the effect of those before it, and puts each one in either
  // the accepted or the conflicts list. A conflict does not stop the rest, and the request as a
  // whole still answers 200.
  Answer push(const Json& body) {
    if (!body.is_object() || !body.contains("ops") || !body["ops"].is_array() || !body.contains("deviceId"))
      return Answer::json(400, error_body("bad_request", "Malformed push"));
    const std::string device = body["deviceId"].is_string() ? body["deviceId"].get<std::string>() : "";
    Json accepted = Json::array();
    Json conflicts = Json::array();
    // The push looks successful but names none of its ops as accepted or in conflict, and nothing
    // is stored or logged.
    if (ignore_pushes) {
      return Answer::json(200, Json{{"accepted", accepted}, {"conflicts", conflicts},
                                    {"serverCursor", std::to_string(changes.size())}}.dump());
    }
    for (const auto& op : body["ops"]) {
      const std::string op_id = op.value("opId", "");
      const std::string type = op.value("entityType", "");
      const std::string id = op.value("entityId", "");
      const std::string operation = op.value("operation", "");
      const std::int64_t base = op.value("baseVersion", std::int64_t{0});
      const Json payload = op.contains("payload") ? op["payload"] : Json(nullptr);
      auto key = std::make_pair(type, id);
      auto it = store.find(key);
      const std::int64_t now = now_ms();
      auto accept = [&](const ServiceRecord& rec, bool logged) {
        // An accept without a change of its own reports the current end of the log as its sequence
        // number.
        std::int64_t seq = logged ? log_change(rec) : static_cast<std::int64_t>(changes.size());
        accepted.push_back(Json{{"opId", op_id}, {"entityId", id}, {"newVersion", rec.version}, {"serverSeq", seq}});
      };
      // Sends back the version and payload kept here, so the client can take them over.
      auto conflict = [&](const ServiceRecord& rec) {
        conflicts.push_back(Json{{"opId", op_id},
                                 {"entityType", type},
                                 {"entityId", id},
                                 {"serverVersion", rec.version},
                                 {"serverPayload", rec.payload}});
      };
      if (operation == "DELETE") {
        if (it != store.end() && it->second.deleted_at) {
          accept(it->second, false);  // already gone here
          continue;
        }
        // For example, a delete based on version 2 of a record now at version 3 is refused.
        if (it != store.end() && it->second.version != base) {
          conflict(it->second);
          continue;
        }
        // A delete of an unknown record is accepted whatever its base version: it starts from
        // version 0 and is stored as a deleted record at version 1.
        ServiceRecord rec = it != store.end() ? it->second : ServiceRecord{type, id, 0, payload, {}, 0, device};
        rec.version += 1;
        // The client's own deletion time is kept when it is an integer; otherwise the service's
        // clock is used.
        rec.deleted_at = payload.is_object() && payload.contains("deletedAt") && payload["deletedAt"].is_number_integer()
                             ? payload["deletedAt"].get<std::int64_t>()
                             : now;
        rec.updated_at = now;
        rec.origin_device_id = device;
        store[key] = rec;
        accept(rec, true);
      } else {
        // An edit of a record deleted here revives it; an edit made on a stale
        // version of a live record loses to the copy kept here.
        if (it != store.end() && !it->second.deleted_at && it->second.version != base) {
          conflict(it->second);
          continue;
        }
        // The version continues from the copy kept here and not from the client's base. A new
        // record gets 1, and reviving one deleted at version 4 gives 5. The empty field clears
        // deleted_at, and the payload replaces the old one as a whole.
        ServiceRecord rec{type, id, (it != store.end() ? it->second.version : 0) + 1, payload, {}, now, device};
        store[key] = rec;
        accept(rec, true);
      }
    }
    Json out;
    out["accepted"] = accepted;
    out["conflicts"] = conflicts;
    out["serverCursor"] = std::to_string(changes.size());
    return Answer::json(200, out.dump());
  }

  // Returns the changes after the cursor, oldest first and at most limit of them. It does not
  // leave out the asking device's own changes.
  Answer pull(const std::vector<std::pair<std::string, std::string>>& q) {
    std::string cursor = "0";
    std::size_t limit = 200;
    for (const auto& [k, v] : q) {
      if (k == "cursor") cursor = v;
      if (k == "limit") limit = static_cast<std::size_t>(std::stoul(v.empty() ? "200" : v));
    }
    std::int64_t from = 0;
    auto r = std::from_chars(cursor.data(), cursor.data() + cursor.size(), from);
    // The whole text must be a number from 0 up; an empty cursor, "12x" and "-1" are all answered
    // with 400.
    if (r.ec != std::errc{} || r.ptr != cursor.data() + cursor.size() || from < 0)
      return Answer::json(400, error_body("bad_cursor", "Cursor is not valid"));
    Json list = Json::array();
    // Cursor n means the first n changes are known, so reading starts at index n. A cursor past
    // the end is cut to the size of the log and gives an empty list.
    std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(from, static_cast<std::int64_t>(changes.size())));
    std::int64_t last = from;
    // With five changes, cursor 2 and limit 2, this sends numbers 3 and 4, returns cursor "4" and
    // sets hasMore because one is left.
    for (; i < changes.size() && list.size() < limit; ++i) {
      const auto& c = changes[i];
      Json o;
      o["entityType"] = c.entity_type;
      o["entityId"] = c.entity_id;
      o["version"] = c.version;
      o["serverSeq"] = c.seq;
      o["deletedAt"] = c.deleted_at ? Json(*c.deleted_at) : Json(nullptr);
      o["payload"] = c.payload;
      o["originDeviceId"] = c.origin_device_id;
      o["updatedAt"] = c.updated_at;
      list.push_back(std::move(o));
      last = c.seq;
    }
    Json out;
    out["changes"] = std::move(list);
    // When nothing was sent this is the cursor that came in, so an idle client keeps its place.
    out["nextCursor"] = std::to_string(last);
    out["hasMore"] = i < changes.size();
    return Answer::json(200, out.dump());
  }
};

// Sets up one handler for all paths, binds a port and starts the server thread. It returns once
// the server is running, so a test can connect straight away.
StandInService::StandInService() : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  // High limits keep the server from closing a connection that a client wants to use again.
  s.set_keep_alive_max_count(100000);
  s.set_keep_alive_timeout(30);
  s.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    // The target is the text as sent, with its escapes and query, while httplib has already
    // decoded the path; the path is used only when there is no target.
    const std::string& target = req.target.empty() ? req.path : req.target;
    const auto qpos = target.find('?');
    r.path = target.substr(0, qpos);
    r.query = qpos == std::string::npos ? std::string() : target.substr(qpos + 1);
    for (const auto& [k, v] : req.headers) {
      // Headers httplib adds on its own side are not part of what was sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    r.body = req.body;
    r.remote_port = req.remote_port;

    std::function<void(const RecordedRequest&)> hook;
    {
      std::lock_guard lock(impl_->mu);
      // The hook is copied under the lock and called without it. It may therefore call the
      // service's own methods, which take mu themselves and would otherwise deadlock.
      hook = impl_->on_request;
    }
    // Runs before the request is logged and before scripts are looked up, so an answer scripted by
    // the hook can serve this very request.
    if (hook) hook(r);

    Answer answer;
    {
      std::unique_lock lock(impl_->mu);
      impl_->log.push_back(r);
      auto it = impl_->scripts.find({r.method, r.path});
      if (it != impl_->scripts.end() && !it->second.empty()) {
        answer = it->second.front();
        // A repeating answer stays at the front, so answers queued behind it are not reached. Once
        // the queue is empty, requests go to handle again.
        if (!answer.repeat) it->second.pop_front();
      } else {
        answer = impl_->handle(r, req);
      }
      if (answer.delay.count() > 0) {
        // Waiting gives up mu, so other requests carry on meanwhile. The request is already logged
        // and its effects applied before the delay, and shutting down cuts the delay short.
        impl_->stop_cv.wait_for(lock, answer.delay, [this] { return impl_->stopping; });
      }
    }
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    if (answer.drop_after) {
      // httplib calls the provider after this handler has returned, when answer is gone, so the
      // body is shared with the lambda.
      auto body = std::make_shared<std::string>(answer.body);
      const std::size_t keep = std::min(*answer.drop_after, body->size());
      // Announces the full length but delivers only part: with a 10-byte body and drop_after 4,
      // the client is promised 10 bytes and gets 4.
      res.set_content_provider(body->size(), answer.content_type,
                               [body, keep](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 if (keep > 0) sink.write(body->data(), keep);
                                 return false;  // abort: the connection is closed mid-body
                               });
    } else if (answer.stream_bytes && !answer.body.empty()) {
      auto body = std::make_shared<std::string>(answer.body);
      res.set_chunked_content_provider(
          answer.content_type, [body, left = *answer.stream_bytes](std::size_t, httplib::DataSink& sink) mutable {
            // Repeats the body until the wanted number of bytes is out: 10 bytes from a 4-byte
            // body go as 4, 4 and 2. An empty body is ruled out above because the count would then
            // never fall.
            const std::size_t n = std::min(left, body->size());
            if (!sink.write(body->data(), n)) return false;  // the client hung up
            // An endless stream is not counted down, so it runs until a write fails.
            if (left != Answer::kEndless) left -= n;
            if (left == 0) sink.done();
            return true;
          });
    } else if (!answer.body.empty()) {
      res.set_content(answer.body, answer.content_type);
    }
  };
  // One pattern catches every path for each method; the choice of route is left to scripts and
  // handle.
  const std::string all = R"(.*)";
  s.Get(all, handler);
  s.Post(all, handler);
  s.Put(all, handler);
  s.Delete(all, handler);
  s.Patch(all, handler);
  // The system picks a free port, so several instances can run side by side. Binding comes before
  // the thread starts, so the address is known and a failure can be thrown from here.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("stand-in service: cannot bind to 127.0.0.1");
  base_url_ = "http://127.0.0.1:" + std::to_string(port_);
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: first release delayed answers, then stop the server, then join its thread.
// Only after that may the members used by the handlers be destroyed.
StandInService::~StandInService() {
  {
    // The flag is set under the lock so that a handler about to wait cannot check it, miss the
    // wake-up and sleep through its whole delay.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Adds to the end of the queue for this method and path, so several calls script successive
// answers. The path must be given without a query.
void StandInService::script(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts[{std::move(method), std::move(path)}].push_back(std::move(answer));
}

// An empty function removes the hook. A request that has already copied the old one may still call
// it.
void StandInService::set_on_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->on_request = std::move(hook);
}

// Returns a copy, which later requests do not change.
std::vector<RecordedRequest> StandInService::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<RecordedRequest> StandInService::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

// Clears only the log; scripts, accounts, records and changes remain.
void StandInService::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

std::string StandInService::add_account(std::string email, std::string password) {
  std::lock_guard lock(impl_->mu);
  std::string id = "user-" + std::to_string(impl_->accounts.size() + 1);
  impl_->accounts.push_back(Impl::Account{id, std::move(email), std::move(password), ""});
  return id;
}

// Needs no account for the id and creates no session, so these tokens do not show up in the
// session list.
StandInService::Tokens StandInService::issue_tokens(std::string_view user_id) {
  std::lock_guard lock(impl_->mu);
  return impl_->issue(user_id);
}

// Refresh tokens stay valid, so a client that meets the 401 can still refresh.
void StandInService::expire_access_tokens() {
  std::lock_guard lock(impl_->mu);
  impl_->access_tokens.clear();
}

void StandInService::set_rotate_refresh_tokens(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->rotate_refresh = on;
}

void StandInService::set_ignore_pushes(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->ignore_pushes = on;
}

// Stores a record as if another device had pushed it: the version goes up by one without any
// conflict check, and the change is logged for the next pull. A deleted_at value stores it as
// deleted.
void StandInService::put_record(std::string entity_type, std::string entity_id, nlohmann::ordered_json payload,
                                std::optional<std::int64_t> deleted_at, std::string origin_device_id) {
  std::lock_guard lock(impl_->mu);
  // The key copies both names before they are moved into the record below.
  auto key = std::make_pair(entity_type, entity_id);
  auto it = impl_->store.find(key);
  ServiceRecord rec{std::move(entity_type), std::move(entity_id),
                    (it != impl_->store.end() ? it->second.version : 0) + 1,
                    std::move(payload), deleted_at, now_ms(), std::move(origin_device_id)};
  impl_->store[key] = rec;
  impl_->log_change(rec);
}

// Also returns deleted records; their deleted_at is set.
std::optional<ServiceRecord> StandInService::record(std::string_view entity_type, std::string_view entity_id) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->store.find({std::string(entity_type), std::string(entity_id)});
  if (it == impl_->store.end()) return std::nullopt;
  return it->second;
}

// Sorted by type and then by id, the order of the map, not by the time of writing.
std::vector<ServiceRecord> StandInService::records() const {
  std::lock_guard lock(impl_->mu);
  std::vector<ServiceRecord> out;
  for (const auto& [k, v] : impl_->store) out.push_back(v);
  return out;
}

// Equals the sequence number of the latest change, and so the cursor of a client that has pulled
// everything.
std::size_t StandInService::change_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->changes.size();
}

}  // namespace telvo::testing
