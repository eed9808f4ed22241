// Two real Telvo processes on one private session bus: the second launch
// brings the first one's window forward and ends without touching the store.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "process_runner.hpp"
#include "qt_test_env.hpp"
#include "single_instance.hpp"
#include "temp_db.hpp"

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new telvo::test::QtAppEnvironment);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::test_process::Child;

TEST(SingleInstance, ASecondLaunchActivatesTheFirstAndEnds) {
  telvo::testing::TempDir tmp;
  const fs::path program = telvo::test_process::self_dir() / "telvo";
  const auto env = telvo::test_process::environment(
      {{"HOME", (tmp.path() / "home").string()},
       {"XDG_DATA_HOME", (tmp.path() / "data").string()},
       {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
       {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
       {"QT_QPA_PLATFORM", "offscreen"},
       {"NO_COLOR", "1"},
       {"TELVO_LOG", "info"},
       {"ASAN_OPTIONS", "detect_leaks=0"}},
      {"DISPLAY", "WAYLAND_DISPLAY"});

  Child first({program.string()}, env);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.wait_for_output("Starting Telvo", 30s)) << first.out() << first.err();

  // A second launch while the first runs: the database is already there, so
  // watch that the second one opens nothing (no start-up line of its own).
  Child second({program.string()}, env);
  ASSERT_TRUE(second.started());
  const auto status = second.wait_exit(30s);
  ASSERT_TRUE(status) << "the second launch kept running";
  ASSERT_TRUE(WIFEXITED(*status)) << second.err();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << second.out() << second.err();
  EXPECT_NE(second.out().find("Telvo is already running; brought its window forward"), std::string::npos)
      << second.out();
  EXPECT_EQ(second.out().find("Starting Telvo"), std::string::npos) << second.out();

  EXPECT_TRUE(first.wait_for_output("Another launch asked for the window; bringing it forward", 10s))
      << first.out();
  const auto still = first.wait_exit(200ms);
  EXPECT_FALSE(still) << "the first Telvo ended";
  first.stop();

  // With the first one gone, the name is free again: a new launch runs.
  Child third({program.string()}, env);
  ASSERT_TRUE(third.started());
  EXPECT_TRUE(third.wait_for_output("Starting Telvo", 30s)) << third.out() << third.err();
  third.stop();
}

// This test plays the running Telvo; the real program is the second launch,
// started the way a launcher starts it.
TEST(SingleInstance, TheLaunchersTokenAndStartupIdReachTheRunningOne) {
  using telvo::single_instance::ActivationHint;
  std::vector<ActivationHint> received;
  auto claimed = telvo::single_instance::claim(QDBusConnection::sessionBus(),
                                               [&](const ActivationHint& hint) { received.push_back(hint); });
  ASSERT_EQ(claimed.outcome, telvo::single_instance::Claim::Outcome::Owned) << claimed.error;

  struct Case {
    std::map<std::string, std::string> launcher;
    ActivationHint expected;
  };
  const Case cases[] = {
      {{{"XDG_ACTIVATION_TOKEN", "wl-token-1"}, {"DESKTOP_STARTUP_ID", "launcher-7_TIME1234"}},
       {"wl-token-1", "launcher-7_TIME1234"}},
      {{{"DESKTOP_STARTUP_ID", "launcher-8_TIME99"}}, {"", "launcher-8_TIME99"}},
      {{}, {}},
  };
  telvo::testing::TempDir tmp;
  for (const Case& c : cases) {
    std::map<std::string, std::string> env{{"HOME", (tmp.path() / "home").string()},
                                           {"QT_QPA_PLATFORM", "offscreen"},
                                           {"NO_COLOR", "1"},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    env.insert(c.launcher.begin(), c.launcher.end());
    Child second({(telvo::test_process::self_dir() / "telvo").string()},
                 telvo::test_process::environment(env, {"DISPLAY", "WAYLAND_DISPLAY", "XDG_ACTIVATION_TOKEN",
                                                        "DESKTOP_STARTUP_ID"}));
    ASSERT_TRUE(second.started());
    std::optional<int> status;
    // The call is answered by this process's event loop, so it turns while waiting.
    ASSERT_TRUE(telvo::test::wait_until([&] { return (status = second.wait_exit(10ms)).has_value(); }, 30s))
        << second.out() << second.err();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << second.err();
    ASSERT_TRUE(telvo::test::wait_until([&] { return !received.empty(); }, 5s));
    EXPECT_EQ(received.back(), c.expected);
    received.clear();
  }
}

}  // namespace
