/*
 * Shows a StatusNotifierItem tray icon with a dbusmenu menu on the session bus and passes what the
 * user does there to the application as queued commands. spawn_tray builds the channel and the
 * tray's values, then has TrayService set itself up on a thread of its own. D-Bus messages reach
 * the two virtual objects, which read from the service or send a command into the channel for the
 * receiver to poll. Changes come in through TrayHandle::update, which edits the values under the
 * service's mutex and then has the tray thread signal what differs. Setup must succeed before a
 * handle is given out, and teardown runs on the tray thread before it stops.
 */
#include "tray.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QRgba64>
#include <QThread>
#include <QTimer>

#include "module_logger.hpp"
#include "tray_dbus_types.hpp"

namespace telvo::tray {

// ---------------------------------------------------------------- channel

namespace detail {
// Marks the channel as senderless when it is destroyed. It is held through a shared_ptr, so the
// mark is set when the last holder goes. Copying is deleted because the destructor of a copy would
// set the mark while a sender still lives.
struct SenderLife {
  explicit SenderLife(std::shared_ptr<ChannelState> s) : state(std::move(s)) {}
  SenderLife(const SenderLife&) = delete;
  SenderLife& operator=(const SenderLife&) = delete;
  std::shared_ptr<ChannelState> state;
  ~SenderLife() {
    std::lock_guard lock(state->mutex);
    state->senders_gone = true;
  }
};
}  // namespace detail

// Returns false when there is no channel behind this sender or the receiver is gone; the command
// is then dropped. True means only that the command was queued, not that it was read. The flag and
// the queue are checked and changed under one lock, so nothing can be queued after the receiver
// has closed.
bool CommandSender::send(TrayCommand command) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->receiver_gone) return false;
  state_->queue.push_back(command);
  return true;
}

namespace {
// Shared by the destructor and the move assignment. A moved-from receiver has a null state and has
// nothing to close. Commands still queued are discarded, as no one can read them any more.
void close_receiver(const std::shared_ptr<detail::ChannelState>& state) {
  if (!state) return;
  std::lock_guard lock(state->mutex);
  state->receiver_gone = true;
  state->queue.clear();
}
}  // namespace

// The channel held so far is closed first, so that its senders start to get false instead of
// filling a queue without a reader. The self-assignment check matters: without it the receiver
// would close the very channel it keeps.
CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    close_receiver(state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() { close_receiver(state_); }

// Never waits. Queued commands are handed out before the closing is reported: with two commands
// queued and the sender gone, the first two calls return them and the third returns Closed. Empty
// means that more may still come, Closed that nothing will.
std::expected<TrayCommand, CommandReceiver::RecvError> CommandReceiver::try_recv() {
  if (!state_) return std::unexpected(RecvError::Closed);
  std::lock_guard lock(state_->mutex);
  if (!state_->queue.empty()) {
    const TrayCommand command = state_->queue.front();
    state_->queue.pop_front();
    return command;
  }
  return std::unexpected(state_->senders_gone ? RecvError::Closed : RecvError::Empty);
}

// Both ends share one ChannelState, which lives until the last of them lets go. The sender also
// carries the SenderLife whose end the receiver sees as Closed.
std::pair<CommandSender, CommandReceiver> command_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  CommandSender sender;
  sender.state_ = state;
  sender.life_ = std::make_shared<detail::SenderLife>(state);
  return {std::move(sender), CommandReceiver(state)};
}

// ---------------------------------------------------------------- pixmap

namespace {
// PNG stores its numbers with the highest byte first: 0, 0, 1, 2 gives 258. The caller must make
// sure that four bytes are there from pos on. Each byte is widened before the shift so that a high
// first byte does not run into the sign bit of an int.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
         (std::uint32_t{bytes[pos + 2]} << 8) | std::uint32_t{bytes[pos + 3]};
}

// The colour type a PNG decoder that expands palettes and transparency chunks
// produces: true for RGBA, false for RGB, nothing for grey (with or without alpha).
std::optional<bool> expanded_has_alpha(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // 8 bytes of signature plus 25 for a whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum)
  // are the least a PNG can begin with.
  if (png.size() < 8 + 25 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  int colour_type = -1;
  bool transparency = false;
  std::size_t pos = 8;
  // Walks the chunks from just behind the signature. The condition guarantees the length and type
  // fields read below, but not the chunk's data, which is checked separately.
  while (pos + 8 <= png.size()) {
    const std::uint32_t length = read_be32(png, pos);
    const std::string_view type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
    if (type == "IHDR") {
      if (length < 13 || pos + 8 + 13 > png.size()) return std::nullopt;
      // The colour type is the tenth data byte of IHDR, after width (4), height (4) and bit depth
      // (1). With IHDR first, at position 8, that is byte 25 of the file.
      colour_type = png[pos + 8 + 9];
    } else if (type == "tRNS") {
      transparency = true;
    } else if (type == "IDAT" || type == "IEND") {
      // A tRNS chunk has to come before the image data, so nothing behind the first IDAT can
      // change the answer.
      break;
    }
    // Subtracting from the size instead of adding to pos keeps a huge length from wrapping around.
    // The loop condition has already shown that pos + 8 fits, so the difference cannot go below
    // zero.
    if (length > png.size() - pos - 8) break;
    // Steps over length, type and checksum (12 bytes) and the data. A 13-byte IHDR at 8 leads to
    // the next chunk at 33.
    pos += std::size_t{12} + length;
  }
  // Type 6 is RGBA. Types 2 (RGB) and 3 (palette) have alpha only if a tRNS chunk was seen. The
  // grey types 0 and 4, and -1 for a file in which no IHDR turned up, give nothing.
  switch (colour_type) {
    case 6: return true;
    case 2:
    case 3: return transparency;
    default: return std::nullopt;
  }
}
}  // namespace

