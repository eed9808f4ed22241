// The desktop program: logging, directories, the database, then the UI.

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include <QDBusConnection>
#include <QString>

#include <engine/application.hpp>
#include <fmt/format.h>
#include <telvo/calendar.hpp>
#include <telvo/store/damage.hpp>
#include <telvo/store/db.hpp>

#include "app_paths.hpp"
#include "damaged_database.hpp"
#include "db_handle.hpp"
#include "launch.hpp"
#include "logging.hpp"
#include "single_instance.hpp"
#include "tray.hpp"

namespace {

// While the UI framework starts, its fatal message (a display it cannot
// reach) ends the process with the program's own message instead of an abort.
// The platform plugin's first complaint ("could not connect to display :1")
// names the cause better than the fatal line that follows it.
QtMessageHandler g_previous_handler = nullptr;
QString g_platform_complaint;
void startup_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    const bool platform = context.category != nullptr && std::string_view(context.category).starts_with("qt.qpa");
    if (platform && g_platform_complaint.isEmpty()) g_platform_complaint = message;
    if (g_previous_handler != nullptr) g_previous_handler(type, context, message);
    return;
  }
  const QString& cause = g_platform_complaint.isEmpty() ? message : g_platform_complaint;
  const std::string reason = cause.section(QLatin1Char('\n'), 0, 0).toStdString();
  std::fprintf(stderr, "%s\n", telvo::window_failure_message(reason).c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

int main() {
  using namespace telvo;

  // 1. Logging.
  if (auto error = logging::install_from_env()) fatal_stop(*error);
  auto log = logging::get(logging::kMain);

  // Without a display the window can never open: say so before anything is
  // written (no directories, no database).
  if (auto message = missing_display_message()) fatal_stop(*message);

  // The UI application comes first so that a display the framework cannot
  // reach, or a Telvo already running, ends the process before it writes.
  // Qt gets no arguments of ours to interpret.
  // Taken before the UI framework starts: its X11 platform consumes the
  // startup id, which a second launch must pass on to the running window.
  const single_instance::ActivationHint launch_hint = single_instance::launch_hint_from_env();
  static char program_name[] = "telvo";
  static char* qt_argv[] = {program_name, nullptr};
  int qt_argc = 1;
  g_previous_handler = qInstallMessageHandler(startup_message_handler);
  auto application = std::make_unique<engine::Application>(qt_argc, qt_argv);
  qInstallMessageHandler(g_previous_handler);

  // One Telvo per user: a second launch brings the first one's window forward.
  single_instance::Claim instance =
      single_instance::claim(QDBusConnection::sessionBus(), [log](const single_instance::ActivationHint& hint) {
        log->info("Another launch asked for the window; bringing it forward");
        single_instance::bring_forward(hint);
      });
  if (instance.outcome == single_instance::Claim::Outcome::Running) {
    if (auto error = single_instance::activate_running(QDBusConnection::sessionBus(), launch_hint)) {
      fatal_stop(fmt::format("Telvo is already running but did not answer: {}", *error));
    }
    log->info("Telvo is already running; brought its window forward");
    return 0;
  }
  if (instance.outcome == single_instance::Claim::Outcome::Unavailable) {
    log->warn("Session bus unavailable, another running Telvo cannot be detected: {}", instance.error);
  }

  // 2, 3. Paths and directories (errors here surface where the files are used).
  const AppPaths paths = AppPaths::resolve();
  std::vector<Tightened> narrowed = paths.create_dirs();

  // 4. The start-up line, formatted only when it will be written.
  if (log->should_log(spdlog::level::info)) log->info("{}", startup_line(paths));

  // The plan is private to its user, whatever made the files before.
  std::ranges::move(paths.secure_database(), std::back_inserter(narrowed));
  for (const Tightened& t : narrowed) {
    log->warn("Narrowed {} from mode {:04o} to {:04o}: other users had access to it", t.path.string(), t.old_mode,
              t.new_mode);
  }

  // 5. The database.
  auto opened = store::open_database(paths.db_path);
  if (!opened) {
    const ApiError& error = opened.error();
    const auto* db_error = error.get_if<ApiError::Db>();
    constexpr std::string_view kPrefix = "Failed to open Telvo SQLite database: ";
    if (store::is_damaged_database_error(error)) {
      // Nothing was written: every read came before any write.
      log->error("The database {} is damaged ({}) and was left unchanged", paths.db_path.string(), error.display());
      fatal_stop(fmt::format("{}{} is damaged ({}) and was left unchanged", kPrefix, paths.db_path.string(),
                             db_error->message),
                 damaged_database_text(paths.db_path, false) + "\n\n" + damaged_database_text(paths.db_path, true));
    }
    // A newer Telvo's database is told in its own words (the file was left as it was).
    fatal_stop(fmt::format("{}{}", kPrefix, store::is_newer_schema_error(error) ? db_error->message : error.display()));
  }
  store::Connection conn = std::move(*opened);

  // 6. The tray's first text, on the bare connection.
  const FirstTrayText first_text = first_tray_text(conn, calendar::today_iso());

  // 8. Shared handles.
  const std::filesystem::path session_path = paths.session_path;
  DbHandle db(std::move(conn));

  // 9. The UI.
  {
    application->set_assets(std::make_shared<EmbeddedAssets>());

    // 7. The tray, once the application object exists (its bus connection
    // needs one) and before the event loop. Without a tray (one warning,
    // logged by the tray) the receiver never yields a command.
    const auto logo = EmbeddedAssets{}.load(kTrayLogoPath).value_or(std::span<const std::uint8_t>{});
    tray::SpawnedTray spawned = tray::spawn_tray(first_text.persian, first_text.text, logo);
    std::shared_ptr<tray::TrayHandle> tray_handle(std::move(spawned.handle));
    auto receiver_slot = std::make_shared<ReceiverSlot>();
    receiver_slot->receiver.emplace(std::move(spawned.receiver));

    (void)application->run([&](engine::App& a) {
      open_main_window(a, paths, session_path, db, tray_handle, receiver_slot);
    });
    // Our hold on the tray ends before the application's; the view's copy
    // goes with the view, which the application drops before Qt itself.
    tray_handle.reset();
  }
  // The name goes back before the bus connection does, with the application.
  instance.name.reset();
  application.reset();
  // 10. The event loop ended: the process ends normally.
  return 0;
}
