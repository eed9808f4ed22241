#pragma once

// A helper program started on the test's private session bus (a
// StatusNotifierWatcher, a Secret Service), stopped again on destruction.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QProcess;

namespace telvo::test {

// True when the name has an owner on the session bus.
bool bus_name_has_owner(const QString& name);

// Waits until the name is owned (or, with present false, released).
bool wait_for_bus_name(const QString& name, bool present,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

class BusProcess {
 public:
  // Starts the program and waits until it owns `bus_name` (and, when given,
  // until `answers` holds); `stdin_text` is written to its standard input,
  // which is then closed.
  BusProcess(const QString& program, const QStringList& args, const QString& bus_name,
             const QByteArray& stdin_text = {}, const std::function<bool()>& answers = {});
  ~BusProcess();
  BusProcess(const BusProcess&) = delete;
  BusProcess& operator=(const BusProcess&) = delete;

  bool ready() const { return ready_; }
  // Terminates the program and waits until its name is gone.
  void stop();

 private:
  std::unique_ptr<QProcess> process_;
  QString bus_name_;
  bool ready_ = false;
};

// gnome-keyring-daemon serving org.freedesktop.secrets, unlocked, in the foreground.
std::unique_ptr<BusProcess> start_secret_service();

// The real status-notifier-watcher.
std::unique_ptr<BusProcess> start_status_notifier_watcher();

}  // namespace telvo::test
