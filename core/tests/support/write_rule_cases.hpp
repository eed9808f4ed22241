#pragma once

// One table-driven check of the shared write rule, run against each
// repository through small adapters: versions and sync states by the local
// flag, owner and origin device from the sync row, soft delete, revival, and
// the outbox operations queued with sync on and none with sync off.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

#include "temp_db.hpp"

namespace telvo::testing {

struct WriteRuleCase {
  std::string name;   // gtest parameter name
  std::string table;  // table name and outbox entity type
  // Writes whatever parent rows the record needs.
  std::function<void(TempDb&)> setup;
  // Upserts the case's one record with the given record version.
  std::function<Result<void>(store::Connection&, std::int64_t record_version, bool local)> upsert;
  // Soft-deletes it; absent for tables the store never deletes.
  std::function<Result<void>(store::Connection&, bool local)> remove;
  // Ids of the live rows, as the repository lists them.
  std::function<Result<std::vector<std::string>>(store::Connection&)> list_ids;
  std::string id;                          // the id the row ends up with
  std::vector<std::string> delete_keys;    // keys of the "DELETE" payload besides id/deletedAt ("date")
};

inline std::ostream& operator<<(std::ostream& os, const WriteRuleCase& c) { return os << c.name; }

// The bookkeeping columns of one row.
struct RowMeta {
  bool exists = false;
  std::optional<std::string> owner_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> deleted_at;
  std::int64_t version = 0;
  std::string sync_state;
  std::optional<std::int64_t> last_synced_at;
  std::string origin_device_id;
};

// Reads the bookkeeping columns of `id` in `table` (fixed test text).
RowMeta row_meta(TempDb& db, const std::string& table, const std::string& id);

// Every queued operation, oldest first.
std::vector<models::OutboxOp> outbox(TempDb& db);

// Runs the whole write-rule sequence of one case (gtest assertions inside).
void run_write_rule_case(const WriteRuleCase& c);

// gtest parameter name of a case.
struct WriteRuleCaseName {
  std::string operator()(const auto& info) const { return info.param.name; }
};

}  // namespace telvo::testing
