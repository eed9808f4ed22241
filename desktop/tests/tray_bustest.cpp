// The tray item on a private session bus with the real status-notifier-watcher;
// the test plays the tray host: it registers, reads the item and its menu,
// clicks and watches the commands arrive.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>

#include "bus_process.hpp"
#include "dbus_signal_recorder.hpp"
#include "log_capture.hpp"
#include "png_fixtures.hpp"
#include "qt_test_env.hpp"
#include "status_notifier_host.hpp"
#include "tray.hpp"
#include "tray_dbus_types.hpp"
#include "tray_text.hpp"

// Registered during static initialisation, so that it is in place before the tests run. GoogleTest
// takes ownership of the environment, so nothing here may delete it.
static auto* const kQtEnv = testing::AddGlobalTestEnvironment(new telvo::test::QtAppEnvironment);

namespace telvo::tray {
namespace {

using namespace std::chrono_literals;
using RecvError = CommandReceiver::RecvError;

// Serves both as the watcher's bus name and as its interface name in the property reads below.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Red grows with x, green with y, and alpha falls from 255 to 192 across a row. Swapped axes,
// channels or row order would therefore change the bytes and not go unnoticed.
std::vector<std::uint8_t> logo_png() {
  QImage image(64, 64, QImage::Format_ARGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(x * 4, y * 4, 128, 255 - x));
  }
  // Replaces what would be (0, 0, 128, 255) with opaque red, giving the pixmap test a first pixel
  // whose bytes can be written out by hand.
  image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
  return test::encode_png(image);
}

// The desktop side: a StatusNotifierHost registered with the watcher, reading menus strictly.
class TrayHost : public test::StatusNotifierHost {
 public:
  // Returns the layout revision and the root entry. The arguments ask for the tree below entry 0,
  // with no depth limit (-1) and all properties (an empty name list).
  std::pair<uint, wire::MenuLayout> layout(const QString& service) {
    const QDBusMessage reply = call(service, kMenuPath, kMenuInterface, QStringLiteral("GetLayout"),
                                    {0, -1, QStringList{}});
    // A function that returns a value cannot use ASSERT, so a failed call is recorded and
    // execution goes on. value(0) then gives an invalid QVariant and revision 0, where indexing
    // would go out of range.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The signature is a revision followed by a structure of id, property map and child list. The
    // cast below decodes exactly that shape, so a difference is reported here first.
    EXPECT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
    return {reply.arguments().value(0).toUInt(),
            qdbus_cast<wire::MenuLayout>(reply.arguments().value(1).value<QDBusArgument>())};
  }

  // Plays a host's click on a menu entry. Ids are the entry's position counted from 1, as the
  // layout test confirms.
  void click(const QString& service, int id) {
    // The wire types matter: the event data must travel as a variant, hence the QDBusVariant
    // wrapper around an empty string, and the timestamp as an unsigned integer, hence uint{0}.
    const QDBusMessage reply = call(service, kMenuPath, kMenuInterface, QStringLiteral("Event"),
                                    {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                                     QVariant::fromValue(uint{0})});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
};

// Stops at the first error of either kind, so it does not tell an empty channel from a closed one.
// Tests that care call try_recv themselves.
std::vector<TrayCommand> drain(CommandReceiver& receiver) {
  std::vector<TrayCommand> out;
  while (auto command = receiver.try_recv()) out.push_back(*command);
  return out;
}

TEST(TrayOnBus, WithoutAWatcherThereIsNoHandleAndTheChannelStaysEmpty) {
  test::LogCapture log;
  SpawnedTray tray = spawn_tray(false, "Today: 0/0 done", logo_png());
  EXPECT_EQ(tray.handle, nullptr);
  EXPECT_TRUE(tray.error.starts_with(
      "failed to register to the StatusNotifierWatcher: org.freedesktop.DBus.Error.ServiceUnknown"))
      << tray.error;
  // Comparing the whole list demands exactly one log line, which must carry the same text as the
  // returned error.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::tray|StatusNotifierItem tray unavailable "
                                                  "(continuing without tray): " + tray.error});
  // Closed rather than Empty: without a tray no sender remains, and a reader can tell that no
  // command will ever come.
  EXPECT_EQ(tray.receiver.try_recv(), std::unexpected(RecvError::Closed));
}

TEST(TrayOnBus, WithAWatcherButNoHostThereIsNoHandle) {
  auto watcher = test::start_status_notifier_watcher();
  // The watcher has to own its name before the tray is spawned, or the failure would be the
  // missing service from the test above.
  ASSERT_TRUE(watcher->ready());
  test::LogCapture log;
  SpawnedTray tray = spawn_tray(true, "امروز: ۰ از ۰ انجام شد", logo_png());
  EXPECT_EQ(tray.handle, nullptr);
  // A running watcher is not enough. With no host registered nobody would show the item, so the
  // spawn gives up here as well.
  EXPECT_EQ(tray.error, "no StatusNotifierHost exists");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::tray|StatusNotifierItem tray unavailable "
                                                  "(continuing without tray): no StatusNotifierHost exists"});
  EXPECT_EQ(tray.receiver.try_recv(), std::unexpected(RecvError::Closed));
}

