/*
 * Pins down how JSON text becomes typed records and how a failure reads when it does not. Each
 * fixture struct gets a Record specialisation whose field table pairs JSON keys with members;
 * read_document uses that table to fill the struct, or returns an error with a message, line and
 * column. The tests feed in literal bodies and compare the values or the error text, so wording
 * and positions are part of the contract. Later tests cover the daily block reader, the name
 * readers, the mapping of HTTP status and body to ApiError, and the text forms of ApiError.
 */
#include <gtest/gtest.h>

#include <telvo/api/response.hpp>
#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>
#include <telvo/models/json.hpp>

using namespace telvo;
using models::DailyTimeBlock;

// Records shaped like the service's answers, to exercise the reader.
namespace fixture {
struct Linked {
  bool phone = false;
  bool email_password = false;
  bool google = false;
};
struct User {
  std::string id;
  std::optional<std::string> phone;
  std::string role = "user";
  std::optional<std::int64_t> plan_expires_at;
  std::optional<models::UseCase> use_case;
  std::optional<models::ThemeStyle> theme_style;
  bool onboarding_completed = false;
  std::vector<DailyTimeBlock> daily_blocks;
  Linked linked_methods;
};
struct Session {
  std::optional<std::string> session_id;
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in_sec = 0;
  User user;
  bool is_new_user = false;
};
struct Change {
  std::string entity_type;
  std::int64_t version = 0;
  std::optional<std::int64_t> deleted_at;
  // Keeps whatever JSON the key carries without mapping it to a record, so an object, an array or
  // null all fit.
  json::Value payload;
  double weight = 0;
};
}  // namespace fixture

// An explicit specialisation must be declared before the first use that needs it, so these tables
// stand above the tests. Entry order matters too: a JSON array fills the members in table order,
// so moving an entry here would change what [true] sets.
template <>
struct telvo::json::Record<fixture::Linked> {
  using T = fixture::Linked;
  static constexpr std::string_view name = "Linked";
  static constexpr auto fields = std::make_tuple(optional("phone", &T::phone),
                                                 optional("emailPassword", &T::email_password),
                                                 optional("google", &T::google));
};
// Only id has to be present. An optional entry may be absent, but null is a separate matter: it
// reads into std::optional members such as phone, while role, a plain string, rejects it. The
// third argument of the role entry supplies the value for an absent key.
template <>
struct telvo::json::Record<fixture::User> {
  using T = fixture::User;
  static constexpr std::string_view name = "User";
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id), optional("phone", &T::phone),
      optional("role", &T::role, [] { return std::string("user"); }),
      optional("planExpiresAt", &T::plan_expires_at), optional("useCase", &T::use_case),
      optional("themeStyle", &T::theme_style), optional("onboardingCompleted", &T::onboarding_completed),
      optional("dailyBlocks", &T::daily_blocks), optional("linkedMethods", &T::linked_methods));
};
// Order decides which gap is reported first. sessionId at index 0 may be missing and accessToken
// at index 1 may not, so {} complains about accessToken and [] reports length 1, the index of the
// first required entry left unfilled.
template <>
struct telvo::json::Record<fixture::Session> {
  using T = fixture::Session;
  static constexpr std::string_view name = "Session";
  static constexpr auto fields = std::make_tuple(
      optional("sessionId", &T::session_id), required("accessToken", &T::access_token),
      required("refreshToken", &T::refresh_token), required("expiresInSec", &T::expires_in_sec),
      required("user", &T::user), optional("isNewUser", &T::is_new_user));
};
// payload is required yet may be null: the key has to be there, but a raw value accepts null as
// content. deletedAt is the reverse case, where absent and null both leave the member empty.
template <>
struct telvo::json::Record<fixture::Change> {
  using T = fixture::Change;
  static constexpr std::string_view name = "Change";
  static constexpr auto fields =
      std::make_tuple(required("entityType", &T::entity_type), required("version", &T::version),
                      optional("deletedAt", &T::deleted_at), required("payload", &T::payload),
                      optional("weight", &T::weight));
};

