// A fatal start-up error on a real display: besides its stderr line, the
// message shows in a dialog, and the process ends once it is closed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <engine/test_harness.hpp>

#include "damaged_file.hpp"
#include "process_runner.hpp"
#include "temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::test_process::Child;
using telvo::test_process::run_command;

// Builds a damaged database where the child will look for its own, finds the dialog's window by
// process id, then closes it by keyboard and checks the exit code.
TEST(FatalStartOnADisplay, TheMessageShowsInADialogAsWell) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run through scripts/with-xvfb)";
  telvo::testing::TempDir tmp;
  // Must agree with XDG_DATA_HOME below: the program has to find this file under data/telvo.
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  ASSERT_TRUE(telvo::test::make_database_with_damaged_schema(db));
  Child program({(telvo::test_process::self_dir() / "telvo").string()},
                telvo::test_process::environment({{"XDG_DATA_HOME", (tmp.path() / "data").string()},
                                                  {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
                                                  {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
                                                  {"NO_COLOR", "1"},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}},
                                                 {"TELVO_LOG", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
  ASSERT_TRUE(program.started());

  std::string wid;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (wid.empty() && std::chrono::steady_clock::now() < end) {
    // The 100 ms wait also paces the polling, and an early exit fails at once instead of after 60
    // s.
    ASSERT_FALSE(program.wait_exit(100ms)) << "ended without a dialog: " << program.err();
    // Empty output means no visible window yet; tail keeps one id if several match.
    wid = run_command("xdotool search --onlyvisible --pid " + std::to_string(program.pid()) +
                      " 2>/dev/null | tail -n1");
  }
  ASSERT_FALSE(wid.empty()) << "no dialog appeared: " << program.err();
  // The full path in the message shows that it was this database that failed to open.
  EXPECT_NE(program.err().find("Failed to open Telvo SQLite database: " + db.string() + " is damaged"),
            std::string::npos)
      << program.err();
  EXPECT_EQ(run_command("xdotool getwindowname " + wid), "تلوو · Telvo");
  // Gives the dialog time to paint before the screenshot, whose success is not checked.
  std::this_thread::sleep_for(500ms);
  fs::create_directories(engine::TestHarness::output_dir());
  run_command("import -window " + wid + " " + engine::TestHarness::output_dir() + "/fatal-dialog.png");

  // The key goes to whichever window has the focus, so --sync waits for the focus change first.
  run_command("xdotool windowfocus --sync " + wid + " key Return");
  const auto status = program.wait_exit(20s);
  ASSERT_TRUE(status) << "the dialog did not close";
  // The exit code means something only after a normal exit; death by a signal fails here.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
