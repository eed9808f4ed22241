// The real program on a private display and session bus whose keyring is
// locked, as after an auto-login or a suspend: the unlock prompt is answered
// well after the limit on the service's answers, and the program still starts
// signed in with the session from the keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "process_runner.hpp"
#include "secrets.hpp"
#include "stand_in_secret_service.hpp"
#include "temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LockedKeyringOnXvfb, TheProgramStartsSignedInWhenThePromptIsAnsweredLate) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run through scripts/with-xvfb)";
  telvo::testing::TempDir home;
  telvo::secrets::StoredAuthSession session;
  session.access_token = "tok";
  session.refresh_token = "refresh-tok";
  session.user.id = "u1";
  session.user.display_name = "سارا";

  telvo::test::StandInSecretService::Setup setup;
  setup.attributes = {{"service", telvo::secrets::kService}, {"username", telvo::secrets::kAccount}};
  setup.secret = telvo::secrets::serialize_stored_session(session);
  setup.locked = true;
  setup.answer_after = 5s;
  telvo::test::StandInSecretService keyring(setup);
  ASSERT_TRUE(keyring.ready()) << keyring.error();

  telvo::test_process::Child program(
      {(telvo::test_process::self_dir() / "telvo").string()},
      telvo::test_process::environment({{"XDG_DATA_HOME", (home.path() / "data").string()},
                                        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                        {"XDG_CACHE_HOME", (home.path() / "cache").string()},
                                        {"TELVO_LOG", "debug"},
                                        {"NO_COLOR", "1"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}},
                                       {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output("Loaded Telvo session from Linux Secret Service", 60s))
      << program.out() << program.err();
  EXPECT_EQ(program.out().find("Secret Service unavailable"), std::string::npos) << program.out();
  EXPECT_EQ(keyring.prompts_shown(), 1);
  EXPECT_EQ(keyring.prompts_dismissed(), 0);
  EXPECT_FALSE(keyring.locked());
  EXPECT_FALSE(fs::exists(home.path() / "config" / "telvo" / "session.json"));
  program.stop();
}

}  // namespace
