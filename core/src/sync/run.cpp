// The sync run and its one token refresh.
#include <telvo/sync.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include <telvo/store/outbox.hpp>
#include <telvo/util.hpp>

namespace telvo::sync {
namespace {

// How long one borrowing of the store for applying pulled changes should
// last; everything else that needs the store waits meanwhile. Well under the
// 50 ms a borrowing may take, as a share may run slower than the one before.
constexpr std::chrono::milliseconds kApplyHold{10};
// Changes in the first share, before a share's time is known, and at most.
constexpr std::size_t kFirstApplyShare = 32;
constexpr std::size_t kMaxApplyShare = 4096;

// Groups the many small writes of one push pass or of the pull into one
// commit instead of one each. Whatever was written before a failure is still
// committed, so the outcome is the same as with a commit per write; only the
// disk work is shared. Inside a caller's transaction it does nothing.
class CommitGroup {
 public:
  explicit CommitGroup(store::Connection& conn) : conn_(conn) {}
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;
  ~CommitGroup() { (void)end(); }

  Result<void> begin() {
    if (sqlite3_get_autocommit(conn_.handle()) == 0) return {};
    if (auto r = conn_.execute_batch("BEGIN"); !r) return r;
    open_ = true;
    return {};
  }
  // SQLite ends a transaction on its own after some failures (a full disk);
  // writes after that would commit alone, so the step must stop there.
  Result<void> check() const {
    if (open_ && sqlite3_get_autocommit(conn_.handle()) != 0) {
      return fail(ApiError::db(-1, "the sync transaction was rolled back"));
    }
    return {};
  }
  Result<void> end() {
    if (!open_) return {};
    open_ = false;
    if (sqlite3_get_autocommit(conn_.handle()) != 0) return {};  // already ended by SQLite
    if (auto r = conn_.execute_batch("COMMIT"); !r) {
      if (sqlite3_get_autocommit(conn_.handle()) == 0) (void)conn_.execute_batch("ROLLBACK");
      return r;
    }
    return {};
  }

 private:
  store::Connection& conn_;
  bool open_ = false;
};

// Ends the group; a step's own failure wins over a failure to commit.
template <class T>
Result<T> finish(CommitGroup& group, Result<T> step) {
  auto committed = group.end();
  if (!step) return step;
  if (!committed) return fail(committed.error());
  return step;
}

// Whether the sync row still names the account the run began with; a
// sign-out while the run waited on the service ends the run here.
Result<void> check_link(store::Connection& conn, const std::optional<std::string>& account) {
  auto meta = store::load_sync_meta(conn);
  if (!meta) return fail(meta.error());
  if (meta->account_id != account) return fail(ApiError::auth_required());
  return {};
}

// The title column of each kind that has one; the table names are fixed text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTitleColumns{{
    {"planner_items", "title"},
    {"item_subtasks", "title"},
    {"goals", "title"},
    {"goal_steps", "title"},
    {"boards", "title"},
    {"board_columns", "title"},
    {"daily_blocks", "title"},
    {"busy_days", "label"},
}};

// The record's stored title; none for a kind without one, a blank one or no row.
Result<std::optional<std::string>> record_title(store::Connection& conn, std::string_view entity_type,
                                                std::string_view entity_id) {
  const auto kind = std::find_if(kTitleColumns.begin(), kTitleColumns.end(),
                                 [&](const auto& k) { return k.first == entity_type; });
  if (kind == kTitleColumns.end()) return std::optional<std::string>{};
  auto stmt = conn.prepare(fmt::format("SELECT {} FROM {} WHERE id = ?1", kind->second, kind->first));
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, entity_id); !r) return fail(r.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  auto title = stmt->optional_text(0);
  if (!title) return fail(title.error());
  if (*title && title->value().find_first_not_of(" \t\r\n") == std::string::npos) return std::optional<std::string>{};
  return std::move(*title);
}

// Names a refused record in the report, once however often it is refused.
Result<void> note_refused(store::Connection& conn, SyncReport& report, std::string_view entity_type,
                          std::string_view entity_id) {
  const bool named = std::any_of(report.refused.begin(), report.refused.end(), [&](const RefusedRecord& r) {
    return r.entity_type == entity_type && r.entity_id == entity_id;
  });
  if (named) return {};
  auto title = record_title(conn, entity_type, entity_id);
  if (!title) return fail(title.error());
  report.refused.push_back(RefusedRecord{std::string(entity_type), std::string(entity_id), std::move(*title)});
  return {};
}

