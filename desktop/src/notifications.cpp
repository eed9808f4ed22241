/*
 * Builds one Notify call, sends it over the session bus and turns the reply into true or false,
 * logging the error's name and text on failure.
 */
#include "notifications.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "module_logger.hpp"

namespace telvo::notifications {

bool send_notification(const std::string& summary, const std::string& body, bool critical) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  // The notification protocol types the urgency hint as a byte.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1));
  // The order and D-Bus types must match Notify's signature, susssasa{sv}i: the 0 replaces no
  // earlier notification and the empty list offers no actions.
  call << QString::fromLatin1(kAppName) << uint{0} << QString::fromLatin1(kAppIcon)
       << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList{} << hints
       << int{kExpireTimeoutMs};

  // Holds the calling thread until a reply or D-Bus's timeout. Without a bus connection Qt returns
  // an error message too, so the check below covers both.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const std::string error =
        (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
    desktop_log::module_logger("telvo_linux::notifications")
        ->warn("Failed to dispatch Freedesktop notification: {}", error);
    return false;
  }
  return true;
}

}  // namespace telvo::notifications
