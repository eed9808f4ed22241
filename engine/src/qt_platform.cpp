/*
 * Runs the engine on Qt: window events become engine events for the engine's window, and the
 * engine's wishes for redraws, timers, background work, clipboard and file dialogs become Qt
 * calls. A redraw request comes back as an update event, where the damaged parts are marked, and
 * the paint event then draws them. The light or dark setting is read over D-Bus at start and then
 * followed through a change signal. The platform is built before the app, attached to it
 * afterwards, and let go after it.
 */
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPoint>
#include <QRasterWindow>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/application.hpp"
#include "engine/assets.hpp"
#include "engine/qt_input.hpp"
#include "engine/window.hpp"

namespace engine {

// ---------------------------------------------------------------------------
// Key and pointer translation

Modifiers translate_modifiers(unsigned qt_modifiers) {
  const auto m = Qt::KeyboardModifiers::fromInt(static_cast<int>(qt_modifiers));
  Modifiers out;
  out.control = m.testFlag(Qt::ControlModifier);
  out.shift = m.testFlag(Qt::ShiftModifier);
  out.platform = m.testFlag(Qt::MetaModifier);
  // AltGr arrives as a group switch (sometimes together with Alt); it types
  // characters and is not the Alt modifier.
  out.alt = m.testFlag(Qt::AltModifier) && !m.testFlag(Qt::GroupSwitchModifier);
  return out;
}

// Gives the engine's name for a key and the text it types. A letter's name is lower case whatever
// Shift does: Shift+A gives key "a", the shift modifier and text "A".
KeyDownEvent translate_key(int qt_key, unsigned qt_modifiers, const std::string& text, bool repeat) {
  KeyDownEvent ev;
  ev.modifiers = translate_modifiers(qt_modifiers);
  ev.is_repeat = repeat;
  switch (qt_key) {
    case Qt::Key_Left: ev.key = "left"; break;
    case Qt::Key_Right: ev.key = "right"; break;
    case Qt::Key_Up: ev.key = "up"; break;
    case Qt::Key_Down: ev.key = "down"; break;
    case Qt::Key_Home: ev.key = "home"; break;
    case Qt::Key_End: ev.key = "end"; break;
    case Qt::Key_PageUp: ev.key = "pageup"; break;
    case Qt::Key_PageDown: ev.key = "pagedown"; break;
    case Qt::Key_Backspace: ev.key = "backspace"; break;
    case Qt::Key_Delete: ev.key = "delete"; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ev.key = "enter"; break;
    case Qt::Key_Escape: ev.key = "escape"; break;
    case Qt::Key_Space: ev.key = "space"; break;
    // Qt reports Shift+Tab as Key_Backtab. Both become "tab", and the shift modifier tells them
    // apart.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: ev.key = "tab"; break;
    default:
      if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) {
        // The F key codes follow each other, so F5 is Key_F1 + 4 and gives "f5".
        ev.key = "f" + std::to_string(qt_key - Qt::Key_F1 + 1);
      } else if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) {
        ev.key = std::string(1, static_cast<char>('a' + (qt_key - Qt::Key_A)));
      } else if (qt_key > 0 && qt_key < 0x110000 && QChar::isPrint(static_cast<char32_t>(qt_key))) {
        // Key codes in this range are Unicode code points, while Qt's special keys start far above
        // it, at 0x01000000. Key_Eacute (0xC9) gives "é".
        ev.key = QString::fromUcs4(std::u32string(1, static_cast<char32_t>(qt_key)).c_str(), 1).toLower().toStdString();
      } else if (!text.empty()) {
        // A key code without a printable character is named by the text it typed. If there is none
        // either, the name is left unset.
        ev.key = QString::fromStdString(text).toLower().toStdString();
      }
      break;
  }
  // Text is passed on only if at least one character is not a control character. Ctrl+A arrives as
  // 0x01 and Escape as 0x1B, and neither must be typed into a field.
  bool printable = false;
  for (const QChar c : QString::fromStdString(text)) {
    if (c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() <= 0x9F)) printable = true;
  }
  if (printable) ev.text = text;
  return ev;
}