// Steps of one push pass after the answer: accepted records marked synced,
// conflicts applied with the service's copy, answered ops deleted, the push
// time recorded. `answered` gets the op ids of both lists. A record edited
// since the batch was read (ops queued after `mark`) keeps the edit, re-based
// onto the service's version. Entries stored are counted into `report`;
// refused ones (their ops stay queued) are named there.
Result<void> record_push_answer(store::Connection& conn, CommitGroup& group, const std::vector<models::OutboxOp>& batch,
                                const api::SyncPushResponse& answer, std::int64_t mark,
                                std::vector<std::string>& answered, std::vector<api::SyncChangeItem>& deferred,
                                SyncReport& report) {
  if (auto r = group.begin(); !r) return r;
  answered.reserve(answer.accepted.size() + answer.conflicts.size());
  for (const auto& accepted : answer.accepted) {
    const auto op = std::find_if(batch.begin(), batch.end(),
                                 [&](const models::OutboxOp& o) { return o.op_id == accepted.op_id; });
    if (accepted.new_version > kMaxServiceVersion) {
      // An entry of no op of this batch refuses no record of ours.
      if (op == batch.end()) continue;
      if (auto r = note_refused(conn, report, op->entity_type, op->entity_id); !r) return r;
      continue;
    }
    answered.push_back(accepted.op_id);
    if (op == batch.end()) continue;  // not an op of this batch: nothing to store
    ++report.pushed;
    auto rebased = store::rebase_later_ops(conn, op->entity_type, op->entity_id, accepted.new_version, mark);
    if (!rebased) return fail(rebased.error());
    if (*rebased) continue;
    if (auto r = store::mark_synced(conn, op->entity_type, op->entity_id, accepted.new_version); !r) return r;
  }
  for (const auto& conflict : answer.conflicts) {
    if (conflict.server_version > kMaxServiceVersion) {
      if (auto r = note_refused(conn, report, conflict.entity_type, conflict.entity_id); !r) return r;
      continue;
    }
    answered.push_back(conflict.op_id);
    ++report.conflicts;
    auto rebased = store::rebase_later_ops(conn, conflict.entity_type, conflict.entity_id, conflict.server_version, mark);
    if (!rebased) return fail(rebased.error());
    if (*rebased) continue;
    // The service's copy wins; a conflict is always applied as a write.
    api::SyncChangeItem change;
    change.entity_type = conflict.entity_type;
    change.entity_id = conflict.entity_id;
    change.version = conflict.server_version;
    change.payload = conflict.server_payload;
    change.server_seq = 0;
    change.updated_at = util::now_ms();
    // A copy naming a goal or board the pull has not brought yet waits for
    // the pull's batch, so that the link is not blanked.
    auto missing = names_missing_parent(conn, change);
    if (!missing) return fail(missing.error());
    if (*missing) {
      deferred.push_back(std::move(change));
      continue;
    }
    if (auto r = apply_remote_change(conn, change); !r) return r;
    if (auto r = group.check(); !r) return r;
  }
  if (auto r = store::delete_outbox_ops(conn, answered); !r) return r;
  return store::update_sync_meta(conn, std::nullopt, true, std::nullopt, std::nullopt, util::now_ms());
}

// Parents before children: goals and boards, then board columns, then items,
// then the rest (subtasks, steps and the records that name nothing).
int parent_rank(std::string_view type) {
  if (type == "goals" || type == "boards") return 0;
  if (type == "board_columns") return 1;
  if (type == "planner_items") return 2;
  return 3;
}

// The order a batch of changes is applied in: parents first, otherwise as
// given (so later changes of one record still land after earlier ones).
std::vector<const api::SyncChangeItem*> parents_first(const std::vector<api::SyncChangeItem>& before,
                                                      const std::vector<api::SyncChangeItem>& changes) {
  std::vector<const api::SyncChangeItem*> order;
  order.reserve(before.size() + changes.size());
  for (const auto& c : before) order.push_back(&c);
  for (const auto& c : changes) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const api::SyncChangeItem* a, const api::SyncChangeItem* b) {
    return parent_rank(a->entity_type) < parent_rank(b->entity_type);
  });
  return order;
}

