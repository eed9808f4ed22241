#pragma once

// The record of a list with the given id, as the view's lists hold them.

#include <string_view>
#include <vector>

namespace telvo {

// Null when no record of `list` has `id`.
template <class Record>
const Record* find_by_id(const std::vector<Record>& list, std::string_view id) {
  for (const Record& r : list) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

}  // namespace telvo