// Turns a PNG into rows of pixels with four bytes each in the order A, R, G, B, which is what
// IconPixmap carries over D-Bus. The header is examined first, so grey images are refused before
// any decoding. Nothing is returned for data that is not a PNG or cannot be decoded.
std::optional<IconPixmap> decode_icon_pixmap(std::span<const std::uint8_t> png) {
  const std::optional<bool> has_alpha = expanded_has_alpha(png);
  if (!has_alpha) return std::nullopt;
  QImage image;
  // loadFromData takes its size as an int, so a larger span is refused before the cast could
  // change its value.
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG") || image.isNull()) {
    return std::nullopt;
  }
  IconPixmap pixmap;
  pixmap.width = image.width();
  pixmap.height = image.height();
  pixmap.argb.reserve(static_cast<std::size_t>(pixmap.width) * static_cast<std::size_t>(pixmap.height) * 4);
  // Appends one pixel byte by byte, so the order does not depend on the machine's endianness.
  // Without an alpha channel in the source the alpha is forced to 255: an opaque red pixel becomes
  // 255, 255, 0, 0.
  auto append = [&](int a, int r, int g, int b) {
    pixmap.argb.push_back(static_cast<std::uint8_t>(*has_alpha ? a : 255));
    pixmap.argb.push_back(static_cast<std::uint8_t>(r));
    pixmap.argb.push_back(static_cast<std::uint8_t>(g));
    pixmap.argb.push_back(static_cast<std::uint8_t>(b));
  };
  if (image.depth() == 64) {
    // 16-bit samples: keep the high byte, as a stripping decoder does.
    const QImage wide = image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < wide.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
      for (int x = 0; x < wide.width(); ++x) {
        // Each sample is 16 bits wide, so the shift by 8 leaves 0 to 255: 0xABCD becomes 0xAB.
        append(row[x].alpha() >> 8, row[x].red() >> 8, row[x].green() >> 8, row[x].blue() >> 8);
      }
    }
  } else {
    // Brings palette and other layouts to one 32-bit form with alpha not multiplied into the
    // colours. Rows are fetched one by one through constScanLine, so the loops need not know the
    // image's stride.
    const QImage narrow = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < narrow.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(narrow.constScanLine(y));
      for (int x = 0; x < narrow.width(); ++x) {
        append(qAlpha(row[x]), qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
      }
    }
  }
  return pixmap;
}

// ---------------------------------------------------------------- the item's values

std::string AppTray::id() const { return kAppId; }

std::string AppTray::title() const { return (persian ? "تلوو · " : "Telvo · ") + status_text; }

std::string AppTray::icon_name() const { return kAppId; }

std::vector<IconPixmap> AppTray::icon_pixmap() const { return icon_pixmaps; }

// The place in this list is the entry's id on the bus: index + 1, since id 0 is the menu's root.
// The status line is 1, Quick Capture 3 and Quit 8. Language and status change only the labels,
// never the number or order of entries, and so an id a panel read earlier still means the same
// command. Keep that in mind before making an entry conditional.
std::vector<MenuEntry> AppTray::menu() const {
  auto command = [&](const char* english, const char* farsi, const char* icon, TrayCommand cmd) {
    return MenuEntry{false, persian ? farsi : english, icon, true, cmd};
  };
  const MenuEntry separator{true, "", "", true, std::nullopt};
  return {
      MenuEntry{false, status_text, "", false, std::nullopt},
      separator,
      command("Quick Capture Task", "ثبت سریع کار جدید (Quick Capture)", "list-add", TrayCommand::QuickCapture),
      command("Open Telvo", "باز کردن تلوو", kAppId, TrayCommand::Open),
      command("Telvo AI Assistant", "دستیار هوشمند تلوو", "system-search", TrayCommand::Assistant),
      command("Sync Cloud Now", "همگام\u200cسازی ابری", "view-refresh", TrayCommand::SyncNow),
      separator,
      command("Quit Telvo", "خروج", "application-exit", TrayCommand::Quit),
  };
}

// The click position is not used. The result of send is dropped on purpose here and in
// send_menu_command: without a receiver the click simply has no effect.
void AppTray::activate(std::int32_t /*x*/, std::int32_t /*y*/) const {
  (void)command_sender.send(TrayCommand::Activate);
}

void AppTray::send_menu_command(TrayCommand command) const { (void)command_sender.send(command); }

// ---------------------------------------------------------------- the D-Bus service

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Serves both as the bus name and as the interface name in the calls to the watcher.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Numbers the trays of this process, so that a second one gets a bus name and a connection name of
// its own. Atomic, because services may be constructed on different threads.
std::atomic<int> g_item_counter{0};

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string describe(const QDBusError& error) {
  if (!error.isValid()) return "unknown error";
  return (error.name() + QStringLiteral(": ") + error.message()).toStdString();
}

