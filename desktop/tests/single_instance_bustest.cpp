// Two real Telvo processes on one private session bus: the second launch
// brings the first one's window forward and ends without touching the store.

#include <gtest/gtest.h>

#include <filesystem>

#include "process_runner.hpp"
#include "single_instance.hpp"
#include "temp_db.hpp"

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

}  // namespace
