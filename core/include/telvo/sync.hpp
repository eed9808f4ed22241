#pragma once

// Synchronisation of the local store with the planner service: the sync run
// (push the outbox, pull and apply the service's changes), the one token
// refresh around it, the applying of one remote change with its lenient
// payload readers, and enabling sync for a signed-in account.
//
// Nothing here locks. The sync run borrows the store through a WithStore only
// for each short run of store calls and never across a network request, so
// the caller's lock is free while the run waits on the service. A record the
// user edits meanwhile keeps the edit: its newer queued operations are
// re-based onto the service's version instead of being overwritten. The other
// calls take the connection; the caller holds the lock for the whole call.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/api/client.hpp>
#include <telvo/api/error.hpp>
#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::sync {

// Operations read per push pass.
inline constexpr std::int64_t kPushBatchSize = 100;

// The highest version taken from the service: 2^53 - 1, the largest integer
// every JSON reader keeps exact, and so far below the 64-bit limit that the
// store's own steps (one per local edit, one per queued op in a rebase) can
// never overflow. An accepted op, a conflict or a pulled change that names a
// higher version is refused: nothing of it is written, and its op stays queued.
inline constexpr std::int64_t kMaxServiceVersion = (std::int64_t{1} << 53) - 1;

// A record whose push answer the run refused. Language-neutral: the program
// names it by its title, or by its kind where it has none.
struct RefusedRecord {
  std::string entity_type;  // the table name, as queued
  std::string entity_id;
  // Its title (a busy day: its label) as stored; none for a kind without one,
  // a blank one, or a record with no local row.
  std::optional<std::string> title;

  bool operator==(const RefusedRecord&) const = default;
};

struct SyncReport {
  std::string next_cursor;                            // the pull cursor now stored
  std::optional<std::string> refreshed_access_token;  // set after a refresh
  // The refresh answer's refresh token, set after a refresh: a service that
  // rotates refresh tokens has retired the one the caller held.
  std::optional<std::string> refreshed_refresh_token;
  std::int64_t pushed = 0;     // accepted entries of every push answer that were stored
  std::int64_t conflicts = 0;  // conflict entries of every push answer that were stored
  std::int64_t pulled = 0;     // changes pulled and applied
  // The records of push answers that were refused (a version above
  // kMaxServiceVersion), each once, in the order first refused: their
  // operations stay queued, so each pass and each run sends them and has them
  // refused again.
  std::vector<RefusedRecord> refused;

  bool operator==(const SyncReport&) const = default;
};

// Lends the store for one short run of store calls; the desktop takes its lock only inside.
using StoreBody = std::function<Result<void>(store::Connection&)>;
using WithStore = std::function<Result<void>(const StoreBody&)>;

// One run with the given access token. A run that finds the sync row linked
// to another account (or none) after a request, because the user signed out
// meanwhile, stops with AuthRequired and writes nothing more.
Result<SyncReport> run_sync(const WithStore& with_store, const api::ApiClient& client, std::string_view access_token);
// The same over a connection the caller holds for the whole call.
Result<SyncReport> run_sync(store::Connection& conn, const api::ApiClient& client, std::string_view access_token);

// The run; on a 401 the access token is refreshed once with the refresh token
// (none: SessionExpired) and the run repeated with the new one.
Result<SyncReport> sync_with_refresh(const WithStore& with_store, const api::ApiClient& client,
                                     std::string_view access_token, std::optional<std::string_view> refresh_token);
Result<SyncReport> sync_with_refresh(store::Connection& conn, const api::ApiClient& client,
                                     std::string_view access_token, std::optional<std::string_view> refresh_token);

// Writes one change of the service with the remote flag. Payload problems
// never fail; a record lacking its required parent or dates, or whose version
// is above kMaxServiceVersion, is skipped.
Result<void> apply_remote_change(store::Connection& conn, const api::SyncChangeItem& change);

// Whether the change names a parent record (goal, board, board column, item)
// that has no local row yet: applied now, that reference would be blanked or
// the record skipped. Deletions name none.
Result<bool> names_missing_parent(store::Connection& conn, const api::SyncChangeItem& change);

// Links the store to the account, sets sync on and queues the local data for
// its first upload: link_account, then queue_linked_records over the one
// connection. Returns the number of records queued.
Result<std::int64_t> enable_sync(store::Connection& conn, std::string_view account_id);

// Links the store to the account and sets sync on, in one write; from here on
// local writes queue. Changes still queued for another account (kept by a
// sign-out that could not push them) are dropped first: they are not this
// account's to receive. The local records are marked to be queued; that is
// left to queue_linked_records, which a start after a crash also finishes.
Result<void> link_account(store::Connection& conn, std::string_view account_id);

// Called after each share with the records gone through and all there are.
using QueueProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Queues the local records marked by link_account for their first upload,
// in shares of about 10 ms, one commit each, that store how far the queueing
// got; a share that fails is rolled back and the failure returned. Owner-less
// planner items, goals and boards get the account and are written as local
// edits; subtasks, goal steps, board columns, daily blocks and busy days are
// queued directly. Planner items, goals and boards the account already owns
// are queued again, directly, when they hold an edit the service has not
// stored (their operation was dropped when another account was linked). A
// record with an operation already waiting is not queued again, so each
// record has one. Ends with AuthRequired when the store is no longer linked
// to the account. Returns the number of records queued (0 when none were
// marked).
Result<std::int64_t> queue_linked_records(const WithStore& with_store, std::string_view account_id,
                                          const QueueProgress& progress);

// Unlinks the store at sign-out: sync off, the pull cursor back to "0". Queued
// changes the service has not received stay queued, together with the account
// they belong to, so that the next sign-in to that account pushes them; with
// nothing queued the account is forgotten. Returns the number of changes kept.
Result<std::int64_t> disable_sync(store::Connection& conn);

// ---- lenient payload readers -------------------------------------------------
// Keys are tried in order; a key counts when present with a value of the kind
// needed, otherwise the next key is tried. A payload that is not an object has
// no keys.

// A string not empty after trimming, trimmed.
std::optional<std::string> payload_string(const nlohmann::ordered_json& payload,
                                          std::initializer_list<std::string_view> keys);
// An integer number (no fraction or exponent) within the signed 64-bit range.
std::optional<std::int64_t> payload_i64(const nlohmann::ordered_json& payload,
                                        std::initializer_list<std::string_view> keys);
// true/false, or an integer (non-zero is true).
std::optional<bool> payload_bool(const nlohmann::ordered_json& payload, std::string_view key,
                                 std::string_view second_key);
// Any number under "sortOrder" then "sort_order".
std::optional<double> payload_sort_order(const nlohmann::ordered_json& payload);
// An integer under "reviewedAt" then "reviewed_at".
std::optional<std::int64_t> payload_reviewed_at(const nlohmann::ordered_json& payload);
// The integers from 1 to 7 of the "weekdays" array, in order; none when the key
// is absent or not an array.
std::optional<std::vector<std::uint8_t>> payload_weekdays(const nlohmann::ordered_json& payload);

models::PlannerItem planner_item_from_payload(std::string_view entity_id, const nlohmann::ordered_json& payload,
                                              std::int64_t version, std::int64_t updated_at);

}  // namespace telvo::sync