QDBusMessage invalid_args(const QDBusMessage& message, const QString& text) {
  return message.createErrorReply(QDBusError::InvalidArgs, text);
}

// The dbusmenu properties of one entry. A separator gets only type and visible. The icon name is
// left out when empty, so the status line is sent without one.
QVariantMap entry_properties(const MenuEntry& entry) {
  QVariantMap props;
  if (entry.separator) {
    props.insert(QStringLiteral("type"), QStringLiteral("separator"));
    props.insert(QStringLiteral("visible"), true);
    return props;
  }
  props.insert(QStringLiteral("type"), QStringLiteral("standard"));
  props.insert(QStringLiteral("label"), qs(entry.label));
  props.insert(QStringLiteral("enabled"), entry.enabled);
  props.insert(QStringLiteral("visible"), true);
  props.insert(QStringLiteral("disposition"), QStringLiteral("normal"));
  if (!entry.icon_name.empty()) props.insert(QStringLiteral("icon-name"), qs(entry.icon_name));
  return props;
}

// Keeps only the properties asked for. An empty list of names means all of them, as dbusmenu
// defines it. Names that do not exist are ignored. erase returns the following element, so the
// iterator stays valid while entries are removed.
QVariantMap filtered(QVariantMap props, const QStringList& names) {
  if (names.isEmpty()) return props;
  for (auto it = props.begin(); it != props.end();) {
    it = names.contains(it.key()) ? std::next(it) : props.erase(it);
  }
  return props;
}

// Properties of id 0, the invisible root that holds the entries; it tells the panel that the root
// has children to show.
QVariantMap root_properties() { return {{QStringLiteral("children-display"), QStringLiteral("submenu")}}; }

// Waits for the answer while this thread's events turn. Not QDBus::BlockWithGui:
// Qt 6.4 installs its wake-up there only after it checked for the answer, so an
// answer that lands in between is never noticed and the call waits forever. A
// watcher made after the call is told of an answer that came first.
QDBusMessage call_turning_events(QDBusConnection& bus, const QDBusMessage& message) {
  QDBusPendingCallWatcher watcher(bus.asyncCall(message));
  QEventLoop loop;
  // The signal comes through this thread's queue, so an answer that lands
  // after this check still ends the loop.
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return watcher.reply();
}

}  // namespace

class TrayService;

// Answers the messages sent to the item's path. It keeps no state and asks the service for each
// value. The service owns it and drops it in teardown, so the reference outlives its use.
class ItemObject final : public QDBusVirtualObject {
 public:
  explicit ItemObject(TrayService& service) : service_(service) {}
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  TrayService& service_;
};

// The same arrangement for the menu's path: it translates dbusmenu calls into the service's
// methods.
class MenuObject final : public QDBusVirtualObject {
 public:
  explicit MenuObject(TrayService& service) : service_(service) {}
  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  TrayService& service_;
};

// Lives on the tray thread; every bus-facing step runs there.
class TrayService final : public QObject {
 public:
  explicit TrayService(AppTray tray) : tray_(std::move(tray)) {
    // The process id separates processes and n separates trays within one: in process 4242 the
    // first tray gets org.kde.StatusNotifierItem-4242-1 and the connection telvo-tray-1.
    const int n = ++g_item_counter;
    bus_name_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(n);
    connection_name_ = QStringLiteral("telvo-tray-%1").arg(n);
  }

  std::optional<std::string> setup();
  void teardown(QThread* hand_back_to);
  void announce();

  // May be called from any thread. It only edits the values; announce has to follow for the panel
  // to hear of it. fn runs with the mutex held, and the mutex is not recursive, so fn must not
  // call back into the service or into TrayHandle::update.
  void change(const std::function<void(AppTray&)>& fn) {
    std::lock_guard lock(mutex_);
    fn(tray_);
  }

  std::optional<QVariant> item_property(const QString& name);
  QVariantMap item_properties();
  void activate(int x, int y) {
    std::lock_guard lock(mutex_);
    tray_.activate(x, y);
  }

  std::pair<uint, wire::MenuLayout> layout(int parent, int depth, const QStringList& names);
  std::optional<QVariantMap> menu_item_properties(int id, const QStringList& names);
  std::vector<int> menu_ids();
  // False for an unknown id.
  bool menu_event(int id, const QString& event_id);

  const QString& bus_name() const { return bus_name_; }

 private:
  QDBusConnection connection() const { return QDBusConnection(connection_name_); }

  // Needed because change runs on the caller's thread while the bus-facing methods run on the tray
  // thread.
  std::mutex mutex_;  // guards tray_ and what was last announced
  AppTray tray_;
  QString last_title_;
  // The menu as the panel was last told of it. Layout and property requests are answered from this
  // copy rather than from tray_, so they agree with revision_.
  std::vector<MenuEntry> last_menu_;
  // Goes up by one with each announced change of the menu, and is returned with every layout so
  // that a panel can tell an old one from a new one.
  uint revision_ = 1;

  // Registers the item with the watcher again whenever a watcher (re)appears,
  // as after a panel restart; the new one knows nothing of the items before.
  void follow_watcher(QDBusConnection& bus);
  void register_again(std::uint64_t generation, int attempt);

