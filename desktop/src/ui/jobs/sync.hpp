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
};

// One run with one token refresh on a 401. The store lock is taken only
// around each short run of store calls, never across a request, so the
// window never waits on the network. A run that starts after a sign-out
// unlinked the store (it was queued before) ends with AuthRequired untouched.
Result<sync::SyncReport> sync_job(const SyncInput& input);

// The toast of a run that moved something, or none: ASCII counts in both
// languages, the Persian text led by the right-to-left mark.
std::optional<std::string> sync_toast(const sync::SyncReport& report, bool english);

}  // namespace telvo::jobs
