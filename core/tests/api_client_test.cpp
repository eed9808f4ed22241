// The service client against the stand-in planner service on loopback.
#include <telvo/api/client.hpp>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stand_in_service.hpp"

namespace telvo::api {
namespace {

using telvo::testing::Answer;
using telvo::testing::RecordedRequest;
using telvo::testing::StandInService;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Carries just the fields a session answer must have, so everything else in the parsed record
// takes its default. Tests also append text to it to check what may follow a complete JSON
// document.
constexpr std::string_view kLoginOk =
    R"({"accessToken":"at","refreshToken":"rt","expiresInSec":3600,"user":{"id":"u1"}})";

// A loopback port where nothing listens.
int closed_port() {
  // The socket is bound but never put into the listening state, and it is closed before the port
  // is returned, so a connection attempt to that port is refused at once instead of waiting for a
  // timeout.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves sin_port at 0, which asks the kernel to choose a free port during
  // bind.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname reads back the port the kernel chose. The length is passed by pointer because the
  // call both reads and updates it.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The kernel stores the port in network byte order. Without the conversion the decimal number
  // put into the URL would name a different port on a little-endian machine.
  return ntohs(addr.sin_port);
}

// Gives each test its own service and a client pointed at it. GoogleTest builds a new fixture
// object per test, so scripted answers and recorded requests do not carry over from one test to
// the next.
class ClientTest : public ::testing::Test {
 protected:
  // Must stay declared before the client: members are initialised in declaration order, and the
  // client's initialiser calls svc.base_url().
  StandInService svc;
  ApiClient client{svc.base_url()};

  // Returns the sole recorded request and marks the test failed if there is any other number. It
  // uses EXPECT because ASSERT needs a function returning void, and so it has to handle an empty
  // list itself: an empty request is returned rather than calling front() on an empty vector.
  RecordedRequest only_request() {
    auto all = svc.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordedRequest{} : all.front();
  }
};

// ---- building the client ---------------------------------------------------------

TEST(ClientBaseUrl, IsNormalised) {
  const std::string def(models::kDefaultApiBaseUrl);
  // Surrounding whitespace goes first, including the non-breaking space U+00A0, and trailing
  // slashes after it. Text that is blank once trimmed, like no text at all, selects the default.
  // "///" is not blank, so it does not select the default and ends up as an empty URL.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"  https://api.example.org//  ", "https://api.example.org"},
      {"\u00a0https://h/v\t\n", "https://h/v"},
      {"   ", def},
      {"", def},
      {std::nullopt, def},
      {"///", ""},
  };
  for (const auto& [in, out] : cases) {
    // The view points into the string held by cases, which outlives the client built in this
    // round.
    ApiClient c(in ? std::optional<std::string_view>(*in) : std::nullopt);
    EXPECT_EQ(c.base_url(), out) << (in ? *in : "none");
  }
  // A change to the built-in default that alters its length fails here, while the table above
  // would follow it silently because it is built from the same constant.
  EXPECT_EQ(def.size(), 24u);
}

TEST(ClientBaseUrl, OnlyHttpsOrLoopbackHttp) {
  const std::vector<std::pair<std::string, std::optional<ApiError::Kind>>> cases = {
      {"https://api.example.org", std::nullopt},
      {"HTTPS://api.example.org:8443/base", std::nullopt},
      {"http://127.0.0.1:8080", std::nullopt},
      {"http://127.9.8.7", std::nullopt},
      {"http://localhost:1234/x", std::nullopt},
      {"http://[::1]:99", std::nullopt},
      {"http://api.example.org", ApiError::Kind::InvalidInput},
      {"http://127.0.0.1.example.org", ApiError::Kind::InvalidInput},
      {"http://127.0.0.1@example.org", ApiError::Kind::InvalidInput},
      {"http://10.0.0.1", ApiError::Kind::InvalidInput},
      {"ftp://127.0.0.1", ApiError::Kind::InvalidInput},
      {"file:///etc/passwd", ApiError::Kind::InvalidInput},
      {"api.example.org", ApiError::Kind::Http},
      {"", ApiError::Kind::Http},
  };
  for (const auto& [url, kind] : cases) {
    auto r = check_base_url(url);
    if (!kind) {
      // GoogleTest evaluates the streamed message only when the expectation fails, so r.error() is
      // not read on an accepted URL.
      EXPECT_TRUE(r) << url << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << url;
      EXPECT_EQ(r.error().kind(), *kind) << url;
    }
  }
}

TEST(ClientBaseUrl, RefusedUrlsSendNothing) {
  StandInService svc;
  // Construction itself reports nothing for a refused URL. The refusal comes back as the error of
  // the first call.
  ApiClient plain_remote("http://example.invalid");
  auto r = plain_remote.request_otp("0912");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::InvalidInput);

