// The account panel's flows against the stand-in planner service on loopback,
// with the session kept in a real gnome-keyring on a private session bus:
// sign-in by e-mail and by SMS code, registration, bad answers, sign-out and
// what it keeps of changes the service has not received.

#include <gtest/gtest.h>

#include <filesystem>

#include <engine/test_harness.hpp>
#include <telvo/api/client.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>

#include "bus_process.hpp"
#include "secret_tool.hpp"
#include "secrets.hpp"
#include "settings_fixture.hpp"
#include "stand_in_service.hpp"

namespace {

using namespace telvo;
using telvo::testing::Answer;
using telvo::testing::StandInService;

// The dash and, below, the zero-width non-joiner are written as escapes because they are hard to
// tell apart or invisible in an editor. The toast must match them exactly.
const char* const kSignedInEn = "Signed in \u2014 cloud sync started";
const char* const kSignedInFa = "ورود با موفقیت انجام شد — همگام\u200cسازی آغاز شد";

class AccountFlows : public telvo::testing::SettingsFixture {
 protected:
  void SetUp() override {
    engine::ensure_qt_application();
    keyring_ = test::start_secret_service();
    ASSERT_TRUE(keyring_->ready());
    // Removes a session left under this service name, so that no test starts out signed in.
    test::secret_tool({"clear", "service", secrets::kService});
    use_session_bus = true;
    // The address and the bus flag are set here, before a test calls open(), because the view is
    // created from the fixture's fields.
    service_url = svc.base_url();
    // The returned account id is what the signed-in session's user id is compared with.
    user = svc.add_account("sara@example.com", "pass word");
  }

  void open_settings(bool english) {
    // The language is stored before the view opens, so the first render already uses it.
    set_settings(english);
    open();
    show_settings();
  }
  void sign_in_by_email(const std::string& email, const std::string& password) {
    type_into("auth-email", email);
    type_into("auth-password", password);
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(press("auth-login-email-btn"));
    settle_jobs();
  }
  // Runs the jobs and those their answers start (the first sync, the device list).
  void settle_jobs() {
    // One call runs the jobs waiting at that moment, and their answers may queue more. The loop
    // therefore ends only after a round that ran nothing.
    while (h->run_background_jobs() > 0) {
    }
  }
  // Reads the keyring through the separate command-line tool, so the check does not rely on the
  // application's own code. Tests take an empty result to mean that no session is stored.
  std::string keyring_secret() {
    return test::secret_tool({"lookup", "service", secrets::kService, "username", secrets::kAccount}).out;
  }
  std::int64_t outbox() { return db.query_int("SELECT COUNT(*) FROM sync_outbox"); }
  std::string edit_offline_sign_out_and_sign_in(const std::string& email, const std::string& password);
  // Reads the sync record from the database, while state().sync_meta is the view's copy.
  models::SyncStateMeta meta() { return *store::load_sync_meta(db.conn()); }