// Borrows the store for one short run of calls.
template <class F>
Result<void> lend(const WithStore& with_store, F&& body) {
  return with_store(StoreBody(std::forward<F>(body)));
}

// Applies `order` with the remote flag, a share of it per borrowing of the
// store, each share sized from the last one's time so that a borrowing lasts
// about kApplyHold and the program gets the store between them. Each share is
// one commit. `last`, when given, runs in the borrowing of the last share.
// A record with ops queued after `run_mark` keeps the edit, re-based.
Result<void> apply_in_short_holds(const WithStore& with_store, const StoreBody& enter,
                                  const std::vector<const api::SyncChangeItem*>& order, std::int64_t run_mark,
                                  const StoreBody& last) {
  using Clock = std::chrono::steady_clock;
  std::size_t next = 0;
  std::size_t share = kFirstApplyShare;
  do {
    const std::size_t end = std::min(order.size(), next + share);
    Clock::duration held{};
    auto r = lend(with_store, [&](store::Connection& conn) -> Result<void> {
      if (auto e = enter(conn); !e) return e;
      const auto started = Clock::now();
      CommitGroup group(conn);
      auto apply_share = [&]() -> Result<void> {
        for (std::size_t i = next; i < end; ++i) {
          const api::SyncChangeItem& change = *order[i];
          if (change.version > kMaxServiceVersion) continue;  // refused
          auto rebased =
              store::rebase_later_ops(conn, change.entity_type, change.entity_id, change.version, run_mark);
          if (!rebased) return fail(rebased.error());
          if (*rebased) continue;
          if (auto a = apply_remote_change(conn, change); !a) return a;
          if (auto c = group.check(); !c) return c;
        }
        return {};
      };
      auto apply_all = [&]() -> Result<void> {
        if (auto b = group.begin(); !b) return b;
        // The share as one batch first; when one change fails the batch is
        // rolled back and redone change by change, so that the changes before
        // the failing one stay applied as with a write each.
        if (!store::write_batch(conn, apply_share)) {
          if (auto c = group.check(); !c) return c;
          if (auto a = apply_share(); !a) return a;
        }
        if (end == order.size() && last) return last(conn);
        return {};
      };
      auto done = finish(group, apply_all());
      held = Clock::now() - started;
      return done;
    });
    if (!r) return r;
    if (end > next) {
      const double per_change = std::chrono::duration<double>(held).count() / static_cast<double>(end - next);
      const double fits = std::chrono::duration<double>(kApplyHold).count() / std::max(per_change, 1e-7);
      // At most twice the last share: one quick share says little of the next.
      const double most = static_cast<double>(std::min(kMaxApplyShare, 2 * (end - next)));
      share = static_cast<std::size_t>(std::clamp(fits, 1.0, most));
    }
    next = end;
  } while (next < order.size());
  return {};
}

}  // namespace

