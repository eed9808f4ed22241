// Strict reading of the service's records.
#include <telvo/api/records.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace telvo::api {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Parses text as T, expects that to fail with a Json error, and returns the error's text for the
// caller to match. If parsing succeeds unexpectedly it returns an empty string, because there is
// no error to read then, and the caller's substring check fails as well.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::parse_document<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  if (r) return {};
  EXPECT_TRUE(r.error().is(ApiError::Kind::Json));
  return r.error().to_string();
}

// ---- account records ------------------------------------------------------------

TEST(AccountRecords, MinimalLoginAnswerTakesEveryDefault) {
  // Leaves out whatever a record may lack. Optional fields then read as nullopt, and the rest take
  // fixed defaults such as role "user", tier "free" and locale "fa", which must agree with the
  // default functions checked at the end.
  auto r = json::parse_document<AuthSessionResponse>(
      R"({"accessToken":"a","refreshToken":"r","expiresInSec":3600,"user":{"id":"u1"}})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->session_id, std::nullopt);
  EXPECT_FALSE(r->is_new_user);
  EXPECT_EQ(r->access_token, "a");
  EXPECT_EQ(r->expires_in_sec, 3600);
  const TelvoUser& u = r->user;
  EXPECT_EQ(u.id, "u1");
  EXPECT_EQ(u.role, "user");
  EXPECT_EQ(u.plan_tier, "free");
  EXPECT_EQ(u.locale, "fa");
  EXPECT_EQ(u.phone, std::nullopt);
  EXPECT_EQ(u.email, std::nullopt);
  EXPECT_EQ(u.use_case, std::nullopt);
  EXPECT_EQ(u.theme_style, std::nullopt);
  EXPECT_EQ(u.created_at, std::nullopt);
  EXPECT_FALSE(u.onboarding_completed);
  EXPECT_TRUE(u.daily_blocks.empty());
  EXPECT_EQ(u.linked_methods, LinkedMethods{});
  EXPECT_EQ(default_role(), "user");
  EXPECT_EQ(default_plan_tier(), "free");
  EXPECT_EQ(default_locale(), "fa");
}

TEST(AccountRecords, FullUserReads) {
  // Mixes three situations: avatarUrl is null and reads as absent, the daily block omits isEnabled
  // and version and gets true and 1, and the unknown key plan_tier is skipped, so it neither fails
  // nor replaces the "pro" from planTier.
  auto r = json::parse_document<TelvoUser>(R"({
    "id":"u1","phone":"+98912","email":"a@b.c","displayName":"Sara","avatarUrl":null,
    "role":"admin","planTier":"pro","planExpiresAt":1700000000000,"locale":"en",
    "useCase":"general_goals","themeStyle":"classic","onboardingCompleted":true,
    "dailyBlocks":[{"id":"b1","title":"Work","kind":"fixed_work","isFixed":true,"weekdays":[6,7,1],
                    "startMinute":540,"endMinute":1020,"colorToken":"mango"}],
    "linkedMethods":{"phone":true,"google":true},"createdAt":5,"plan_tier":"ignored"})");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->display_name, "Sara");
  EXPECT_EQ(r->avatar_url, std::nullopt);
  EXPECT_EQ(r->plan_tier, "pro");
  EXPECT_EQ(r->plan_expires_at, 1700000000000);
  EXPECT_EQ(r->use_case, models::UseCase::GeneralGoals);
  EXPECT_EQ(r->theme_style, models::ThemeStyle::Classic);
  ASSERT_EQ(r->daily_blocks.size(), 1u);
  EXPECT_EQ(r->daily_blocks[0].weekdays, (std::vector<std::uint8_t>{6, 7, 1}));
  EXPECT_TRUE(r->daily_blocks[0].is_enabled);
  EXPECT_EQ(r->daily_blocks[0].version, 1);
  // The middle flag is missing from the JSON and therefore false, while the two named ones are
  // true.
  EXPECT_EQ(r->linked_methods, (LinkedMethods{true, false, true}));
  EXPECT_EQ(r->created_at, 5);
}