  StandInService svc;
  std::string user;
  std::unique_ptr<test::BusProcess> keyring_;
};

TEST_F(AccountFlows, EmailSignInKeepsTheSessionInTheKeyringAndSwitchesSyncOn) {
  for (bool english : {true, false}) {
    SCOPED_TRACE(english ? "en" : "fa");
    // The first pass leaves its session in the keyring; without this the second pass would not
    // start from the sign-in form.
    test::secret_tool({"clear", "service", secrets::kService});
    open_settings(english);
    EXPECT_EQ(h->text_of("auth-login-email-btn"), english ? "Sign In" : "ورود با ایمیل");
    // The spaces test trimming: the request must carry the bare address, while the field keeps the
    // text as typed.
    type_into("auth-email", "  sara@example.com ");
    type_into("auth-password", "pass word");
    ASSERT_TRUE(press("auth-login-email-btn"));
    // No job has run yet, so the busy label must come from the press itself.
    EXPECT_EQ(h->text_of("auth-login-email-btn"), english ? "Signing in..." : "در حال ورود...");
    ASSERT_TRUE(press("auth-login-email-btn"));  // ignored while the first runs
    // A single round answers the sign-in but leaves the jobs it queued unrun, so the toast and
    // status are those of the sign-in itself.
    h->run_background_jobs();

    const auto logins = svc.requests("POST", "/v1/auth/login");
    // The service's log is kept across both passes, so the second expects two logins in total. An
    // extra one would mean that the repeated press had sent a request.
    ASSERT_EQ(logins.size(), english ? 1u : 2u);
    const auto body = logins.back().json();
    EXPECT_EQ(body["email"], "sara@example.com");
    EXPECT_EQ(body["password"], "pass word");
    EXPECT_EQ(body["deviceId"], state().sync_meta.device_id);
    EXPECT_EQ(body["platform"], "web");

    EXPECT_EQ(toast(), english ? kSignedInEn : kSignedInFa);
    ASSERT_TRUE(state().session);
    EXPECT_EQ(state().session->user.id, user);
    // The stored secret must hold both the token and the user's id, and no session file may exist
    // beside it.
    EXPECT_NE(keyring_secret().find("\"access_token\""), std::string::npos);
    EXPECT_NE(keyring_secret().find(user), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(state().session_path));
    EXPECT_EQ(meta().account_id, user);
    EXPECT_TRUE(meta().sync_enabled);
    // The password is not kept in the form; the e-mail is.
    EXPECT_EQ(field_text(state().auth_password_input), "");
    EXPECT_EQ(field_text(state().auth_email_input), "  sara@example.com ");
    EXPECT_FALSE(state().auth_busy);

    // The signed-in face.
    EXPECT_FALSE(h->exists("auth-login-email-btn"));
    EXPECT_EQ(h->text_of("account-label"), "sara@example.com");
    // The status line has the same English wording in both languages; Persian only puts a
    // right-to-left mark in front. The count and cursor are taken from the view, so the check
    // covers the format and not fixed numbers.
    const std::string status = std::string(english ? "" : "\u200f") + "Plan: FREE \u00b7 Outbox pending: " +
                               std::to_string(state().outbox_pending) + " \u00b7 Cursor: " +
                               state().sync_meta.pull_cursor;
    EXPECT_EQ(h->text_of("account-status"), status);
    // The credential store was asked again.
    EXPECT_NE(h->text_of("settings-keyring-line").find("Freedesktop Secret Service (D-Bus)"), std::string::npos);
  }
}

TEST_F(AccountFlows, BadAnswersEndWithTheirToastAndNothingStored) {
  // Each case prepares one kind of failure on the service or in the view's settings. The toast is
  // compared by its beginning, because the parser's and the network's own texts may vary.
  struct Case {
    const char* name;
    std::function<void(StandInService&, TelvoAppView&)> arrange;
    std::string toast_prefix;
  };
  const Case cases[] = {
      {"wrong password", [](StandInService&, TelvoAppView&) {}, "api error (401): Invalid e-mail or password"},
      {"rate limited",
       [](StandInService& s, TelvoAppView&) {
         // A scripted answer stands in for the service's normal one on this route.
         s.script("POST", "/v1/auth/login",
                  Answer::json(429, R"({"error":"rate_limited","message":"Too many attempts"})"));
       },
       "api error (429): Too many attempts"},
      {"garbage", [](StandInService& s, TelvoAppView&) { s.script("POST", "/v1/auth/login", Answer::json(200, "<html>")); },
       "serialization error: "},
      {"service down",
       [](StandInService&, TelvoAppView& v) { v.settings.api_base_url = "http://127.0.0.1:1"; },
       "network error: "},
  };
  open_settings(true);
  // All cases share one open view, so each also shows that the failure before it left the form
  // usable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    update([&](TelvoAppView& v, TelvoAppView::Cx&) { c.arrange(svc, v); });
    sign_in_by_email("sara@example.com", "not it");
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the toast
    // begins with the prefix.
    EXPECT_EQ(toast().rfind(c.toast_prefix, 0), 0u) << toast();
    EXPECT_FALSE(state().session);
    EXPECT_FALSE(state().auth_busy);
    EXPECT_EQ(h->text_of("auth-login-email-btn"), "Sign In");
    // Nothing may be left in the keyring or the sync record, or a refused sign-in would look like
    // a linked account.
    EXPECT_EQ(keyring_secret(), "");
    EXPECT_FALSE(meta().account_id.has_value());
    EXPECT_FALSE(meta().sync_enabled);
    EXPECT_EQ(field_text(state().auth_password_input), "not it");  // kept for another try
    // Restores the address that the last case replaces; for the other cases it changes nothing.
    update([&](TelvoAppView& v, TelvoAppView::Cx&) { v.settings.api_base_url = svc.base_url(); });
  }
  // The form works again.
  sign_in_by_email("sara@example.com", "pass word");
  EXPECT_TRUE(state().session);
}