Result<SyncReport> run_sync(const WithStore& with_store, const api::ApiClient& client, std::string_view access_token) {
  std::optional<models::SyncStateMeta> meta;  // read at the first visit
  // The newest queued op when the run began and when the current batch was
  // read: ops queued after a mark were written while the run waited on the
  // service (the run itself queues nothing).
  std::int64_t run_mark = 0;
  std::int64_t mark = 0;
  // Opens every visit; after the first the account must still be linked.
  auto enter = [&](store::Connection& conn) -> Result<void> {
    if (meta) return check_link(conn, meta->account_id);
    auto loaded = store::load_sync_meta(conn);
    if (!loaded) return fail(loaded.error());
    auto m = store::outbox_mark(conn);
    if (!m) return fail(m.error());
    meta = std::move(*loaded);
    run_mark = *m;
    return {};
  };
  auto take_mark = [&](store::Connection& conn) -> Result<void> {
    auto m = store::outbox_mark(conn);
    if (!m) return fail(m.error());
    mark = *m;
    return {};
  };
  SyncReport report;
  // Conflict copies that wait for the pull's batch (see record_push_answer).
  std::vector<api::SyncChangeItem> deferred;

  // Push, oldest first, in passes of at most 100 operations.
  for (;;) {
    std::vector<models::OutboxOp> batch;
    if (auto r = lend(with_store,
                      [&](store::Connection& conn) -> Result<void> {
                        if (auto e = enter(conn); !e) return e;
                        auto read = store::read_outbox_batch(conn, kPushBatchSize);
                        if (!read) return fail(read.error());
                        batch = std::move(*read);
                        return take_mark(conn);
                      });
        !r) {
      return fail(r.error());
    }
    if (batch.empty()) break;

    auto answer = client.sync_push(access_token, meta->device_id, batch);
    if (!answer) return fail(answer.error());

    std::vector<std::string> answered;
    if (auto r = lend(with_store,
                      [&](store::Connection& conn) -> Result<void> {
                        if (auto e = enter(conn); !e) return e;
                        CommitGroup group(conn);
                        // Counted only once the hold's writes are committed. A
                        // refused op stays at the head of the outbox, so later
                        // passes meet it again: the pass starts from the records
                        // named so far and names only new ones.
                        SyncReport pass;
                        pass.refused = report.refused;
                        auto done = finish(group, record_push_answer(conn, group, batch, *answer, mark, answered,
                                                                     deferred, pass));
                        if (!done) return done;
                        report.pushed += pass.pushed;
                        report.conflicts += pass.conflicts;
                        report.refused = std::move(pass.refused);
                        return {};
                      });
        !r) {
      return fail(r.error());
    }

    if (static_cast<std::int64_t>(batch.size()) < kPushBatchSize) break;
    // A pass that removed none of its batch would leave the same operations at
    // the head of the outbox: stop pushing rather than loop; they are sent
    // again by the next run.
    const std::unordered_set<std::string> gone(answered.begin(), answered.end());
    const bool progressed = std::any_of(batch.begin(), batch.end(),
                                        [&](const models::OutboxOp& o) { return gone.contains(o.op_id); });
    if (!progressed) break;
  }

  // Pull every page the pull call follows, apply parents first, then store
  // the cursor. A record edited since the run began keeps the edit, re-based.
  auto pulled = client.sync_pull(access_token, meta->pull_cursor);
  if (!pulled) {
    // The waiting conflict copies still win, their missing links blanked.
    if (!deferred.empty()) {
      (void)apply_in_short_holds(with_store, enter, parents_first(deferred, {}), run_mark, nullptr);
    }
    return fail(pulled.error());
  }
  // The cursor moves in the hold that stores the last change: a failure or a
  // crash before it leaves the cursor, and the next pull brings the same
  // changes again.
  const StoreBody store_cursor = [&](store::Connection& conn) -> Result<void> {
    return store::update_sync_meta(conn, std::nullopt, true, pulled->next_cursor, util::now_ms(), std::nullopt);
  };
  const auto order = parents_first(deferred, pulled->changes);
  if (auto r = apply_in_short_holds(with_store, enter, order, run_mark, store_cursor); !r) return fail(r.error());
  report.next_cursor = pulled->next_cursor;
  report.pulled = static_cast<std::int64_t>(pulled->changes.size());
  return report;
}

Result<SyncReport> run_sync(store::Connection& conn, const api::ApiClient& client, std::string_view access_token) {
  const WithStore with_store = [&](const StoreBody& body) { return body(conn); };
  return run_sync(with_store, client, access_token);
}

Result<SyncReport> sync_with_refresh(const WithStore& with_store, const api::ApiClient& client,
                                     std::string_view access_token, std::optional<std::string_view> refresh_token) {
  auto first = run_sync(with_store, client, access_token);
  if (first) return first;
  const auto* api_error = first.error().get_if<ApiError::Api>();
  if (api_error == nullptr || api_error->status != 401) return first;
  if (!refresh_token) return fail(ApiError::session_expired());

  auto refreshed = client.refresh(*refresh_token);
  if (!refreshed) return fail(refreshed.error());
  auto second = run_sync(with_store, client, refreshed->access_token);
  if (!second) return second;
  second->refreshed_access_token = refreshed->access_token;
  second->refreshed_refresh_token = refreshed->refresh_token;
  return second;
}

Result<SyncReport> sync_with_refresh(store::Connection& conn, const api::ApiClient& client,
                                     std::string_view access_token, std::optional<std::string_view> refresh_token) {
  const WithStore with_store = [&](const StoreBody& body) { return body(conn); };
  return sync_with_refresh(with_store, client, access_token, refresh_token);
}

}  // namespace telvo::sync