  // "//" is normalised to an empty base URL. That has no scheme, so the call fails as Http, the
  // same kind check_base_url gives for "".
  ApiClient slashes("//");
  auto h = slashes.refresh("rt");
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), ApiError::Kind::Http);
  slashes.logout("rt");  // still no failure
  EXPECT_TRUE(svc.requests().empty());
}

TEST(ClientRequestRules, EncodingHelpers) {
  // Form encoding turns a space into "+" and escapes "&", which would otherwise end the value and
  // start another parameter.
  EXPECT_EQ(form_encode("a b&c"), "a+b%26c");
  // The two encoders differ on "~": form encoding escapes it as %7E, a path segment keeps it.
  // Non-ASCII text is escaped byte by byte in UTF-8, so "é" becomes the two escapes %C3%A9.
  EXPECT_EQ(form_encode("*-._~/é"), "*-._%7E%2F%C3%A9");
  // In a path a space must be %20, since "+" stands for itself there. "/", "?" and "#" are escaped
  // because they would end the segment, while the dots stay as they are next to other characters.
  EXPECT_EQ(encode_path_segment("a/../b?x#y z"), "a%2F..%2Fb%3Fx%23y%20z");
  EXPECT_EQ(encode_path_segment("sess-1_a.b~c"), "sess-1_a.b~c");
}

// ---- sign-in calls ---------------------------------------------------------------

TEST_F(ClientTest, LoginSendsTheExactRequest) {
  svc.script("POST", "/v1/auth/login", Answer::json(200, std::string(kLoginOk)));
  // The two fields are treated differently on purpose of the check: the email loses its trailing
  // space, but the password must arrive with its spaces intact, because they are part of the
  // secret.
  auto r = client.login("a@b.c ", " p w ", "linux-dev");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->access_token, "at");
  const auto req = only_request();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/auth/login");
  // The body is compared as text, so the order of the keys and the lack of spacing are part of
  // what is checked, not just the values.
  EXPECT_EQ(req.body, R"({"email":"a@b.c","password":" p w ","deviceId":"linux-dev","platform":"web"})");
  EXPECT_EQ(req.header("User-Agent"), "Telvo-Linux/1.0.0 (Linux; QT)");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header_count("Authorization"), 0u);
}

TEST_F(ClientTest, RegisterBodies) {
  // Three answers are scripted because three registrations follow, and their requests are compared
  // together at the end.
  svc.script("POST", "/v1/auth/register", Answer::json(200, std::string(kLoginOk)));
  svc.script("POST", "/v1/auth/register", Answer::json(200, std::string(kLoginOk)));
  svc.script("POST", "/v1/auth/register", Answer::json(200, std::string(kLoginOk)));
  ASSERT_TRUE(client.register_account(" e@x.y", "pw", std::nullopt, "d", std::nullopt, models::ThemeStyle::Pinterest, {}));
  // A display name of nothing but spaces is handled like a missing one: the second body below has
  // no displayName key. The third call shows that a real name is sent trimmed, " Sara " becoming
  // "Sara".
  ASSERT_TRUE(client.register_account("e@x.y", "pw", std::string_view("   "), "d", std::nullopt,
                                      models::ThemeStyle::Playful, {}));
  // Fields not set here still appear in the expected body with their defaults: goalId null,
  // isEnabled true, sortOrder 0, both timestamps 0 and version 1.
  models::DailyTimeBlock block;
  block.id = "b1";
  block.title = "Work";
  block.kind = models::DailyBlockKind::FixedWork;
  block.is_fixed = true;
  block.weekdays = {6, 7, 1};
  // Minutes are counted from midnight: 540 is 9 × 60, or 09:00, and 1020 is 17 × 60, or 17:00.
  block.start_minute = 540;
  block.end_minute = 1020;
  block.color_token = "mango";
  ASSERT_TRUE(client.register_account("e@x.y", "pw", std::string_view(" Sara "), "d", models::UseCase::GeneralGoals,
                                      models::ThemeStyle::Classic, {block}));
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body,
            R"({"email":"e@x.y","password":"pw","deviceId":"d","platform":"web","themeStyle":"pinterest","onboardingCompleted":true})");
  EXPECT_EQ(reqs[1].body,
            R"({"email":"e@x.y","password":"pw","deviceId":"d","platform":"web","themeStyle":"playful","onboardingCompleted":true})");
  // The optional keys follow the fixed ones, in the order displayName, useCase, dailyBlocks. In
  // the two bodies above they are left out entirely rather than sent as null or as an empty list.
  EXPECT_EQ(reqs[2].body,
            R"({"email":"e@x.y","password":"pw","deviceId":"d","platform":"web","themeStyle":"classic","onboardingCompleted":true,)"
            R"("displayName":"Sara","useCase":"general_goals","dailyBlocks":[{"id":"b1","title":"Work","kind":"fixed_work",)"
            R"("isFixed":true,"weekdays":[6,7,1],"startMinute":540,"endMinute":1020,"goalId":null,"colorToken":"mango",)"
            R"("isEnabled":true,"sortOrder":0,"createdAt":0,"updatedAt":0,"version":1}]})");
}