namespace {

// Reduces a read to one comparable string. The "<ok>" marker makes an unexpected success show up
// as a plain text mismatch, and returning early keeps error() from being called on a result that
// holds a value.
template <class T>
std::string error_of(std::string_view text) {
  auto r = json::read_document<T>(text);
  if (r) return "<ok>";
  return r.error().to_string();
}

// The smallest body that reads as a Session, 77 characters long. Expected columns elsewhere are
// counted from it: 3600 fills columns 54 to 57, so any edit here shifts the positions in the error
// table.
constexpr std::string_view kLogin =
    R"({"accessToken":"a","refreshToken":"r","expiresInSec":3600,"user":{"id":"u1"}})";

}  // namespace

TEST(StrictReader, MinimalLoginTakesDefaults) {
  auto s = json::read_document<fixture::Session>(kLogin);
  // Has to be an ASSERT: it leaves the test on failure, before the lines below dereference a
  // result that holds no value.
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_FALSE(s->session_id);
  EXPECT_EQ(s->access_token, "a");
  EXPECT_EQ(s->expires_in_sec, 3600);
  EXPECT_FALSE(s->is_new_user);
  EXPECT_EQ(s->user.id, "u1");
  EXPECT_EQ(s->user.role, "user");
  EXPECT_FALSE(s->user.use_case);
  EXPECT_TRUE(s->user.daily_blocks.empty());
  EXPECT_FALSE(s->user.linked_methods.phone || s->user.linked_methods.email_password || s->user.linked_methods.google);
}

TEST(StrictReader, ErrorTextsAndPositions) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{}", "missing field `accessToken` at line 1 column 2"},
      {R"({"user":{"id":"u"}})", "missing field `accessToken` at line 1 column 19"},
      {R"({"accessToken":"a","accessToken":"b"})", "duplicate field `accessToken` at line 1 column 32"},
      {"null", "invalid type: null, expected struct Session at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Session at line 1 column 3"},
      {"12", "invalid type: integer `12`, expected struct Session at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected struct Session at line 1 column 4"},
      {"[]", "invalid length 1, expected struct Session with 6 elements at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {std::string(kLogin) + " {}", "trailing characters at line 1 column 79"},
      {std::string(kLogin).replace(std::string(kLogin).find("3600"), 4, "3600.0"),
       "invalid type: floating point `3600.0`, expected i64 at line 1 column 59"},
      {std::string(kLogin).replace(std::string(kLogin).find("3600"), 4, "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 72"},
      {std::string(kLogin).replace(std::string(kLogin).find("3600"), 4, "\"3600\""),
       "invalid type: string \"3600\", expected i64 at line 1 column 59"},
      {R"({"user":{"id":"u","role":null}})", "invalid type: null, expected a string at line 1 column 29"},
      {R"({"user":null})", "invalid type: null, expected struct User at line 1 column 12"},
      {R"({"user":{"id":"u","useCase":"Work"}})",
       "unknown variant `Work`, expected one of `work`, `study`, `both`, `general_goals` at line 1 column 34"},
      {R"({"user":{"id":"u","themeStyle":"bento"}})",
       "unknown variant `bento`, expected one of `playful`, `pinterest`, `classic` at line 1 column 38"},
      {R"({"user":[]})", "invalid length 0, expected struct User with 9 elements at line 1 column 10"},
      {"{\n  \"accessToken\": \"a\",\n  \"accessToken\": \"b\"\n}",
       "duplicate field `accessToken` at line 3 column 15"},
      {R"({"accessToken" "a"})", "expected `:` at line 1 column 16"},
      {R"({"accessToken":"a",})", "trailing comma at line 1 column 20"},
      {R"({"accessToken":"a" "b":1})", "expected `,` or `}` at line 1 column 20"},
      {R"({accessToken:1})", "key must be a string at line 1 column 2"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":\"\xff\"}", "invalid unicode code point at line 1 column 7"},
      {R"({"accessToken":"a")", "EOF while parsing an object at line 1 column 18"},
  };
  // The body is streamed into the failure message, since many rows share similar errors and the
  // loop gives no other hint of which one failed.
  for (const auto& c : cases) EXPECT_EQ(error_of<fixture::Session>(c.body), c.error) << c.body;
}

