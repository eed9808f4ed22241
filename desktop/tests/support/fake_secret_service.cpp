#include "fake_secret_service.hpp"

#include <atomic>

#include <gio/gio.h>

namespace telvo::test {

namespace {

std::atomic<int> g_swallowed{0};

// Runs on GDBus's worker thread for every message; a method call addressed to
// us is dropped there, so GDBus never sends its automatic error reply.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_swallowed.fetch_add(1);
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

}  // namespace

FakeSecretService::FakeSecretService() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    // A connection of its own, so the test's other bus clients are untouched.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (bus_ == nullptr) {
    error_ = error != nullptr ? error->message : "no session bus";
    g_clear_error(&error);
    return;
  }
  filter_ = g_dbus_connection_add_filter(bus_, swallow_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    error_ = error->message;
    g_clear_error(&error);
    return;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  ready_ = result == 1;  // PRIMARY_OWNER
  if (!ready_) error_ = "the name is owned by another process";
}

FakeSecretService::~FakeSecretService() {
  if (bus_ == nullptr) return;
  if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

int FakeSecretService::calls_swallowed() const { return g_swallowed.load(); }

}  // namespace telvo::test