TEST_F(ClientTest, OtpRefreshAndLogoutBodies) {
  // Nothing is scripted in this test, so the service's own answers are used, including the code
  // 123456 it hands out. The phone number is trimmed before sending.
  auto otp = client.request_otp(" 0912 ");
  ASSERT_TRUE(otp) << otp.error().to_string();
  EXPECT_EQ(otp->dev_otp_code, "123456");
  // The code is trimmed too, including a pasted line break: " 123456\n" is sent as "123456".
  auto verified = client.otp_verify("0912", " 123456\n", std::string_view("Ali"), "dev-1");
  ASSERT_TRUE(verified) << verified.error().to_string();
  EXPECT_TRUE(verified->is_new_user);
  auto refreshed = client.refresh(verified->refresh_token);
  ASSERT_TRUE(refreshed) << refreshed.error().to_string();
  // Unlike the phone and the code, a refresh token is sent unchanged, so " rt " keeps its spaces
  // in the fourth body.
  client.logout(" rt ");
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].body, R"({"phone":"0912"})");
  EXPECT_EQ(reqs[1].body,
            R"({"phone":"0912","code":"123456","deviceId":"dev-1","platform":"web","appVersion":"1.0.0-linux-qt","displayName":"Ali"})");
  // The token was issued by the service during this run, so the expected body is put together from
  // it instead of being a literal.
  EXPECT_EQ(reqs[2].body, R"({"refreshToken":")" + verified->refresh_token + R"("})");
  EXPECT_EQ(reqs[3].path, "/v1/auth/logout");
  EXPECT_EQ(reqs[3].body, R"({"refreshToken":" rt "})");
  for (const auto& r : reqs) EXPECT_EQ(r.header_count("Authorization"), 0u) << r.path;
}

TEST_F(ClientTest, OneConnectionIsReused) {
  // The remote port seen by the service is the client's own end of the connection. Four requests
  // from the same port therefore mean one connection was kept open, since a new one would normally
  // come from another port.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.request_otp("0912"));
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) EXPECT_EQ(r.remote_port, reqs[0].remote_port);
}

TEST(ClientLogout, NeverFails) {
  // logout gives back no result, so these calls pass by simply returning. The three parts cover a
  // refused connection, an error status and an answer that comes too late.
  ApiClient refused("http://127.0.0.1:" + std::to_string(closed_port()));
  refused.logout("rt");

  StandInService svc;
  svc.script("POST", "/v1/auth/logout", Answer::json(500, "boom"));
  ApiClient(svc.base_url()).logout("rt");

  Answer slow = Answer::json(200, "{}");
  // The answer takes 2000 ms while the client's limits are 200 ms. The bound of 1500 ms lies
  // between them: a client that waited for the answer would exceed it, and a slow machine still
  // has ample room.
  slow.delay = std::chrono::milliseconds(2000);
  svc.script("POST", "/v1/auth/logout", slow);
  auto quick = ApiClient::with_time_limits_for_testing(svc.base_url(), {std::chrono::milliseconds(200),
                                                                        std::chrono::milliseconds(200)});
  const auto start = std::chrono::steady_clock::now();
  quick.logout("rt");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // The first logout went to the closed port, so the service saw the one answered with 500 and the
  // one that timed out.
  EXPECT_EQ(svc.requests().size(), 2u);
}

// ---- answers ---------------------------------------------------------------------

TEST_F(ClientTest, ErrorMapping) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> code;
    std::string message;
  };
  // The code is taken from a string `error`. The message is a string `message`, otherwise that
  // `error`, otherwise the fixed text. An empty string still counts as present, so {"error":""}
  // gives an empty message, while 42 or 7 counts as absent. Keys are case-sensitive, and a body
  // that is not one complete JSON document contributes nothing, as with the two objects sent under
  // 503.
  const std::vector<Case> cases = {
      {404, R"({"error":"not_found","message":"No such session"})", "not_found", "No such session"},
      {400, R"({"error":"invalid_code"})", "invalid_code", "invalid_code"},
      {400, R"({"error":""})", "", ""},
      {422, R"({"message":42})", std::nullopt, "API request failed"},
      {409, R"({"error":7,"message":"Taken","Error":"x"})", std::nullopt, "Taken"},
      {500, "<html><body>Oops</body></html>", std::nullopt, "API request failed"},
      {502, "", std::nullopt, "API request failed"},
      {401, "[]", std::nullopt, "API request failed"},
      {503, R"({"error":"a"} {"b":1})", std::nullopt, "API request failed"},
      {301, R"({"message":"moved"})", std::nullopt, "moved"},
  };
  for (const auto& c : cases) {
    Answer a = Answer::json(c.status, c.body);
    // The table's JSON bodies are sent as text/html as well, which shows that the declared type
    // does not decide whether the error body is read.
    a.content_type = "text/html";
    svc.script("POST", "/v1/auth/otp/request", a);
    auto r = client.request_otp("0912");
    ASSERT_FALSE(r) << c.body;
    // get_if gives a null pointer when the error is of another kind, so the pointer is asserted
    // before its fields are read.
    const auto* api = r.error().get_if<ApiError::Api>();
    ASSERT_NE(api, nullptr) << r.error().to_string();
    EXPECT_EQ(api->status, c.status);
    EXPECT_EQ(api->code, c.code) << c.body;
    EXPECT_EQ(api->message, c.message) << c.body;
    EXPECT_EQ(r.error().to_string(), "api error (" + std::to_string(c.status) + "): " + c.message);
  }
}