TEST(AccountRecords, ReadingRulesOfTheAuthAnswer) {
  // Supplies the two required fields that are not under test, without braces, so that a case can
  // put other keys on either side of them.
  const std::string base = R"("refreshToken":"r","expiresInSec":3600)";
  struct Case {
    std::string body;
    std::string expect;  // substring of the error, empty for success
  };
  // A default covers a missing key, not a null: "role":null fails, while null is fine for the
  // optional sessionId and useCase. Whole numbers must be written as such, so 3600.0 is refused.
  // Records can also be given as arrays, read by position. For "[]" the first position may be
  // missing and the second may not, so the error speaks of length 1.
  const std::vector<Case> cases = {
      {"{}", "missing field `accessToken` at line 1 column 2"},
      {R"({"accessToken":"a",)" + base + "}", "missing field `user`"},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u","role":null}})", "invalid type: null"},
      {R"({"accessToken":"a",)" + base + R"(,"user":null})", "expected struct TelvoUser"},
      {R"({"sessionId":null,"accessToken":"a",)" + base + R"(,"user":{"id":"u"}})", ""},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u","themeStyle":"bento"}})",
       "unknown variant `bento`, expected one of `playful`, `pinterest`, `classic`"},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u","useCase":"Work"}})",
       "unknown variant `Work`, expected one of `work`, `study`, `both`, `general_goals`"},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u","useCase":null}})", ""},
      {R"({"accessToken":"a","refreshToken":"r","expiresInSec":3600.0,"user":{"id":"u"}})", "invalid type"},
      {R"({"accessToken":"a","accessToken":"b",)" + base + R"(,"user":{"id":"u"}})",
       "duplicate field `accessToken`"},
      {"[]", "invalid length 1, expected struct AuthSessionResponse with 6 elements"},
      {"\"text\"", "expected struct AuthSessionResponse"},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u"}} {})", "trailing characters"},
      {R"({"accessToken":"a",)" + base + R"(,"user":{"id":"u"}})" + "\n  \n", ""},
  };
  for (const auto& c : cases) {
    auto r = json::parse_document<AuthSessionResponse>(c.body);
    if (c.expect.empty()) {
      EXPECT_TRUE(r) << c.body << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_THAT(r.error().to_string(), StartsWith("serialization error: ")) << c.body;
      EXPECT_THAT(r.error().to_string(), HasSubstr(c.expect)) << c.body;
    }
  }
}

TEST(AccountRecords, ShortUserArrayNamesPositionZero) {
  // Here the first position is already required, so an empty array fails at length 0 rather than 1
  // as in the session record.
  EXPECT_THAT(error_of<TelvoUser>("[]"), HasSubstr("invalid length 0, expected struct TelvoUser with 15 elements"));
}

TEST(AccountRecords, LinkedMethodsForms) {
  auto empty = json::parse_document<LinkedMethods>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, LinkedMethods{});
  // All three flags have defaults, so an array may stop early: [true] sets the first and leaves
  // the other two false.
  auto one = json::parse_document<LinkedMethods>("[true]");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (LinkedMethods{true, false, false}));
}