  QString bus_name_;
  QString connection_name_;
  // True once the named connection was asked for, even if connecting failed; teardown then removes
  // the name from Qt's list.
  bool connected_ = false;
  std::unique_ptr<QDBusServiceWatcher> watcher_follower_;
  // Counts the watcher's changes of owner. A retry remembers the number it started with and gives
  // up when the two differ.
  std::uint64_t watcher_generation_ = 0;
  std::unique_ptr<ItemObject> item_;
  std::unique_ptr<MenuObject> menu_;
};

// Runs on the tray thread and returns an error text, or nothing on success. It may stop halfway;
// the caller then destroys the runtime, and teardown undoes whatever was reached.
std::optional<std::string> TrayService::setup() {
  {
    // The snapshot is taken before the objects are exported, so the first request for the layout
    // already finds a menu. The block ends the lock early: requests answered during the waits
    // below need the same mutex.
    std::lock_guard lock(mutex_);
    last_title_ = qs(tray_.title());
    last_menu_ = tray_.menu();
  }
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_);
  connected_ = true;
  if (!bus.isConnected()) return "D-Bus connection error: " + describe(bus.lastError());

  // Created here and not in the constructor, which runs on the spawning thread, so that both
  // objects belong to the tray thread.
  item_ = std::make_unique<ItemObject>(*this);
  menu_ = std::make_unique<MenuObject>(*this);
  if (!bus.registerVirtualObject(kItemPath, item_.get()) || !bus.registerVirtualObject(kMenuPath, menu_.get())) {
    return std::string("D-Bus connection error: the tray objects could not be exported");
  }
  // The name is claimed after the objects are exported, so whoever sees the name can also reach
  // them. Without queueing, a taken name is reported at once instead of being waited for.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> name = bus.interface()->registerService(
      bus_name_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (!name.isValid()) return "D-Bus connection error: " + describe(name.error());
  if (name.value() != QDBusConnectionInterface::ServiceRegistered) {
    return "D-Bus connection error: the name " + bus_name_.toStdString() + " is taken";
  }

  // The watcher may call back into the item while it handles the
  // registration, so this thread's events keep turning while it waits.
  QDBusMessage registration = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                             QStringLiteral("RegisterStatusNotifierItem"));
  registration << bus_name_;
  const QDBusMessage registered = call_turning_events(bus, registration);
  if (registered.type() == QDBusMessage::ErrorMessage) {
    return "failed to register to the StatusNotifierWatcher: " + describe(QDBusError(registered));
  }
  // A watcher can accept the item although no panel is there to display it. Only a registered host
  // makes the icon visible, so its absence counts as a failure.
  QDBusMessage host_query =
      QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kPropertiesInterface, QStringLiteral("Get"));
  host_query << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage host = call_turning_events(bus, host_query);
  if (host.type() == QDBusMessage::ErrorMessage) {
    return "failed to register to the StatusNotifierWatcher: " + describe(QDBusError(host));
  }
  // Get returns its value wrapped in a D-Bus variant, which has to be unpacked. A reply without
  // arguments ends up as an invalid QVariant and so as false.
  const QVariant answer = host.arguments().value(0).value<QDBusVariant>().variant();
  if (!answer.toBool()) return std::string("no StatusNotifierHost exists");
  // Follows the watcher only after the first registration went through, because an item whose
  // setup failed must not register later.
  follow_watcher(bus);
  return std::nullopt;
}

void TrayService::follow_watcher(QDBusConnection& bus) {
  watcher_follower_ =
      std::make_unique<QDBusServiceWatcher>(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(watcher_follower_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                   [this](const QString&, const QString&, const QString& new_owner) {
                     // Counted also when the watcher leaves (the new owner is then empty), which
                     // stops retries meant for the old one. If it leaves and returns, the number
                     // goes from 0 to 1 to 2, and only 2 starts a registration.
                     ++watcher_generation_;
                     if (!new_owner.isEmpty()) register_again(watcher_generation_, 0);
                   });
}

void TrayService::register_again(std::uint64_t generation, int attempt) {
  // A watcher takes its name before it exports its object, so the first
  // calls may find no object yet: try again for a few seconds.
  constexpr int kAttempts = 20;
  constexpr auto kPause = std::chrono::milliseconds(250);
  // This has to come before connection() is used: teardown raises the number too, and the named
  // connection no longer exists after it.
  if (generation != watcher_generation_) return;  // another watcher came meanwhile
  QDBusMessage registration = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                             QStringLiteral("RegisterStatusNotifierItem"));
  registration << bus_name_;
  // Not waited for: the watcher may call back into the item meanwhile.
  auto* pending = new QDBusPendingCallWatcher(connection().asyncCall(registration), this);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, this,
                   [this, generation, attempt](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     if (!call->isError()) return;
                     // Attempts run from 0 to 19, so there are at most 19 pauses, about 4.75
                     // seconds plus the time the calls take. Only the last failure is logged.
                     if (attempt + 1 < kAttempts) {
                       QTimer::singleShot(kPause, this, [this, generation, attempt] {
                         register_again(generation, attempt + 1);
                       });
                       return;
                     }
                     desktop_log::module_logger("telvo_linux::tray")
                         ->warn("failed to register to the restarted StatusNotifierWatcher: {}",
                                describe(call->error()));
                   });
}

