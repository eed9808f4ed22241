// Enabling sync for a signed-in account.
#include <telvo/sync.hpp>

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/store/write.hpp>

namespace telvo::sync {
namespace {

using Clock = std::chrono::steady_clock;

// How long one borrowing of the store for queueing should last, as for
// applying pulled changes; the program gets the store between them.
constexpr std::chrono::milliseconds kQueueHold{10};
// Records in the first share, before a share's time is known, and at most.
constexpr std::int64_t kFirstQueueShare = 32;
constexpr std::int64_t kMaxQueueShare = 4096;

struct Walk {
  store::Connection& conn;
  const models::SyncStateMeta& meta;
  std::int64_t queued = 0;
};

// Queues the record as an "UPSERT" with base version 0, its row untouched,
// unless an operation of it already waits: that one carries it.
template <class T>
Result<void> queue_record(Walk& w, std::string_view entity_type, const T& r) {
  auto waiting = store::has_outbox_op(w.conn, entity_type, r.id);
  if (!waiting) return fail(waiting.error());
  if (*waiting) return {};
  if (auto q = store::enqueue_outbox_op(w.conn, w.meta, entity_type, r.id, "UPSERT", r.to_json(), 0); !q) {
    return fail(q.error());
  }
  ++w.queued;
  return {};
}

// Gives an owner-less record the account as a local edit (version stepped,
// "PENDING_PUSH") and queues it with its payload and the version before as
// base version; a record whose operation already waits gets the owner only.
// The row's owner is filled in too: otherwise every later sign-in would find
// the records owner-less and queue them all again. Nothing else of the row
// changes, so it is not written again in full.
//
// A record the account already owns is queued again when it holds an edit the
// service has not stored and no operation of it waits: linking another account
// meanwhile dropped that operation. It goes as its last local write queued it
// (its payload, the version before as base version), its row untouched.
// Another account's records are left for that account's next sign-in.
template <class T>
Result<void> adopt_record(Walk& w, std::string_view entity_type, T record) {
  const std::string& account = *w.meta.account_id;
  if (record.owner_id && *record.owner_id != account) return {};
  auto waiting = store::has_outbox_op(w.conn, entity_type, record.id);
  if (!waiting) return fail(waiting.error());
  if (record.owner_id) {
    if (*waiting) return {};
    auto unsent = store::awaits_push(w.conn, entity_type, record.id);
    if (!unsent) return fail(unsent.error());
    if (!*unsent) return {};
    if (auto q = store::enqueue_outbox_op(w.conn, w.meta, entity_type, record.id, "UPSERT", record.to_json(),
                                          std::max<std::int64_t>(record.version - 1, 0));
        !q) {
      return q;
    }
    ++w.queued;
    return {};
  }
  if (*waiting) {
    auto stmt = w.conn.prepare(fmt::format("UPDATE {} SET owner_id = ?2 WHERE id = ?1 AND owner_id IS NULL", entity_type));
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(record.id, account); !b) return b;
    return stmt->run();
  }
  return store::with_savepoint(w.conn, [&]() -> Result<void> {
    auto d = store::write_owner(w.conn, entity_type, record.id, account);
    if (!d) return fail(d.error());
    if (!*d) return {};
    record.owner_id = account;
    record.version = (*d)->new_version;
    if constexpr (requires { record.updated_at; }) record.updated_at = (*d)->now;
    if (auto q = store::enqueue_outbox_op(w.conn, w.meta, entity_type, record.id, "UPSERT", record.to_json(),
                                          (*d)->stored_version);
        !q) {
      return q;
    }
    ++w.queued;
    return {};
  });
}

// One kind of record: reads a page after a rowid and handles each record of it.
struct Stage {
  std::string_view count_sql;
  Result<std::int64_t> (*page)(Walk& w, std::int64_t after_rowid, std::int64_t limit, std::int64_t& last_rowid);
};

template <class T, class Each>
Result<std::int64_t> walk_page(const Result<store::RowPage<T>>& page, std::int64_t& last_rowid, Each&& each) {
  if (!page) return fail(page.error());
  for (const auto& record : page->records) {
    if (auto r = each(record); !r) return fail(r.error());
  }
  last_rowid = page->last_rowid;
  return static_cast<std::int64_t>(page->records.size());
}

// The kinds in the order they are queued.
const std::array<Stage, 8> kStages{{
    {"SELECT COUNT(*) FROM planner_items WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_planner_items_after(w.conn, after, limit), last,
                        [&](const models::PlannerItem& r) {
                          return adopt_record(w, "planner_items", r);
                        });
     }},
    {"SELECT COUNT(*) FROM item_subtasks WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_item_subtasks_after(w.conn, after, limit), last,
                        [&](const models::ItemSubtask& r) { return queue_record(w, "item_subtasks", r); });
     }},
    {"SELECT COUNT(*) FROM goals WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_goals_after(w.conn, after, limit), last, [&](const models::Goal& r) {
         return adopt_record(w, "goals", r);
       });
     }},
    {"SELECT COUNT(*) FROM goal_steps WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_goal_steps_after(w.conn, after, limit), last,
                        [&](const models::GoalStep& r) { return queue_record(w, "goal_steps", r); });
     }},
    {"SELECT COUNT(*) FROM boards WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_boards_after(w.conn, after, limit), last, [&](const models::Board& r) {
         return adopt_record(w, "boards", r);
       });
     }},
    {"SELECT COUNT(*) FROM board_columns WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_board_columns_after(w.conn, after, limit), last,
                        [&](const models::BoardColumn& r) { return queue_record(w, "board_columns", r); });
     }},
    {"SELECT COUNT(*) FROM daily_blocks WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_daily_blocks_after(w.conn, after, limit), last,
                        [&](const models::DailyTimeBlock& r) { return queue_record(w, "daily_blocks", r); });
     }},
    {"SELECT COUNT(*) FROM busy_days WHERE deleted_at IS NULL AND rowid > ?1",
     [](Walk& w, std::int64_t after, std::int64_t limit, std::int64_t& last) {
       return walk_page(store::list_busy_days_after(w.conn, after, limit), last,
                        [&](const models::BusyDay& r) { return queue_record(w, "busy_days", r); });
     }},
}};

