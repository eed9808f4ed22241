#pragma once

// The settings row "singleton".

#include <telvo/api/error.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

namespace telvo::store {

// Reads the row leniently (unknown names fall back; week start clamped to
// 1..7, workday hour to 0..23). No row is a Db error.
Result<models::UserSettings> load_settings(Connection& conn);

// Writes the row as a local edit (version + 1, "PENDING_PUSH") and queues the
// settings payload while sync is enabled.
Result<void> save_settings(Connection& conn, const models::UserSettings& settings);

// The 13-key payload the save queues.
nlohmann::ordered_json settings_payload(const models::UserSettings& settings, std::int64_t updated_at);

}  // namespace telvo::store
