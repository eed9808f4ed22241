// The account flows: e-mail sign-in and registration, the SMS one-time code,
// the sign-in completion, Sync Now, sign-out and device revocation. Service
// calls run as background jobs on copies; their answers come back to the view.

#include <string>
#include <utility>
#include <vector>

#include <telvo/api/client.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/sync.hpp>

#include "secrets.hpp"
#include "ui/app_view.hpp"
#include "ui/pages/settings_rules.hpp"

namespace telvo {

using text_field::TextField;

namespace {

struct Texts {
  Text otp_sent{"کد تایید پیامک شد", "OTP sent via SMS"};
  Text signed_in{"ورود با موفقیت انجام شد — همگام\u200cسازی آغاز شد", "Signed in \u2014 cloud sync started"};
  Text need_email{"ایمیل و رمز عبور را وارد کنید", "Enter your email and password"};
  Text need_phone{"شماره موبایل را وارد کنید", "Enter your phone number"};
  Text need_code{"شماره موبایل و کد تایید را وارد کنید", "Enter your phone number and the code"};
};
const Texts kText;

std::string field_text(const TelvoAppView::Field& field, engine::App& app) { return field.read(app).text(); }

void clear_field(const TelvoAppView::Field& field, engine::App& app) {
  field.update(app, [](TextField& f, auto& fcx) { f.clear(fcx); });
}

}  // namespace

void TelvoAppView::on_email_sign_in(Cx& cx) { spawn_email_auth(false, cx); }

void TelvoAppView::on_email_register(Cx& cx) { spawn_email_auth(true, cx); }

void TelvoAppView::spawn_email_auth(bool register_account, Cx& cx) {
  cx.notify();
  if (auth_busy) return;
  std::string email = settings_rules::trimmed(field_text(auth_email_input, cx.app()));
  std::string password = field_text(auth_password_input, cx.app());  // sent exactly as typed
  // A click that cannot start says why, in the wizard as in the settings.
  if (email.empty() || password.empty()) {
    return show_toast(std::string(english() ? kText.need_email.en : kText.need_email.fa), cx);
  }
  auth_busy = true;
  std::string base_url = settings.api_base_url;
  std::string device_id = sync_meta.device_id;
  const models::ThemeStyle style = settings.theme_style;
  const std::optional<models::UseCase> use_case = settings.use_case;
  std::vector<models::DailyTimeBlock> blocks = register_account ? daily_blocks : std::vector<models::DailyTimeBlock>{};
  cx.background(
        [=, email = std::move(email), password = std::move(password)]() {
          const api::ApiClient client(base_url);
          if (register_account) {
            return client.register_account(email, password, std::nullopt, device_id, use_case, style, blocks);
          }
          return client.login(email, password, device_id);
        },
        [](TelvoAppView& v, Result<api::AuthSessionResponse> answer, Cx& c) {
          v.auth_busy = false;
          if (answer) {
            v.on_signed_in(*answer, c);
          } else {
            v.show_toast(answer.error().to_string(), c);
          }
          c.notify();
        })
      .detach();
}

void TelvoAppView::on_send_otp(Cx& cx) {
  cx.notify();
  if (auth_busy) return;
  std::string phone = settings_rules::trimmed(field_text(auth_phone_input, cx.app()));
  if (phone.empty()) return show_toast(std::string(english() ? kText.need_phone.en : kText.need_phone.fa), cx);
  auth_busy = true;
  cx.background([base_url = settings.api_base_url, phone = std::move(phone)]() {
        return api::ApiClient(base_url).request_otp(phone);
      },
      [](TelvoAppView& v, Result<api::OtpRequestResponse> answer, Cx& c) {
        v.auth_busy = false;
        if (!answer) {
          v.show_toast(answer.error().to_string(), c);
        } else {
          v.otp_sent = true;
          // A development service sends the code back: shown, never typed in for the user.
          v.show_toast(answer->dev_otp_code ? "Dev OTP: " + *answer->dev_otp_code
                                            : std::string(v.english() ? kText.otp_sent.en : kText.otp_sent.fa),
                       c);
        }
        c.notify();
      })
      .detach();
}

void TelvoAppView::on_verify_otp(Cx& cx) {
  cx.notify();
  if (auth_busy) return;
  std::string phone = settings_rules::trimmed(field_text(auth_phone_input, cx.app()));
  std::string code = settings_rules::trimmed(field_text(auth_otp_input, cx.app()));
  if (phone.empty() || code.empty()) {
    return show_toast(std::string(english() ? kText.need_code.en : kText.need_code.fa), cx);
  }
  auth_busy = true;
  cx.background([base_url = settings.api_base_url, device_id = sync_meta.device_id, phone = std::move(phone),
                 code = std::move(code)]() {
        return api::ApiClient(base_url).otp_verify(phone, code, std::nullopt, device_id);
      },
      [](TelvoAppView& v, Result<api::AuthSessionResponse> answer, Cx& c) {
        v.auth_busy = false;
        if (answer) {
          v.on_signed_in(*answer, c);
        } else {
          v.show_toast(answer.error().to_string(), c);
        }
        c.notify();
      })
      .detach();
}

void TelvoAppView::on_signed_in(const api::AuthSessionResponse& answer, Cx& cx) {
  secrets::StoredAuthSession stored{answer.access_token, answer.refresh_token, answer.user};
  secrets::save_session(session_path, stored);
  if (!settings.onboarding_completed) {
    // Written directly: a sign-in does not rewrite the prefs file.
    settings.onboarding_completed = true;
    if (auto lock = db.lock()) (void)store::save_settings(lock->conn(), settings);
  }
  // The records are queued by the sync started below, off this thread.
  if (auto lock = db.lock()) (void)sync::link_account(lock->conn(), answer.user.id);
  session = std::move(stored);
  otp_sent = false;
  // The secrets typed for this sign-in are not kept in the form.
  clear_field(auth_password_input, cx.app());
  clear_field(auth_otp_input, cx.app());
  credential_label.reset();
  reload();
  show_toast(std::string(english() ? kText.signed_in.en : kText.signed_in.fa), cx);
  sync_now(cx);
  load_device_sessions(cx);
}

void TelvoAppView::on_sync_now(Cx& cx) {
  sync_now(cx);
  load_device_sessions(cx);
  cx.notify();
}

void TelvoAppView::sign_out(Cx& cx) {
  std::optional<secrets::StoredAuthSession> ended = std::exchange(session, std::nullopt);
  secrets::delete_session(session_path);
  device_sessions.clear();
  clear_field(auth_password_input, cx.app());
  clear_field(auth_otp_input, cx.app());
  credential_label.reset();
  cx.notify();

  std::int64_t waiting = 0;
  if (auto lock = db.lock()) {
    if (auto n = store::count_outbox_ops(lock->conn())) waiting = *n;
  }
  if (!ended) {
    finish_sign_out(cx);
    return;
  }
  const std::string base_url = settings.api_base_url;
  if (waiting == 0) {
    cx.app().background_detached([base_url, refresh = ended->refresh_token] { api::ApiClient(base_url).logout(refresh); });
    finish_sign_out(cx);
    return;
  }
  // Changes the service has not received go out before the session ends; the
  // logout request follows the push, which still needs the tokens.
  ++sign_out_pushes;
  cx.background(
        [db_handle = db, base_url, access = ended->access_token, refresh = ended->refresh_token]() {
          const api::ApiClient client(base_url);
          const sync::WithStore with_store = [db_handle](const sync::StoreBody& body) -> Result<void> {
            auto lock = db_handle.lock();
            if (!lock) return fail(ApiError::db(-1, "the store is unusable after an earlier failure"));
            return body(lock->conn());
          };
          auto report = sync::sync_with_refresh(with_store, client, access, refresh);
          client.logout(report && report->refreshed_refresh_token ? *report->refreshed_refresh_token : refresh);
          return report.has_value();
        },
        [](TelvoAppView& v, bool /*pushed*/, Cx& c) {
          --v.sign_out_pushes;
          v.finish_sign_out(c);
        })
      .detach();
}

void TelvoAppView::finish_sign_out(Cx& cx) {
  // A sign-in made while the last push ran has linked the store anew and the
  // user is signed in; a later sign-out whose push still runs ends on its own.
  if (session || sign_out_pushes > 0) {
    reload();
    cx.notify();
    return;
  }
  std::int64_t waiting = 0;
  if (auto lock = db.lock()) {
    if (auto kept = sync::disable_sync(lock->conn())) waiting = *kept;
  }
  reload();
  show_toast(settings_rules::signed_out_message(waiting, english(), latin_digits()), cx);
}

void TelvoAppView::on_revoke_device_session(std::string session_id, Cx& cx) {
  if (session) revoke_device_session(std::move(session_id), cx);
  cx.notify();
}

}  // namespace telvo
