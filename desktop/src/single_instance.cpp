#include "single_instance.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QVariantMap>
#include <QWindow>

#include <xcb/xcb.h>

namespace telvo::single_instance {

namespace {

std::string describe(const QDBusError& error) {
  return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

// A launcher waits this long at most for the running window to answer.
constexpr int kActivateTimeoutMs = 10000;

// Ends an X11 launch sequence on `window` (startup-notification protocol): the
// id goes on the window, so the window manager ties the activation to the
// launch, and a "remove" message ends the launcher's busy feedback. Qt does
// this only for a window's first showing.
void complete_x11_startup(QWindow& window, const std::string& id) {
  // A connection of our own to the display the window is on: X ids are the
  // server's, so any client may set the property and send the message.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return;
  }
  auto atom = [c](std::string_view name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  const auto wid = static_cast<xcb_window_t>(window.winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, wid, atom("_NET_STARTUP_ID"), atom("UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(id.size()), id.data());
  std::string message = "remove: ID=";
  for (char ch : id) {
    if (ch == ' ' || ch == '"' || ch == '\\') message += '\\';
    message += ch;
  }
  message += '\0';
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom("_NET_STARTUP_INFO");
  for (std::size_t at = 0; at < message.size(); at += 20) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 8;
    ev.window = wid;
    ev.type = at == 0 ? begin : more;
    std::memcpy(ev.data.data8, message.data() + at, std::min<std::size_t>(20, message.size() - at));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
  }
  // A round trip, so that everything sent is done before the connection closes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

}  // namespace

ActivationHint launch_hint_from_env() {
  ActivationHint hint;
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) hint.activation_token = token;
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) hint.startup_id = id;
  return hint;
}

QVariantMap platform_data(const ActivationHint& hint) {
  QVariantMap data;
  if (!hint.activation_token.empty()) {
    data.insert(QStringLiteral("activation-token"), QString::fromStdString(hint.activation_token));
  }
  if (!hint.startup_id.empty()) {
    data.insert(QStringLiteral("desktop-startup-id"), QString::fromStdString(hint.startup_id));
  }
  return data;
}

ActivationHint hint_from_platform_data(const QVariantMap& data) {
  ActivationHint hint;
  hint.activation_token = data.value(QStringLiteral("activation-token")).toString().toStdString();
  hint.startup_id = data.value(QStringLiteral("desktop-startup-id")).toString().toStdString();
  return hint;
}

class ActivationObject : public QDBusVirtualObject {
 public:
  explicit ActivationObject(std::function<void(const ActivationHint&)> on_activate)
      : on_activate_(std::move(on_activate)) {}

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
    // Answered first: the other launch need not wait for the window.
    QDBusConnection(connection).send(message.createReply());
    QVariantMap data;
    if (!message.arguments().isEmpty()) {
      const QVariant arg = message.arguments().front();
      if (arg.userType() == qMetaTypeId<QDBusArgument>()) {
        arg.value<QDBusArgument>() >> data;
      } else {
        data = arg.toMap();
      }
    }
    if (on_activate_) on_activate_(hint_from_platform_data(data));
    return true;
  }

 private:
  std::function<void(const ActivationHint&)> on_activate_;
};

InstanceName::InstanceName(QDBusConnection bus, std::unique_ptr<ActivationObject> object)
    : bus_(std::move(bus)), object_(std::move(object)) {}

InstanceName::~InstanceName() {
  if (bus_.isConnected()) {
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    bus_.interface()->unregisterService(QString::fromLatin1(kBusName));
  }
}

Claim claim(QDBusConnection bus, std::function<void(const ActivationHint&)> on_activate) {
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

std::optional<std::string> activate_running(QDBusConnection bus, const ActivationHint& hint) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Activate"));
  call << platform_data(hint);
  const QDBusMessage answer = bus.call(call, QDBus::Block, kActivateTimeoutMs);
  if (answer.type() == QDBusMessage::ErrorMessage) return describe(QDBusError(answer));
  return std::nullopt;
}

void bring_forward(const ActivationHint& hint) {
  const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  // The Wayland shell takes the token from here at the next activation.
  if (wayland && !hint.activation_token.empty()) qputenv("XDG_ACTIVATION_TOKEN", hint.activation_token.c_str());
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible()) continue;
    // A minimised window still counts as visible; raising alone leaves it iconified.
    if (w->windowStates() & Qt::WindowMinimized) w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    if (!wayland && !hint.startup_id.empty()) complete_x11_startup(*w, hint.startup_id);
    w->raise();
    w->requestActivate();
  }
}

}  // namespace telvo::single_instance
