/*
 * Carries start-up as far as the visible main window: it names the display system, words the
 * errors for a window that cannot open, serves images and fonts compiled into the executable,
 * counts the first tray text and opens the window. Environment rules sit in functions ending in
 * _with that take a lookup; thin wrappers pass process_env to them. Missing fonts, settings or
 * items are tolerated, whereas a missing receiver or window goes through fatal_stop, which does
 * not return.
 */
#include "launch.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QResource>
#include <array>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include <engine/text.hpp>
#include <engine/window.hpp>
#include <fmt/format.h>
#include <telvo/store/items.hpp>
#include <telvo/store/settings.hpp>

#include "logging.hpp"
#include "tray_text.hpp"
#include "ui/app_view.hpp"

namespace telvo {

namespace {

constexpr std::array<std::string_view, 4> kImagePaths{"icons/telvo-logo-128.png", "icons/telvo-logo-64.png",
                                                      "icons/telvo-logo.svg", "icons/zupo-celebrate.png"};
// The length is tied to the literal 8 that open_main_window compares against and prints; change
// both together.
constexpr std::array<const char*, 8> kFontResources{
    ":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf", ":/fonts/Vazirmatn-SemiBold.ttf",
    ":/fonts/Vazirmatn-Bold.ttf",    ":/fonts/Inter-Regular.otf",    ":/fonts/Inter-Medium.otf",
    ":/fonts/Inter-SemiBold.otf",    ":/fonts/Inter-Bold.otf"};

// Keeps unset (nullopt) apart from set but empty, a difference the display checks rely on.
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The bytes of a compiled-in resource, pointing into the executable.
std::optional<std::span<const std::uint8_t>> resource_bytes(const QString& path) {
  QResource res(path);
  // data() of a compressed resource is the packed bytes, so such an entry is refused rather than
  // handed out as an image or font.
  if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression || res.data() == nullptr) {
    return std::nullopt;
  }
  // The span outlives res: the bytes belong to the registered resource, not to the local
  // QResource.
  return std::span<const std::uint8_t>(res.data(), static_cast<std::size_t>(res.size()));
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool fatal_dialog_possible() {
  // A null or non-widget application fails the cast. QMessageBox needs a QApplication, so this
  // test comes first.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void fatal_stop(const std::string& message, const std::string& dialog_text) {
  // stderr comes first because the modal dialog blocks until the user closes it.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  if (fatal_dialog_possible()) {
    const std::string& shown = dialog_text.empty() ? message : dialog_text;
    QMessageBox::critical(nullptr, QString::fromUtf8(kWindowTitle), QString::fromStdString(shown));
  }
  // exit runs static destructors but does not unwind the stack, so locals of the callers are not
  // destroyed.
  std::exit(1);
}

std::string_view display_backend_label_with(const EnvLookup& env) {
  static constexpr std::string_view kWayland = "Wayland (Raster / QPainter)";
  static constexpr std::string_view kX11 = "X11 (Raster / QPainter)";
  static constexpr std::string_view kNative = "Linux Native (Qt 6)";
  // Only presence is tested for WAYLAND_DISPLAY and DISPLAY, so an empty value counts as set. With
  // both set, as under XWayland, Wayland wins because it is asked first.
  if (env("WAYLAND_DISPLAY")) return kWayland;
  if (auto session = env("XDG_SESSION_TYPE"); session && equals_ascii_ci(*session, "wayland")) return kWayland;
  if (env("DISPLAY")) return kX11;
  return kNative;
}

std::string_view display_backend_label() { return display_backend_label_with(process_env); }

std::string window_failure_message(std::string_view reason) {
  return fmt::format("Failed to open Telvo {} window: {}", kUiFrameworkName, reason);
}

std::optional<std::string> missing_display_message_with(const EnvLookup& env) {
  // A platform such as offscreen needs no display, so a named one ends the check; an empty value
  // falls through. XDG_SESSION_TYPE has no say here: if it is "wayland" and neither display
  // variable is set, the label reads Wayland, yet this message is returned.
  if (auto platform = env("QT_QPA_PLATFORM"); platform && !platform->empty()) return std::nullopt;
  if (env("WAYLAND_DISPLAY") || env("DISPLAY")) return std::nullopt;
  return window_failure_message("no display to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

std::optional<std::string> missing_display_message() { return missing_display_message_with(process_env); }

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::load(std::string_view path) const {
  for (std::string_view known : kImagePaths) {
    if (path == known) return resource_bytes(QString::fromUtf8(":/").append(QString::fromUtf8(known.data(),
                                                                                                static_cast<qsizetype>(known.size()))));
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedAssets::list(std::string_view path) const {
  if (path == "icons" || path == "icons/" || path.empty()) {
    return std::vector<std::string>(kImagePaths.begin(), kImagePaths.end());
  }
  return {};
}

std::vector<std::span<const std::uint8_t>> embedded_fonts() {
  std::vector<std::span<const std::uint8_t>> out;
  for (const char* path : kFontResources) {
    // Skipping keeps the order of the rest; the shorter result is how open_main_window notices a
    // gap.
    if (auto bytes = resource_bytes(QString::fromUtf8(path))) out.push_back(*bytes);
  }
  return out;
}

FirstTrayText first_tray_text(store::Connection& conn, const std::string& today) {
  FirstTrayText t;
  // If the settings cannot be loaded, persian keeps its default of true.
  if (auto settings = store::load_settings(conn)) t.persian = tray_text::tray_is_persian(*settings);
  // Stays empty when the query fails, so the text is still built, from an empty tally.
  schedule::DayTally tally;
  // Today's rows only: the whole list is read once, by the view.
  if (auto items = store::list_planner_items_on(conn, today)) {
    for (const models::PlannerItem& item : *items) tally.add(item);
  }
  const tray_text::TodayCount count = tray_text::TodayCount::of(tally);
  // ASCII digits in both languages: the first reload replaces this text.
  t.text = t.persian ? fmt::format("امروز: {} از {} انجام شد",
                                   count.done, count.total)
                     : fmt::format("Today: {}/{} done", count.done, count.total);
  return t;
}

std::string startup_line(const AppPaths& paths) {
  return fmt::format("Starting Telvo Native Linux v{} ({}) \u00b7 display={} \u00b7 db={}", kAppVersion,
                     kUiFrameworkName, display_backend_label(), paths.db_path.string());
}

void open_main_window(engine::App& app, const AppPaths& paths, const std::filesystem::path& session_path,
                      const DbHandle& db, const std::shared_ptr<tray::TrayHandle>& tray,
                      const std::shared_ptr<ReceiverSlot>& receiver_slot) {
  // 1. Fonts, in the fixed order; a failure only costs the look.
  const auto fonts = embedded_fonts();
  std::string font_error;
  // Both problems can share one warning: seven fonts found and a registration error x give "7 of 8
  // font files embedded; x".
  if (fonts.size() != 8) font_error = fmt::format("{} of 8 font files embedded", fonts.size());
  if (auto r = app.text_system().register_fonts(fonts); !r) {
    font_error += (font_error.empty() ? "" : "; ") + r.error();
  }
  if (!font_error.empty()) {
    logging::get(logging::kMain)->warn("Failed to register bundled Vazirmatn/Inter fonts: {}", font_error);
  }
  app.text_system().set_fallback_families({"Noto Color Emoji"});

  // 2, 3. Options.
  engine::WindowOptions options;
  options.title = kWindowTitle;
  options.app_id = kAppId;
  options.width = 1280;
  options.height = 840;
  options.min_width = 900;
  options.min_height = 620;
  options.centered = true;
  options.activate = true;

  // 4. The receiver, taken out exactly once.
  std::optional<tray::CommandReceiver> receiver;
  {
    std::lock_guard lock(receiver_slot->mutex);
    // The swap leaves the slot empty, so a second call ends in fatal_stop below. The block
    // releases the mutex before that exit and before the window is built.
    receiver.swap(receiver_slot->receiver);
  }
  if (!receiver) fatal_stop("tray receiver initialized once");

  // 5. The window with the root view.
  auto window = app.open_window(options, [&](engine::Window& w, engine::App& a) {
    // Captures locals by reference and moves the receiver out, so the callback is good for one
    // call, made while this function is still running.
    return TelvoAppView::create(a, db, paths, session_path, tray, std::move(*receiver), w.appearance()).into_any();
  });
  if (!window) fatal_stop(window_failure_message(window.error()));

  // 6. To the front.
  app.activate();
}

}  // namespace telvo