// Runs on the tray thread and copes with a setup that stopped anywhere. The follower goes first so
// that no change of owner starts a new registration while the rest is being taken down.
void TrayService::teardown(QThread* hand_back_to) {
  watcher_follower_.reset();
  ++watcher_generation_;  // a registration retry still pending does nothing
  if (connected_) {
    QDBusConnection bus = connection();
    if (bus.isConnected()) {
      bus.unregisterObject(kItemPath);
      bus.unregisterObject(kMenuPath);
      bus.interface()->unregisterService(bus_name_);
    }
    QDBusConnection::disconnectFromBus(connection_name_);
    connected_ = false;
  }
  // Only now that the paths are unregistered and the connection is given up, as a message must not
  // reach a deleted object.
  item_.reset();
  menu_.reset();
  // Qt lets an object be moved away only by the thread it lives in, so this is the last chance:
  // afterwards the caller may delete the service as its own.
  moveToThread(hand_back_to);
}

// Compares the current values with those last announced and signals only the differences. A new
// status text changes both the title and the first menu entry and so sends two signals; a text
// changed and changed back in between sends none. The mutex is held for the comparison and
// released before sending, so the caller must not hold it.
void TrayService::announce() {
  bool new_title = false;
  bool new_layout = false;
  uint revision = 0;
  {
    std::lock_guard lock(mutex_);
    const QString title = qs(tray_.title());
    if (title != last_title_) {
      last_title_ = title;
      new_title = true;
    }
    std::vector<MenuEntry> menu = tray_.menu();
    if (menu != last_menu_) {
      last_menu_ = std::move(menu);
      revision = ++revision_;
      new_layout = true;
    }
  }
  QDBusConnection bus = connection();
  if (new_title) bus.send(QDBusMessage::createSignal(kItemPath, kItemInterface, QStringLiteral("NewTitle")));
  if (new_layout) {
    QDBusMessage signal = QDBusMessage::createSignal(kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"));
    // Parent 0 tells the panel to fetch the whole menu again. The first change after setup sends
    // revision 2. The argument types have to match the signal's signature, u and i.
    signal << revision << int{0};
    bus.send(signal);
  }
}

// The types returned have to match the signatures in ItemObject::introspect. An unknown name gives
// nothing, which the caller answers with an error. Attributes the tray does not use are answered
// with empty values, since they are listed in the interface.
std::optional<QVariant> TrayService::item_property(const QString& name) {
  std::lock_guard lock(mutex_);
  if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
  if (name == QLatin1String("Id")) return qs(tray_.id());
  if (name == QLatin1String("Title")) return qs(tray_.title());
  if (name == QLatin1String("Status")) return QStringLiteral("Active");
  if (name == QLatin1String("WindowId")) return int{0};
  if (name == QLatin1String("IconName")) return qs(tray_.icon_name());
  if (name == QLatin1String("IconPixmap")) {
    QList<wire::Pixmap> pixmaps;
    for (const IconPixmap& p : tray_.icon_pixmap()) {
      // The QByteArray copies the pixels, which is needed because the vector from icon_pixmap is
      // gone after the loop. The list stays empty when the logo could not be decoded, and the icon
      // name is then all a panel has.
      pixmaps.push_back({p.width, p.height,
                         QByteArray(reinterpret_cast<const char*>(p.argb.data()), static_cast<qsizetype>(p.argb.size()))});
    }
    return QVariant::fromValue(pixmaps);
  }
  if (name == QLatin1String("OverlayIconName") || name == QLatin1String("AttentionIconName") ||
      name == QLatin1String("AttentionMovieName")) {
    return QString();
  }
  if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap")) {
    return QVariant::fromValue(QList<wire::Pixmap>{});
  }
  if (name == QLatin1String("ToolTip")) return QVariant::fromValue(wire::ToolTip{});
  // False asks the panel to call Activate on a plain click instead of opening the menu.
  if (name == QLatin1String("ItemIsMenu")) return false;
  if (name == QLatin1String("Menu")) return QVariant::fromValue(QDBusObjectPath(kMenuPath));
  return std::nullopt;
}

// Takes no lock itself, because item_property locks for each name and the mutex is not recursive.
// Every name listed must have a branch there, as the result is dereferenced without a check.
QVariantMap TrayService::item_properties() {
  static const char* const kNames[] = {"Category",          "Id",                  "Title",
                                       "Status",            "WindowId",            "IconName",
                                       "IconPixmap",        "OverlayIconName",     "OverlayIconPixmap",
                                       "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
                                       "ToolTip",           "ItemIsMenu",          "Menu"};
  QVariantMap all;
  for (const char* name : kNames) all.insert(QLatin1String(name), *item_property(QLatin1String(name)));
  return all;
}

// Returns a node together with the revision it belongs to, both read under one lock. The parent
// must be one of menu_ids: at() throws for others. Depth 0 gives the node alone; any other depth,
// including the -1 for unlimited, gives the children too, as the menu has just one level below its
// root.
std::pair<uint, wire::MenuLayout> TrayService::layout(int parent, int depth, const QStringList& names) {
  std::lock_guard lock(mutex_);
  wire::MenuLayout node;
  node.id = parent;
  if (parent == 0) {
    node.properties = filtered(root_properties(), names);
    if (depth != 0) {
      for (std::size_t i = 0; i < last_menu_.size(); ++i) {
        node.children.push_back({static_cast<int>(i + 1), filtered(entry_properties(last_menu_[i]), names), {}});
      }
    }
  } else {
    node.properties = filtered(entry_properties(last_menu_.at(static_cast<std::size_t>(parent - 1))), names);
  }
  return {revision_, node};
}

