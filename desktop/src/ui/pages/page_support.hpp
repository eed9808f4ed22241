#pragma once

// Small pieces the month, goals, boards, assistant and wrap-up pages share:
// one store call under the lock and whole percents.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <telvo/api/error.hpp>

#include "db_handle.hpp"

namespace telvo::pages {

// Runs `fn(connection)` while holding the store lock. A store left unusable by
// a holder that failed is reported as a database error, never as success.
template <class F>
auto with_store(const DbHandle& db, F&& fn) -> decltype(fn(std::declval<store::Connection&>())) {
  auto lock = db.lock();
  if (!lock) return fail(ApiError::db(-1, "the store is unavailable"));
  return std::forward<F>(fn)(lock->conn());
}

// done / total as a 32-bit float times 100, rounded half away from zero; 0
// without a total.
inline std::int32_t rounded_percent(std::size_t done, std::size_t total) {
  if (total == 0) return 0;
  const float fraction = static_cast<float>(done) / static_cast<float>(total);
  return static_cast<std::int32_t>(std::lround(fraction * 100.0F));
}

inline float fraction_of(std::size_t done, std::size_t total) {
  return total == 0 ? 0.0F : static_cast<float>(done) / static_cast<float>(total);
}

}  // namespace telvo::pages