TEST(StrictReader, WhiteSpaceAroundTheValueIsFine) {
  // Whitespace is accepted on both sides of the value, whereas any other text after it is a
  // trailing characters error.
  auto s = json::read_document<fixture::Session>("\n\t " + std::string(kLogin) + " \r\n\n  ");
  EXPECT_TRUE(s);
}

TEST(StrictReader, UnknownKeysAreSkippedWholeAndKeysAreExact) {
  // The string "}" inside the skipped object shows that skipping follows JSON tokens and does not
  // merely count braces. plan_tier and Role are unknown keys here, because matching is exact in
  // case and spelling.
  auto s = json::read_document<fixture::Session>(
      R"({"x":{"y":[1,{"z":null}],"w":"}"},"accessToken":"a","refreshToken":"r","expiresInSec":1,)"
      R"("user":{"id":"u","plan_tier":"pro","Role":"admin","linkedMethods":[true]},"extra":[]})");
  ASSERT_TRUE(s) << s.error().to_string();
  // "Role":"admin" was skipped, so the default stands.
  EXPECT_EQ(s->user.role, "user");
  // linkedMethods arrived as [true], which sets the first table entry and leaves the rest at their
  // defaults.
  EXPECT_TRUE(s->user.linked_methods.phone);
  EXPECT_FALSE(s->user.linked_methods.email_password);
  // A skipped value must still be valid JSON.
  EXPECT_EQ(error_of<fixture::Session>(R"({"x":[1,}]})"), "expected value at line 1 column 9");
}

TEST(StrictReader, ArrayFormFillsFieldsInOrder) {
  // Positions map to sessionId, accessToken, refreshToken, expiresInSec, user and isNewUser. The
  // nested ["u"] works the same way inside User: id takes "u" and the other eight fields fall back
  // to defaults.
  auto s = json::read_document<fixture::Session>(R"([null,"a","r",5,["u"],true])");
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->access_token, "a");
  EXPECT_EQ(s->user.id, "u");
  EXPECT_TRUE(s->is_new_user);
  // A seventh element has no field to go to. The error points at that element, the 1 at column 28,
  // not at the closing bracket.
  EXPECT_EQ(error_of<fixture::Session>(R"([null,"a","r",5,["u"],true,1])"), "trailing characters at line 1 column 28");
  // With no required entry in the table, an empty array is a complete Linked, unlike the empty
  // arrays that fail for Session and User.
  auto linked = json::read_document<fixture::Linked>("[]");
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->phone);
}

TEST(StrictReader, RawValuesAndOptionalIntegers) {
  // 18446744073709551615 is the largest unsigned 64-bit integer. It would not fit a signed one and
  // would lose digits as a double, so the dump below also checks that raw values keep their exact
  // integers.
  auto c = json::read_document<fixture::Change>(
      R"({"entityType":"goals","version":3,"deletedAt":null,"payload":{"b":1,"a":[1.5,-2,18446744073709551615],"b":2},"weight":4})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_FALSE(c->deleted_at);
  // The body has the integer 4: a double member accepts integers, though an integer member refuses
  // 3600.0.
  EXPECT_EQ(c->weight, 4.0);
  // Member order kept; a repeated key keeps its first place and last value.
  EXPECT_EQ(json::dump(c->payload), R"({"b":2,"a":[1.5,-2,18446744073709551615]})");
  auto n = json::read_document<fixture::Change>(R"({"entityType":"x","version":1,"payload":null,"deletedAt":9})");
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->payload.is_null());
  EXPECT_EQ(n->deleted_at, 9);
  // Leaving payload out fails where the null above passed.
  EXPECT_EQ(error_of<fixture::Change>(R"({"entityType":"x","version":1})"), "missing field `payload` at line 1 column 30");
}

