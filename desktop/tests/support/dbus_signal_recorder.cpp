/*
 * Stores messages in arrival order and returns copies filtered by signal name, with one mutex
 * guarding the list for both writing and reading.
 */
#include "dbus_signal_recorder.hpp"

namespace telvo::test {

std::vector<QDBusMessage> DBusSignalRecorder::signals_named(const QString& member) const {
  std::lock_guard lock(mutex_);
  std::vector<QDBusMessage> out;
  for (const QDBusMessage& m : messages_) {
    if (m.member() == member) out.push_back(m);
  }
  return out;
}

void DBusSignalRecorder::record(const QDBusMessage& message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(message);
}

}  // namespace telvo::test
