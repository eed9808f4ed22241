#pragma once

// Element storage is large and, on a big page, cold by the time a pass comes
// back to it: each visit of an element would wait on memory a cache line at a
// time. Passes that know which element comes next ask for it early.

#include <cstddef>

namespace engine::detail {

template <class T>
inline void prefetch_lines(const T* p, bool for_write = false) {
  if (p == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(p);
  for (std::size_t at = 0; at < sizeof(T); at += 64) {
    if (for_write) {
      __builtin_prefetch(bytes + at, 1, 3);
    } else {
      __builtin_prefetch(bytes + at, 0, 3);
    }
  }
}

}  // namespace engine::detail