TEST(AccountRecords, OtpAnswer) {
  // The optional fields are missing in this answer, and one is null in the next. Both forms read
  // as nullopt, so callers cannot tell them apart.
  auto r = json::parse_document<OtpRequestResponse>(R"({"ok":true,"phone":"0912","expiresInSec":120})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->delivery_mode, std::nullopt);
  EXPECT_EQ(r->dev_otp_code, std::nullopt);
  auto n = json::parse_document<OtpRequestResponse>(
      R"({"ok":true,"phone":"0912","expiresInSec":120,"deliveryMode":"sms","devOtpCode":null})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->delivery_mode, "sms");
  EXPECT_EQ(n->dev_otp_code, std::nullopt);
  EXPECT_THAT(error_of<OtpRequestResponse>("{}"), HasSubstr("missing field `ok`"));
}

// ---- device sessions ------------------------------------------------------------

TEST(SessionRecords, ListReadsAndFails) {
  // An empty list of sessions is valid, but the key itself has to be present, as does
  // maxConcurrentSessions.
  auto empty = json::parse_document<ActiveSessionsResponse>(R"({"sessions":[],"maxConcurrentSessions":3})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->sessions.empty());
  EXPECT_EQ(empty->max_concurrent_sessions, 3u);

  auto list = json::parse_document<ActiveSessionsResponse>(
      R"({"sessions":[{"id":"s1","platform":"web","lastUsedAt":1,"createdAt":2,"expiresAt":3},
                      {"id":"s2","deviceId":null,"platform":"ios","appVersion":null,"userAgent":"UA",
                       "lastUsedAt":4,"createdAt":5,"expiresAt":6}],"maxConcurrentSessions":5})");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->sessions.size(), 2u);
  EXPECT_EQ(list->sessions[0].device_id, std::nullopt);
  EXPECT_EQ(list->sessions[0].app_version, std::nullopt);
  EXPECT_EQ(list->sessions[1].user_agent, "UA");
  EXPECT_EQ(list->sessions[1].expires_at, 6);

  EXPECT_THAT(error_of<ActiveSessionsResponse>(R"({"sessions":[]})"), HasSubstr("missing field `maxConcurrentSessions`"));
  // Two errors are kept apart: -1 is a whole number outside the unsigned range and gives "invalid
  // value", while 1.5 for a timestamp is not a whole number and gives "invalid type".
  EXPECT_THAT(error_of<ActiveSessionsResponse>(R"({"sessions":[],"maxConcurrentSessions":-1})"),
              HasSubstr("invalid value"));
  EXPECT_THAT(error_of<ActiveSessionsResponse>(
                  R"({"sessions":[{"id":"s","platform":"web","lastUsedAt":1.5,"createdAt":2,"expiresAt":3}],"maxConcurrentSessions":1})"),
              HasSubstr("invalid type"));
  // A bad element fails the whole answer, and the message names the record expected in the list,
  // not the list itself.
  EXPECT_THAT(error_of<ActiveSessionsResponse>(R"({"sessions":[7],"maxConcurrentSessions":1})"),
              HasSubstr("expected struct ActiveSessionDto"));
}

// ---- sync records ---------------------------------------------------------------

TEST(SyncRecords, PushAnswerRules) {
  auto ok = json::parse_document<SyncPushResponse>(R"({"accepted":[],"conflicts":[],"serverCursor":"9"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->server_cursor, "9");

  // The conflict's serverPayload is null and is kept as a JSON null instead of being rejected, so
  // code that uses a conflict must be ready for a payload without an object.
  auto conflict = json::parse_document<SyncPushResponse>(
      R"({"accepted":[{"opId":"o1","entityId":"e1","newVersion":3,"serverSeq":10}],
          "conflicts":[{"opId":"o2","entityType":"goals","entityId":"g","serverVersion":4,"serverPayload":null}],
          "serverCursor":"10"})");
  ASSERT_TRUE(conflict) << conflict.error().to_string();
  EXPECT_EQ(conflict->accepted[0].new_version, 3);
  EXPECT_TRUE(conflict->conflicts[0].server_payload.is_null());

  EXPECT_THAT(error_of<SyncPushResponse>(R"({"accepted":[],"serverCursor":"9"})"), HasSubstr("missing field `conflicts`"));
  // The cursor is text even when it looks like a number, so an unquoted 9 is refused.
  EXPECT_THAT(error_of<SyncPushResponse>(R"({"accepted":[],"conflicts":[],"serverCursor":9})"),
              HasSubstr("invalid type"));
  EXPECT_THAT(error_of<SyncPushResponse>(
                  R"({"accepted":[{"opId":"o","entityId":"e","newVersion":3.0,"serverSeq":1}],"conflicts":[],"serverCursor":"1"})"),
              HasSubstr("invalid type"));
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. It is reported as
  // an invalid value and not wrapped round to a negative version.
  EXPECT_THAT(error_of<SyncPushResponse>(
                  R"({"accepted":[{"opId":"o","entityId":"e","newVersion":9223372036854775808,"serverSeq":1}],"conflicts":[],"serverCursor":"1"})"),
              HasSubstr("invalid value"));
  EXPECT_THAT(error_of<SyncPushResponse>(R"({"accepted":null,"conflicts":[],"serverCursor":"1"})"),
              HasSubstr("invalid type"));
}

TEST(SyncRecords, ChangeItemRules) {
  // Holds the required fields except payload, without braces, so that each case adds its own
  // payload or leaves it out.
  const std::string head = R"("entityType":"planner_items","entityId":"i","version":2,"serverSeq":5,"updatedAt":7)";
  auto plain = json::parse_document<SyncChangeItem>("{" + head + R"(,"payload":{"title":"x","a":[1,{"b":null}]}})");
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(plain->deleted_at, std::nullopt);
  EXPECT_EQ(plain->origin_device_id, std::nullopt);
  // Dumping the payload gives back the same text, which shows that nested values and the order of
  // keys survive reading.
  EXPECT_EQ(plain->payload.dump(), R"({"title":"x","a":[1,{"b":null}]})");

  // A null payload counts as present, while the case further down without the key fails. A null
  // deletedAt means the same as none, so the item does not read as deleted.
  auto null_deleted = json::parse_document<SyncChangeItem>("{" + head + R"(,"deletedAt":null,"payload":null,"extra":{"x":1}})");
  ASSERT_TRUE(null_deleted);
  EXPECT_EQ(null_deleted->deleted_at, std::nullopt);
  EXPECT_TRUE(null_deleted->payload.is_null());

  auto deleted = json::parse_document<SyncChangeItem>("{" + head + R"(,"deletedAt":99,"payload":{},"originDeviceId":"d"})");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->deleted_at, 99);
  EXPECT_EQ(deleted->origin_device_id, "d");

  EXPECT_THAT(error_of<SyncChangeItem>("{" + head + "}"), HasSubstr("missing field `payload`"));
  EXPECT_THAT(error_of<SyncPullResponse>(R"({"changes":[],"nextCursor":"1"})"), HasSubstr("missing field `hasMore`"));
  EXPECT_THAT(error_of<SyncPullResponse>(R"({"changes":[],"nextCursor":"1","hasMore":null})"),
              HasSubstr("invalid type"));
}

