#pragma once

// Small assertions shared by the store's repository tests.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <telvo/api/error.hpp>

namespace telvo::testing {

// The ids of `rows`, in order.
template <class T>
std::vector<std::string> ids_of(const std::vector<T>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

inline void must(const Result<void>& r) { ASSERT_TRUE(r.has_value()) << r.error().to_string(); }

// The value of `r`, failing the test (and returning a default) when it is an error.
template <class T>
T must(Result<T> r) {
  EXPECT_TRUE(r.has_value()) << r.error().to_string();
  if (!r) return T{};
  return std::move(*r);
}

}  // namespace telvo::testing
