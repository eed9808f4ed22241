// The desktop program: logging, directories, the database, then the UI.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>

#include <engine/application.hpp>
#include <fmt/format.h>
#include <telvo/calendar.hpp>
#include <telvo/store/db.hpp>

#include "app_paths.hpp"
#include "db_handle.hpp"
#include "launch.hpp"
#include "logging.hpp"
#include "tray.hpp"

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::exit(1);
}

}  // namespace

int main() {
  using namespace telvo;

  // 1. Logging.
  if (auto error = logging::install_from_env()) fatal(*error);
  auto log = logging::get(logging::kMain);

  // 2, 3. Paths and directories (errors here surface where the files are used).
  const AppPaths paths = AppPaths::resolve();
  paths.create_dirs();

  // 4. The start-up line, formatted only when it will be written.
  if (log->should_log(spdlog::level::info)) log->info("{}", startup_line(paths));

  // 5. The database.
  auto opened = store::open_database(paths.db_path);
  if (!opened) fatal(fmt::format("Failed to open Telvo SQLite database: {}", opened.error().debug()));
  store::Connection conn = std::move(*opened);

  // 6. The tray's first text, on the bare connection.
  const FirstTrayText first_text = first_tray_text(conn, calendar::today_iso());

  // 8. Shared handles.
  const std::filesystem::path session_path = paths.session_path;
  DbHandle db(std::move(conn));

  // 9. The UI. Qt gets no arguments of ours to interpret.
  static char program_name[] = "telvo";
  static char* qt_argv[] = {program_name, nullptr};
  int qt_argc = 1;
  {
    engine::Application application(qt_argc, qt_argv);
    application.set_assets(std::make_shared<EmbeddedAssets>());

    // 7. The tray, once the application object exists (its bus connection
    // needs one) and before the event loop. Without a tray (one warning,
    // logged by the tray) the receiver never yields a command.
    const auto logo = EmbeddedAssets{}.load(kTrayLogoPath).value_or(std::span<const std::uint8_t>{});
    tray::SpawnedTray spawned = tray::spawn_tray(first_text.persian, first_text.text, logo);
    std::shared_ptr<tray::TrayHandle> tray_handle(std::move(spawned.handle));
    auto receiver_slot = std::make_shared<ReceiverSlot>();
    receiver_slot->receiver.emplace(std::move(spawned.receiver));

    (void)application.run([&](engine::App& app) {
      open_main_window(app, paths, session_path, db, tray_handle, receiver_slot);
    });
    // Our hold on the tray ends before the application's; the view's copy
    // goes with the view, which the application drops before Qt itself.
    tray_handle.reset();
  }
  // 10. The event loop ended: the process ends normally.
  return 0;
}