TEST_F(AccountFlows, BlankFieldsSendNothingButABlankPasswordIsSentAsTyped) {
  open_settings(true);
  // An address made only of spaces counts as blank after trimming, and so does an empty password.
  // Neither may reach the service.
  sign_in_by_email("   ", "pass word");
  sign_in_by_email("sara@example.com", "");
  EXPECT_TRUE(svc.requests("POST", "/v1/auth/login").empty());
  EXPECT_EQ(toast(), "Enter your email and password");
  // Unlike the address, the password is not trimmed: three spaces are a valid entry and must
  // arrive as three spaces.
  sign_in_by_email("sara@example.com", "   ");
  const auto logins = svc.requests("POST", "/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].json()["password"], "   ");
}

TEST_F(AccountFlows, RegistrationSendsTheStyleAndOnlyTheUseCaseAndBlocksThatExist) {
  set_settings(true);
  // Removed before the view opens, so the first registration has neither a use case nor daily
  // blocks to send.
  edit_settings([](models::UserSettings& s) { s.use_case.reset(); });
  open();
  show_settings();
  type_into("auth-email", "new@example.com");
  type_into("auth-password", "secret");
  ASSERT_TRUE(press("auth-register-email-btn"));
  h->run_background_jobs();
  auto reg = svc.requests("POST", "/v1/auth/register");
  ASSERT_EQ(reg.size(), 1u);
  auto body = reg[0].json();
  EXPECT_EQ(body["email"], "new@example.com");
  EXPECT_EQ(body["themeStyle"], "playful");
  EXPECT_EQ(body["onboardingCompleted"], true);
  // The keys must be absent altogether; a null value would fail these checks.
  EXPECT_FALSE(body.contains("useCase"));
  EXPECT_FALSE(body.contains("dailyBlocks"));
  EXPECT_FALSE(body.contains("displayName"));
  ASSERT_TRUE(state().session);

  // Signing out brings the form back, so that a second account can be registered from the same
  // view.
  ASSERT_TRUE(press("settings-sign-out"));
  h->run_background_jobs();
  // Choosing a preset supplies both the use case and the daily blocks that the second request must
  // contain.
  ASSERT_TRUE(press("preset-uc-Study"));
  type_into("auth-email", "other@example.com");
  type_into("auth-password", "secret");
  ASSERT_TRUE(press("auth-register-email-btn"));
  h->run_background_jobs();
  reg = svc.requests("POST", "/v1/auth/register");
  // The log still holds the first registration, so the new request is at index 1.
  ASSERT_EQ(reg.size(), 2u);
  body = reg[1].json();
  EXPECT_EQ(body["useCase"], "study");
  ASSERT_TRUE(body["dailyBlocks"].is_array());
  // The number of blocks is compared with the view's list, so a change to the preset does not
  // break the test.
  EXPECT_EQ(body["dailyBlocks"].size(), state().daily_blocks.size());
}

TEST_F(AccountFlows, SmsCodeSignInShowsTheDevCodeAndKeepsTheCodeFieldAfterARefusal) {
  open_settings(false);
  ASSERT_TRUE(press("auth-tab-otp"));
  EXPECT_FALSE(h->exists("auth-otp"));
  EXPECT_FALSE(h->exists("auth-verify-otp-btn"));
  // press() returns false for a control that is not there, so a code cannot be verified before one
  // was requested.
  ASSERT_TRUE(press("auth-verify-otp-btn") == false);
  type_into("auth-phone", " 09121234567 ");
  ASSERT_TRUE(press("auth-send-otp-btn"));
  h->run_background_jobs();
  const auto requested = svc.requests("POST", "/v1/auth/otp/request");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].json()["phone"], "09121234567");
  // Persian shows the Latin text as one isolated left-to-right fragment.
  EXPECT_EQ(toast(), "\u200f\u2066Dev OTP: 123456\u2069");
  EXPECT_TRUE(state().otp_sent);
  EXPECT_EQ(field_text(state().auth_otp_input), "");  // shown, never typed in

  // The e-mail tab and back: the code field is still there.
  ASSERT_TRUE(press("auth-tab-email"));
  ASSERT_TRUE(press("auth-tab-otp"));
  ASSERT_TRUE(h->exists("auth-otp"));

  // A wrong code is refused with 400. The panel must stay at the code step so that the user can
  // correct the entry without requesting a new code.
  type_into("auth-otp", "000000");
  ASSERT_TRUE(press("auth-verify-otp-btn"));
  h->run_background_jobs();
  EXPECT_EQ(toast(), "\u200f\u2066api error (400): Invalid code\u2069");
  EXPECT_TRUE(state().otp_sent);
  EXPECT_FALSE(state().session);

  // Typing replaces the refused code, and the spaces are trimmed before sending: the request must
  // hold exactly 123456.
  type_into("auth-otp", " 123456 ");
  ASSERT_TRUE(press("auth-verify-otp-btn"));
  h->run_background_jobs();
  const auto verified = svc.requests("POST", "/v1/auth/otp/verify");
  // The refused attempt was logged too, so the accepted one is the second.
  ASSERT_EQ(verified.size(), 2u);
  EXPECT_EQ(verified[1].json()["code"], "123456");
  EXPECT_EQ(verified[1].json()["appVersion"], "1.0.0-linux-qt");
  EXPECT_EQ(toast(), kSignedInFa);
  ASSERT_TRUE(state().session);
  // Success ends the code step and empties the code, but the phone number stays as typed, spaces
  // included. The account label shows the trimmed number.
  EXPECT_FALSE(state().otp_sent);
  EXPECT_EQ(field_text(state().auth_otp_input), "");
  EXPECT_EQ(field_text(state().auth_phone_input), " 09121234567 ");
  EXPECT_EQ(h->text_of("account-label"), "09121234567");
}