// The live records from `position` to the end of the walk.
Result<std::int64_t> records_left(store::Connection& conn, const store::LinkQueuePosition& position) {
  std::int64_t left = 0;
  for (std::size_t i = static_cast<std::size_t>(std::max(position.stage, 0)); i < kStages.size(); ++i) {
    auto stmt = conn.prepare(kStages[i].count_sql);
    if (!stmt) return fail(stmt.error());
    const std::int64_t after = static_cast<std::int32_t>(i) == position.stage ? position.after_rowid : 0;
    if (auto b = stmt->bind(1, after); !b) return fail(b.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(store::no_row_error());
    auto n = stmt->i64(0);
    if (!n) return fail(n.error());
    left += *n;
  }
  return left;
}

// One share: about `share` records from `position` on, and the position after
// them (none once the walk is done) stored in the same commit.
Result<std::int64_t> queue_share(Walk& w, store::LinkQueuePosition& position, std::int64_t share, bool& finished) {
  std::int64_t visited = 0;
  while (visited < share && position.stage < static_cast<std::int32_t>(kStages.size())) {
    const std::int64_t limit = share - visited;
    std::int64_t last = position.after_rowid;
    auto n = kStages[static_cast<std::size_t>(position.stage)].page(w, position.after_rowid, limit, last);
    if (!n) return fail(n.error());
    visited += *n;
    if (*n < limit) {
      position = store::LinkQueuePosition{position.stage + 1, 0};
    } else {
      position.after_rowid = last;
    }
  }
  finished = position.stage >= static_cast<std::int32_t>(kStages.size());
  if (finished) {
    if (auto r = store::clear_link_queue(w.conn); !r) return fail(r.error());
  } else if (auto r = store::save_link_queue(w.conn, position); !r) {
    return fail(r.error());
  }
  return visited;
}

}  // namespace