// The ids a panel may use: the root's 0 and one for each entry, so 0 to 8 for the eight entries of
// AppTray::menu.
std::vector<int> TrayService::menu_ids() {
  std::lock_guard lock(mutex_);
  std::vector<int> ids{0};
  for (std::size_t i = 0; i < last_menu_.size(); ++i) ids.push_back(static_cast<int>(i + 1));
  return ids;
}

// Nothing for an unknown id. Unlike layout it checks the range itself, so its callers need no
// check before.
std::optional<QVariantMap> TrayService::menu_item_properties(int id, const QStringList& names) {
  std::lock_guard lock(mutex_);
  if (id == 0) return filtered(root_properties(), names);
  if (id < 0 || static_cast<std::size_t>(id) > last_menu_.size()) return std::nullopt;
  return filtered(entry_properties(last_menu_[static_cast<std::size_t>(id - 1)]), names);
}

// A click on an enabled entry that has a command sends it: id 3 is entries[2], Quick Capture.
// Other events, and clicks on the status line or a separator, are accepted without effect. The
// root returns before anything is announced.
bool TrayService::menu_event(int id, const QString& event_id) {
  {
    std::lock_guard lock(mutex_);
    const std::vector<MenuEntry> entries = tray_.menu();
    if (id == 0) return true;
    if (id < 0 || static_cast<std::size_t>(id) > entries.size()) return false;
    const MenuEntry& entry = entries[static_cast<std::size_t>(id - 1)];
    if (event_id == QLatin1String("clicked") && entry.enabled && entry.command) {
      tray_.send_menu_command(*entry.command);
    }
  }
  // Outside the block above because announce takes the same mutex, and a second lock on this
  // thread would never be granted.
  announce();
  return true;
}

// ---------------------------------------------------------------- /StatusNotifierItem

QString ItemObject::introspect(const QString& /*path*/) const {
  // Describes the interface to callers that inspect the object. Nothing checks it against
  // handleMessage and item_property, so a change to a member or type there has to be repeated
  // here.
  return QStringLiteral(
      "<interface name=\"org.kde.StatusNotifierItem\">"
      "<property name=\"Category\" type=\"s\" access=\"read\"/>"
      "<property name=\"Id\" type=\"s\" access=\"read\"/>"
      "<property name=\"Title\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
      "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
      "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
      "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
      "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
      "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
      "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
      "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
      "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
      "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
      "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
      "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
      "</interface>");
}

// Returning true means that the message was answered here; false leaves it to Qt to reply with an
// error. So each path that returns true has to send exactly one reply itself.
bool ItemObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QList<QVariant> args = message.arguments();
  QDBusConnection bus(connection);
  if (message.interface() == kPropertiesInterface) {
    const QString iface = args.value(0).toString();
    // An empty interface name is accepted as meaning the item's own interface.
    if (!iface.isEmpty() && iface != kItemInterface) {
      bus.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("Unknown interface")));
      return true;
    }
    if (message.member() == QLatin1String("Get") && args.size() == 2) {
      const std::optional<QVariant> value = service_.item_property(args.value(1).toString());
      // QDBusVariant makes the reply a value of type v, which Get promises; the bare value would
      // go out under its own type.
      bus.send(value ? message.createReply(QVariant::fromValue(QDBusVariant(*value)))
                     : message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("Unknown property")));
      return true;
    }
    if (message.member() == QLatin1String("GetAll") && args.size() == 1) {
      bus.send(message.createReply(service_.item_properties()));
      return true;
    }
    if (message.member() == QLatin1String("Set")) {
      bus.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only property")));
      return true;
    }
    return false;
  }
  // D-Bus allows a call without an interface. Such a call is taken as meant for the item and
  // matched by its member name alone.
  if (!message.interface().isEmpty() && message.interface() != kItemInterface) return false;
  const QString& member = message.member();
  if (member == QLatin1String("Activate") && args.size() == 2) {
    service_.activate(args.value(0).toInt(), args.value(1).toInt());
  } else if (member == QLatin1String("SecondaryActivate") || member == QLatin1String("Scroll") ||
             member == QLatin1String("ContextMenu")) {
    // Nothing to do; after a scroll the menu is rebuilt as after any gesture.
    if (member == QLatin1String("Scroll")) service_.announce();
  } else {
    return false;
  }
  bus.send(message.createReply());
  return true;
}

// ---------------------------------------------------------------- /MenuBar