TEST_F(ClientTest, RedirectIsNotFollowed) {
  // Status 307 asks a client to repeat the same method and body at the new address, which here
  // would pass the refresh token on to another endpoint. Location points back at svc so that a
  // followed redirect would show up as a second recorded request.
  Answer redirect = Answer::json(307, "");
  redirect.headers = {{"Location", svc.base_url() + "/v1/auth/login"}};
  svc.script("POST", "/v1/auth/refresh", redirect);
  auto r = client.refresh("rt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().get_if<ApiError::Api>()->status, 307);
  EXPECT_EQ(svc.requests().size(), 1u);
}

TEST_F(ClientTest, UnreadableSuccessIsJson) {
  // "{}" is valid JSON under a success status, but it lacks the required fields. That is reported
  // as a Json error, not as an Api error, which is for error statuses.
  svc.script("POST", "/v1/auth/login", Answer::json(200, "{}"));
  auto r = client.login("a", "b", "c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Json);
  EXPECT_THAT(r.error().to_string(), StartsWith("serialization error: missing field `accessToken` at line"));

  // A complete session followed by a second document is refused as a whole, although the first
  // part could be read. The last case shows that whitespace after the document is accepted.
  svc.script("POST", "/v1/auth/login", Answer::json(200, std::string(kLoginOk) + " {}"));
  auto trailing = client.login("a", "b", "c");
  ASSERT_FALSE(trailing);
  EXPECT_THAT(trailing.error().to_string(), HasSubstr("trailing characters"));

  svc.script("POST", "/v1/auth/login", Answer::json(200, std::string(kLoginOk) + "\n  \n"));
  EXPECT_TRUE(client.login("a", "b", "c"));
}

TEST_F(ClientTest, DroppedConnectionAndTimeoutAreHttp) {
  Answer dropped = Answer::json(500, R"({"error":"internal","message":"something long went wrong"})");
  // The answer is cut short, so neither its status 500 nor its partial body may be used. The
  // result is a network error rather than an Api error with status 500.
  dropped.drop_after = 10;
  svc.script("POST", "/v1/auth/otp/request", dropped);
  auto d = client.request_otp("0912");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind(), ApiError::Kind::Http) << d.error().to_string();
  EXPECT_THAT(d.error().to_string(), StartsWith("network error: "));

  Answer slow = Answer::json(200, R"({"ok":true,"phone":"1","expiresInSec":1})");
  // The delay of 3000 ms is well above the 300 ms limits, and the 2000 ms bound below separates a
  // call that gave up from one that waited for the answer.
  slow.delay = std::chrono::milliseconds(3000);
  svc.script("POST", "/v1/auth/otp/request", slow);
  auto quick = ApiClient::with_time_limits_for_testing(svc.base_url(), {std::chrono::milliseconds(300),
                                                                        std::chrono::milliseconds(300)});
  const auto start = std::chrono::steady_clock::now();
  auto t = quick.request_otp("0912");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), ApiError::Kind::Http);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));

  ApiClient refused("http://127.0.0.1:" + std::to_string(closed_port()));
  auto c = refused.request_otp("0912");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), ApiError::Kind::Http);
}

