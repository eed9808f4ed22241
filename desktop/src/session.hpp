#pragma once

// The signed-in session kept between runs, and its compact JSON text (the
// Secret Service item's secret and the fallback file's content).

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <telvo/api/records.hpp>

namespace telvo::secrets {

struct StoredAuthSession {
  std::string access_token;
  std::string refresh_token;
  api::TelvoUser user;

  bool operator==(const StoredAuthSession&) const = default;
};

// Compact JSON, every key present in a fixed order, no trailing newline.
std::string serialize_stored_session(const StoredAuthSession& session);

// Reads one whole stored text. The error is a description for diagnosis only;
// callers treat it as "nothing stored" and never show or log it.
std::expected<StoredAuthSession, std::string> deserialize_stored_session(std::string_view text);

}  // namespace telvo::secrets
