#pragma once

// Collects the D-Bus signals it is connected to, for tests that watch an object.

#include <mutex>
#include <vector>

#include <QDBusMessage>
#include <QObject>

namespace telvo::test {

class DBusSignalRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<QDBusMessage> signals_named(const QString& member) const;

 public slots:
  void record(const QDBusMessage& message);

 private:
  mutable std::mutex mutex_;
  std::vector<QDBusMessage> messages_;
};

}  // namespace telvo::test
