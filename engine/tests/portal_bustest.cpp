// The desktop portal's colour scheme, read and watched over a private session
// bus (scripts/with-session-bus) where a stand-in portal answers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/application.hpp"
#include "engine/test_harness.hpp"

using namespace engine;

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// Stand-in for xdg-desktop-portal's Settings interface: Read answers the value
// wrapped in two variants, as the real portal does.
class StandInSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  std::atomic<uint> scheme{0};
  std::atomic<int> reads{0};

 public Q_SLOTS:
  QDBusVariant Read(const QString& ns, const QString& key) {
    ++reads;
    if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme.load()))));
  }
};

// Serves the stand-in from its own connection and thread, so the engine's
// blocking Read on the main thread gets answered.
class StandInPortal {
 public:
  StandInPortal() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal-stand-in")) {
    thread_.start();
    settings_.moveToThread(&thread_);
  }
  ~StandInPortal() {
    stop();
    // Only the object's own thread may hand it back before that thread ends.
    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(
        &settings_, [this, home] { settings_.moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus("portal-stand-in");
  }

  bool start() {
    return bus_.isConnected() && bus_.registerObject(kPath, &settings_, QDBusConnection::ExportAllSlots) &&
           bus_.registerService(kService);
  }
  void stop() {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
  }
  void set_scheme(uint scheme) { settings_.scheme = scheme; }
  int reads() const { return settings_.reads; }

  // SettingChanged carries the value in one variant.
  void emit_changed(const QString& ns, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    signal << ns << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    bus_.send(signal);
  }

 private:
  QDBusConnection bus_;
  QThread thread_;
  StandInSettings settings_;
};

// Runs the event loop until `done` holds or two seconds pass.
bool pump_until(const std::function<bool()>& done) {
  QDeadlineTimer deadline(2000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_qt_application();
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under scripts/with-session-bus)";
  }
};

TEST_F(PortalTest, ReadsTheColourSchemeAndFallsBackToLight) {
  struct Case {
    uint scheme;
    Appearance expected;
  };
  const Case cases[] = {{1, Appearance::Dark}, {0, Appearance::Light}, {2, Appearance::Light}, {7, Appearance::Light}};
  StandInPortal portal;
  ASSERT_TRUE(portal.start());
  for (const auto& c : cases) {
    portal.set_scheme(c.scheme);
    EXPECT_EQ(read_portal_appearance(QDBusConnection::sessionBus()), c.expected) << "scheme " << c.scheme;
  }
  EXPECT_EQ(portal.reads(), 4);

  // Once the portal has gone, nothing answers: light.
  portal.stop();
  ASSERT_TRUE(pump_until([] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); }));
  EXPECT_EQ(read_portal_appearance(QDBusConnection::sessionBus()), Appearance::Light);
}

TEST_F(PortalTest, NoPortalOnTheBusMeansLight) {
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
  EXPECT_EQ(read_portal_appearance(QDBusConnection::sessionBus()), Appearance::Light);
}

TEST_F(PortalTest, AChangedSchemeReRendersTheWindow) {
  struct Themed {
    Element render(Window& w, Context<Themed>&) {
      return div().child(text(is_dark(w.appearance()) ? "dark" : "light").id("mode"));
    }
  };
  StandInPortal portal;
  ASSERT_TRUE(portal.start());
  TestHarness h;
  h.open_window<Themed>([](Context<Themed>&) { return Themed{}; });
  std::vector<Appearance> seen;
  PortalAppearanceWatcher watcher(QDBusConnection::sessionBus(), [&](Appearance a) {
    seen.push_back(a);
    h.app().set_appearance(a);
  });
  ASSERT_EQ(h.text_of("mode"), "light");
  const auto renders = h.window().render_count();

  // Other settings, and other keys of the appearance namespace, change nothing.
  portal.emit_changed("org.gnome.desktop.interface", "color-scheme", 1);
  portal.emit_changed("org.freedesktop.appearance", "contrast", 1);
  portal.emit_changed("org.freedesktop.appearance", "color-scheme", 1);
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<Appearance>{Appearance::Dark});
  EXPECT_EQ(h.text_of("mode"), "dark");
  EXPECT_GT(h.window().render_count(), renders);

  portal.emit_changed("org.freedesktop.appearance", "color-scheme", 0);
  ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
  EXPECT_EQ(h.text_of("mode"), "light");
}

}  // namespace

#include "portal_bustest.moc"