// ---- assistant records ----------------------------------------------------------

TEST(AssistantRecords, StatusDefaultsAndRules) {
  // Even an empty object is a valid status. Note that enabled defaults to true while llm_available
  // defaults to false, so a silent service reads as switched on but without a model.
  auto empty = json::parse_document<AssistantStatusResponse>("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->enabled);
  EXPECT_FALSE(empty->llm_available);
  EXPECT_EQ(empty->mode, "");
  EXPECT_EQ(empty->active_provider_label, std::nullopt);
  EXPECT_TRUE(empty->suggestions.empty());

  auto label_null = json::parse_document<AssistantStatusResponse>(R"({"activeProviderLabel":null,"x":1})");
  ASSERT_TRUE(label_null);
  EXPECT_EQ(label_null->active_provider_label, std::nullopt);

  // These fields have defaults for a missing key, yet null is refused for them, unlike for
  // activeProviderLabel above, which is optional.
  EXPECT_THAT(error_of<AssistantStatusResponse>(R"({"mode":null})"), HasSubstr("invalid type: null"));
  EXPECT_THAT(error_of<AssistantStatusResponse>(R"({"enabled":null})"), HasSubstr("invalid type: null"));
  // The first suggestion is complete and the second lacks labelEn. One incomplete entry is enough
  // to fail the answer; it is not skipped.
  EXPECT_THAT(error_of<AssistantStatusResponse>(
                  R"({"suggestions":[{"id":"a","labelFa":"ف","labelEn":"e","promptFa":"پ","promptEn":"p"},
                                     {"id":"b","labelFa":"ف","promptFa":"پ","promptEn":"p"}]})"),
              HasSubstr("missing field `labelEn`"));
}