namespace {

MouseButton translate_button(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return MouseButton::Other;
  }
}

Point point(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// ---------------------------------------------------------------------------

class QtDispatcher : public Dispatcher {
 public:
  // The receiver belongs to the thread that makes the dispatcher, so that thread's event loop runs
  // the posted functions and the timers.
  QtDispatcher() : start_(std::chrono::steady_clock::now()) {
    receiver_ = new QObject();
    // At least two workers, so that one long job does not hold up the next. With 16 hardware
    // threads there are 8.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
  }
  ~QtDispatcher() override {
    // Jobs may still call post(), so they are waited for while the receiver exists. After that
    // alive_ turns new posts away, and deleting the receiver drops the calls still queued for it
    // and its child timers.
    pool_.waitForDone();
    {
      std::lock_guard lock(mutex_);
      alive_ = false;
    }
    delete receiver_;
  }

  // Time since the dispatcher was made, on a clock that does not jump when the system time is
  // changed.
  Instant now() const override { return std::chrono::steady_clock::now() - start_; }

  // May be called from worker threads. The lock is held from the check of alive_ until the call is
  // queued, so the receiver cannot be deleted in between. A queued call does not run inside
  // post(), even on the receiver's own thread.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (!alive_) return;
    QMetaObject::invokeMethod(receiver_, std::move(fn), Qt::QueuedConnection);
  }

  // Nothing locks timers_ and next_, and a QTimer must be made on its parent's thread, so
  // schedule() and cancel() belong on the receiver's thread.
  std::uint64_t schedule(Duration delay, std::function<void()> fn) override {
    const auto id = next_++;
    auto* timer = new QTimer(receiver_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Rounded up so the timer does not fire early: 1.2 ms becomes 2 ms. A negative delay counts as
    // zero and still waits for the event loop.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    QObject::connect(timer, &QTimer::timeout, receiver_, [this, id, fn = std::move(fn)] {
      auto it = timers_.find(id);
      if (it == timers_.end()) return;
      // The timer is sending its signal right now, so it can only be deleted later. Its entry goes
      // before fn runs, so fn may schedule again, and cancelling its own id does nothing.
      it->second->deleteLater();
      timers_.erase(it);
      fn();
    });
    timers_.emplace(id, timer);
    timer->start(ms);
    return id;
  }

  // An id that is unknown, cancelled or already fired is ignored.
  void cancel(std::uint64_t id) override {
    if (auto it = timers_.find(id); it != timers_.end()) {
      it->second->stop();
      it->second->deleteLater();
      timers_.erase(it);
    }
  }

  void run_background(std::function<void()> job) override { pool_.start(std::move(job)); }

 private:
  std::chrono::steady_clock::time_point start_;
  QObject* receiver_ = nullptr;
  // Guards alive_, which post() may read on a worker thread.
  std::mutex mutex_;
  bool alive_ = true;
  QThreadPool pool_;
  std::uint64_t next_ = 1;
  // Timers that have neither fired nor been cancelled. The receiver is their parent and deletes
  // those left at the end.
  std::unordered_map<std::uint64_t, QTimer*> timers_;
};

// ---------------------------------------------------------------------------

FrameMargins frame_margins_of(const QMargins& m) { return {m.left(), m.top(), m.right(), m.bottom()}; }

// Passes the native window's events on to the engine's window. It holds only a reference, so the
// engine's window must outlive it.
class HostWindow : public QRasterWindow {
 public:
  explicit HostWindow(engine::Window& window) : window_(window) {}