TEST(StrictReader, DeepNestingFailsCleanly) {
  const std::string deep = R"({"entityType":"x","version":1,"payload":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // column, which depends on the exact depth limit, stays out of the contract.
  EXPECT_EQ(error_of<fixture::Change>(deep).rfind("recursion limit exceeded", 0), 0u);
  EXPECT_FALSE(json::parse_value(std::string(100000, '{')));
}

TEST(StrictReader, NumbersAndEscapes) {
  // 1e400 is beyond the largest double, about 1.8e308, and one such number fails the whole
  // document instead of becoming infinity.
  auto v = json::parse_value(R"(["\u0041\u00e9\ud83d\ude00\n\/", -0, 1e400, 1e-400, -9223372036854775808, 0.1])");
  ASSERT_FALSE(v);  // 1e400 overflows
  EXPECT_EQ(v.error().message, "number out of range");
  // Same input without 1e400. The indexes used below are 0 for the string, 1 for -0, 2 for 1e-400
  // and 3 for the smallest 64-bit integer.
  v = json::parse_value(R"(["\u0041\u00e9\ud83d\ude00\n\/", -0, 1e-400, -9223372036854775808, 0.1])");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ((*v)[0].get<std::string>(), "A\xc3\xa9\xf0\x9f\x98\x80\n/");
  // Too small for a double, 1e-400 rounds to zero. Underflow is accepted although overflow is an
  // error.
  EXPECT_EQ((*v)[2].get<double>(), 0.0);
  EXPECT_EQ((*v)[3].get<std::int64_t>(), INT64_MIN);
  // A leading surrogate needs its second half straight after it, and here the string ends instead.
  EXPECT_EQ(json::parse_value(R"("\ud83d")").error().message, "lone leading surrogate in hex escape");
}

// ---------------------------------------------------------------------------
// Daily blocks as the service sends them

namespace {
// Drives the block reader by hand, as it works on a Reader and not on a whole document. It reads
// one value, then finish() checks what is left of the text.
json::ReadResult<DailyTimeBlock> read_block(std::string_view text) {
  json::Reader r(text);
  auto b = models::read_daily_time_block(r);
  if (!b) return b;
  // Without this step text after the block would go unnoticed, because the block reader stops at
  // the end of its own value.
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return b;
}
std::string block_error(std::string_view text) {
  auto b = read_block(text);
  return b ? "<ok>" : b.error().to_string();
}
// Left without its closing brace so that a test can append more members. It is 135 characters
// long, which is where the expected columns come from: adding ,"isEnabled":null takes 17 more and
// ends at 152.
constexpr std::string_view kBlockHead =
    R"({"id":"b1","title":"Work","kind":"fixed_work","isFixed":true,"weekdays":[6,7,1],"startMinute":540,"endMinute":1020,"colorToken":"mango")";
}  // namespace

TEST(DailyBlockReader, AbsentOptionalsTakeDefaults) {
  auto b = read_block(std::string(kBlockHead) + "}");
  ASSERT_TRUE(b) << b.error().to_string();
  EXPECT_EQ(b->kind, models::DailyBlockKind::FixedWork);
  EXPECT_EQ(b->weekdays, (std::vector<std::uint8_t>{6, 7, 1}));
  // The absent-key defaults are not all zero: a block is enabled and its version is 1 unless the
  // text says otherwise.
  EXPECT_TRUE(b->is_enabled);
  EXPECT_EQ(b->sort_order, 0);
  EXPECT_EQ(b->created_at, 0);
  EXPECT_EQ(b->updated_at, 0);
  EXPECT_EQ(b->version, 1);
  EXPECT_FALSE(b->goal_id);
  // Round trip through the writer.
  auto again = read_block(json::dump(b->to_json()));
  // The writer emits goalId as null where the input had no such key, so equality below also relies
  // on null and absent reading back as the same empty optional.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *b);
}

