/*
 * Opens bus connections that belong to the caller alone and claims names on them, with blocking
 * calls that turn a GError into the caller's `error` text.
 */
#include "private_bus_connection.hpp"

#include <gio/gio.h>

namespace telvo::test {

GDBusConnection* open_private_session_connection(std::string& error) {
  GError* failure = nullptr;
  GDBusConnection* bus = nullptr;
  // Asks only for the address, because GLib's usual bus getter would hand out the connection
  // shared by the whole process.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (address != nullptr) {
    // The message-bus flag makes GLib send the Hello call that a bus expects before any other.
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    g_free(address);
  }
  if (bus == nullptr) error = failure != nullptr ? failure->message : "no session bus";
  g_clear_error(&failure);
  return bus;
}

bool own_bus_name(GDBusConnection* bus, const char* name, std::string& error) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &failure);
  if (reply == nullptr) {
    error = failure->message;
    g_clear_error(&failure);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // A name held elsewhere gives 3 here; with queueing the reply would be 2 and the name could
  // arrive later unnoticed.
  if (result != 1) error = "the name is owned by another process";  // 1: PRIMARY_OWNER
  return result == 1;
}

}  // namespace telvo::test