// Gives each test a watcher, a registered host and a live tray item, all fresh, so revisions and
// queued commands do not leak between tests.
class TrayWithHost : public testing::Test {
 protected:
  // The order is required: the host registers with the watcher, and spawn_tray yields no handle
  // unless both are present. A failed ASSERT leaves this method and GoogleTest then skips the test
  // body.
  void SetUp() override {
    watcher_ = test::start_status_notifier_watcher();
    ASSERT_TRUE(watcher_->ready());
    host_ = std::make_unique<TrayHost>();
    ASSERT_TRUE(host_->registered()) << host_->error();
    SpawnedTray spawned = spawn_tray(false, "Today: 0/0 done", logo_png());
    ASSERT_NE(spawned.handle, nullptr) << spawned.error;
    handle_ = std::move(spawned.handle);
    // The receiver is moved out of the local result, which is destroyed when this method ends.
    receiver_ = std::make_unique<CommandReceiver>(std::move(spawned.receiver));
    // Kept as a separate string so that a test can still ask about the name after it has dropped
    // the handle.
    service_ = QString::fromStdString(handle_->bus_name());
  }
  // Tears down in reverse, so the item goes away while host and watcher are still running.
  // Resetting an empty pointer does nothing, which covers a SetUp that stopped early and a test
  // that already dropped the handle.
  void TearDown() override {
    handle_.reset();
    host_.reset();
    watcher_.reset();
  }

  QVariant item_property(const char* name) {
    return host_->property(service_, kItemPath, kItemInterface, QLatin1String(name));
  }

  std::unique_ptr<test::BusProcess> watcher_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayHandle> handle_;
  std::unique_ptr<CommandReceiver> receiver_;
  QString service_;
};

TEST_F(TrayWithHost, TheWatcherListsTheItemUnderItsBusName) {
  // The name carries the process id followed by a further part, so only the prefix is compared.
  EXPECT_TRUE(service_.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(::getpid())));
  EXPECT_TRUE(test::bus_name_has_owner(service_));
  const QStringList items =
      host_->property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                      QStringLiteral("RegisteredStatusNotifierItems"))
          .toStringList();
  ASSERT_EQ(items.size(), 1) << items.join(',').toStdString();
  // Uses contains rather than equality, so an entry that has an object path attached to the bus
  // name also matches.
  EXPECT_TRUE(items[0].contains(service_)) << items[0].toStdString();
}