TEST(AssistantRecords, ChatReplyRules) {
  auto minimal = json::parse_document<AssistantChatResponse>(R"({"conversationId":"c","reply":"hi"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->mode, "");
  EXPECT_EQ(minimal->provider, std::nullopt);
  EXPECT_TRUE(minimal->actions.empty());

  // Exercises the loose parts of a reply: action types are free text, so "mystery" is accepted,
  // and unknown keys such as extra and the candidate's latency are ignored.
  auto full = json::parse_document<AssistantChatResponse>(R"({
    "conversationId":"c","reply":"r","mode":"llm","provider":{},"extra":[1],
    "actions":[{"type":"create_item","priority":"high","startMinute":null},
               {"type":"mystery","priority":{"a":1},"candidates":[{"date":"2025-01-01","latency":1}]},
               {"type":"x","priority":2,"id":"a2","reason":"why"},
               {"type":"y","priority":null}]})");
  ASSERT_TRUE(full) << full.error().to_string();
  // An empty provider object is different from no provider: the field is set and holds a record of
  // defaults, whereas the minimal reply above leaves it at nullopt.
  ASSERT_TRUE(full->provider.has_value());
  EXPECT_EQ(*full->provider, AssistantProviderInfo{});
  ASSERT_EQ(full->actions.size(), 4u);
  EXPECT_EQ(full->actions[0].id, "");
  EXPECT_EQ(full->actions[0].reason, "");
  // priority is kept as the JSON value that was sent, so text, an object and a number all read
  // without error. Code that uses it has to check the type first. A null, as in the fourth action,
  // becomes nullopt.
  EXPECT_EQ(full->actions[0].priority, json::Value("high"));
  EXPECT_EQ(full->actions[0].start_minute, std::nullopt);
  EXPECT_EQ(full->actions[1].priority->dump(), R"({"a":1})");
  EXPECT_EQ(full->actions[1].candidates[0].capacity_minutes, 0);
  EXPECT_EQ(full->actions[2].priority, json::Value(2));
  EXPECT_EQ(full->actions[3].priority, std::nullopt);

  auto latency = json::parse_document<AssistantChatResponse>(
      R"({"conversationId":"c","reply":"r","provider":{"latencyMs":-3,"model":null}})");
  ASSERT_TRUE(latency);
  // The latency is a signed whole number: -3 is accepted as it stands, while 12.5 is among the
  // failures below.
  EXPECT_EQ(latency->provider->latency_ms, -3);

  // The length in an array error is the position of the first required field that is missing. An
  // empty action gives 1, because its first field has a default and type comes second, whereas an
  // empty candidate gives 0, because date comes first.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"reply":"r"})", "missing field `conversationId`"},
      {R"({"conversationId":"c"})", "missing field `reply`"},
      {R"({"conversationId":"c","reply":"r","actions":null})", "invalid type: null"},
      {R"({"conversationId":"c","reply":"r","mode":null})", "invalid type: null"},
      {R"({"conversationId":"c","reply":"r","actions":[{"id":"a"}]})", "missing field `type`"},
      {R"({"conversationId":"c","reply":"r","actions":[{"type":"t","candidates":[{"label":"x"}]}]})",
       "missing field `date`"},
      {R"({"conversationId":"c","reply":"r","actions":[{"type":"t","startMinute":540.5}]})", "invalid type"},
      {R"({"conversationId":"c","reply":"r","actions":[{"type":"t","candidates":[{"date":"d","capacityMinutes":null}]}]})",
       "invalid type: null"},
      {R"({"conversationId":"c","reply":"r","provider":{"latencyMs":12.5}})", "invalid type"},
      {R"({"conversationId":"c","reply":"r","actions":[{"type":"t","type":"u"}]})", "duplicate field `type`"},
      {R"({"conversationId":"c","reply":"r"} {"a":1})", "trailing characters"},
      {R"([])", "invalid length 0, expected struct AssistantChatResponse with 5 elements"},
      {R"({"conversationId":"c","reply":"r","actions":[[]]})",
       "invalid length 1, expected struct AssistantAction with 21 elements"},
      {R"({"conversationId":"c","reply":"r","actions":[{"type":"t","candidates":[[]]}]})",
       "invalid length 0, expected struct AssistantSlotCandidate with 8 elements"},
  };
  for (const auto& [body, expect] : failures) {
    EXPECT_THAT(error_of<AssistantChatResponse>(body), HasSubstr(expect)) << body;
  }
  // A line break after the document is fine, in contrast to the second object refused in the table
  // above.
  EXPECT_TRUE(json::parse_document<AssistantChatResponse>("{\"conversationId\":\"c\",\"reply\":\"r\"}\n"));
}

}  // namespace
}  // namespace telvo::api