QString MenuObject::introspect(const QString& /*path*/) const {
  // As with the item, the signatures must be kept in step with the replies built in handleMessage
  // and menu_object_property.
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
      "<method name=\"GetLayout\"><arg name=\"parentId\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"recursionDepth\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
      "<arg name=\"revision\" type=\"u\" direction=\"out\"/>"
      "<arg name=\"layout\" type=\"(ia{sv}av)\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
      "<arg name=\"propertyNames\" type=\"as\" direction=\"in\"/>"
      "<arg name=\"properties\" type=\"a(ia{sv})\" direction=\"out\"/></method>"
      "<method name=\"GetProperty\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"eventId\" type=\"s\" direction=\"in\"/><arg name=\"data\" type=\"v\" direction=\"in\"/>"
      "<arg name=\"timestamp\" type=\"u\" direction=\"in\"/></method>"
      "<method name=\"EventGroup\"><arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>"
      "<arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>"
      "<method name=\"AboutToShow\"><arg name=\"id\" type=\"i\" direction=\"in\"/>"
      "<arg name=\"needUpdate\" type=\"b\" direction=\"out\"/></method>"
      "<method name=\"AboutToShowGroup\"><arg name=\"ids\" type=\"ai\" direction=\"in\"/>"
      "<arg name=\"updatesNeeded\" type=\"ai\" direction=\"out\"/>"
      "<arg name=\"idErrors\" type=\"ai\" direction=\"out\"/></method>"
      "<signal name=\"ItemsPropertiesUpdated\"><arg name=\"updatedProps\" type=\"a(ia{sv})\"/>"
      "<arg name=\"removedProps\" type=\"a(ias)\"/></signal>"
      "<signal name=\"LayoutUpdated\"><arg name=\"revision\" type=\"u\"/><arg name=\"parent\" type=\"i\"/></signal>"
      "<signal name=\"ItemActivationRequested\"><arg name=\"id\" type=\"i\"/>"
      "<arg name=\"timestamp\" type=\"u\"/></signal>"
      "</interface>");
}

namespace {
// These values are fixed, so no lock and no service are needed. GetAll dereferences the result for
// its list of names, so each name there needs a branch here.
std::optional<QVariant> menu_object_property(const QString& name) {
  if (name == QLatin1String("Version")) return uint{3};
  if (name == QLatin1String("TextDirection")) return QStringLiteral("ltr");
  if (name == QLatin1String("Status")) return QStringLiteral("normal");
  if (name == QLatin1String("IconThemePath")) return QStringList{};
  return std::nullopt;
}

// An array from the bus usually arrives as a QDBusArgument still to be unpacked; a value that is
// already a list is taken as it is. Anything else gives an empty list.
QList<int> int_list(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QList<int>>(value.value<QDBusArgument>());
  return value.value<QList<int>>();
}
}  // namespace

// Follows the same rule for its return value as ItemObject::handleMessage. Both the member and the
// number of arguments must match, so a call with a wrong count falls through to false.
bool MenuObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QList<QVariant> args = message.arguments();
  QDBusConnection bus(connection);
  const QString& member = message.member();
  if (message.interface() == kPropertiesInterface) {
    const QString iface = args.value(0).toString();
    if (!iface.isEmpty() && iface != kMenuInterface) {
      bus.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("Unknown interface")));
      return true;
    }
    if (member == QLatin1String("Get") && args.size() == 2) {
      const std::optional<QVariant> value = menu_object_property(args.value(1).toString());
      bus.send(value ? message.createReply(QVariant::fromValue(QDBusVariant(*value)))
                     : message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("Unknown property")));
      return true;
    }
    if (member == QLatin1String("GetAll") && args.size() == 1) {
      QVariantMap all;
      for (const char* name : {"Version", "TextDirection", "Status", "IconThemePath"}) {
        all.insert(QLatin1String(name), *menu_object_property(QLatin1String(name)));
      }
      bus.send(message.createReply(all));
      return true;
    }
    if (member == QLatin1String("Set")) {
      bus.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only property")));
      return true;
    }
    return false;
  }
  if (!message.interface().isEmpty() && message.interface() != kMenuInterface) return false;

  // Guards layout, which throws for an unknown id. The two calls lock separately, but an id found
  // here stays valid because the number of entries never changes.
  auto known = [&](int id) {
    const std::vector<int> ids = service_.menu_ids();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  if (member == QLatin1String("GetLayout") && args.size() == 3) {
    const int parent = args.value(0).toInt();
    if (!known(parent)) {
      bus.send(invalid_args(message, QStringLiteral("Unknown menu item id")));
      return true;
    }
    auto [revision, layout] = service_.layout(parent, args.value(1).toInt(), args.value(2).toStringList());
    // Each element of the list becomes an out argument of its own: the revision (u) and then the
    // layout.
    bus.send(message.createReply(QList<QVariant>{QVariant::fromValue(revision), QVariant::fromValue(layout)}));
    return true;
  }
  if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
    QList<int> ids = int_list(args.value(0));
    // An empty list of ids asks for all items, the root included. Unknown ids are left out of the
    // answer rather than failing the call.
    if (ids.isEmpty()) {
      for (int id : service_.menu_ids()) ids.push_back(id);
    }
    QList<wire::MenuItemProperties> result;
    for (int id : ids) {
      if (auto props = service_.menu_item_properties(id, args.value(1).toStringList())) {
        result.push_back({id, *props});
      }
    }
    bus.send(message.createReply(QVariant::fromValue(result)));
    return true;
  }
  if (member == QLatin1String("GetProperty") && args.size() == 2) {
    // No names means no filtering, so a missing key here is a property the item does not have,
    // such as the label of a separator.
    const auto props = service_.menu_item_properties(args.value(0).toInt(), {});
    const QString name = args.value(1).toString();
    if (!props || !props->contains(name)) {
      bus.send(invalid_args(message, QStringLiteral("Unknown menu item or property")));
      return true;
    }
    bus.send(message.createReply(QVariant::fromValue(QDBusVariant(props->value(name)))));
    return true;
  }
  if (member == QLatin1String("Event") && args.size() == 4) {
    if (!service_.menu_event(args.value(0).toInt(), args.value(1).toString())) {
      bus.send(invalid_args(message, QStringLiteral("Unknown menu item id")));
      return true;
    }
    bus.send(message.createReply());
    return true;
  }
  if (member == QLatin1String("EventGroup") && args.size() == 1) {
    const auto events = qdbus_cast<QList<wire::MenuEvent>>(args.value(0).value<QDBusArgument>());
    QList<int> id_errors;
    for (const wire::MenuEvent& event : events) {
      // An unknown id does not stop the group: the other events still take effect, and the ids
      // that failed are returned together.
      if (!service_.menu_event(event.id, event.event_id)) id_errors.push_back(event.id);
    }
    bus.send(message.createReply(QVariant::fromValue(id_errors)));
    return true;
  }
  if (member == QLatin1String("AboutToShow") && args.size() == 1) {
    // No update is needed before showing, because changes are signalled through LayoutUpdated when
    // they are announced.
    bus.send(message.createReply(false));
    return true;
  }
  if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
    QList<int> id_errors;
    for (int id : int_list(args.value(0))) {
      if (!known(id)) id_errors.push_back(id);
    }
    bus.send(message.createReply(
        QList<QVariant>{QVariant::fromValue(QList<int>{}), QVariant::fromValue(id_errors)}));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- runtime and handle

