#include "single_instance.hpp"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QVariantMap>

namespace telvo::single_instance {

namespace {

std::string describe(const QDBusError& error) {
  return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

// A launcher waits this long at most for the running window to answer.
constexpr int kActivateTimeoutMs = 10000;

}  // namespace

class ActivationObject : public QDBusVirtualObject {
 public:
  explicit ActivationObject(std::function<void()> on_activate) : on_activate_(std::move(on_activate)) {}

  QString introspect(const QString& /*path*/) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Application\">"
        "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const bool ours = message.interface().isEmpty() || message.interface() == QLatin1String(kInterface);
    if (!ours || message.member() != QLatin1String("Activate")) return false;
    if (on_activate_) on_activate_();
    QDBusConnection(connection).send(message.createReply());
    return true;
  }

 private:
  std::function<void()> on_activate_;
};

InstanceName::InstanceName(QDBusConnection bus, std::unique_ptr<ActivationObject> object)
    : bus_(std::move(bus)), object_(std::move(object)) {}

InstanceName::~InstanceName() {
  if (bus_.isConnected()) {
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    bus_.interface()->unregisterService(QString::fromLatin1(kBusName));
  }
}

Claim claim(QDBusConnection bus, std::function<void()> on_activate) {
  Claim out;
  if (!bus.isConnected()) {
    out.error = describe(bus.lastError());
    return out;
  }
  // The object goes up before the name, so a launcher that sees the name can
  // call it at once.
  auto object = std::make_unique<ActivationObject>(std::move(on_activate));
  if (!bus.registerVirtualObject(QString::fromLatin1(kObjectPath), object.get())) {
    out.error = "the activation object could not be exported";
    return out;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    out.outcome = Claim::Outcome::Owned;
    out.name = std::make_unique<InstanceName>(bus, std::move(object));
    return out;
  }
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  if (!reply.isValid()) {
    out.error = describe(reply.error());
    return out;
  }
  out.outcome = Claim::Outcome::Running;
  return out;
}

std::optional<std::string> activate_running(QDBusConnection bus) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Activate"));
  call << QVariantMap{};
  const QDBusMessage answer = bus.call(call, QDBus::Block, kActivateTimeoutMs);
  if (answer.type() == QDBusMessage::ErrorMessage) return describe(QDBusError(answer));
  return std::nullopt;
}

}  // namespace telvo::single_instance
