/*
 * Puts a panel's side of the tray protocol on the session bus, so that tests can read items and
 * click menu entries as another client would. The constructor connects, takes a bus name and
 * announces it to the watcher; the later reads and clicks all pass through one blocking call
 * helper. Nothing throws: a failed start leaves its reason in the error text, a failed read gives
 * an empty or invalid value, and a failed click gives false.
 */
#include "status_notifier_host.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusVariant>

namespace telvo::test {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
}  // namespace

StatusNotifierHost::StatusNotifierHost()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("telvo-test-sni-host"))),
      name_(QStringLiteral("org.kde.StatusNotifierHost-%1").arg(::getpid())) {
  if (!bus_.isConnected()) {
    error_ = bus_.lastError().message().toStdString();
    return;
  }
  bus_.interface()->registerService(name_);
  // The name is requested before the watcher hears of it, so that the watcher is given a name on
  // the bus rather than one still to come.
  const QDBusMessage reply = call(kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierHost"),
                                  {name_});
  registered_ = reply.type() == QDBusMessage::ReplyMessage;
  if (!registered_) error_ = (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

StatusNotifierHost::~StatusNotifierHost() {
  if (bus_.isConnected()) bus_.interface()->unregisterService(name_);
  // Qt keeps connections by name; without this, a later host in the same process would be handed
  // this old connection again.
  QDBusConnection::disconnectFromBus(bus_.name());
}

QDBusMessage StatusNotifierHost::call(const QString& service, const QString& path, const QString& iface,
                                      const QString& member, const QList<QVariant>& args) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, iface, member);
  message.setArguments(args);
  // Blocks without running this thread's event loop, so a service on another connection must be
  // served from another thread or process to answer in time.
  return bus_.call(message);
}

QStringList StatusNotifierHost::registered_items() {
  const QDBusMessage reply = call(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"), {kWatcher, QStringLiteral("RegisteredStatusNotifierItems")});
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  // `Get` wraps its result in a D-Bus variant, hence the two steps of unwrapping. value(0) of an
  // empty reply is an invalid QVariant, which ends as an empty list.
  return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
}

QVariant StatusNotifierHost::property(const QString& service, const QString& path, const QString& iface,
                                      const QString& name) {
  const QDBusMessage reply =
      call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {iface, name});
  if (reply.type() != QDBusMessage::ReplyMessage) return {};
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QVariant StatusNotifierHost::item_property(const QString& service, const QString& name) {
  return property(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"), name);
}

bool StatusNotifierHost::click_menu_entry(const QString& service, int id) {
  // The argument types form the call's signature: the data must travel as a variant, even when it
  // is an empty string, and the timestamp as an unsigned integer.
  const QDBusMessage reply = call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                  QStringLiteral("Event"),
                                  {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                                   QVariant::fromValue(uint{0})});
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace telvo::test