// A body that grows without end, or past what an answer may hold, ends as a
// network error at the cap, whatever the status and however it is framed.
TEST_F(ClientTest, AnAnswerLargerThanTheCapIsHttp) {
  // A body of spaces is not a JSON document, so reading it to the end would give a Json error for
  // status 200. Getting Http instead shows that the size limit stopped the read first.
  const std::string filler(64 * 1024, ' ');
  struct Case {
    const char* name;
    int status;
    std::size_t bytes;  // streamed in chunks
  };
  // The endless bodies are tried under 200 and 500 because error answers are read too and need the
  // same limit. The third exceeds it by a single byte, 33,554,433 against 32 MiB, and forms a pair
  // with the answer of exactly the cap below.
  for (const Case c : {Case{"endless", 200, Answer::kEndless}, Case{"endless error", 500, Answer::kEndless},
                       Case{"one byte over", 200, kMaxAnswerBytes + 1}}) {
    SCOPED_TRACE(c.name);
    Answer huge = Answer::json(c.status, filler);
    huge.stream_bytes = c.bytes;
    svc.script("GET", "/v1/auth/sessions", huge);
    const auto start = std::chrono::steady_clock::now();
    auto r = client.list_sessions("tok");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Http) << r.error().to_string();
    EXPECT_THAT(r.error().to_string(), HasSubstr("larger than the 32 MiB an answer may hold"));
    // Guards against a client that keeps reading: without the cap the endless bodies would hold
    // this test up indefinitely.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  // An answer of exactly the cap is read.
  const std::string list = R"({"sessions":[],"maxConcurrentSessions":5})";
  // The padding is the cap minus the length of the list, so the two together come to exactly
  // kMaxAnswerBytes. Spaces after a JSON document are allowed, so the answer still parses.
  Answer largest = Answer::json(200, list + std::string(kMaxAnswerBytes - list.size(), ' '));
  largest.stream_bytes = kMaxAnswerBytes;
  svc.script("GET", "/v1/auth/sessions", largest);
  auto r = client.list_sessions("tok");
  EXPECT_TRUE(r) << r.error().to_string();
}

// ---- device sessions -------------------------------------------------------------

TEST_F(ClientTest, SessionsListAndRevoke) {
  // This test uses the service's own accounts instead of scripted answers: the login creates the
  // session that is then listed, revoked, and gone at the second attempt.
  svc.add_account("a@b.c", "pw");
  auto login = client.login("a@b.c", "pw", "dev-1");
  ASSERT_TRUE(login) << login.error().to_string();
  auto list = client.list_sessions(login->access_token);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->sessions.size(), 1u);
  EXPECT_EQ(list->sessions[0].device_id, "dev-1");
  EXPECT_EQ(list->max_concurrent_sessions, 5u);
  // The filter by method and path leaves out the login request, which was recorded as well.
  const auto get = svc.requests("GET", "/v1/auth/sessions");
  ASSERT_EQ(get.size(), 1u);
  EXPECT_EQ(get[0].header("Authorization"), "Bearer " + login->access_token);
  EXPECT_TRUE(get[0].body.empty());

  ASSERT_TRUE(client.revoke_session(login->access_token, list->sessions[0].id));
  // Revoking the same session again is an ordinary Api error. The client does not treat an already
  // revoked session as success, so a caller has to expect the 404.
  auto missing = client.revoke_session(login->access_token, list->sessions[0].id);
  ASSERT_FALSE(missing);
  const auto* api = missing.error().get_if<ApiError::Api>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->status, 404);
  EXPECT_EQ(api->code, "not_found");
  EXPECT_EQ(api->message, "No such session");
}

TEST_F(ClientTest, RevokeIdStaysOneSegment) {
  const std::string path = "/v1/auth/sessions/..%2F..%2Fsync%2Fpush%3Fx%3D1%23y";
  svc.script("DELETE", path, Answer::json(200, "{}"));
  // Sent unescaped, this id would lead elsewhere: "/v1/auth/sessions/../../sync/push" resolves to
  // "/v1/sync/push", with "x=1" as its query. The empty query checked below shows that the "?"
  // remained part of the id.
  ASSERT_TRUE(client.revoke_session("tok", "../../sync/push?x=1#y"));
  const auto req = only_request();
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.path, path);
  EXPECT_EQ(req.query, "");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
}

TEST_F(ClientTest, RevokeOfDotAndSlashIdsStaysOnItsPath) {
  // An id made up entirely of dots has them escaped, because "." and ".." as whole segments mean
  // the current and the parent level and may be resolved away. ".a." is an ordinary name and keeps
  // its dots. A "%" is escaped itself, so the id "%2F" becomes "%252F" and decodes back to the
  // same three characters.
  const std::pair<std::string, std::string> cases[] = {
      {".", "/v1/auth/sessions/%2E"},
      {"..", "/v1/auth/sessions/%2E%2E"},
      {"...", "/v1/auth/sessions/%2E%2E%2E"},
      {"a/b", "/v1/auth/sessions/a%2Fb"},
      {"%2F", "/v1/auth/sessions/%252F"},
      {".a.", "/v1/auth/sessions/.a."},
  };
  for (const auto& [id, path] : cases) {
    SCOPED_TRACE(id);
    // only_request() expects a single recorded request, so the ones from earlier rounds have to be
    // dropped first.
    svc.clear_requests();
    svc.script("DELETE", path, Answer::json(200, "{}"));
    ASSERT_TRUE(client.revoke_session("tok", id));
    const auto req = only_request();
    EXPECT_EQ(req.method, "DELETE");
    EXPECT_EQ(req.path, path);
  }
}

