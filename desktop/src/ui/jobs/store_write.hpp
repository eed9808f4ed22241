#pragma once

// The view's own store writes: one short hold of the lock around one write.
// A lock left unusable by a holder that failed counts as a failed write, so
// that the caller never reports a write that did not happen.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <telvo/api/error.hpp>

#include "db_handle.hpp"
#include "module_logger.hpp"

namespace telvo::jobs {

// `write(conn)` returns a Result; it runs under the store lock.
template <class F>
auto write_store(const DbHandle& db, F&& write) -> std::invoke_result_t<F, store::Connection&> {
  auto lock = db.lock();
  if (!lock) return fail(ApiError::db(-1, "the store is unavailable after an earlier failure"));
  return std::forward<F>(write)(lock->conn());
}

// One warning line for a write of the view that failed.
inline void log_failed_write(std::string_view what, const ApiError& error) {
  desktop_log::module_logger("telvo_linux")->warn("{} failed: {}", what, error.display());
}

}  // namespace telvo::jobs
