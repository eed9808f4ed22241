#pragma once

// GDBus helpers for the stand-in services of the tests: a session-bus
// connection of their own, so the test's other bus clients are untouched, and
// taking a well-known name on it.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace telvo::test {

// A new connection to the session bus, or null with `error` set.
GDBusConnection* open_private_session_connection(std::string& error);

// Takes `name` without queueing; true when the connection is its primary owner, else `error` says why.
bool own_bus_name(GDBusConnection* bus, const char* name, std::string& error);

}  // namespace telvo::test
