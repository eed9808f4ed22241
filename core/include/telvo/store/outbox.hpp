#pragma once

// The outbox of queued local changes and the sync row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Queues one operation while sync is enabled (nothing is written otherwise).
Result<void> enqueue_outbox_op(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                               std::string_view operation, const nlohmann::ordered_json& payload,
                               std::int64_t base_version);
// Same, with the sync row the caller has already read in this write.
Result<void> enqueue_outbox_op(Connection& conn, const models::SyncStateMeta& meta, std::string_view entity_type,
                               std::string_view entity_id, std::string_view operation,
                               const nlohmann::ordered_json& payload, std::int64_t base_version);

// At most `limit` queued operations, oldest first (queue order within one
// millisecond). A payload text that does not parse reads as {}.
Result<std::vector<models::OutboxOp>> read_outbox_batch(Connection& conn, std::int64_t limit);
// Deletes the rows of the given op ids in order; stops at the first failure.
Result<void> delete_outbox_ops(Connection& conn, const std::vector<std::string>& op_ids);
Result<std::int64_t> count_outbox_ops(Connection& conn);
// Whether an operation of this record waits in the outbox.
Result<bool> has_outbox_op(Connection& conn, std::string_view entity_type, std::string_view entity_id);
// Whether the row holds a local edit the service has not stored ("PENDING_PUSH");
// false for a row the service's answer or a pull wrote, for no row and for an
// unknown entity type.
Result<bool> awaits_push(Connection& conn, std::string_view entity_type, std::string_view entity_id);

// Where the queueing of the local records for a newly linked account stands:
// the kind of record it is at and the last rowid of that kind it handled.
struct LinkQueuePosition {
  std::int32_t stage = 0;
  std::int64_t after_rowid = 0;

  bool operator==(const LinkQueuePosition&) const = default;
};
// None when no queueing is under way.
Result<std::optional<LinkQueuePosition>> load_link_queue(Connection& conn);
Result<void> save_link_queue(Connection& conn, const LinkQueuePosition& position);
Result<void> clear_link_queue(Connection& conn);

// The sync row; no row is a Db error.
Result<models::SyncStateMeta> load_sync_meta(Connection& conn);
// Absent account id / cursor keep the stored ones; absent times keep theirs;
// the flag is always written.
Result<void> update_sync_meta(Connection& conn, const std::optional<std::string>& account_id, bool sync_enabled,
                              const std::optional<std::string>& pull_cursor, std::optional<std::int64_t> last_pull_at,
                              std::optional<std::int64_t> last_push_at);
// Sets version, "SYNCED" and the sync time on one row of a synced table; an
// unknown entity type is ignored.
Result<void> mark_synced(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                         std::int64_t version);

// The queue position of the newest queued operation (0 when the queue is
// empty); operations queued later have a greater position.
Result<std::int64_t> outbox_mark(Connection& conn);

// For a record edited locally while a sync run was away on the network: the
// operations of that record queued after `mark` are re-based onto the version
// the service now holds, as if the edits had been made after the service's
// copy was stored. The i-th of them (0-based) gets base version `version + i`
// and, when its payload carries a "version", `version + i + 1`; the row keeps
// its content and "PENDING_PUSH" and gets version `version + count`. Returns
// whether there were such operations (then the caller must not overwrite the
// row with the service's copy). An unknown entity type re-bases the queue only.
Result<bool> rebase_later_ops(Connection& conn, std::string_view entity_type, std::string_view entity_id,
                              std::int64_t version, std::int64_t mark);

}  // namespace telvo::store