TEST(DailyBlockReader, Rules) {
  const std::string head(kBlockHead);
  struct Case {
    std::string body;
    std::string error;  // "<ok>" when it reads
  };
  // Numbers are checked against the member's type, not its meaning. Weekdays are unsigned bytes,
  // so 0, 255 and a repeated 3 all pass while 300 and -1 fail; 2147483648 is one past the 32-bit
  // maximum. Whole-valued floats such as 1.0 are refused. start_minute is just an unknown key:
  // harmless beside startMinute, but no substitute for it. isEnabled may be absent yet not null,
  // while goalId may be either.
  const std::vector<Case> cases = {
      {head + R"(,"isEnabled":null})", "invalid type: null, expected a boolean at line 1 column 152"},
      {head + R"(,"goalId":null,"color":"x","start_minute":1})", "<ok>"},
      {head + R"(,"title":"again"})", "duplicate field `title` at line 1 column 143"},
      {R"({"id":"b","title":"t","kind":"study","isFixed":false,"weekdays":[],"start_minute":1,"endMinute":2,"colorToken":"c"})",
       "missing field `startMinute` at line 1 column 115"},
      {R"({"id":"b","title":"t","kind":"Study","isFixed":false,"weekdays":[],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "unknown variant `Study`, expected one of `fixed_work`, `fixed_school`, `study`, `goal`, `focus`, `routine` at line 1 column 36"},
      {R"({"id":"b","title":"t","kind":null,"isFixed":false,"weekdays":[0],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "invalid type: null, expected variant identifier at line 1 column 33"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[0,255,3,3],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "<ok>"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[300],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "invalid value: integer `300`, expected u8 at line 1 column 67"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[-1],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "invalid value: integer `-1`, expected u8 at line 1 column 66"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[1.0],"startMinute":1,"endMinute":2,"colorToken":"c"})",
       "invalid type: floating point `1.0`, expected u8 at line 1 column 67"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[1],"startMinute":5.0,"endMinute":2,"colorToken":"c"})",
       "invalid type: floating point `5.0`, expected i32 at line 1 column 84"},
      {R"({"id":"b","title":"t","kind":"goal","isFixed":false,"weekdays":[1],"startMinute":2147483648,"endMinute":2,"colorToken":"c"})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 91"},
      {"null", "invalid type: null, expected struct DailyTimeBlock at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(block_error(c.body), c.error) << c.body;
}

TEST(NameReaders, StrictNamesAndOptionals) {
  // The first checks pass the name as an argument, so the "x" held by this reader has no influence
  // on the result.
  json::Reader r("\"x\"");
  EXPECT_EQ(models::read_use_case_name(r, "general_goals").value(), models::UseCase::GeneralGoals);
  // message is the bare text; the line and column appear when to_string() is used.
  EXPECT_EQ(models::read_use_case_name(r, "Work").error().message,
            "unknown variant `Work`, expected one of `work`, `study`, `both`, `general_goals`");
  EXPECT_EQ(models::read_daily_block_kind_name(r, "focus").value(), models::DailyBlockKind::Focus);
  // The leading space is deliberate input: whitespace before the value is skipped before null is
  // recognised.
  json::Reader n(" null");
  EXPECT_EQ(models::read_optional_use_case(n).value(), std::nullopt);
  json::Reader s("\"classic\"");
  EXPECT_EQ(models::read_optional_theme_style(s).value(), models::ThemeStyle::Classic);
  // The optional readers take a string or null, so a number is an error and not an empty optional.
  json::Reader num("3");
  EXPECT_FALSE(models::read_optional_theme_style(num));
  json::Reader k("\"routine\"");
  EXPECT_EQ(models::read_daily_block_kind(k).value(), models::DailyBlockKind::Routine);
}

// ---------------------------------------------------------------------------
// Response handling

TEST(ParseResponse, ErrorMapping) {
  struct Case {
    std::uint16_t status;
    std::string body;
    // Empty means no usable code was found, which differs from a code that is present but an empty
    // string.
    std::optional<std::string> code;
    std::string message;
  };
  // The message is taken from "message" if that is a string, else from "error" if that is one,
  // else it is the fixed text. So {"error":"invalid_code"} repeats the code as the message, and
  // {"error":""} yields two empty strings. Non-string members count as absent, and keys are
  // case-sensitive. A body that is not wholly valid JSON is ignored: in the 409 row the stray x
  // costs the code too. Status 199 shows that values below 200 are failures as well.
  const std::vector<Case> cases = {
      {404, R"({"error":"not_found","message":"No such session"})", "not_found", "No such session"},
      {400, R"({"error":"invalid_code"})", "invalid_code", "invalid_code"},
      {400, R"({"error":""})", "", ""},
      {400, R"({"message":42})", std::nullopt, "API request failed"},
      {400, R"({"error":7,"message":"m"})", std::nullopt, "m"},
      {400, R"({"Error":"x"})", std::nullopt, "API request failed"},
      {500, "<html>oops</html>", std::nullopt, "API request failed"},
      {502, "", std::nullopt, "API request failed"},
      {401, "[]", std::nullopt, "API request failed"},
      {409, R"({"error":"a"} x)", std::nullopt, "API request failed"},
      {199, R"({"error":"early"})", "early", "early"},
  };
  for (const auto& c : cases) {
    auto r = api::parse_response<json::Value>(c.status, c.body);
    ASSERT_FALSE(r) << c.body;
    const auto* e = r.error().get_if<ApiError::Api>();
    // get_if gives a null pointer when the error is of another kind, so this must stop the test
    // before e is used.
    ASSERT_NE(e, nullptr) << c.body;
    EXPECT_EQ(e->status, c.status);
    EXPECT_EQ(e->code, c.code) << c.body;
    EXPECT_EQ(e->message, c.message) << c.body;
  }
  auto r = api::parse_response<json::Value>(404, R"({"error":"not_found","message":"No such session"})");
  // The display form carries status and message but leaves out the code.
  EXPECT_EQ(r.error().to_string(), "api error (404): No such session");
  EXPECT_EQ(api::parse_response<json::Value>(400, R"({"error":""})").error().to_string(), "api error (400): ");
}

TEST(ParseResponse, SuccessBodies) {
  // A success status is not enough: a body that does not fit the type turns into an error of kind
  // Json, with the reader's own text after the prefix.
  auto missing = api::parse_response<fixture::Session>(200, "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "serialization error: missing field `accessToken` at line 1 column 2");
  EXPECT_TRUE(missing.error().is(ApiError::Kind::Json));

  // Two complete documents back to back. The second is trailing text, even though it is valid by
  // itself.
  auto trailing = api::parse_response<fixture::Session>(200, std::string(kLogin) + std::string(kLogin));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().to_string().rfind("serialization error: trailing characters at line 1 column", 0), 0u);
  EXPECT_TRUE(api::parse_response<fixture::Session>(200, std::string(kLogin) + "\n  \n"));

  // Any JSON value, when the call needs nothing from the answer.
  EXPECT_TRUE(api::parse_response<json::Value>(200, "{}"));
  EXPECT_TRUE(api::parse_response<json::Value>(200, "null"));
  EXPECT_TRUE(api::parse_response<json::Value>(200, " \"s\" "));
  // The status does not excuse an empty body. Even for json::Value a 204 is parsed like any other
  // success, and empty text is not a JSON value.
  auto empty = api::parse_response<json::Value>(204, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "serialization error: EOF while parsing a value at line 1 column 0");

  // A transport failure passes through unchanged.
  Result<api::HttpResponse> dropped = fail(ApiError::http("connection reset"));
  // This overload takes the outcome of the transfer itself, so there may be no status or body to
  // look at.
  auto h = api::parse_response<json::Value>(dropped);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().to_string(), "network error: connection reset");
  // 201 counts as success just as 200 does.
  EXPECT_TRUE(api::parse_response<json::Value>(Result<api::HttpResponse>(api::HttpResponse{201, "[1]"})));
}

