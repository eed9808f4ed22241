#pragma once

// A stand-in for the desktop's notification server: owns
// org.freedesktop.Notifications on the test's private bus, on its own thread
// and connection, answers Notify with increasing ids and records every call
// exactly as it arrived on the wire.

#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace telvo::test {

struct RecordedNotification {
  QString signature;  // D-Bus signature of the call's arguments
  QString app_name;
  uint replaces_id = 0;
  QString app_icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expire_timeout = 0;
};

class StandInNotificationServer {
 public:
  StandInNotificationServer();
  ~StandInNotificationServer();
  StandInNotificationServer(const StandInNotificationServer&) = delete;
  StandInNotificationServer& operator=(const StandInNotificationServer&) = delete;

  bool ready() const { return ready_; }
  std::vector<RecordedNotification> calls() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool ready_ = false;
};

}  // namespace telvo::test
