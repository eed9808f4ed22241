#include "fake_secret_service.hpp"

#include <atomic>

#include <gio/gio.h>

#include "private_bus_connection.hpp"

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
  bus_ = open_private_session_connection(error_);
  if (bus_ == nullptr) return;
  filter_ = g_dbus_connection_add_filter(bus_, swallow_calls, nullptr, nullptr);
  ready_ = own_bus_name(bus_, "org.freedesktop.secrets", error_);
}

FakeSecretService::~FakeSecretService() {
  if (bus_ == nullptr) return;
  if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

int FakeSecretService::calls_swallowed() const { return g_swallowed.load(); }

}  // namespace telvo::test