TEST(ApiErrorText, DisplayAndDebugOfEveryVariant) {
  struct Case {
    ApiError error;
    std::string display;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {ApiError::db(1, "no such table: x"), "database error: no such table: x",
       "Db(Error { code: 1, message: \"no such table: x\" })"},
      {ApiError::json("missing field `id`", 1, 2), "serialization error: missing field `id` at line 1 column 2",
       "Json(Error(\"missing field `id`\", line: 1, column: 2))"},
      {ApiError::json("bad"), "serialization error: bad", "Json(Error(\"bad\", line: 0, column: 0))"},
      {ApiError::http("timed out"), "network error: timed out", "Http(\"timed out\")"},
      {ApiError::api(404, "not_found", "No such \"session\""), "api error (404): No such \"session\"",
       "Api { status: 404, code: Some(\"not_found\"), message: \"No such \\\"session\\\"\" }"},
      {ApiError::api(500, std::nullopt, "API request failed"), "api error (500): API request failed",
       "Api { status: 500, code: None, message: \"API request failed\" }"},
      {ApiError::auth_required(), "authentication required", "AuthRequired"},
      {ApiError::session_expired(), "session expired", "SessionExpired"},
      {ApiError::invalid_input("title\n"), "invalid input: title\n", "InvalidInput(\"title\\n\")"},
      {ApiError::not_found("item 7"), "not found: item 7", "NotFound(\"item 7\")"},
      {ApiError::io(13, "Permission denied"), "io error: Permission denied",
       "Io(Os { code: 13, message: \"Permission denied\" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  EXPECT_EQ(ApiError::session_expired().kind(), ApiError::Kind::SessionExpired);
}

// A field with its own value reader (here: a cursor that must be a non-empty string).
namespace fixture {
struct Page {
  std::string cursor;
  std::vector<std::int64_t> seqs;
};
}  // namespace fixture
template <>
struct telvo::json::Record<fixture::Page> {
  using T = fixture::Page;
  static constexpr std::string_view name = "Page";
  // Here the extra argument is a reader that replaces the default one for the member, unlike the
  // role entry above, whose extra argument supplies a default.
  static constexpr auto fields = std::make_tuple(
      required("cursor", &T::cursor,
               [](json::Reader& r, std::string& out) -> json::Status {
                 // Reading the string first leaves type errors to the ordinary reader, so
                 // {"cursor":5} keeps its usual wording.
                 if (auto s = json::read(r, out); !s) return s;
                 // r.error stamps the reader's current position. The value has been consumed by
                 // then, so {"cursor":""} reports column 12, its closing quote.
                 if (out.empty()) return std::unexpected(r.error("empty cursor"));
                 return {};
               }),
      optional("seqs", &T::seqs));
};

TEST(StrictReader, FieldWithItsOwnReader) {
  // The keys come in the opposite order to the table; for objects the order does not matter.
  auto p = json::read_document<fixture::Page>(R"({"seqs":[1,-2],"cursor":"c9"})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cursor, "c9");
  EXPECT_EQ(p->seqs, (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(error_of<fixture::Page>(R"({"cursor":""})"), "empty cursor at line 1 column 12");
  EXPECT_EQ(error_of<fixture::Page>(R"({"cursor":5})"), "invalid type: integer `5`, expected a string at line 1 column 11");
  // Only the key may be missing: a vector is not an optional, so null is refused.
  EXPECT_EQ(error_of<fixture::Page>(R"({"cursor":"a","seqs":null})"),
            "invalid type: null, expected a sequence at line 1 column 25");
}
