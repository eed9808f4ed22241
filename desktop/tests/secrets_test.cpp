// Session keeping where no session bus can be reached: the client forms no
// handle, so everything goes to the private file without a log line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "log_capture.hpp"
#include "secrets.hpp"
#include "temp_db.hpp"

namespace telvo::secrets {
namespace {

TEST(SessionKeepingWithoutABus, TheFileServesSilentlyAndTheLabelSaysSo) {
  telvo::testing::TempDir runtime;
  // No bus address, no X display to autolaunch one, no user bus socket.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  telvo::testing::TempDir dir;
  const auto path = dir / "telvo" / "session.json";
  StoredAuthSession session;
  session.access_token = "a";
  session.refresh_token = "r";
  session.user.id = "u1";

  test::LogCapture log;
  EXPECT_EQ(credential_backend_label(), "Local Config (0600)");
  save_session(path, session);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), serialize_stored_session(session));

  EXPECT_EQ(load_session(path), session);
  delete_session(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(load_session(path), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace telvo::secrets