TEST_F(AccountFlows, ACodeSentBySmsSaysSoInTheLanguageOfTheMoment) {
  for (bool english : {true, false}) {
    open_settings(english);
    // The delivery mode "sms" carries no code to show, so the toast only says that the message was
    // sent. The answer is scripted anew for each language.
    svc.script("POST", "/v1/auth/otp/request",
               Answer::json(200, R"({"ok":true,"phone":"0912","expiresInSec":120,"deliveryMode":"sms"})"));
    ASSERT_TRUE(press("auth-tab-otp"));
    type_into("auth-phone", "0912");
    ASSERT_TRUE(press("auth-send-otp-btn"));
    h->run_background_jobs();
    EXPECT_EQ(toast(), english ? "OTP sent via SMS" : "کد تایید پیامک شد");
  }
}

TEST_F(AccountFlows, SignOutEndsTheSessionEverywhereAndForgetsTheSecrets) {
  open_settings(true);
  sign_in_by_email("sara@example.com", "pass word");
  // Copied before the sign-out, because the session that holds it is gone afterwards. The logout
  // request must name this very token.
  const std::string refresh = state().session->refresh_token;
  ASSERT_TRUE(press("settings-sign-out"));
  h->run_background_jobs();
  EXPECT_EQ(toast(), "Signed out");
  EXPECT_FALSE(state().session);
  EXPECT_TRUE(state().device_sessions.empty());
  EXPECT_EQ(keyring_secret(), "");
  EXPECT_FALSE(std::filesystem::exists(state().session_path));
  // The local store must be unlinked as well: no account, sync off, the pull cursor back at 0 and
  // nothing waiting to be sent.
  EXPECT_FALSE(meta().account_id.has_value());
  EXPECT_FALSE(meta().sync_enabled);
  EXPECT_EQ(meta().pull_cursor, "0");
  EXPECT_EQ(outbox(), 0);
  const auto logout = svc.requests("POST", "/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].json()["refreshToken"], refresh);
  // The password is cleared, while the address stays for the next sign-in.
  EXPECT_EQ(field_text(state().auth_password_input), "");
  EXPECT_EQ(field_text(state().auth_email_input), "sara@example.com");
  EXPECT_TRUE(h->exists("auth-login-email-btn"));
}

TEST_F(AccountFlows, SignOutPushesPendingChangesFirst) {
  open_settings(true);
  sign_in_by_email("sara@example.com", "pass word");
  const auto item = add_item("Pay rent", "2026-05-14");
  reload();
  // A change must really be waiting here; with an empty outbox the sign-out would have nothing to
  // push and the test would show nothing.
  ASSERT_GT(outbox(), 0);
  ASSERT_TRUE(press("settings-sign-out"));
  EXPECT_FALSE(state().session);  // at once, before the push answers
  h->run_background_jobs();
  EXPECT_EQ(toast(), "Signed out");
  // The item reached the service although the view had already dropped its session when the push
  // ran.
  ASSERT_TRUE(svc.record("planner_items", item.id).has_value());
  EXPECT_EQ(svc.record("planner_items", item.id)->payload["title"], "Pay rent");
  EXPECT_EQ(outbox(), 0);
  EXPECT_FALSE(meta().account_id.has_value());
  // The push came before the logout.
  const auto all = svc.requests();
  // Both positions start at the end of the log. If no push was made, push_at stays there and the
  // comparison below fails.
  std::size_t push_at = all.size(), logout_at = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].path == "/v1/sync/push") push_at = std::min(push_at, i);
    if (all[i].path == "/v1/auth/logout") logout_at = i;
  }
  EXPECT_LT(push_at, logout_at);
}

