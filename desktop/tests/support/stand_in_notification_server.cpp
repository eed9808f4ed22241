/*
 * Runs a QDBusVirtualObject on a worker thread, so a client that blocks the test's thread for its
 * reply still gets one. The constructor and destructor post their bus work to a context object
 * living on that thread and block until it is done. In between, the worker appends each Notify
 * call to a list under a mutex, and calls() copies the list out under the same mutex.
 */
#include "stand_in_notification_server.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QThread>

namespace telvo::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// A name of its own makes Qt open a separate connection, and the destructor finds it again by that
// name. It is fixed, so only one server may live in a process at a time.
const QString kConnection = QStringLiteral("telvo-stand-in-notifications");
}  // namespace

struct StandInNotificationServer::Impl {
  class Object final : public QDBusVirtualObject {
   public:
    explicit Object(Impl& impl) : impl_(impl) {}
    QString introspect(const QString&) const override {
      return QStringLiteral(
          "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
          "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
          "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
          "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
          "<arg type=\"u\" direction=\"out\"/></method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
      if (message.member() != QLatin1String("Notify")) return false;
      const QList<QVariant> args = message.arguments();
      RecordedNotification call;
      // Recorded before the count check, so a call with the wrong number of arguments is still
      // listed, with its signature and default values elsewhere.
      call.signature = message.signature();
      if (args.size() == 8) {
        call.app_name = args[0].toString();
        call.replaces_id = args[1].toUInt();
        call.app_icon = args[2].toString();
        call.summary = args[3].toString();
        call.body = args[4].toString();
        call.actions = args[5].toStringList();
        // A dictionary arrives as an undecoded QDBusArgument and needs the cast, unlike the plain
        // strings, numbers and string list around it.
        call.hints = qdbus_cast<QVariantMap>(args[6].value<QDBusArgument>());
        call.expire_timeout = args[7].toInt();
      }
      uint id = 0;
      {
        std::lock_guard lock(impl_.mutex);
        impl_.calls.push_back(call);
        // The list's size after the append is the id: the first call gets 1, the third 3, never 0.
        // A call that replaces an earlier one gets a new id too.
        id = static_cast<uint>(impl_.calls.size());
      }
      QDBusConnection(connection).send(message.createReply(QVariant::fromValue(id)));
      return true;
    }

   private:
    Impl& impl_;
  };

  QThread thread;
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  std::unique_ptr<Object> object;
  mutable std::mutex mutex;
  std::vector<RecordedNotification> calls;
};

StandInNotificationServer::StandInNotificationServer() : impl_(std::make_unique<Impl>()) {
  impl_->context->moveToThread(&impl_->thread);
  impl_->thread.start();
  Impl* impl = impl_.get();
  bool ok = false;
  QMetaObject::invokeMethod(
      impl->context.get(),
      [impl, &ok] {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
        // Created on the worker, so it belongs to that thread and Qt delivers its calls there.
        impl->object = std::make_unique<Impl::Object>(*impl);
        // The checks stop at the first failure, so the bus interface is used only when connected.
        // The object is registered before the name, so a client that sees the name finds the
        // object.
        ok = bus.isConnected() && bus.registerVirtualObject(kPath, impl->object.get()) &&
             bus.interface()->registerService(kService).value() == QDBusConnectionInterface::ServiceRegistered;
      },
      Qt::BlockingQueuedConnection);
  ready_ = ok;
}

StandInNotificationServer::~StandInNotificationServer() {
  Impl* impl = impl_.get();
  QThread* home = QThread::currentThread();
  QMetaObject::invokeMethod(
      impl->context.get(),
      [impl, home] {
        QDBusConnection bus(kConnection);
        bus.unregisterObject(kPath);
        bus.interface()->unregisterService(kService);
        QDBusConnection::disconnectFromBus(kConnection);
        impl->object.reset();
        // A QObject can only be moved away by its own thread, so the context goes home here,
        // before the worker stops, and is then destroyed by the caller's thread.
        impl->context->moveToThread(home);
      },
      Qt::BlockingQueuedConnection);
  impl_->thread.quit();
  impl_->thread.wait();
}

std::vector<RecordedNotification> StandInNotificationServer::calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

}  // namespace telvo::test