TEST_F(ClientTest, RevokeAnswers) {
  const std::string path = "/v1/auth/sessions/s1";
  struct Case {
    int status;
    std::string body;
    std::optional<ApiError::Kind> error;
  };
  // With status 200 the body must be valid JSON, but its content does not matter: an object, null
  // and an array all pass. An empty body is accepted with 204, which by definition has none, but
  // is a Json error with 200.
  const std::vector<Case> cases = {
      {200, "{}", std::nullopt},
      {200, "null", std::nullopt},
      {200, " [1,\"a\"] \n", std::nullopt},
      {204, "", std::nullopt},
      {200, "", ApiError::Kind::Json},
      {200, "ok", ApiError::Kind::Json},
      {404, R"({"error":"not_found","message":"gone"})", ApiError::Kind::Api},
  };
  for (const auto& c : cases) {
    svc.script("DELETE", path, Answer::json(c.status, c.body));
    auto r = client.revoke_session("tok", "s1");
    if (!c.error) {
      EXPECT_TRUE(r) << c.status << " " << c.body << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().kind(), *c.error) << c.body;
    }
  }
}

// ---- sync endpoints --------------------------------------------------------------

TEST_F(ClientTest, PushBody) {
  svc.script("POST", "/v1/sync/push", Answer::json(200, R"({"accepted":[],"conflicts":[],"serverCursor":"0"})"));
  // Payload keys are expected in the order they were added, id before title. The Persian text is
  // sent as plain UTF-8, and only the quotation marks inside it are escaped.
  models::OutboxOp up{"op-1", "planner_items", "i1", "UPSERT", 0, json::Value::object()};
  up.payload["id"] = "i1";
  up.payload["title"] = "خرید \"شیر\"";
  models::OutboxOp del{"op-2", "goals", "g1", "DELETE", 4, json::Value::object()};
  del.payload["id"] = "g1";
  // The value does not fit in 32 bits, so it also checks that payload numbers are kept and written
  // as whole 64-bit integers.
  del.payload["deletedAt"] = 1700000000000;
  auto r = client.sync_push("tok", "linux-dev", {up, del});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto req = only_request();
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.body,
            R"({"deviceId":"linux-dev","ops":[)"
            R"({"opId":"op-1","entityType":"planner_items","entityId":"i1","operation":"UPSERT","baseVersion":0,"payload":{"id":"i1","title":"خرید \"شیر\""}},)"
            R"({"opId":"op-2","entityType":"goals","entityId":"g1","operation":"DELETE","baseVersion":4,"payload":{"id":"g1","deletedAt":1700000000000}}]})");
}

// Builds a pull answer holding count changes with consecutive ids: page(2, 2, "p2", true) contains
// g2 and g3. The cursor is inserted without escaping, so it must be plain text. The result ends
// with the object's closing brace, which the test with large pages relies on.
std::string page(int from, int count, std::string next, bool more) {
  std::string changes;
  for (int i = 0; i < count; ++i) {
    if (i > 0) changes += ",";
    changes += R"({"entityType":"goals","entityId":"g)" + std::to_string(from + i) +
               R"(","version":1,"serverSeq":1,"payload":{},"updatedAt":1})";
  }
  return R"({"changes":[)" + changes + R"(],"nextCursor":")" + next + R"(","hasMore":)" + (more ? "true" : "false") + "}";
}

TEST_F(ClientTest, PullQueryAndSinglePage) {
  svc.script("GET", "/v1/sync/pull", Answer::json(200, page(0, 2, "c1", false)));
  // The cursor is form-encoded, so its "&" cannot start a new parameter. As hasMore is false, the
  // single page ends the pull.
  auto r = client.sync_pull("tok", "a b&c");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->changes.size(), 2u);
  EXPECT_EQ(r->next_cursor, "c1");
  const auto req = only_request();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.query, "cursor=a+b%26c&limit=200");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
}

TEST_F(ClientTest, PullStopsWhenTheCursorStalls) {
  svc.script("GET", "/v1/sync/pull", Answer::json(200, page(0, 1, "5", true)));
  // The second page returns the cursor "5" that was just sent. Asking again would fetch the same
  // place forever, so the pull ends even though hasMore is true, and the changes of this page are
  // still kept.
  svc.script("GET", "/v1/sync/pull", Answer::json(200, page(1, 1, "5", true)));
  auto r = client.sync_pull("tok", "0");
  ASSERT_TRUE(r);
  EXPECT_EQ(svc.requests().size(), 2u);
  EXPECT_EQ(r->changes.size(), 2u);
  EXPECT_EQ(r->next_cursor, "5");
  EXPECT_EQ(svc.requests()[1].query, "cursor=5&limit=200");
}