  // Opens the window at `at`, fitted with the frame known now, and refits it
  // once when the window manager's frame turns out to be another that does
  // not fit `area` (on X11 the frame is known only after the window is shown).
  void open_at(const OpeningGeometry& at, const WindowOptions& options, const QRect& area, FrameMargins frame) {
    resize(at.width, at.height);
    // The frame's corner, so a window manager keeps the title bar on the screen too.
    if (options.centered) setFramePosition(QPoint(at.x, at.y));
    fit_ = PendingFit{options, area, frame};
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter painter(this);
    // An exposed window can be painted with no update request before it, so the size is passed on
    // here as well.
    window_.set_viewport(static_cast<float>(width()), static_cast<float>(height()));
    // The backing store keeps its pixels: repaint what Qt asks for (the parts
    // that changed, marked when the update was handled, and any newly exposed).
    std::vector<engine::Bounds> areas;
    for (const QRect& r : e->region()) {
      areas.push_back({static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                       static_cast<float>(r.height())});
    }
    // Off whole device pixels an edge pixel is shared with what is kept: paint all.
    const qreal ratio = devicePixelRatio();
    // At a ratio of 1.25 an edge at x = 1 lands at device position 1.25, inside a pixel that would
    // be partly new and partly kept.
    if (ratio != std::floor(ratio)) areas.assign(1, {0.0F, 0.0F, static_cast<float>(width()), static_cast<float>(height())});
    window_.paint(painter, areas);
  }
  void resizeEvent(QResizeEvent* e) override {
    window_.set_viewport(static_cast<float>(width()), static_cast<float>(height()));
    QRasterWindow::resizeEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The position is relative to this window and in device-independent pixels, the same units as
    // the viewport.
    window_.dispatch_mouse_down({point(e->position()), translate_button(e->button()),
                                 translate_modifiers(static_cast<unsigned>(e->modifiers().toInt())), 1});
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    window_.dispatch_mouse_up({point(e->position()), translate_button(e->button()),
                               translate_modifiers(static_cast<unsigned>(e->modifiers().toInt()))});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    window_.dispatch_mouse_move({point(e->position()), translate_modifiers(static_cast<unsigned>(e->modifiers().toInt()))});
  }
  void wheelEvent(QWheelEvent* e) override {
    // Pixel distances are used as they are where the device reports them. Otherwise the angle
    // counts, where 120 is one notch of a usual wheel: a notch scrolls 48 pixels, and a half step
    // of 60 scrolls 24.
    const QPointF delta = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 48.0 : QPointF(e->pixelDelta());
    const Modifiers mods = translate_modifiers(static_cast<unsigned>(e->modifiers().toInt()));
    // Wheel up (positive angle) moves the view back to the top.
    window_.dispatch_scroll_wheel({point(e->position()), {static_cast<float>(-delta.x()), static_cast<float>(-delta.y())}, mods});
  }
  void keyPressEvent(QKeyEvent* e) override {
    window_.dispatch_key_down(translate_key(e->key(), static_cast<unsigned>(e->modifiers().toInt()),
                                            e->text().toStdString(), e->isAutoRepeat()));
  }
  bool event(QEvent* e) override {
    // The real frame can become known around any of these events. Once fit_ is empty this check
    // ends at its first test.
    if (fit_ && (e->type() == QEvent::Expose || e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
      refit_to_frame();
    }
    if (e->type() == QEvent::Leave) window_.dispatch_mouse_leave();
    if (e->type() == QEvent::UpdateRequest) {
      // Lay the frame out and mark only what looks different as dirty; Qt then
      // paints that (with whatever else it has marked) right away.
      window_.set_viewport(static_cast<float>(width()), static_cast<float>(height()));
      for (const engine::Bounds& a : window_.take_damage()) {
        // Rounded outwards so that no damaged edge is missed: x from 10.4 to 20.2 becomes 10 to
        // 21, a width of 11.
        update(QRect(static_cast<int>(std::floor(a.x)), static_cast<int>(std::floor(a.y)),
                     static_cast<int>(std::ceil(a.right()) - std::floor(a.x)),
                     static_cast<int>(std::ceil(a.bottom()) - std::floor(a.y))));
      }
    }
    // The base class paints while it handles an update request, so the damage has to be marked
    // before this call.
    return QRasterWindow::event(e);
  }

 private:
  // What it takes to work out the opening geometry again, with the frame that was assumed the
  // first time.
  struct PendingFit {
    WindowOptions options;
    QRect area;
    FrameMargins frame;
  };

  // Corrects the opening geometry at most once. While the window is hidden or the frame is still
  // the assumed one, the pending fit is kept for a later event.
  void refit_to_frame() {
    if (!isVisible()) return;
    const FrameMargins frame = frame_margins_of(frameMargins());
    if (frame == fit_->frame) return;
    // Copied and cleared before the window is changed: resizing and moving can send new events,
    // which would lead back here through event().
    const PendingFit fit = *fit_;
    fit_.reset();
    // A frame that fits stays where it is: no jump once the window shows.
    if (fit.area.contains(frameGeometry())) return;
    // Example: a window asked to be 1000 high opens at 1000 in an area of that height while the
    // frame is unknown. A title bar of 30 then brings it down to 970, with the frame at the top of
    // the area.
    const OpeningGeometry at =
        opening_geometry(fit.options, fit.area.x(), fit.area.y(), fit.area.width(), fit.area.height(), frame);
    resize(at.width, at.height);
    setFramePosition(QPoint(at.x, at.y));
  }

  engine::Window& window_;
  std::optional<PendingFit> fit_;
};

// Owns the native window, which therefore goes away together with the surface.
class QtSurface : public PlatformSurface {
 public:
  explicit QtSurface(std::unique_ptr<HostWindow> w) : window_(std::move(w)) {}
  // Qt merges requests made before the next update, so several calls lead to one UpdateRequest in
  // HostWindow::event().
  void request_redraw() override { window_->requestUpdate(); }
  void set_cursor(CursorStyle cursor) override {
    switch (cursor) {
      case CursorStyle::Arrow: window_->setCursor(Qt::ArrowCursor); break;
      case CursorStyle::PointingHand: window_->setCursor(Qt::PointingHandCursor); break;
      case CursorStyle::IBeam: window_->setCursor(Qt::IBeamCursor); break;
    }
  }
  float scale_factor() const override { return static_cast<float>(window_->devicePixelRatio()); }
  void set_title(const std::string& title) override { window_->setTitle(QString::fromStdString(title)); }
  void activate() override {
    // Raising changes only the stacking order. Keyboard focus is asked for separately, and the
    // window system may refuse it.
    window_->raise();
    window_->requestActivate();
  }

