// The real program under a real window manager (openbox) on Xvfb: a second
// launch brings back the first one's minimised window and hands it the
// launcher's startup id.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "process_runner.hpp"
#include "temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::test_process::Child;
using telvo::test_process::run_command;

// Plays a desktop session: the fixture starts a window manager on the X screen, and the test
// launches the program, minimises its window, launches it again and asks the X tools what became
// of the window. The answers change in their own time, so the window checks poll through this
// helper, which asks every 100 ms until the condition holds or the timeout has passed. The
// condition is asked at least once. A slow one can overrun the timeout, since the clock is read
// only between calls.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class UnderAWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp at once and the test body does not run either, so a machine without
    // a screen or openbox reports a skip and not a failure.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run through scripts/with-xvfb)";
    if (run_command("command -v openbox").empty()) GTEST_SKIP() << "needs openbox (scripts/install-deps installs it)";
    wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                  telvo::test_process::environment({}, {}));
    ASSERT_TRUE(wm_->started());
    // A window manager announces itself through this property of the root window. Without the wait
    // the program could open its window before anyone manages it, and minimising would have nobody
    // to carry it out.
    ASSERT_TRUE(eventually(
        [] { return run_command("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
        20s))
        << "openbox did not take the screen: " << wm_->err();
  }

  // Both launches get the same data, config and cache folders, as two launches by one user would.
  // An entry in extra replaces the one of the same name.
  std::unique_ptr<Child> start_program(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", (tmp_.path() / "data").string()},
                                           {"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
                                           {"XDG_CACHE_HOME", (tmp_.path() / "cache").string()},
                                           {"NO_COLOR", "1"},
                                           {"TELVO_LOG", "info"},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (const auto& [k, v] : extra) env[k] = v;
    // The listed names are dropped from what the test inherited. Without WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM, Qt goes by DISPLAY; without the two launcher variables, only a startup id
    // passed in extra reaches the program.
    auto child = std::make_unique<Child>(std::vector<std::string>{(telvo::test_process::self_dir() / "telvo").string()},
                                         telvo::test_process::environment(env, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                                                                "DESKTOP_STARTUP_ID",
                                                                                "XDG_ACTIVATION_TOKEN"}));
    EXPECT_TRUE(child->started());
    return child;
  }

  static std::string net_wm_state(const std::string& wid) { return run_command("xprop -id " + wid + " _NET_WM_STATE"); }
  // This is the window manager's view of the window, while viewable() asks for the X server's map
  // state. The test wants the two to agree, both when minimising and when restoring.
  static bool hidden(const std::string& wid) {
    return net_wm_state(wid).find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }
  static bool viewable(const std::string& wid) {
    return run_command("xwininfo -id " + wid).find("Map State: IsViewable") != std::string::npos;
  }

  telvo::testing::TempDir tmp_;
  std::unique_ptr<Child> wm_;
};

TEST_F(UnderAWindowManager, ASecondLaunchRestoresTheMinimisedWindow) {
  auto first = start_program();
  std::string wid;
  ASSERT_TRUE(eventually(
      [&] {
        (void)first->wait_for_output(std::string(1, '\0'), 10ms);  // keeps its pipe drained
        // The pid limits the search to this launch, and --onlyvisible leaves out windows that are
        // not mapped. An empty answer means the window is not up yet.
        wid = run_command("xdotool search --onlyvisible --pid " + std::to_string(first->pid()) +
                          " 2>/dev/null | tail -n1");
        return !wid.empty();
      },
      60s))
      << first->out() << first->err();

  // Asked again until the window manager, which may still be managing the new window, has done it.
  ASSERT_TRUE(eventually(
      [&] {
        run_command("xdotool windowminimize " + wid);
        return hidden(wid) && !viewable(wid);
      },
      20s))
      << net_wm_state(wid);

  const std::string startup_id = "telvo-launch-test_TIME0";
  auto second = start_program({{"DESKTOP_STARTUP_ID", startup_id}});
  const auto status = second->wait_exit(30s);
  ASSERT_TRUE(status) << "the second launch kept running";
  EXPECT_EQ(WEXITSTATUS(*status), 0) << second->out() << second->err();

  // No xdotool command has asked for the window since it was minimised, so its return comes from
  // the second launch.
  EXPECT_TRUE(eventually([&] { return !hidden(wid) && viewable(wid); }, 10s)) << net_wm_state(wid);
  EXPECT_TRUE(eventually([&] { return run_command("xdotool getactivewindow") == wid; }, 10s))
      << "active: " << run_command("xdotool getactivewindow") << ", ours: " << wid;
  // Only the second process was given this id, yet it is read from the first one's window, so it
  // must have been handed over.
  EXPECT_EQ(run_command("xprop -id " + wid + " _NET_STARTUP_ID"),
            "_NET_STARTUP_ID(UTF8_STRING) = \"" + startup_id + "\"");
  EXPECT_TRUE(first->wait_for_output("Another launch asked for the window; bringing it forward", 5s)) << first->out();
  first->stop();
}

}  // namespace
