/*
 * Runs helper programs as child processes and counts one as up when its bus name has an owner. The
 * constructor starts the program, feeds its input, then polls for the name and an optional probe,
 * leaving the outcome in ready_. stop() ends the process and waits for the name to be released, so
 * a later helper can claim it. The start functions return an object even on failure, so callers
 * need to check ready().
 */
#include "bus_process.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include "qt_test_env.hpp"

namespace telvo::test {

bool bus_name_has_owner(const QString& name) {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  // Without a bus connection, or on an error reply, the name counts as unowned.
  return bus != nullptr && bus->isServiceRegistered(name).value();
}

bool wait_for_bus_name(const QString& name, bool present, std::chrono::milliseconds timeout) {
  return wait_until([&] { return bus_name_has_owner(name) == present; }, timeout);
}

BusProcess::BusProcess(const QString& program, const QStringList& args, const QString& bus_name,
                       const QByteArray& stdin_text, const std::function<bool()>& answers)
    : process_(std::make_unique<QProcess>()), bus_name_(bus_name) {
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->start(program, args);
  if (!process_->waitForStarted(10000)) return;
  if (!stdin_text.isEmpty()) {
    process_->write(stdin_text);
    process_->waitForBytesWritten(5000);
  }
  // End of input lets a program that reads to the end carry on.
  process_->closeWriteChannel();
  ready_ = wait_for_bus_name(bus_name_, true);
  // The probe runs only once the name is owned, with its own 10 s limit.
  if (ready_ && answers) ready_ = wait_until(answers, std::chrono::seconds(10));
}

BusProcess::~BusProcess() { stop(); }

// A second call finds no running process and ready_ false, so the destructor may follow an
// explicit stop().
void BusProcess::stop() {
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  if (ready_) wait_for_bus_name(bus_name_, false);
  ready_ = false;
}

std::unique_ptr<BusProcess> start_secret_service() {
  // Staying in the foreground keeps the daemon as the direct child that stop() can terminate.
  return std::make_unique<BusProcess>(
      QStringLiteral("gnome-keyring-daemon"),
      QStringList{QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")},
      QStringLiteral("org.freedesktop.secrets"), QByteArrayLiteral("telvo-test"));
}

std::unique_ptr<BusProcess> start_status_notifier_watcher() {
  // The watcher takes its name before it exports its object; wait for both.
  const QString name = QStringLiteral("org.kde.StatusNotifierWatcher");
  auto answers = [name] {
    QDBusMessage get = QDBusMessage::createMethodCall(name, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Get takes an interface and a property; the interface here is spelled like the bus name. An
    // error reply, as before the object is exported, keeps the polling going.
    get << name << QStringLiteral("ProtocolVersion");
    return QDBusConnection::sessionBus().call(get).type() == QDBusMessage::ReplyMessage;
  };
  return std::make_unique<BusProcess>(QStringLiteral("status-notifier-watcher"), QStringList{}, name, QByteArray{},
                                      answers);
}

}  // namespace telvo::test
