#pragma once

// The background half of a sync from the view: one run against the store and
// the service with copies taken on the UI thread.

#include <chrono>
#include <optional>
#include <string>

#include <telvo/api/error.hpp>
#include <telvo/sync.hpp>

#include "db_handle.hpp"

namespace telvo::jobs {

inline constexpr std::chrono::seconds kSyncRetryDelay{15};

struct SyncInput {
  std::string base_url;
  std::string access_token;
  std::string refresh_token;
  DbHandle db;
  std::string account_id;  // the signed-in user the store must still be linked to
  // Told, on the job's thread, how far the queueing of a newly linked store's records got.
  sync::QueueProgress progress;
};

// One run with one token refresh on a 401. The store lock is taken only
// around each short run of store calls, never across a request, so the
// window never waits on the network. A run that starts after a sign-out
// unlinked the store (it was queued before) ends with AuthRequired untouched.
// The records of a newly linked store are queued first, in short holds of
// the lock as well; a queueing that fails fails the job before any request.
Result<sync::SyncReport> sync_job(const SyncInput& input);

// The toast of a run that moved something, or none: ASCII counts in both
// languages, the Persian text led by the right-to-left mark. A run whose
// answer named records it refused gets the error naming them instead, in the
// given language: each by its title, else by its kind; past the third, a
// count of the rest.
std::optional<std::string> sync_toast(const sync::SyncReport& report, bool english);

}  // namespace telvo::jobs