// Signs in, syncs an item, edits it, loses the service and signs out; then
// signs in again as `email`. Returns the item's id.
std::string AccountFlows::edit_offline_sign_out_and_sign_in(const std::string& email, const std::string& password) {
  // The helper returns a value, so it uses EXPECT: the ASSERT macros work only in functions that
  // return void.
  open_settings(true);
  sign_in_by_email("sara@example.com", "pass word");
  auto item = add_item("Pay rent", "2026-05-14");
  reload();
  // Brings the service and the store to the same state first, so that exactly one change can be
  // waiting later.
  EXPECT_TRUE(press("settings-sync-now"));
  settle_jobs();
  EXPECT_EQ(svc.record("planner_items", item.id)->payload["title"], "Pay rent");
  EXPECT_EQ(outbox(), 0);

  // The edited copy keeps its id, so adding it again updates the stored item and does not create a
  // second one.
  item.title = "Pay rent and water";
  add_item(item);
  reload();
  // Nothing is expected to listen on this port, so the push made at sign-out fails and the edit
  // has to stay in the outbox.
  update([](TelvoAppView& v, TelvoAppView::Cx&) { v.settings.api_base_url = "http://127.0.0.1:1"; });
  EXPECT_TRUE(press("settings-sign-out"));
  settle_jobs();
  EXPECT_EQ(toast(), "Signed out \u2014 1 change waits for your next sign-in to this account");
  // The change outlives the sign-out, although sync is off and the session has left the keyring.
  EXPECT_EQ(outbox(), 1);
  EXPECT_FALSE(meta().sync_enabled);
  EXPECT_EQ(keyring_secret(), "");

  // The service is reachable again before the new sign-in, whose first sync decides what happens
  // to the waiting edit.
  update([&](TelvoAppView& v, TelvoAppView::Cx&) { v.settings.api_base_url = svc.base_url(); });
  sign_in_by_email(email, password);
  EXPECT_EQ(meta().account_id, state().session->user.id);
  return item.id;
}

TEST_F(AccountFlows, AnEditMadeBeforeAnOfflineSignOutReachesTheServiceAtTheNextSignIn) {
  const std::string id = edit_offline_sign_out_and_sign_in("sara@example.com", "pass word");
  // The same account signed in again, so its waiting edit was pushed and the service now has the
  // new title.
  EXPECT_EQ(svc.record("planner_items", id)->payload["title"], "Pay rent and water");
  // Only this item's rows are counted, so other entries in the outbox do not matter.
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_id = '" + id + "'"), 0);
}

TEST_F(AccountFlows, AnotherAccountsSignInDropsTheWaitingChanges) {
  svc.add_account("omid@example.com", "pw");
  const std::string id = edit_offline_sign_out_and_sign_in("omid@example.com", "pw");
  // The service keeps the title from before the edit: a change made under one account must not be
  // sent under another. The row below is gone because it was dropped, not because it was
  // delivered.
  EXPECT_EQ(svc.record("planner_items", id)->payload["title"], "Pay rent");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM sync_outbox WHERE entity_id = '" + id + "'"), 0);
}

