// The desktop program: logging, directories, the database, then the UI.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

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
  (void)first_text;  // handed to the tray once it is started here

  // 7. The tray-command channel; without a tray it never yields a command.
  auto [command_sender, command_receiver] = tray::command_channel();
  std::shared_ptr<tray::TrayHandle> tray_handle;

  // 8. Shared handles.
  const std::filesystem::path session_path = paths.session_path;
  DbHandle db(std::move(conn));
  auto receiver_slot = std::make_shared<ReceiverSlot>();
  receiver_slot->receiver.emplace(std::move(command_receiver));

  // 9. The UI. Qt gets no arguments of ours to interpret.
  static char program_name[] = "telvo";
  static char* qt_argv[] = {program_name, nullptr};
  int qt_argc = 1;
  int status = 0;
  {
    engine::Application application(qt_argc, qt_argv);
    application.set_assets(std::make_shared<EmbeddedAssets>());
    status = application.run([&](engine::App& app) {
      open_main_window(app, paths, session_path, db, tray_handle, receiver_slot);
    });
  }
  (void)command_sender;
  (void)status;
  // 10. The event loop ended: the process ends normally.
  return 0;
}