namespace detail {
// Owns the tray thread and the service living on it. Starting the thread does not touch the bus;
// setup has to be invoked separately.
struct TrayRuntime {
  explicit TrayRuntime(AppTray tray) : service(std::make_unique<TrayService>(std::move(tray))) {
    thread.setObjectName(QStringLiteral("telvo-tray"));
    // The service is built on the calling thread and moved before the thread starts, so queued
    // calls to it run on the tray thread.
    service->moveToThread(&thread);
    thread.start();
  }
  ~TrayRuntime() {
    if (thread.isRunning()) {
      QThread* caller = QThread::currentThread();
      TrayService* s = service.get();
      // Blocks until teardown has finished, which needs the thread's event loop still turning, so
      // it comes before quit. The runtime must not be destroyed on the tray thread itself, which
      // would then wait for its own answer.
      QMetaObject::invokeMethod(s, [s, caller] { s->teardown(caller); }, Qt::BlockingQueuedConnection);
      thread.quit();
      thread.wait();
    }
  }
  // Declared before the service and so destroyed after it. By then the thread has ended and the
  // service belongs to the destroying thread again.
  QThread thread;
  std::unique_ptr<TrayService> service;
};
}  // namespace detail

TrayHandle::TrayHandle(std::unique_ptr<detail::TrayRuntime> runtime) : runtime_(std::move(runtime)) {}

// Defined here, where TrayRuntime is a complete type that the unique_ptr can delete.
TrayHandle::~TrayHandle() = default;

// The values change on the calling thread at once; the signals are sent from the tray thread, and
// the call returns after they were handed to the bus. If the thread is not running, the values
// still change but nothing is signalled.
void TrayHandle::update(const std::function<void(AppTray&)>& change) {
  detail::TrayRuntime& rt = *runtime_;
  rt.service->change(change);
  if (!rt.thread.isRunning()) return;
  TrayService* service = rt.service.get();
  // A blocking call from the tray thread to itself would never return, so there announce is called
  // directly.
  if (QThread::currentThread() == &rt.thread) {
    service->announce();
    return;
  }
  QMetaObject::invokeMethod(service, [service] { service->announce(); }, Qt::BlockingQueuedConnection);
}

// Reads without the lock: the name is set in the service's constructor and not changed afterwards.
std::string TrayHandle::bus_name() const { return runtime_->service->bus_name().toStdString(); }

// Returns a handle and a receiver, or, when the tray cannot be set up, a null handle, an error
// text and a receiver that reports Closed. Failure is only logged, so the application can run
// without a tray.
SpawnedTray spawn_tray(bool persian, std::string status_text, std::span<const std::uint8_t> logo_png) {
  // Has to come before setup, as the menu and pixmap types can go over D-Bus only once Qt knows
  // how to marshal them.
  wire::register_types();
  auto [sender, receiver] = command_channel();
  AppTray tray{std::move(sender), {}, std::move(status_text), persian};
  // An undecodable logo is no error: the tray then offers only its icon name.
  if (auto pixmap = decode_icon_pixmap(logo_png)) tray.icon_pixmaps.push_back(std::move(*pixmap));

  auto runtime = std::make_unique<detail::TrayRuntime>(std::move(tray));
  TrayService* service = runtime->service.get();
  std::optional<std::string> error;
  // Blocking makes it possible to capture the local error by reference and to read it right after
  // the call.
  QMetaObject::invokeMethod(service, [&error, service] { error = service->setup(); }, Qt::BlockingQueuedConnection);
  if (error) {
    // Dropping the runtime drops the item and with it the channel's only sender.
    runtime.reset();
    desktop_log::module_logger("telvo_linux::tray")
        ->warn("StatusNotifierItem tray unavailable (continuing without tray): {}", *error);
    return {nullptr, std::move(receiver), *error};
  }
  return {std::make_unique<TrayHandle>(std::move(runtime)), std::move(receiver), {}};
}

}  // namespace telvo::tray
