#pragma once

// The desktop side of the tray protocol for tests: a StatusNotifierHost that
// registers with the watcher on the session bus, on a connection of its own,
// and reads tray items the way a panel does.

#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace telvo::test {

class StatusNotifierHost {
 public:
  StatusNotifierHost();
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  bool registered() const { return registered_; }
  const std::string& error() const { return error_; }

  // The watcher's "RegisteredStatusNotifierItems" (empty when it cannot be read).
  QStringList registered_items();
  // A property of the item at "/StatusNotifierItem" of `service` (invalid when unreadable).
  QVariant item_property(const QString& service, const QString& name);
  // Any property through org.freedesktop.DBus.Properties (invalid when unreadable).
  QVariant property(const QString& service, const QString& path, const QString& iface, const QString& name);
  // Sends "clicked" for the menu entry `id` of `service`'s "/MenuBar"; true when answered.
  bool click_menu_entry(const QString& service, int id);

  QDBusMessage call(const QString& service, const QString& path, const QString& iface, const QString& member,
                    const QList<QVariant>& args = {});
  QDBusConnection& bus() { return bus_; }

 private:
  QDBusConnection bus_;
  QString name_;
  bool registered_ = false;
  std::string error_;
};

}  // namespace telvo::test