TEST_F(TrayWithHost, AfterTheWatcherRestartsTheItemRegistersAgain) {
  // Asks by the watcher's bus name at each call, so after the restart the answer comes from the
  // new process.
  auto listed = [&] {
    return host_->property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                           QStringLiteral("RegisteredStatusNotifierItems"))
        .toStringList();
  };
  // A panel restart: the watcher goes away and a fresh one, knowing no items, comes up.
  watcher_.reset();
  // Waits until the old name is gone. Otherwise the old watcher could still hold the name when the
  // new one tries to claim it.
  ASSERT_TRUE(test::wait_for_bus_name(kWatcher, false));
  watcher_ = test::start_status_notifier_watcher();
  ASSERT_TRUE(watcher_->ready());
  QStringList items;
  // The item registers again on its own time after the new watcher appears, so poll for up to 100
  // * 50 ms, about five seconds, and stop at the first entry.
  for (int i = 0; i < 100; ++i) {
    items = listed();
    if (!items.isEmpty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Exactly one entry: an item that registered twice would fail as much as one that never came
  // back.
  ASSERT_EQ(items.size(), 1) << items.join(',').toStdString();
  EXPECT_TRUE(items[0].contains(service_)) << items[0].toStdString();
  // The item still answers the new watcher's hosts.
  EXPECT_EQ(item_property("Id").toString(), QStringLiteral("ir.telvoplan.Telvo"));
}

TEST_F(TrayWithHost, TheHostReadsEveryPropertyAndThePixmap) {
  EXPECT_EQ(item_property("Id").toString(), QStringLiteral("ir.telvoplan.Telvo"));
  EXPECT_EQ(item_property("Title").toString(), QStringLiteral("Telvo · Today: 0/0 done"));
  EXPECT_EQ(item_property("IconName").toString(), QStringLiteral("ir.telvoplan.Telvo"));
  EXPECT_EQ(item_property("Category").toString(), QStringLiteral("ApplicationStatus"));
  EXPECT_EQ(item_property("Status").toString(), QStringLiteral("Active"));
  EXPECT_EQ(item_property("ItemIsMenu").toBool(), false);
  EXPECT_EQ(item_property("WindowId").toInt(), 0);
  EXPECT_EQ(item_property("Menu").value<QDBusObjectPath>().path(), kMenuPath);

  const auto pixmaps = qdbus_cast<QList<wire::Pixmap>>(item_property("IconPixmap").value<QDBusArgument>());
  ASSERT_EQ(pixmaps.size(), 1);
  EXPECT_EQ(pixmaps[0].width, 64);
  EXPECT_EQ(pixmaps[0].height, 64);
  // Four bytes for each of 64 * 64 pixels. This is an ASSERT because the std::equal below is given
  // no end for the received bytes.
  ASSERT_EQ(pixmaps[0].bytes.size(), 16384);
  // Decodes the same image locally, so the comparison shows that the bus carries the pixels
  // unchanged. The decoding itself is checked in tray_test.cpp.
  const auto expected = decode_icon_pixmap(logo_png());
  ASSERT_TRUE(expected);
  EXPECT_TRUE(std::equal(expected->argb.begin(), expected->argb.end(),
                         reinterpret_cast<const std::uint8_t*>(pixmaps[0].bytes.constData())));
  // The opaque red corner pixel: alpha first.
  EXPECT_EQ(pixmaps[0].bytes.left(4), QByteArray("\xff\xff\x00\x00", 4));
}

TEST_F(TrayWithHost, TheMenuHasEightEntriesAndTheStatusLineIsGreyed) {
  // The revision is not used here; the update test is the one that compares it.
  const auto [revision, root] = host_->layout(service_);
  EXPECT_EQ(root.id, 0);
  ASSERT_EQ(root.children.size(), 8);
  struct Row {
    const char* type;
    const char* label;
    const char* icon;
    bool enabled;
  };
  // A null label or icon means that the check is skipped for that row. The enabled value of a
  // separator is not compared either.
  const std::vector<Row> rows{
      {"standard", "Today: 0/0 done", nullptr, false}, {"separator", nullptr, nullptr, true},
      {"standard", "Quick Capture Task", "list-add", true}, {"standard", "Open Telvo", "ir.telvoplan.Telvo", true},
      {"standard", "Telvo AI Assistant", "system-search", true}, {"standard", "Sync Cloud Now", "view-refresh", true},
      {"separator", nullptr, nullptr, true}, {"standard", "Quit Telvo", "application-exit", true},
  };
  for (qsizetype i = 0; i < root.children.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i + 1);
    const auto& props = root.children[i].properties;
    const Row& row = rows[static_cast<std::size_t>(i)];
    // Ids run from 1 to 8 in display order, with 0 taken by the root. The click test relies on
    // this numbering.
    EXPECT_EQ(root.children[i].id, i + 1);
    EXPECT_EQ(props.value(QStringLiteral("type")).toString(), QLatin1String(row.type));
    EXPECT_EQ(props.value(QStringLiteral("visible")).toBool(), true);
    if (row.label) {
      EXPECT_EQ(props.value(QStringLiteral("label")).toString(), QString::fromUtf8(row.label));
    }
    if (row.icon) {
      EXPECT_EQ(props.value(QStringLiteral("icon-name")).toString(), QLatin1String(row.icon));
    }
    if (QLatin1String(row.type) == QLatin1String("standard")) {
      EXPECT_EQ(props.value(QStringLiteral("enabled")).toBool(), row.enabled);
    }
  }
}

TEST_F(TrayWithHost, ClicksSendOneCommandEachInOrder) {
  // Status line and separators send nothing.
  for (int id : {1, 2, 7}) host_->click(service_, id);
  // Empty, not Closed: the item is still alive and has merely sent nothing.
  EXPECT_EQ(receiver_->try_recv(), std::unexpected(RecvError::Empty));

  // Entries 3..6 and 8, then Open, SyncNow, Assistant between two drains, then a left click.
  for (int id : {3, 4, 5, 6, 8, 4, 6, 5}) host_->click(service_, id);
  // Activate takes screen coordinates. The negative one checks that a position left of the origin
  // is accepted.
  const QDBusMessage activated =
      host_->call(service_, kItemPath, kItemInterface, QStringLiteral("Activate"), {-12, 4000});
  EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage);
  // Eight clicks and one activation give nine commands. Open, SyncNow and Assistant each appear
  // twice, so repeats that wait in the queue must be neither merged nor reordered.
  EXPECT_EQ(drain(*receiver_),
            (std::vector<TrayCommand>{TrayCommand::QuickCapture, TrayCommand::Open, TrayCommand::Assistant,
                                      TrayCommand::SyncNow, TrayCommand::Quit, TrayCommand::Open,
                                      TrayCommand::SyncNow, TrayCommand::Assistant, TrayCommand::Activate}));

  // Secondary activation and scrolling do nothing.
  host_->call(service_, kItemPath, kItemInterface, QStringLiteral("SecondaryActivate"), {1, 1});
  // Both calls reach the item before the queue is checked, so a command from either one would show
  // up here.
  host_->call(service_, kItemPath, kItemInterface, QStringLiteral("Scroll"), {3, QStringLiteral("vertical")});
  EXPECT_EQ(receiver_->try_recv(), std::unexpected(RecvError::Empty));
}