TEST_F(AccountFlows, SyncNowRefreshesTheDevicesAndRevokeEndsAnotherDevicesSession) {
  open_settings(true);
  sign_in_by_email("sara@example.com", "pass word");
  // A second session for the same account is opened directly through the API client, past the
  // view, to play the part of another device.
  const auto other = api::ApiClient(svc.base_url()).login("sara@example.com", "pass word", "phone-1");
  ASSERT_TRUE(other);
  // The sign-in already made a pull and asked for the device list; clearing the log lets the
  // counts below start from zero.
  svc.clear_requests();
  ASSERT_TRUE(press("settings-sync-now"));
  ASSERT_TRUE(press("settings-sync-now"));  // one run; the device list is asked for again
  settle_jobs();
  EXPECT_EQ(svc.requests("GET", "/v1/sync/pull").size(), 1u);
  EXPECT_EQ(svc.requests("GET", "/v1/auth/sessions").size(), 2u);
  ASSERT_EQ(state().device_sessions.size(), 2u);
  std::string other_id;
  for (const auto& d : state().device_sessions) {
    // The session's id is assigned by the service, so it is looked up by the device id chosen
    // above.
    if (d.device_id == "phone-1") other_id = d.id;
  }
  ASSERT_FALSE(other_id.empty());
  for (const auto& d : state().device_sessions) {
    // Exactly the other device's row may offer the button; the own session is ended by signing
    // out.
    EXPECT_EQ(h->exists("revoke-sess-" + d.id), d.id == other_id);
  }
  ASSERT_TRUE(press("revoke-sess-" + other_id));
  settle_jobs();
  EXPECT_EQ(toast(), "Device session revoked");
  EXPECT_EQ(svc.requests("DELETE", "/v1/auth/sessions/" + other_id).size(), 1u);
  // The list shrinks without another press of the sync button, and only this device remains.
  EXPECT_EQ(state().device_sessions.size(), 1u);
  EXPECT_FALSE(h->exists("revoke-sess-" + other_id));
}

TEST_F(AccountFlows, ASyncQueuedBeforeSignOutLeavesTheUnlinkedStoreAlone) {
  open_settings(true);
  type_into("auth-email", "sara@example.com");
  type_into("auth-password", "pass word");
  ASSERT_TRUE(press("auth-login-email-btn"));
  h->run_background_jobs();  // the sign-in; its first sync waits in the queue
  ASSERT_TRUE(state().session);
  // The sign-out is pressed while the first sync is still queued, so that job runs after the store
  // has been unlinked.
  ASSERT_TRUE(press("settings-sign-out"));
  settle_jobs();
  EXPECT_FALSE(meta().account_id.has_value());
  EXPECT_FALSE(meta().sync_enabled);
  // The abandoned sync must not be reported as a lost connection, and it must not send a pull or
  // replace the sign-out's toast.
  EXPECT_FALSE(state().connection_lost);
  EXPECT_TRUE(svc.requests("GET", "/v1/sync/pull").empty());
  EXPECT_EQ(toast(), "Signed out");
  EXPECT_NE(h->text_of("settings-keyring-line").find("Freedesktop Secret Service (D-Bus)"), std::string::npos);
}

TEST_F(AccountFlows, SignInFromTheWizardCompletesTheOnboardingWithoutThePrefsFile) {
  // With onboarding unfinished the view opens in the wizard, and skipping leads to the same
  // account panel as in the settings. That is why the sign-in helper works here too.
  set_settings(true, models::ThemeStyle::Playful, /*onboarded=*/false);
  open();
  ASSERT_TRUE(h->click("onb-skip-btn"));
  ASSERT_TRUE(h->exists("account-panel"));
  sign_in_by_email("sara@example.com", "pass word");
  // Read from the stored settings: the completion must be saved, not merely shown. No prefs file
  // may appear as a side effect.
  EXPECT_TRUE(stored().onboarding_completed);
  EXPECT_FALSE(std::filesystem::exists(state().paths.prefs_path));
  EXPECT_TRUE(h->exists("shell-root"));
}

TEST_F(AccountFlows, DeviceRowsMarkThisDeviceAndOfferRevokeForTheOthers) {
  open_settings(false);
  sign_in_by_email("sara@example.com", "pass word");
  // The list is written straight into the view, which gives the rows fixed ids and contents. The
  // view has to be notified, or it would not know that it must render again.
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    api::ActiveSessionDto here;
    here.id = "s-here";
    // A row is recognised as this device by its device id, so it has to equal the view's own.
    here.device_id = v.sync_meta.device_id;
    here.platform = "web";
    here.user_agent = "Telvo Linux";
    // This session has no device id and no user agent, so its row falls back to the platform as
    // its name.
    api::ActiveSessionDto phone;
    phone.id = "s-phone";
    phone.platform = "android";
    v.device_sessions = {here, phone};
    cx.notify();
  });
  ASSERT_TRUE(reveal("account-devices"));
  // text_of joins the texts of a row without a separator: here the name is followed at once by the
  // mark for the current device, and in the phone's row by the button's label.
  EXPECT_EQ(h->text_of("device-s-here"), "Telvo Linuxاین دستگاه (فعلی)");
  EXPECT_FALSE(h->exists("revoke-sess-s-here"));
  EXPECT_EQ(h->text_of("device-s-phone"), "androidقطع دسترسی");
  EXPECT_TRUE(h->exists("revoke-sess-s-phone"));
}

}  // namespace
