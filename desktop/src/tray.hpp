#pragma once

// The StatusNotifierItem tray item with its com.canonical.dbusmenu menu.
// It runs on its own thread with its own session-bus connection; the UI talks
// to it through TrayHandle::update, and it talks back only through the
// TrayCommand channel.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace telvo::tray {

inline constexpr const char* kAppId = "ir.telvoplan.Telvo";

// One user gesture on the tray item, one byte on the channel.
enum class TrayCommand : std::uint8_t { Activate = 0, QuickCapture = 1, Open = 2, Assistant = 3, SyncNow = 4, Quit = 5 };

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<TrayCommand> queue;
  bool senders_gone = false;
  bool receiver_gone = false;
};
struct SenderLife;
}  // namespace detail

// Sending end of the unbounded in-process tray-command channel. Copies share
// the channel; when the last copy is gone the receiver sees it closed.
class CommandSender {
 public:
  // False when the receiving end is gone; never blocks.
  bool send(TrayCommand command) const;

 private:
  friend std::pair<CommandSender, class CommandReceiver> command_channel();
  std::shared_ptr<detail::ChannelState> state_;
  std::shared_ptr<detail::SenderLife> life_;
};

// Receiving end; one per channel.
class CommandReceiver {
 public:
  enum class RecvError { Empty, Closed };

  CommandReceiver(CommandReceiver&&) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver();

  // The oldest queued command, without waiting. Closed only once the queue is
  // empty and every sender is gone.
  std::expected<TrayCommand, RecvError> try_recv();

 private:
  friend std::pair<CommandSender, CommandReceiver> command_channel();
  explicit CommandReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<CommandSender, CommandReceiver> command_channel();

// A StatusNotifierItem pixmap: ARGB32 in network byte order, rows top to bottom.
struct IconPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;

  bool operator==(const IconPixmap&) const = default;
};

// Decodes a PNG into the pixmap form. Palette and low-bit images are expanded
// to 8 bits, 16-bit samples stripped to their high byte; an RGB result gets an
// opaque alpha. Grey images, grey with alpha, and bytes that are not a PNG give
// nothing.
std::optional<IconPixmap> decode_icon_pixmap(std::span<const std::uint8_t> png);

// One entry of the tray menu.
struct MenuEntry {
  bool separator = false;
  std::string label;
  std::string icon_name;  // empty: none
  bool enabled = true;
  std::optional<TrayCommand> command;

  bool operator==(const MenuEntry&) const = default;
};

// The state the tray item publishes.
struct AppTray {
  CommandSender command_sender;
  std::vector<IconPixmap> icon_pixmaps;
  std::string status_text;
  bool persian = true;

  std::string id() const;
  std::string title() const;
  std::string icon_name() const;
  std::vector<IconPixmap> icon_pixmap() const;
  // The eight entries, rebuilt from the current fields.
  std::vector<MenuEntry> menu() const;
  // Left click; the coordinates do not matter.
  void activate(std::int32_t x, std::int32_t y) const;
  void send_menu_command(TrayCommand command) const;
};

namespace detail {
struct TrayRuntime;
}

// The running tray item. Destroying it unregisters the item and stops the
// tray thread; keep it alive (and the QCoreApplication with it) as long as
// the tray should show.
class TrayHandle {
 public:
  ~TrayHandle();
  TrayHandle(const TrayHandle&) = delete;
  TrayHandle& operator=(const TrayHandle&) = delete;

  // Applies the change under the item's lock on the calling thread, then has
  // the tray thread announce a changed title and menu; returns when both are
  // done. Does nothing once the tray thread has stopped.
  void update(const std::function<void(AppTray&)>& change);

  // The item's well-known bus name, "org.kde.StatusNotifierItem-{pid}-{n}".
  std::string bus_name() const;

  // Made by spawn_tray only.
  explicit TrayHandle(std::unique_ptr<detail::TrayRuntime> runtime);

 private:
  std::unique_ptr<detail::TrayRuntime> runtime_;
};

struct SpawnedTray {
  std::unique_ptr<TrayHandle> handle;  // null when the tray could not be set up
  CommandReceiver receiver;            // always present; never yields when handle is null
  std::string error;                   // the service's error text when handle is null
};

// Sets the tray item up on the session bus and registers it with the
// StatusNotifierWatcher; blocks until that has succeeded or failed. On failure
// logs "StatusNotifierItem tray unavailable (continuing without tray): {}".
// `logo_png` is the 64-pixel logo. Needs a QCoreApplication.
SpawnedTray spawn_tray(bool persian, std::string status_text, std::span<const std::uint8_t> logo_png);

}  // namespace telvo::tray
