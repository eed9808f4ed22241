// The cloud-account panel: the sign-in form with its e-mail and SMS tabs
// while signed out; the account line, Sync Now, Sign Out and the connected
// devices while signed in.

#include <string>

#include "ui/app_view.hpp"
#include "ui/pages/settings_rules.hpp"
#include "ui/widgets.hpp"

namespace telvo {

using engine::Element;
using engine::div;
using engine::text;

namespace {

// The heading names the built-in service's host, whatever the base URL says.
struct Texts {
  // In Text the Persian comes first and the English second, and tr() picks by the context's
  // language.
  Text heading{"ورود و همگام\u200cسازی ابری (api.telvoplan.ir)", "Sign In for Cloud Sync (api.telvoplan.ir)"};
  Text tab_email{"ایمیل", "Email"};
  Text tab_otp{"موبایل (OTP)", "Mobile OTP"};
  Text login{"ورود با ایمیل", "Sign In"};
  Text login_busy{"در حال ورود...", "Signing in..."};
  Text register_account{"ساخت حساب جدید", "Create Account"};
  Text send_otp{"ارسال کد تایید", "Send OTP Code"};
  Text verify_otp{"تایید و ورود", "Verify & Sign In"};
  Text sync_now{"همگام\u200cسازی الان", "Sync Now"};
  Text sign_out{"خروج از حساب", "Sign Out"};
  // The limit of ten is only wording, written out in both languages; the panel neither counts nor
  // cuts the list of devices.
  Text devices{"دستگاه\u200cهای متصل (تا ۱۰ دستگاه همزمان)", "Connected Devices (up to 10 simultaneous)"};
  Text current_device{"این دستگاه (فعلی)", "Current Device (Linux)"};
  Text revoke{"قطع دسترسی", "Revoke"};
};
// Filled entirely by the default member initialisers above; a Text added without one would be
// drawn as an empty label.
const Texts kText;

}  // namespace

// Built anew from the view's state at each call: `session` chooses between the two halves, and the
// signed-in half returns early. The click listeners get the view as an argument and capture
// nothing from this call, so they do not depend on `ctx` or on local references that are gone by
// the time of a click.
Element TelvoAppView::render_account_panel(const PageContext& ctx, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  Element panel = widgets::card(p);
  panel.id("account-panel").flex_col().gap(12).p(18);

  if (session) {
    const api::TelvoUser& user = session->user;
    Element sync = widgets::primary_button("", tr(ctx, kText.sync_now), p);
    // The button stays active during a run; a second click does no harm to it, as sync_now returns
    // while `syncing` is set, though on_sync_now still asks for the device list again.
    on_click_id(sync, "settings-sync-now", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_sync_now(c); });
    Element out = widgets::toggle_button("", tr(ctx, kText.sign_out), p, false);
    // sign_out empties `session` before it pushes the waiting changes, so the next render already
    // shows the sign-in form while that last push may still be running.
    on_click_id(out, "settings-sign-out", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.sign_out(c); });
    panel.child(div()
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .gap(12)
                    .child(div()
                               .flex_col()
                               .gap(3)
                               .child(text(settings_rules::account_label(user))
                                          .id("account-label")
                                          .break_anywhere()
                                          .text_size(15.5F)
                                          .font_weight(700)
                                          .text_color(ctx.color(p.text)))
                               .child(text(settings_rules::account_status_line(user, outbox_pending,
                                                                               sync_meta.pull_cursor, ctx.english))
                                          .id("account-status")
                                          .text_size(12)
                                          .text_color(ctx.color(p.text_secondary))))
                    .child(div().flex_row().items_center().gap(8).child(std::move(sync)).child(std::move(out))));
    Element devices = div();
    devices.id("account-devices")
        .flex_col()
        .gap(6)
        .pt(8)
        .border_t(1)
        .border_color(ctx.color(p.border))
        .child(text(tr(ctx, kText.devices)).text_size(13).font_weight(700).text_color(ctx.color(p.text)));
    // `device_sessions` may be empty, as after sign_out clears it; the heading then stands without
    // rows.
    for (const api::ActiveSessionDto& entry : device_sessions) devices.child(render_device_session_row(ctx, entry, cx));
    panel.child(std::move(devices));
    return panel;
  }

  // Both toggles compare the same `auth_tab`, so at most one of them is drawn as chosen.
  Element email_tab = widgets::toggle_button("", tr(ctx, kText.tab_email), p, auth_tab == AuthTab::Email);
  on_click_id(email_tab, "auth-tab-email", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_email_tab(c); });
  Element otp_tab = widgets::toggle_button("", tr(ctx, kText.tab_otp), p, auth_tab == AuthTab::Otp);
  on_click_id(otp_tab, "auth-tab-otp", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_select_otp_tab(c); });
  panel.child(div()
                  .flex_row()
                  .items_center()
                  .justify_between()
                  .gap(12)
                  .child(text(tr(ctx, kText.heading)).text_size(15.5F).font_weight(700).text_color(ctx.color(p.text)))
                  .child(div().flex_row().gap(6).child(std::move(email_tab)).child(std::move(otp_tab))));

  // Filled along with the chosen tab's fields but added to the panel last, so the buttons sit
  // below however many inputs that tab shows.
  Element buttons = div();
  buttons.flex_row().gap(8);
  if (auth_tab == AuthTab::Email) {
    // `auth_busy` changes only this label. Neither button is disabled here: spawn_email_auth,
    // which serves both, returns early while a request is running.
    Element login = widgets::primary_button("", tr(ctx, auth_busy ? kText.login_busy : kText.login), p);
    on_click_id(login, "auth-login-email-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_email_sign_in(c); });
    Element reg = widgets::toggle_button("", tr(ctx, kText.register_account), p, false);
    on_click_id(reg, "auth-register-email-btn", cx,
                [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_email_register(c); });
    buttons.child(std::move(login)).child(std::move(reg));
    // The inputs are members of the view, not made here, so a new render or a change of tab does
    // not lose what was typed.
    panel.child(engine::view(auth_email_input)).child(engine::view(auth_password_input));
  } else {
    // Signing in by phone takes two steps. Until a code is sent this is the highlighted button;
    // once on_send_otp gets a good answer and sets `otp_sent`, the highlight goes and the verify
    // button takes over as the primary one. This button stays, so that another code can be
    // requested.
    Element send = widgets::toggle_button("", tr(ctx, kText.send_otp), p, !otp_sent);
    on_click_id(send, "auth-send-otp-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_send_otp(c); });
    buttons.child(std::move(send));
    panel.child(engine::view(auth_phone_input));
    // The phone field above stays visible in this step because on_verify_otp reads the number
    // again together with the code, and refuses to start if either is empty.
    if (otp_sent) {
      panel.child(engine::view(auth_otp_input));
      Element verify = widgets::primary_button("", tr(ctx, kText.verify_otp), p);
      on_click_id(verify, "auth-verify-otp-btn", cx, [](TelvoAppView& v, engine::Window&, Cx& c) { v.on_verify_otp(c); });
      buttons.child(std::move(verify));
    }
  }
  panel.child(std::move(buttons));
  return panel;
}

Element TelvoAppView::render_device_session_row(const PageContext& ctx, const api::ActiveSessionDto& entry, Cx& cx) {
  const theme::ThemePalette& p = ctx.palette;
  // Compares the entry with the device id in `sync_meta`, the same id that the sign-in requests
  // send to the service.
  const bool current = settings_rules::is_current_device(entry, sync_meta.device_id);
  Element left = div();
  left.flex_row().items_center().gap(8).child(
      text(settings_rules::device_label(entry)).break_anywhere().text_size(12.5F).text_color(ctx.color(p.text)));
  if (current) left.child(widgets::badge_pill(tr(ctx, kText.current_device), p.success_soft, p.success));
  Element row = div();
  // The service's session id keeps element ids distinct between rows, and the prefixes keep a row
  // apart from its button: entry "a1" gives "device-a1" and "revoke-sess-a1".
  row.id("device-" + entry.id)
      .flex_row()
      .items_center()
      .justify_between()
      .p(9)
      .rounded(10)
      .bg(ctx.color(p.surface_muted))
      .child(std::move(left));
  // This device's own row gets the badge instead of a revoke button; its session is ended through
  // Sign Out, which also pushes waiting changes and forgets the stored session.
  if (!current) {
    Element revoke = widgets::toggle_button("", tr(ctx, kText.revoke), p, false);
    revoke.py(3).px(8);
    // The id is copied into the listener because `entry` refers into `device_sessions`, which can
    // be cleared or replaced before the click. on_revoke_device_session then acts only if a
    // session is still loaded.
    on_click_id(revoke, "revoke-sess-" + entry.id, cx,
                [id = entry.id](TelvoAppView& v, engine::Window&, Cx& c) { v.on_revoke_device_session(id, c); });
    row.child(std::move(revoke));
  }
  return row;
}

// Switching tabs changes nothing but `auth_tab`: a running request goes on, and `otp_sent` is
// kept, so coming back to the phone tab still shows the code field.
void TelvoAppView::on_select_email_tab(Cx& cx) {
  auth_tab = AuthTab::Email;
  cx.notify();
}

void TelvoAppView::on_select_otp_tab(Cx& cx) {
  auth_tab = AuthTab::Otp;
  cx.notify();
}

}  // namespace telvo
