#pragma once

// Start-up parts around the window: the display label, the embedded files,
// the first tray text and the launch step that opens the main window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <engine/app.hpp>
#include <engine/assets.hpp>
#include <telvo/store/db.hpp>

#include "app_paths.hpp"
#include "db_handle.hpp"
#include "tray.hpp"

namespace telvo {

inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kUiFrameworkName = "Qt 6";
inline constexpr const char* kWindowTitle = "تلوو · Telvo";
inline constexpr const char* kAppId = "ir.telvoplan.Telvo";
// The embedded logo the tray decodes for its icon pixmap.
inline constexpr std::string_view kTrayLogoPath = "icons/telvo-logo-64.png";

// Names the display system from WAYLAND_DISPLAY, XDG_SESSION_TYPE and DISPLAY.
std::string_view display_backend_label();
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::string_view display_backend_label_with(const EnvLookup& env);

// The fatal message when no display can be reached: nothing when
// QT_QPA_PLATFORM names a platform or DISPLAY or WAYLAND_DISPLAY is set.
std::optional<std::string> missing_display_message_with(const EnvLookup& env);
std::optional<std::string> missing_display_message();
// The fatal message when the UI framework itself gives up on the display.
std::string window_failure_message(std::string_view reason);

// Ends the process after a start-up failure with exit status 1. The message
// goes to stderr and, when the UI application is up on a real display, also
// into a dialog (`dialog_text` when given): started from a launcher, the user
// sees no stderr. No dialog on the offscreen or minimal platforms.
[[noreturn]] void fatal_stop(const std::string& message, const std::string& dialog_text = {});
// Whether fatal_stop would show its dialog.
bool fatal_dialog_possible();

// The program's four embedded images, served by exact path.
class EmbeddedAssets : public engine::AssetSource {
 public:
  std::optional<std::span<const std::uint8_t>> load(std::string_view path) const override;
  // The four paths for "icons", "icons/" or ""; nothing for any other path.
  std::vector<std::string> list(std::string_view path) const override;
};

// The eight embedded font files: Vazirmatn then Inter, Regular, Medium,
// SemiBold, Bold. A missing one is left out.
std::vector<std::span<const std::uint8_t>> embedded_fonts();

// The tray's first text, counted on the bare connection at start-up (ASCII
// digits in both languages).
struct FirstTrayText {
  bool persian = true;
  std::string text;
};
FirstTrayText first_tray_text(store::Connection& conn, const std::string& today);

// The "Starting ..." line.
std::string startup_line(const AppPaths& paths);

// The tray-command receiver, taken out exactly once by the launch step.
struct ReceiverSlot {
  std::mutex mutex;
  std::optional<tray::CommandReceiver> receiver;
};

// Registers the fonts, opens the centred main window with the root view and
// brings the application to the front. Ends the process when the receiver
// slot is empty or the window cannot be opened.
void open_main_window(engine::App& app, const AppPaths& paths, const std::filesystem::path& session_path,
                      const DbHandle& db, const std::shared_ptr<tray::TrayHandle>& tray,
                      const std::shared_ptr<ReceiverSlot>& receiver_slot);

}  // namespace telvo
