// The stored session's compact JSON text: exact bytes written, and the
// reading rules with their rejections.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "session.hpp"

namespace telvo::secrets {
namespace {

using models::DailyBlockKind;
using models::ThemeStyle;
using models::UseCase;

// Sets only both tokens and a user id. The rest stays at the struct's defaults, so the writer test
// for this session also pins those defaults as text.
StoredAuthSession minimal_session() {
  StoredAuthSession s;
  s.access_token = "acc";
  s.refresh_token = "ref";
  s.user.id = "u1";
  return s;
}

// Fills each user field with a value that differs from its default, so a field dropped by the
// writer or the reader shows up in the byte or round-trip comparison.
StoredAuthSession full_session() {
  StoredAuthSession s;
  // A quote and a backslash must be escaped in the output, while the slash is expected to stay a
  // plain slash.
  s.access_token = "eyJ.a\"b\\c/d";
  s.refresh_token = "r\x01\t\n";
  api::TelvoUser& u = s.user;
  u.id = "0190-user";
  u.phone = "+989121234567";
  u.email = "sara@example.com";
  u.display_name = "سارا\nرضایی";
  u.avatar_url = "https://cdn.example.com/a.png";
  u.role = "admin";
  u.plan_tier = "pro";
  u.plan_expires_at = -5;
  u.locale = "en";
  u.use_case = UseCase::GeneralGoals;
  u.theme_style = ThemeStyle::Pinterest;
  u.onboarding_completed = true;
  models::DailyTimeBlock work;
  work.id = "b1";
  work.title = "Work";
  work.kind = DailyBlockKind::FixedWork;
  work.is_fixed = true;
  // Unsorted and partly outside 1..7: the writer must keep order and values as given. 255 is the
  // largest value a std::uint8_t element can hold.
  work.weekdays = {6, 7, 1, 0, 255};
  work.start_minute = 540;
  work.end_minute = 1020;
  work.goal_id = "g1";
  work.color_token = "sky";
  work.is_enabled = false;
  work.sort_order = -3;
  work.created_at = 1700000000000;
  work.updated_at = 1700000000001;
  work.version = 9;
  // Starts as a copy, so the second block keeps the title "Work", the times and the version; only
  // the id, kind, weekdays and goal differ in the expected text.
  models::DailyTimeBlock study = work;
  study.id = "b2";
  study.kind = DailyBlockKind::Study;
  study.weekdays = {};
  study.goal_id.reset();
  u.daily_blocks = {work, study};
  u.linked_methods = {true, false, true};
  u.created_at = 1690000000000;
  return s;
}

TEST(StoredSessionText, MinimalUserIsWrittenWithEveryKeyAndNulls) {
  // Compares the whole text, so key order counts as well as values. Unset optional fields are
  // written as null rather than left out, and an empty block list as [].
  EXPECT_EQ(serialize_stored_session(minimal_session()),
            R"({"access_token":"acc","refresh_token":"ref","user":{"id":"u1","phone":null,"email":null,)"
            R"("displayName":null,"avatarUrl":null,"role":"user","planTier":"free","planExpiresAt":null,)"
            R"("locale":"fa","useCase":null,"themeStyle":null,"onboardingCompleted":false,"dailyBlocks":[],)"
            R"("linkedMethods":{"phone":false,"emailPassword":false,"google":false},"createdAt":null}})");
}

TEST(StoredSessionText, FullUserBytesAndEscapes) {
  const std::string text = serialize_stored_session(full_session());
  // The expected pieces are raw strings, so a backslash in them is a real character of the JSON:
  // \n in the display name stands for two characters, not a line break.
  EXPECT_EQ(text,
            R"({"access_token":"eyJ.a\"b\\c/d","refresh_token":"r\u0001\t\n","user":{"id":"0190-user",)"
            R"("phone":"+989121234567","email":"sara@example.com","displayName":"سارا\nرضایی",)"
            R"("avatarUrl":"https://cdn.example.com/a.png","role":"admin","planTier":"pro","planExpiresAt":-5,)"
            R"("locale":"en","useCase":"general_goals","themeStyle":"pinterest","onboardingCompleted":true,)"
            R"("dailyBlocks":[{"id":"b1","title":"Work","kind":"fixed_work","isFixed":true,"weekdays":[6,7,1,0,255],)"
            R"("startMinute":540,"endMinute":1020,"goalId":"g1","colorToken":"sky","isEnabled":false,"sortOrder":-3,)"
            R"("createdAt":1700000000000,"updatedAt":1700000000001,"version":9},{"id":"b2","title":"Work",)"
            R"("kind":"study","isFixed":true,"weekdays":[],"startMinute":540,"endMinute":1020,"goalId":null,)"
            R"("colorToken":"sky","isEnabled":false,"sortOrder":-3,"createdAt":1700000000000,)"
            R"("updatedAt":1700000000001,"version":9}],"linkedMethods":{"phone":true,"emailPassword":false,)"
            R"("google":true},"createdAt":1690000000000}})");
}

TEST(StoredSessionText, WriteReadWriteGivesTheSameRecordAndBytes) {
  for (const StoredAuthSession& original : {minimal_session(), full_session()}) {
    const std::string text = serialize_stored_session(original);
    const auto read = deserialize_stored_session(text);
    // Stops the test before *read is used, since a failed read holds an error and no session.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, original);
    // Writing the read record again guards the text too: a difference that the record comparison
    // missed would still change the bytes.
    EXPECT_EQ(serialize_stored_session(*read), text);
  }
}

const std::string kUser = R"({"id":"u1"})";
// Pastes the user text in unchecked, which lets the cases pass arrays, broken strings or invalid
// UTF-8 in the user's place while the tokens stay valid.
std::string with_user(const std::string& user) {
  return R"({"access_token":"a","refresh_token":"r","user":)" + user + "}";
}
// The block becomes the sole element of dailyBlocks, which is why the checks look at
// daily_blocks.at(0).
std::string with_block(const std::string& block) {
  return with_user(R"({"id":"u1","dailyBlocks":[)" + block + "]}");
}
// A daily-block object with the required keys; `changes` replaces a key's
// value text, or drops the key when the text is empty, or adds it.
std::string block(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  // Values are JSON source text, so strings carry their own quotes. Keys with a default or a
  // nullable value, such as goalId, version and isEnabled, are left out on purpose.
  std::vector<std::pair<std::string, std::string>> members{
      {"id", R"("b")"},        {"title", R"("T")"},       {"kind", R"("goal")"},
      {"isFixed", "false"},    {"weekdays", "[1]"},       {"startMinute", "60"},
      {"endMinute", "120"},    {"colorToken", R"("mint")"}};
  for (const auto& [key, value] : changes) {
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (it == members.end()) {
      // A key outside the list is appended whatever its text is. Empty text drops listed keys
      // only; for another key it would produce "key": with no value, which is not valid JSON.
      members.emplace_back(key, value);
    } else if (value.empty()) {
      members.erase(it);
    } else {
      it->second = value;
    }
  }
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // The text holds just "{" before the first member, so a size above 1 means a member is already
    // there and a comma is due.
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + value;
  }
  return out + "}";
}

TEST(StoredSessionText, UserWithOnlyAnIdTakesTheDefaults) {
  const auto read = deserialize_stored_session(with_user(kUser));
  ASSERT_TRUE(read) << read.error();
  StoredAuthSession expected;
  expected.access_token = "a";
  expected.refresh_token = "r";
  expected.user.id = "u1";
  EXPECT_EQ(*read, expected);
  // These literals pin the defaults themselves. The record comparison above takes the same struct
  // defaults on both sides and would still pass if one of them changed.
  EXPECT_EQ(read->user.role, "user");
  EXPECT_EQ(read->user.plan_tier, "free");
  EXPECT_EQ(read->user.locale, "fa");
}

struct Accepted {
  const char* name;
  std::string text;
  // May be empty, for cases where being accepted is all that matters.
  std::function<void(const StoredAuthSession&)> check;
};

TEST(StoredSessionText, AcceptedForms) {
  // Arrays are read by position in the written key order: ["u1",null,"e@x"] sets id, phone and
  // email, and the user's remaining fields take defaults. A block needs its first nine values, up
  // to colorToken, because that key has no default.
  const std::vector<Accepted> cases{
      {"nullable keys as null", with_user(R"({"id":"u1","phone":null,"useCase":null,"themeStyle":null})"),
       [](const StoredAuthSession& s) {
         EXPECT_FALSE(s.user.phone);
         EXPECT_FALSE(s.user.use_case);
       }},
      {"goalId null", with_block(block({{"goalId", "null"}})),
       [](const StoredAuthSession& s) { EXPECT_FALSE(s.user.daily_blocks.at(0).goal_id); }},
      {"block defaults", with_block(block()),
       [](const StoredAuthSession& s) {
         // block() names none of these optional keys, so the values come from the reader's
         // defaults. Enabled and version 1 are not zero values, so a merely zeroed block would
         // fail here.
         const auto& b = s.user.daily_blocks.at(0);
         EXPECT_TRUE(b.is_enabled);
         EXPECT_EQ(b.version, 1);
         EXPECT_EQ(b.sort_order, 0);
         EXPECT_EQ(b.created_at, 0);
         EXPECT_EQ(b.kind, DailyBlockKind::Goal);
       }},
      {"unit-variant object for an enumeration",
       with_block(R"({"id":"b","title":"T","kind":{"focus":null},"isFixed":false,"weekdays":[],)"
                  R"("startMinute":0,"endMinute":1,"colorToken":"c"})"),
       [](const StoredAuthSession& s) { EXPECT_EQ(s.user.daily_blocks.at(0).kind, DailyBlockKind::Focus); }},
      {"use case as unit-variant object", with_user(R"({"id":"u1","useCase":{"general_goals":null}})"),
       [](const StoredAuthSession& s) { EXPECT_EQ(s.user.use_case, UseCase::GeneralGoals); }},
      {"empty weekdays", with_block(block({{"weekdays", "[]"}})), nullptr},
      {"weekdays outside 1..7", with_block(block({{"weekdays", "[0,9,255]"}})),
       [](const StoredAuthSession& s) {
         // The reader limits weekdays to what fits a byte, not to 1..7, and keeps them unchanged.
         // The rejected cases show the edges: -1 and 256 fail.
         EXPECT_EQ(s.user.daily_blocks.at(0).weekdays, (std::vector<std::uint8_t>{0, 9, 255}));
       }},
      {"negative plan expiry", with_user(R"({"id":"u1","planExpiresAt":-5})"),
       [](const StoredAuthSession& s) { EXPECT_EQ(s.user.plan_expires_at, -5); }},
      {"unknown keys at every level",
       R"({"x":[1,{"y":null}],"access_token":"a","refresh_token":"r","user":{"id":"u1","z":1,)"
       R"("linkedMethods":{"google":true,"other":"q"},"dailyBlocks":[)" + block({{"extra", "{}"}}) + "]}}",
       [](const StoredAuthSession& s) { EXPECT_TRUE(s.user.linked_methods.google); }},
      {"keys in another order and white space",
       " \n{ \"user\" : {\"id\":\"u1\"} ,\"refresh_token\":\"r\",\t\"access_token\":\"a\"}\r\n  ", nullptr},
      {"session as a three-value array", R"(["a","r",{"id":"u1"}])",
       [](const StoredAuthSession& s) { EXPECT_EQ(s.access_token, "a"); }},
      {"user as a short array", with_user(R"(["u1",null,"e@x"])"),
       [](const StoredAuthSession& s) { EXPECT_EQ(s.user.email, "e@x"); }},
      {"block as a nine-value array", with_block(R"(["b","T","routine",true,[2],1,2,null,"sun"])"),
       [](const StoredAuthSession& s) { EXPECT_EQ(s.user.daily_blocks.at(0).kind, DailyBlockKind::Routine); }},
      {"linked methods as an empty array", with_user(R"({"id":"u1","linkedMethods":[]})"), nullptr},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = deserialize_stored_session(c.text);
    ASSERT_TRUE(read) << read.error();
    // Calling an empty std::function would throw std::bad_function_call, so cases with nullptr
    // skip this step.
    if (c.check) c.check(*read);
  }
}

TEST(StoredSessionText, RejectedForms) {
  // A key with a default is not thereby nullable: leaving out role gives "user", but role null
  // fails. Integers are judged by form as well as value, so 60.0 and 1e3 fail although both are
  // whole numbers. 2147483648 is one past the largest signed 32-bit value. A user has fifteen
  // fields, so a sixteenth array value is too many.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty text", ""},
      {"white space only", "  \n"},
      {"role null", with_user(R"({"id":"u1","role":null})")},
      {"onboardingCompleted null", with_user(R"({"id":"u1","onboardingCompleted":null})")},
      {"dailyBlocks null", with_user(R"({"id":"u1","dailyBlocks":null})")},
      {"linkedMethods null", with_user(R"({"id":"u1","linkedMethods":null})")},
      {"use case with a capital", with_user(R"({"id":"u1","useCase":"Work"})")},
      {"use case with a hyphen", with_user(R"({"id":"u1","useCase":"general-goals"})")},
      {"theme style with a capital", with_user(R"({"id":"u1","themeStyle":"Classic"})")},
      {"block kind with a hyphen", with_block(block({{"kind", R"("fixed-work")"}}))},
      {"unit-variant object with a value", with_user(R"({"id":"u1","useCase":{"work":1}})")},
      {"unit-variant object with two keys", with_user(R"({"id":"u1","useCase":{"work":null,"study":null}})")},
      {"block without colorToken", with_block(block({{"colorToken", ""}}))},
      {"weekday above 255", with_block(block({{"weekdays", "[1,256]"}}))},
      {"negative weekday", with_block(block({{"weekdays", "[-1]"}}))},
      {"start minute with a fraction", with_block(block({{"startMinute", "60.0"}}))},
      {"created at with an exponent", with_user(R"({"id":"u1","createdAt":1e3})")},
      {"start minute beyond 32 bits", with_block(block({{"startMinute", "2147483648"}}))},
      {"user twice", R"({"access_token":"a","refresh_token":"r","user":{"id":"u1"},"user":{"id":"u2"}})"},
      {"access token missing", R"({"refresh_token":"r","user":{"id":"u1"}})"},
      {"user id missing", with_user(R"({"phone":"1"})")},
      {"trailing character", with_user(kUser) + " x"},
      {"second value", with_user(kUser) + with_user(kUser)},
      {"session as two values", R"(["a","r"])"},
      {"session as four values", R"(["a","r",{"id":"u1"},1])"},
      {"user as sixteen values", with_user(R"(["u1",null,null,null,null,"user","free",null,"fa",null,null,false,[],)"
                                           R"([],null,1])")},
      {"block as eight values", with_block(R"(["b","T","routine",true,[2],1,2,null])")},
      {"session as a string", R"("text")"},
      {"raw control character in a string", with_user("{\"id\":\"u\x01\"}")},
      {"invalid UTF-8", with_user("{\"id\":\"\xff\"}")},
      {"token null", R"({"access_token":null,"refresh_token":"r","user":{"id":"u1"}})"},
  };
  for (const auto& [name, text] : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which form was wrongly accepted.
    EXPECT_FALSE(deserialize_stored_session(text)) << name;
  }
}

}  // namespace
}  // namespace telvo::secrets
