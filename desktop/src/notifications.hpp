#pragma once

// Desktop notifications through the session bus's org.freedesktop.Notifications.

#include <string>

namespace telvo::notifications {

inline constexpr const char* kAppName = "Telvo";
inline constexpr const char* kAppIcon = "ir.telvoplan.Telvo";
inline constexpr int kExpireTimeoutMs = 6000;

// Sends one notification and waits for the server's answer. A failure is logged
// as a warning (target "telvo_linux::notifications"); the answer says whether
// the server took it. Needs a QCoreApplication; call it on the UI thread.
bool send_notification(const std::string& summary, const std::string& body, bool critical);

}  // namespace telvo::notifications