 private:
  std::unique_ptr<HostWindow> window_;
};

// Only the portal's value 1, which prefers dark, gives Dark. Other numbers, and values that cannot
// be read as a number, give Light.
Appearance scheme_to_appearance(const QVariant& value) {
  QVariant v = value;
  // The portal wraps the value in a variant, and Read wraps it once more.
  for (int i = 0; i < 4; ++i) {
    // Each pass takes off one layer, either a decoded variant or a raw D-Bus argument, and the
    // loop ends early at the first plain value.
    if (v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
    } else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
    } else {
      break;
    }
  }
  bool ok = false;
  const uint scheme = v.toUInt(&ok);
  return ok && scheme == 1 ? Appearance::Dark : Appearance::Light;
}

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

class PortalReceiver : public QObject {
  Q_OBJECT
 public:
  explicit PortalReceiver(std::function<void(Appearance)> changed) : changed_(std::move(changed)) {}
 public Q_SLOTS:
  void setting_changed(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The same signal reports changes of other settings too, so namespace and key are both checked
    // before the callback runs.
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
      changed_(scheme_to_appearance(QVariant::fromValue(value)));
    }
  }

 private:
  std::function<void(Appearance)> changed_;
};

}  // namespace

// Asks for the scheme in use now and blocks the calling thread for up to a second. Without a bus,
// or on an error, a timeout or an empty reply, the answer is Light.
Appearance read_portal_appearance(const QDBusConnection& bus) {
  if (!bus.isConnected()) return Appearance::Light;
  QDBusMessage msg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  msg << QString("org.freedesktop.appearance") << QString("color-scheme");
  const QDBusMessage reply = QDBusConnection(bus).call(msg, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return Appearance::Light;
  return scheme_to_appearance(reply.arguments().front());
}

// Keeps its own handle on the bus, so the destructor disconnects from the one the constructor
// connected to.
struct PortalAppearanceWatcher::Impl {
  QDBusConnection bus;
  std::unique_ptr<PortalReceiver> receiver;
};

PortalAppearanceWatcher::PortalAppearanceWatcher(const QDBusConnection& bus, std::function<void(Appearance)> changed)
    : impl_(std::make_unique<Impl>(Impl{bus, std::make_unique<PortalReceiver>(std::move(changed))})) {
  if (impl_->bus.isConnected()) {
    // The text in SLOT must match the signature of setting_changed(). A mismatch still compiles,
    // but the connection then fails at run time.
    impl_->bus.connect(QString(), kPortalPath, kPortalSettings, "SettingChanged", impl_->receiver.get(),
                       SLOT(setting_changed(QString, QString, QDBusVariant)));
  }
}

PortalAppearanceWatcher::~PortalAppearanceWatcher() {
  if (impl_->bus.isConnected()) {
    // The arguments repeat those of connect(), since Qt finds the connection to remove by them.
    impl_->bus.disconnect(QString(), kPortalPath, kPortalSettings, "SettingChanged", impl_->receiver.get(),
                          SLOT(setting_changed(QString, QString, QDBusVariant)));
  }
}

// ---------------------------------------------------------------------------

class QtPlatform : public Platform {
 public:
  // An existing application object is used as it is; otherwise one is made here. Qt keeps
  // referring to argc and argv, so both must live as long as the application. The dispatcher and
  // the bus come after it because they rely on Qt running.
  QtPlatform(int& argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) {
      qapp_ = std::make_unique<QApplication>(argc, argv);
    }
    dispatcher_ = std::make_unique<QtDispatcher>();
    appearance_ = read_portal_appearance(QDBusConnection::sessionBus());
  }
  ~QtPlatform() override {
    // Stops the appearance callback first, as it writes to this object. Dropping the dispatcher
    // then waits for background jobs while the application object still exists.
    watcher_.reset();
    dispatcher_.reset();
  }

  // Follows the scheme from here on. The constructor cannot do this, because the App is made from
  // a finished platform. The callback keeps a reference, so the app must be alive whenever a
  // change is delivered.
  void attach(App& app) {
    watcher_ = std::make_unique<PortalAppearanceWatcher>(QDBusConnection::sessionBus(), [this, &app](Appearance a) {
      // Stored before the app is told, so appearance() already gives the new value if it is asked
      // during the call.
      appearance_ = a;
      app.set_appearance(a);
    });
  }

  Dispatcher& dispatcher() override { return *dispatcher_; }

  // Sets the window up hidden, works out where it opens, and then shows it. Failures are returned
  // as text, and a half-made window is destroyed on the way out.
  std::expected<std::unique_ptr<PlatformSurface>, std::string> open_surface(Window& window,
                                                                            const WindowOptions& options) override {
    if (!options.app_id.empty()) {
      // The Wayland app id, and (through the application name) the X11 WM_CLASS.
      QGuiApplication::setDesktopFileName(QString::fromStdString(options.app_id));
      QCoreApplication::setApplicationName(QString::fromStdString(options.app_id));
      // X11 instance name; Qt reads it when the first window is made.
      if (qEnvironmentVariableIsEmpty("RESOURCE_NAME")) qputenv("RESOURCE_NAME", QByteArray::fromStdString(options.app_id));
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::unexpected(std::string("no screen to open a window on"));
    const QRect avail = screen->availableGeometry();
    auto host = std::make_unique<HostWindow>(window);
    host->setTitle(QString::fromStdString(options.title));
    if (options.min_width > 0 || options.min_height > 0) {
      // A minimum given for one direction only leaves 0, meaning no limit, for the other.
      host->setMinimumSize(QSize(static_cast<int>(options.min_width), static_cast<int>(options.min_height)));
    }
    // The native window is made before it is shown, so a failure can still be reported and
    // frameMargins() has a window to ask.
    host->create();
    if (host->handle() == nullptr) return std::unexpected(std::string("the platform could not create the window"));
    // Some platforms know the frame before the window shows; X11 window managers tell it later.
    const FrameMargins frame = frame_margins_of(host->frameMargins());
    const OpeningGeometry at = opening_geometry(options, avail.x(), avail.y(), avail.width(), avail.height(), frame);
    host->open_at(at, options, avail, frame);
    // The engine knows its size before show(), ahead of any resize or paint event.
    window.set_viewport(static_cast<float>(at.width), static_cast<float>(at.height));
    host->show();
    return std::make_unique<QtSurface>(std::move(host));
  }

  Appearance appearance() const override { return appearance_; }

  void write_clipboard(const std::string& text) override {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
  std::optional<std::string> read_clipboard() override {
    // Content without a text form, such as a plain image, gives no value. The data still belongs
    // to the clipboard and is only read here.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
  }

  // Returns while the dialog is open, and done gets the answer when it finishes. A request that
  // cannot be met calls done before returning, so callers must be ready for both.
  void prompt_for_paths(const PathPromptOptions& options, std::function<void(PathsAnswer)> done) override {
    // QFileDialog is a widget, and widgets need a QApplication; a QGuiApplication is not enough.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
      done(std::unexpected(std::string("file prompts need a QApplication")));
      return;
    }
    if (!options.files && !options.directories) {
      done(std::unexpected(std::string("the prompt allows neither files nor folders")));
      return;
    }
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(options.prompt));
    // No pointer to the dialog is kept, so it has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog has a single mode, so folders win when both kinds are allowed, and multiple then
    // has no effect.
    dialog->setFileMode(options.directories ? QFileDialog::Directory
                                            : (options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      if (result != QDialog::Accepted) {
        // Cancelling is a valid answer without a value, unlike the errors above.
        done(std::optional<std::vector<std::string>>{});
        return;
      }
      std::vector<std::string> paths;
      for (const auto& f : dialog->selectedFiles()) paths.push_back(f.toStdString());
      done(std::optional<std::vector<std::string>>{std::move(paths)});
    });
    // Unlike exec(), open() starts no inner event loop, so control goes back to the caller at
    // once.
    dialog->open();
  }

  void prompt_for_new_path(const std::string& directory, const std::string& suggested_name,
                           std::function<void(PathAnswer)> done) override {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
      done(std::unexpected(std::string("file prompts need a QApplication")));
      return;
    }
    auto* dialog = new QFileDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Accepts a name that does not exist yet, which the modes of the open prompt do not.
    dialog->setFileMode(QFileDialog::AnyFile);
    // The folder is set before the name, so the suggested name is taken to be in it.
    dialog->setDirectory(QString::fromStdString(directory));
    dialog->selectFile(QString::fromStdString(suggested_name));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      const auto files = dialog->selectedFiles();
      if (result != QDialog::Accepted || files.isEmpty()) {
        done(std::optional<std::string>{});
        return;
      }
      done(std::optional<std::string>{files.front().toStdString()});
    });
    dialog->open();
  }

  void activate() override {
    // Takes in each visible top-level window, open dialogs too, and leaves hidden ones hidden.
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->isVisible()) {
        w->raise();
        w->requestActivate();
      }
    }
  }
  // Only asks the event loop to end; run() returns once it has.
  void quit() override { QCoreApplication::quit(); }

 private:
  // Empty when the application object was made elsewhere. Declared first so that it is destroyed
  // after the members that rely on it.
  std::unique_ptr<QApplication> qapp_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<PortalAppearanceWatcher> watcher_;
  Appearance appearance_ = Appearance::Light;
};

Application::Application(int& argc, char** argv) : platform_(std::make_shared<QtPlatform>(argc, argv)) {
  // The App needs the platform, and the platform's watcher needs the App, so the two are joined in
  // a separate step.
  app_ = std::make_unique<App>(platform_);
  platform_->attach(*app_);
}

Application::~Application() {
  // The App uses the platform, so it goes first.
  app_.reset();
  platform_.reset();
}

void Application::set_assets(std::shared_ptr<AssetSource> assets) { app_->set_assets(std::move(assets)); }

int Application::run(std::function<void(App&)> on_launch) {
  // A timer of zero length puts the launch inside the event loop. A quit() called from on_launch
  // then works, while one called before exec() would be lost.
  QTimer::singleShot(0, [this, on_launch = std::move(on_launch)] { app_->update([&](App& app) { on_launch(app); }); });
  return QCoreApplication::exec();
}

}  // namespace engine

#include "qt_platform.moc"