TEST_F(ClientTest, PullFollowsAtMostFiftyPages) {
  // Sixty pages are ready, more than the pull may follow, so the limit ends it and not a lack of
  // answers. Fifty pages of two changes give 100, from g0 to g99, and the cursor p50 marks where
  // the next pull can continue.
  for (int i = 0; i < 60; ++i) {
    svc.script("GET", "/v1/sync/pull", Answer::json(200, page(i * 2, 2, "p" + std::to_string(i + 1), true)));
  }
  auto r = client.sync_pull("tok", "0");
  ASSERT_TRUE(r);
  EXPECT_EQ(svc.requests().size(), 50u);
  ASSERT_EQ(r->changes.size(), 100u);
  EXPECT_EQ(r->changes.front().entity_id, "g0");
  EXPECT_EQ(r->changes.back().entity_id, "g99");
  EXPECT_EQ(r->next_cursor, "p50");
}

TEST_F(ClientTest, PullStopsFollowingPagesOnceItHasReadAnAnswersWorth) {
  // Pages of 12 MiB each (a long note per change): the third reaches the cap.
  for (int i = 0; i < 5; ++i) {
    std::string body = page(i, 1, "p" + std::to_string(i + 1), true);
    // Inserts the padding just before the closing brace, inside the object, so the page stays
    // valid JSON. After two pages 24 MiB have been read, below the cap of 32 MiB; after three it
    // is 36 MiB and no fourth is requested. Each page is under the cap by itself, so the pull
    // succeeds with what it has.
    body.insert(body.size() - 1, std::string(12 << 20, ' '));
    svc.script("GET", "/v1/sync/pull", Answer::json(200, std::move(body)));
  }
  auto r = client.sync_pull("tok", "0");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(svc.requests().size(), 3u);
  EXPECT_EQ(r->changes.size(), 3u);
  EXPECT_EQ(r->next_cursor, "p3");
}

TEST_F(ClientTest, PullFailureOnALaterPageReturnsOnlyTheError) {
  svc.script("GET", "/v1/sync/pull", Answer::json(200, page(0, 1, "1", true)));
  svc.script("GET", "/v1/sync/pull", Answer::json(200, page(1, 1, "2", true)));
  // The two pages already read are given up when the third fails. The caller gets no partial
  // changes and no newer cursor, so it cannot move past changes it was not given.
  svc.script("GET", "/v1/sync/pull", Answer::json(500, ""));
  auto r = client.sync_pull("tok", "0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().get_if<ApiError::Api>()->status, 500);
  EXPECT_EQ(svc.requests().size(), 3u);
}

// ---- assistant -------------------------------------------------------------------

TEST_F(ClientTest, StatusBearerOnlyWithAToken) {
  auto anon = client.assistant_status(std::nullopt);
  ASSERT_TRUE(anon) << anon.error().to_string();
  EXPECT_EQ(anon->mode, "stand_in");
  ASSERT_TRUE(client.assistant_status(std::string_view("tok")));
  // A refused token is reported as it is. The total of three requests below shows that the client
  // does not try again without the token.
  svc.script("GET", "/v1/ai/assistant/status", Answer::json(401, R"({"error":"unauthorized"})"));
  auto denied = client.assistant_status(std::string_view("old"));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().get_if<ApiError::Api>()->status, 401);
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header_count("Authorization"), 0u);
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer tok");
}

// Adds one helper that fills in the many arguments of a chat call, so that tests vary just the
// token, the conversation id and the items.
class ChatTest : public ClientTest {
 protected:
  // The message loses its outer spaces and line break, but the right-to-left mark U+200F is not
  // whitespace and stays. The history entry " hi " is sent untrimmed. One goal relies on the
  // default period and status, the other sets both and has no description, so the expected body
  // covers both forms.
  Result<AssistantChatResponse> chat(std::optional<std::string_view> token,
                                     std::optional<std::string_view> conversation,
                                     const std::vector<models::PlannerItem>& items = {}) {
    models::Goal goal;
    goal.id = "g1";
    goal.title = "Run";
    goal.description = "10k";
    models::Goal bare;
    bare.id = "g2";
    bare.title = "Read";
    bare.period_type = models::GoalPeriod::Year;
    bare.status = models::GoalStatus::Paused;
    models::BusyDay day;
    day.id = "b1";
    day.date = "2025-03-01";
    day.level = models::BusyDayLevel::Reduced;
    day.available_minutes = 120;
    return client.assistant_chat(token, "dev", conversation, "  \u200fسلام\n", "auto", models::Language::En,
                                 models::CalendarSystem::Gregorian, "2025-03-01", "09:30",
                                 {{"user", " hi "}, {"assistant", "hello"}}, items, {day}, {goal, bare}, {},
                                 std::nullopt, 240);
  }
};

