// The account's device sessions: list and revoke through the service.

#include <telvo/api/client.hpp>

#include "ui/app_view.hpp"

namespace telvo {

namespace {

// Fetches the account's device sessions and revokes one of them, both in background jobs. Each
// method copies the service address, token and user id on the UI thread, so the job never reads
// the view. When the answer arrives, signed_in_as decides whether the list still belongs to the
// account on screen.
struct Texts {
  const char* revoked_en;
  const char* revoked_fa;
};

constexpr Texts kTexts{"Device session revoked", "نشست دستگاه با موفقیت لغو شد"};

}  // namespace

// Compares the user, not the token, so an answer still counts if the same account has a new token
// by then.
bool TelvoAppView::signed_in_as(const std::string& user_id) const { return session && session->user.id == user_id; }

void TelvoAppView::load_device_sessions(Cx& cx) {
  if (!session) return;
  std::string base_url = settings.api_base_url;
  std::string token = session->access_token;
  std::string user_id = session->user.id;
  cx.background(
        [base_url = std::move(base_url), token = std::move(token)] {
          return api::ApiClient(base_url).list_sessions(token);
        },
        [user_id = std::move(user_id)](TelvoAppView& v, Result<api::ActiveSessionsResponse> answer, Cx& c) {
          // A failed list keeps the shown one; a list for an account no longer signed in is dropped.
          if (!answer || !v.signed_in_as(user_id)) return;
          v.device_sessions = std::move(answer->sessions);
          c.notify();
        })
      .detach();
}

void TelvoAppView::revoke_device_session(std::string session_id, Cx& cx) {
  if (!session) return;
  std::string base_url = settings.api_base_url;
  std::string token = session->access_token;
  std::string user_id = session->user.id;
  const bool en = english();
  cx.background(
        [base_url = std::move(base_url), token = std::move(token),
         session_id = std::move(session_id)]() -> Result<api::ActiveSessionsResponse> {
          const api::ApiClient client(base_url);
          // Revoking and listing share one job so that the list is requested after the revoke has
          // succeeded. A failed revoke skips the list.
          if (auto revoked = client.revoke_session(token, session_id); !revoked) return fail(revoked.error());
          return client.list_sessions(token);
        },
        [en, user_id = std::move(user_id)](TelvoAppView& v, Result<api::ActiveSessionsResponse> answer, Cx& c) {
          if (!answer) {
            v.show_toast(answer.error().display(), c);
            return;
          }
          // After a change of account the new list is dropped, yet the toast still confirms the
          // revoke.
          if (v.signed_in_as(user_id)) v.device_sessions = std::move(answer->sessions);
          v.show_toast(en ? kTexts.revoked_en : kTexts.revoked_fa, c);
        })
      .detach();
}

}  // namespace telvo
