// Sync from the view: the one entry point every trigger calls, the background
// run, applying its outcome and the retry after a failure.

#include "ui/jobs/sync.hpp"

#include <fmt/format.h>

#include <telvo/api/client.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/sync.hpp>

#include "secrets.hpp"
#include "ui/app_view.hpp"
#include "ui/i18n.hpp"

namespace telvo {

namespace {

struct Texts {
  const char* sign_in_en;
  const char* sign_in_fa;
  const char* synced_en;
  const char* synced_fa;
  const char* refused_en;
  const char* refused_fa;
  const char* title_en;
  const char* title_fa;
  const char* list_separator_en;
  const char* list_separator_fa;
};

constexpr Texts kTexts{
    "Sign in via Settings to enable cloud sync",
    "برای همگام\u200cسازی ابری ابتدا در تنظیمات وارد حساب شوید",
    "Synced ({} pushed, {} pulled)",
    "همگام\u200cسازی انجام شد ({} ارسال، {} دریافت)",
    "Not synced: the service's version of {} was refused",
    "همگام\u200cسازی نشد: نسخهٔ سرویس برای {} پذیرفته نشد",
    "\"{}\"",
    "«{}»",
    ", ",
    "\u060c ",
};

// The refused records named in a toast; the rest are counted.
constexpr std::size_t kNamedRefusals = 3;

}  // namespace

namespace jobs {

Result<sync::SyncReport> sync_job(const SyncInput& input) {
  const api::ApiClient client(input.base_url);
  const DbHandle db = input.db;
  const sync::WithStore with_store = [db, account = input.account_id](const sync::StoreBody& body) -> Result<void> {
    auto lock = db.lock();
    if (!lock) return fail(ApiError::db(-1, "the store is unavailable after an earlier failure"));
    auto meta = store::load_sync_meta(lock->conn());
    if (!meta) return fail(meta.error());
    if (!meta->sync_enabled || meta->account_id != account) return fail(ApiError::auth_required());
    return body(lock->conn());
  };
  if (auto queued = sync::queue_linked_records(with_store, input.account_id, input.progress); !queued) {
    return fail(queued.error());
  }
  return sync::sync_with_refresh(with_store, client, input.access_token,
                                 std::optional<std::string_view>(input.refresh_token));
}

std::optional<std::string> sync_toast(const sync::SyncReport& report, bool english) {
  if (!report.refused.empty()) {
    // Each record by its title, isolated as the user's text, else by its kind.
    std::string names;
    for (std::size_t i = 0; i < std::min(report.refused.size(), kNamedRefusals); ++i) {
      if (i > 0) names += english ? kTexts.list_separator_en : kTexts.list_separator_fa;
      const sync::RefusedRecord& record = report.refused[i];
      if (record.title) {
        names += fmt::format(fmt::runtime(english ? kTexts.title_en : kTexts.title_fa), i18n::isolate(*record.title));
      } else {
        names += i18n::record_kind_name(record.entity_type, english);
      }
    }
    if (report.refused.size() > kNamedRefusals) names += fmt::format(" (+{})", report.refused.size() - kNamedRefusals);
    if (english) return fmt::format(fmt::runtime(kTexts.refused_en), names);
    return i18n::rtl_paragraph(fmt::format(fmt::runtime(kTexts.refused_fa), names));
  }
  if (report.pushed == 0 && report.pulled == 0) return std::nullopt;
  if (english) return fmt::format(fmt::runtime(kTexts.synced_en), report.pushed, report.pulled);
  return i18n::with_rtl_mark(fmt::format(fmt::runtime(kTexts.synced_fa), report.pushed, report.pulled), true);
}

}  // namespace jobs

void TelvoAppView::sync_now(Cx& cx) {
  if (!session) {
    show_toast(english() ? kTexts.sign_in_en : kTexts.sign_in_fa, cx);
    return;
  }
  if (syncing) return;
  // The run itself refuses a store that is not linked to this account (a
  // sign-out may have unlinked it after the run was started); linking
  // happens here, where the session is known to be loaded.
  link_store_to_session();
  syncing = true;
  sync_progress.reset();
  cx.notify();
  jobs::SyncInput input{settings.api_base_url, session->access_token, session->refresh_token, db, session->user.id,
                        queue_progress_to_view(cx)};
  const bool en = english();
  std::string started_refresh_token = session->refresh_token;
  cx.background([input = std::move(input)] { return jobs::sync_job(input); },
                [en, started = std::move(started_refresh_token)](TelvoAppView& v, Result<sync::SyncReport> outcome,
                                                                 Cx& c) {
                  v.finish_sync(std::move(outcome), en, started, c);
                })
      .detach();
}

void TelvoAppView::link_store_to_session() {
  if (!session) return;
  {
    auto lock = db.lock();
    if (!lock) return;
    auto meta = store::load_sync_meta(lock->conn());
    if (!meta) return;
    if (meta->sync_enabled && meta->account_id == session->user.id) return;
    // The data folder was reset while the keyring kept the session, the link
    // failed at sign-in, or a sign-out unlinked the store but could not
    // forget the session. A failed link leaves the run to refuse the store.
    // The records are queued by the sync job, off this thread.
    (void)sync::link_account(lock->conn(), session->user.id);
  }
  reload();
}

sync::QueueProgress TelvoAppView::queue_progress_to_view(Cx& cx) {
  auto view = cx.weak_entity();
  auto alive = cx.app().alive_token();
  engine::Dispatcher* dispatcher = &cx.app().dispatcher();
  // Called on the job's one thread; the view is told of each new percent
  // only, and once all is queued the run goes on without one.
  return [view, alive, dispatcher, shown = std::make_shared<int>(-1)](std::int64_t done, std::int64_t total) {
    const int percent = done < total ? static_cast<int>(done * 100 / total) : 100;
    if (percent == *shown) return;
    *shown = percent;
    const std::optional<int> progress = percent < 100 ? std::optional<int>(percent) : std::nullopt;
    dispatcher->post([view, alive, progress] {
      if (alive->app == nullptr) return;
      view.update(*alive->app, [&](TelvoAppView& v, Cx& c) {
        if (!v.syncing) return;
        v.sync_progress = progress;
        c.notify();
      });
    });
  };
}

void TelvoAppView::finish_sync(Result<sync::SyncReport> outcome, bool toast_english,
                               const std::string& started_refresh_token, Cx& cx) {
  syncing = false;
  sync_progress.reset();
  if (!outcome && !session) {
    cx.notify();  // signed out meanwhile: nothing to retry, no banner
    return;
  }
  if (!outcome) {
    connection_lost = true;
    retry_sync_later(cx);
    cx.notify();
    return;
  }
  connection_lost = false;
  // New tokens belong to the session the run started with; a sign-out or
  // another sign-in meanwhile keeps them out of the session now loaded.
  if (outcome->refreshed_access_token && session && session->refresh_token == started_refresh_token) {
    session->access_token = *outcome->refreshed_access_token;
    // A rotated refresh token retires the old one: keeping it would sign the user out at the next refresh.
    if (outcome->refreshed_refresh_token) session->refresh_token = *outcome->refreshed_refresh_token;
    secrets::save_session(session_path, *session);
  }
  reload();
  if (auto text = jobs::sync_toast(*outcome, toast_english)) show_toast(std::move(*text), cx);
  cx.notify();
}

void TelvoAppView::retry_sync_later(Cx& cx) {
  // One retry waits at a time: a failure while one waits joins it.
  if (sync_retry_pending) return;
  sync_retry_pending = true;
  cx.timer(jobs::kSyncRetryDelay, [](TelvoAppView& v, Cx& c) {
      v.sync_retry_pending = false;
      if (v.connection_lost && v.session && !v.syncing) v.sync_now(c);
    }).detach();
}

}  // namespace telvo