TEST_F(ChatTest, BodyKeysInOrder) {
  models::PlannerItem item;
  item.id = "i1";
  item.title = "Milk";
  item.duration_minutes = 30;
  item.priority = 2;
  auto r = chat(std::string_view("tok"), std::nullopt, {item});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto req = only_request();
  EXPECT_EQ(req.path, "/v1/ai/assistant/chat");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  // Unset values are written as null here, unlike in registration, where their keys are left out.
  // The date, time, locale and calendar appear both at the top level and in planSnapshot, and a
  // goal's description is sent under the key notes.
  EXPECT_EQ(req.body,
            "{\"message\":\"\u200fسلام\",\"intent\":\"auto\",\"locale\":\"en\",\"calendarSystem\":\"gregorian\","
            "\"todayIso\":\"2025-03-01\",\"nowTime\":\"09:30\",\"timezone\":\"Asia/Tehran\",\"deviceId\":\"dev\","
            "\"conversationId\":null,\"history\":[{\"role\":\"user\",\"content\":\" hi \"},"
            "{\"role\":\"assistant\",\"content\":\"hello\"}],"
            "\"planSnapshot\":{\"todayIso\":\"2025-03-01\",\"nowTime\":\"09:30\",\"locale\":\"en\","
            "\"calendarSystem\":\"gregorian\",\"useCase\":null,\"dailyBlocks\":[],"
            "\"settings\":{\"defaultDailyCapacityMinutes\":240},"
            "\"items\":[{\"id\":\"i1\",\"title\":\"Milk\",\"notes\":null,\"kind\":\"task\",\"scheduledDate\":null,"
            "\"startMinute\":null,\"durationMinutes\":30,\"status\":\"todo\",\"priority\":2,\"isPinned\":false,"
            "\"goalId\":null,\"boardId\":null}],"
            "\"busyDays\":[{\"id\":\"b1\",\"date\":\"2025-03-01\",\"level\":\"reduced\",\"availableMinutes\":120,"
            "\"label\":null}],"
            "\"goals\":[{\"id\":\"g1\",\"title\":\"Run\",\"periodType\":\"month\",\"status\":\"active\","
            "\"targetDate\":null,\"notes\":\"10k\"},{\"id\":\"g2\",\"title\":\"Read\",\"periodType\":\"year\","
            "\"status\":\"paused\",\"targetDate\":null,\"notes\":null}]}}");
}

TEST_F(ChatTest, AtMostTwoHundredItemsAndEmptyConversationId) {
  // 250 items exceed the limit of 200. The first 200 are kept in their order, so the last one
  // sent, at index 199, is i199.
  std::vector<models::PlannerItem> items(250);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].id = "i" + std::to_string(i);
  ASSERT_TRUE(chat(std::nullopt, std::string_view(""), items));
  const auto body = only_request().json();
  ASSERT_EQ(body["planSnapshot"]["items"].size(), 200u);
  EXPECT_EQ(body["planSnapshot"]["items"][199]["id"], "i199");
  // An empty conversation id is sent as an empty string, whereas a missing one is sent as null, so
  // the two must not be merged.
  EXPECT_EQ(body["conversationId"], "");
}

TEST_F(ChatTest, NotFoundFallsBackOnce) {
  // A 404 from the chat path makes the client send the identical body once more to /v1/ai/assist,
  // and the caller sees just the second answer.
  svc.script("POST", "/v1/ai/assistant/chat", Answer::json(404, ""));
  svc.script("POST", "/v1/ai/assist", Answer::json(200, R"({"conversationId":"c9","reply":"ok"})"));
  auto r = chat(std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->conversation_id, "c9");
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/v1/ai/assist");
  EXPECT_EQ(reqs[1].body, reqs[0].body);
  for (const auto& q : reqs) EXPECT_EQ(q.header_count("Authorization"), 0u);

  svc.clear_requests();
  svc.script("POST", "/v1/ai/assistant/chat", Answer::json(404, ""));
  // When the second path also answers 404, that error is final. Two requests in total show that
  // the client does not go round again.
  svc.script("POST", "/v1/ai/assist", Answer::json(404, R"({"error":"not_found","message":"none"})"));
  auto twice = chat(std::nullopt, std::nullopt);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().get_if<ApiError::Api>()->status, 404);
  EXPECT_EQ(svc.requests().size(), 2u);

  svc.clear_requests();
  // Falling back is tied to 404. A 500 is returned directly after one request, so a failing server
  // is not sent the same message twice.
  svc.script("POST", "/v1/ai/assistant/chat", Answer::json(500, ""));
  auto server_error = chat(std::string_view("t"), std::nullopt);
  ASSERT_FALSE(server_error);
  EXPECT_EQ(server_error.error().get_if<ApiError::Api>()->status, 500);
  EXPECT_EQ(svc.requests().size(), 1u);
}

}  // namespace
}  // namespace telvo::api