Result<void> link_account(store::Connection& conn, std::string_view account_id) {
  return store::with_savepoint(conn, [&]() -> Result<void> {
    auto before = store::load_sync_meta(conn);
    if (!before) return fail(before.error());
    if (before->account_id && *before->account_id != account_id) {
      auto clear = conn.prepare("DELETE FROM sync_outbox");
      if (!clear) return fail(clear.error());
      if (auto r = clear->run(); !r) return fail(r.error());
    }
    if (auto r = store::update_sync_meta(conn, std::string(account_id), true, std::nullopt, std::nullopt, std::nullopt);
        !r) {
      return r;
    }
    return store::save_link_queue(conn, store::LinkQueuePosition{});
  });
}

Result<std::int64_t> queue_linked_records(const WithStore& with_store, std::string_view account_id,
                                          const QueueProgress& progress) {
  std::int64_t queued = 0;
  std::int64_t done = 0;
  std::optional<std::int64_t> total;
  std::int64_t share = kFirstQueueShare;
  for (bool finished = false; !finished;) {
    std::int64_t visited = 0;
    Clock::duration held{};
    auto r = with_store([&](store::Connection& conn) -> Result<void> {
      const auto started = Clock::now();
      auto meta = store::load_sync_meta(conn);
      if (!meta) return fail(meta.error());
      // A sign-out or another account's sign-in meanwhile ends the walk.
      if (!meta->sync_enabled || meta->account_id != account_id) return fail(ApiError::auth_required());
      auto at = store::load_link_queue(conn);
      if (!at) return fail(at.error());
      if (!*at) {
        finished = true;
        return {};
      }
      store::LinkQueuePosition position = **at;
      if (!total) {
        // Counting a large store takes a hold of its own.
        auto left = records_left(conn, position);
        if (!left) return fail(left.error());
        total = *left;
        return {};
      }
      Walk walk{conn, *meta};
      // One commit per share; a failure rolls the share back, position and all.
      auto written = store::write_batch(conn, [&]() -> Result<void> {
        auto n = queue_share(walk, position, share, finished);
        if (!n) return fail(n.error());
        visited = *n;
        return {};
      });
      held = Clock::now() - started;
      if (!written) {
        finished = false;
        return written;
      }
      queued += walk.queued;
      return {};
    });
    if (!r) return fail(r.error());
    done += visited;
    if (progress && total) progress(std::min(done, *total), *total);
    if (visited > 0) {
      const double per_record = std::chrono::duration<double>(held).count() / static_cast<double>(visited);
      const double fits = std::chrono::duration<double>(kQueueHold).count() / std::max(per_record, 1e-7);
      // At most twice the last share: one quick share says little of the next.
      const double most = static_cast<double>(std::min(kMaxQueueShare, 2 * visited));
      share = static_cast<std::int64_t>(std::clamp(fits, 1.0, most));
    }
  }
  return queued;
}

Result<std::int64_t> enable_sync(store::Connection& conn, std::string_view account_id) {
  if (auto r = link_account(conn, account_id); !r) return fail(r.error());
  const WithStore with_store = [&](const StoreBody& body) { return body(conn); };
  return queue_linked_records(with_store, account_id, nullptr);
}

Result<std::int64_t> disable_sync(store::Connection& conn) {
  auto waiting = store::count_outbox_ops(conn);
  if (!waiting) return fail(waiting.error());
  // The account stays beside changes that wait for it, and only then.
  auto stmt = conn.prepare(*waiting > 0
                               ? "UPDATE sync_state_meta SET sync_enabled = 0, pull_cursor = '0' WHERE id = 1"
                               : "UPDATE sync_state_meta SET account_id = NULL, sync_enabled = 0, pull_cursor = '0' "
                                 "WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return *waiting;
}

}  // namespace telvo::sync