TEST_F(TrayWithHost, AnUpdateSwitchesLanguageAndAnnouncesTitleAndLayout) {
  test::DBusSignalRecorder recorder;
  // Both subscriptions come before the update, since D-Bus does not replay signals to late
  // listeners.
  ASSERT_TRUE(host_->bus().connect(service_, kItemPath, kItemInterface, QStringLiteral("NewTitle"), &recorder,
                                   SLOT(record(QDBusMessage))));
  ASSERT_TRUE(host_->bus().connect(service_, kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"), &recorder,
                                   SLOT(record(QDBusMessage))));
  const uint before = host_->layout(service_).first;

  const std::string text = "امروز: ۲ از ۵ انجام شد";
  // Changes two fields in one callback. Together they must lead to a single NewTitle and a single
  // LayoutUpdated, not one pair for each field.
  handle_->update([&](AppTray& tray) {
    tray.status_text = text;
    tray.persian = true;
  });
  // Signals arrive through the event loop, so they have to be waited for before the recorder can
  // be read.
  ASSERT_TRUE(test::wait_until([&] {
    return recorder.signals_named(QStringLiteral("NewTitle")).size() == 1 &&
           recorder.signals_named(QStringLiteral("LayoutUpdated")).size() == 1;
  }));
  EXPECT_EQ(item_property("Title").toString().toStdString(), "تلوو · " + text);
  const auto [after, root] = host_->layout(service_);
  // The revision has to grow, and the signal must carry the new value, because a host uses it to
  // tell whether the layout it holds is out of date.
  EXPECT_GT(after, before);
  EXPECT_EQ(recorder.signals_named(QStringLiteral("LayoutUpdated"))[0].arguments().value(0).toUInt(), after);
  ASSERT_EQ(root.children.size(), 8);
  // The escape is a zero-width non-joiner inside a Persian word. It is invisible in print but part
  // of the bytes compared.
  const std::vector<std::string> labels{text, "ثبت سریع کار جدید (Quick Capture)", "باز کردن تلوو",
                                        "دستیار هوشمند تلوو", "همگام\u200cسازی ابری", "خروج"};
  // These are positions in the child list, counted from 0, not menu ids. 1 and 6 are left out
  // because they are the separators.
  const std::vector<int> ids{0, 2, 3, 4, 5, 7};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(root.children[ids[i]].properties.value(QStringLiteral("label")).toString().toStdString(), labels[i]);
  }

  // The same values again: nothing new to announce.
  handle_->update([&](AppTray& tray) {
    tray.status_text = text;
    tray.persian = true;
  });
  // There is no event to wait for when nothing should happen, so run the loop for a fixed time and
  // give an unwanted signal the chance to arrive.
  test::pump_events(300ms);
  EXPECT_EQ(recorder.signals_named(QStringLiteral("NewTitle")).size(), 1u);
  EXPECT_EQ(recorder.signals_named(QStringLiteral("LayoutUpdated")).size(), 1u);
}

TEST_F(TrayWithHost, AFreshEnglishDayReadsZeroOfZeroInTheTitle) {
  models::UserSettings settings;
  settings.language_code = models::Language::En;
  // SetUp already used this same text, so the switch to Persian below is what shows that the call
  // reaches the item.
  tray_text::update_tray_status(handle_.get(), {}, "2025-03-21", settings);
  EXPECT_EQ(item_property("Title").toString(), QStringLiteral("Telvo · Today: 0/0 done"));
  settings.language_code = models::Language::Fa;
  tray_text::update_tray_status(handle_.get(), {}, "2025-03-21", settings);
  // numeral_system is left at its default, and the digits are expected in Persian. The property is
  // read without waiting, so the new title must be in place once the update call returns.
  EXPECT_EQ(item_property("Title").toString().toStdString(), "تلوو · امروز: ۰ از ۰ انجام شد");
}

TEST_F(TrayWithHost, DroppingTheHandleTakesTheItemOffTheBus) {
  // Dropping the handle releases the bus name and the last sender together. The name is waited
  // for, while the channel must already report Closed afterwards.
  handle_.reset();
  EXPECT_TRUE(test::wait_for_bus_name(service_, false));
  EXPECT_EQ(receiver_->try_recv(), std::unexpected(RecvError::Closed));
}

}  // namespace
}  // namespace telvo::tray
