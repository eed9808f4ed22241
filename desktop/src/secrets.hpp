#pragma once

// Session keeping: the signed-in session in the desktop's Secret Service
// (service "ir.telvoplan.Telvo", account "auth_session_v1"), with a private
// 0600 file as the fallback when the Secret Service cannot be used. No error
// reaches a caller; the worst case is signing in again at the next start.
// All calls block on the session bus; call them on the UI thread. A prompt the
// keyring shows (to unlock it) waits for the user's answer; otherwise an
// operation waits at most kSecretServiceTimeout for each answer, and a service
// that let one run out of time is not asked again while its name is held as it
// was then: by the same daemon, or by none while a start of it hangs.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "session.hpp"

namespace telvo::secrets {

inline constexpr const char* kService = "ir.telvoplan.Telvo";
inline constexpr const char* kAccount = "auth_session_v1";
inline constexpr const char* kProbeAccount = "__telvo_probe__";

// How long an operation waits for the Secret Service's answer before it
// counts as unavailable: a service that holds its name but never answers must
// not freeze the window for D-Bus's default timeout.
inline constexpr std::chrono::milliseconds kSecretServiceTimeout{2000};

inline constexpr std::string_view kSecretServiceLabel = "Freedesktop Secret Service (D-Bus)";
inline constexpr std::string_view kLocalFileLabel = "Local Config (0600)";

// Stores the session in the Secret Service and removes the file; when that
// fails, writes the file (mode 0600, replaced atomically) instead.
void save_session(const std::filesystem::path& session_path, const StoredAuthSession& session);

// The stored session, or none. When both the Secret Service item and the
// session file hold one, the newer wins (the item's change time against the
// file's; the file on a tie): a file exists because the last save could not
// reach the Secret Service, or because a later save could not remove it.
std::optional<StoredAuthSession> load_session(const std::filesystem::path& session_path);

// Deletes every Secret Service item of the account, then the file; errors are ignored.
void delete_session(const std::filesystem::path& session_path);

// Which store sessions go to: the Secret Service label when the client can
// address items at all (a session bus is reachable), else the local-file
// label. Each call asks the client once and touches no item and no file;
// callers that draw it every frame keep the answer.
std::string_view credential_backend_label();

}  // namespace telvo::secrets
