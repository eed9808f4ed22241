// Session keeping on a private session bus with a real Secret Service
// (gnome-keyring-daemon), started and stopped by the tests; what the keyring
// holds is checked with secret-tool. A locked keyring whose prompt the user
// answers late, a service that never answers and one whose start never ends
// are stand-ins.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <sys/stat.h>

#include "bus_process.hpp"
#include "fake_secret_service.hpp"
#include "hanging_activation.hpp"
#include "log_capture.hpp"
#include "qt_test_env.hpp"
#include "secret_tool.hpp"
#include "stand_in_secret_service.hpp"
#include "secrets.hpp"
#include "temp_db.hpp"

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new telvo::test::QtAppEnvironment);

namespace telvo::secrets {
namespace {

using test::secret_tool;

StoredAuthSession session_for(const std::string& user_id, const std::string& token) {
  StoredAuthSession s;
  s.access_token = token;
  s.refresh_token = "refresh-" + token;
  s.user.id = user_id;
  s.user.display_name = "سارا";
  return s;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

mode_t file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

const std::string kSaved = "debug|telvo_linux::secrets|Saved Telvo session into Linux Secret Service";
const std::string kLoaded = "debug|telvo_linux::secrets|Loaded Telvo session from Linux Secret Service";
const std::string kNoService = "The name org.freedesktop.secrets was not provided by any .service files";

class SessionKeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    start_keyring();
    ASSERT_TRUE(keyring_->ready());
    std::filesystem::create_directories(path_.parent_path());
    // Items of earlier tests stay in the keyring file; start from none.
    secret_tool({"clear", "service", kService});
  }

  void start_keyring() { keyring_ = test::start_secret_service(); }
  void stop_keyring() { keyring_.reset(); }

  std::string item_secret() { return secret_tool({"lookup", "service", kService, "username", kAccount}).out; }

  telvo::testing::TempDir dir_;
  std::filesystem::path path_ = dir_ / "config" / "telvo" / "session.json";
  std::unique_ptr<test::BusProcess> keyring_;
};

TEST_F(SessionKeeping, SaveStoresTheItemRemovesTheFileAndLoadReadsTheItem) {
  write_file(path_, serialize_stored_session(session_for("old", "stale")), 0600);
  const StoredAuthSession session = session_for("u1", "tok-1");
  test::LogCapture log;

  save_session(path_, session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kSaved});
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(item_secret(), serialize_stored_session(session));
  const std::string listing = secret_tool({"search", "--all", "service", kService}).out;
  EXPECT_NE(listing.find("attribute.username = auth_session_v1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.target = default"), std::string::npos) << listing;

  log.clear();
  EXPECT_EQ(load_session(path_), session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kLoaded});

  // A token refresh replaces the one item's secret.
  StoredAuthSession refreshed = session;
  refreshed.access_token = "tok-2";
  save_session(path_, refreshed);
  EXPECT_EQ(item_secret(), serialize_stored_session(refreshed));
  EXPECT_EQ(load_session(path_), refreshed);
  const std::string after = secret_tool({"search", "--all", "service", kService}).out;
  std::size_t items = 0;
  for (auto at = after.find("label = "); at != std::string::npos; at = after.find("label = ", at + 1)) ++items;
  EXPECT_EQ(items, 1u) << after;
}

TEST_F(SessionKeeping, AnItemStoredByAnEarlierRunIsFoundAndReplaced) {
  const StoredAuthSession earlier = session_for("u0", "earlier");
  ASSERT_EQ(secret_tool({"store", "--label=earlier", "service", kService, "username", kAccount, "target", "default"},
                        serialize_stored_session(earlier))
                .exit_code,
            0);
  EXPECT_EQ(load_session(path_), earlier);
  const StoredAuthSession now = session_for("u1", "now");
  save_session(path_, now);
  EXPECT_EQ(item_secret(), serialize_stored_session(now));
  EXPECT_EQ(load_session(path_), now);
}

TEST_F(SessionKeeping, WithoutASecretServiceTheFileIsWrittenPrivateAndReadBack) {
  stop_keyring();
  const StoredAuthSession session = session_for("u1", "tok");
  test::LogCapture log;
  save_session(path_, session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::secrets|Secret Service unavailable while "
                                                  "saving session, falling back to 0600 file: " + kNoService});
  EXPECT_EQ(file_mode(path_) & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(file_mode(path_)));
  EXPECT_EQ(read_file(path_), serialize_stored_session(session));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path_.parent_path()), {}), 1);

  log.clear();
  EXPECT_EQ(load_session(path_), session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::secrets|Secret Service unavailable while "
                                                  "reading session: " + kNoService});

  // A later save that reaches the Secret Service stores the item and removes the leftover file.
  start_keyring();
  ASSERT_TRUE(keyring_->ready());
  save_session(path_, session);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(item_secret(), serialize_stored_session(session));
}

TEST_F(SessionKeeping, TheFileReplacesAWiderFileAndALinkWithoutTouchingTheirTarget) {
  stop_keyring();
  write_file(path_, "old text", 0644);
  save_session(path_, session_for("u1", "a"));
  EXPECT_EQ(file_mode(path_) & 07777, 0600u);
  EXPECT_EQ(read_file(path_), serialize_stored_session(session_for("u1", "a")));

  const std::filesystem::path elsewhere = dir_ / "elsewhere.txt";
  write_file(elsewhere, "not yours", 0644);
  std::filesystem::remove(path_);
  std::filesystem::create_symlink(elsewhere, path_);
  save_session(path_, session_for("u1", "b"));
  EXPECT_TRUE(S_ISREG(file_mode(path_)));
  EXPECT_EQ(file_mode(path_) & 07777, 0600u);
  EXPECT_EQ(read_file(elsewhere), "not yours");
  EXPECT_EQ(file_mode(elsewhere) & 07777, 0644u);
}

TEST_F(SessionKeeping, WhenBothHoldASessionTheFileIsTheNewerAndWins) {
  save_session(path_, session_for("u1", "older-in-keyring"));
  write_file(path_, serialize_stored_session(session_for("u1", "newer-in-file")), 0600);
  test::LogCapture log;
  EXPECT_EQ(load_session(path_), session_for("u1", "newer-in-file"));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SessionKeeping, AFileLeftBehindByANewerSaveDoesNotWin) {
  // The file from a save that could not reach the Secret Service, a minute ago...
  write_file(path_, serialize_stored_session(session_for("u1", "older-in-file")), 0600);
  std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  // ...then a save that reached it but could not remove the file (the item
  // is stored as that save would have stored it).
  const StoredAuthSession newer = session_for("u1", "newer-in-keyring");
  ASSERT_EQ(secret_tool({"store", "--label=x", "service", kService, "username", kAccount},
                        serialize_stored_session(newer))
                .exit_code,
            0);
  test::LogCapture log;
  EXPECT_EQ(load_session(path_), newer);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kLoaded});
}

TEST_F(SessionKeeping, AnItemThatDoesNotDecodeIsPassedOverSilently) {
  ASSERT_EQ(secret_tool({"store", "--label=x", "service", kService, "username", kAccount}, "{not json").exit_code, 0);
  test::LogCapture log;
  EXPECT_EQ(load_session(path_), std::nullopt);
  write_file(path_, serialize_stored_session(session_for("u9", "file")), 0600);
  EXPECT_EQ(load_session(path_), session_for("u9", "file"));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(item_secret(), "{not json");
}

TEST_F(SessionKeeping, SeveralMatchingItemsAreAFailureNotAChoice) {
  for (const char* app : {"one", "two"}) {
    ASSERT_EQ(secret_tool({"store", "--label=x", "service", kService, "username", kAccount, "application", app},
                          serialize_stored_session(session_for(app, app)))
                  .exit_code,
              0);
  }
  test::LogCapture log;
  EXPECT_EQ(load_session(path_), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::secrets|Secret Service unavailable while "
                                                  "reading session: 2 items match the session entry"});
  log.clear();
  save_session(path_, session_for("u1", "x"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning|telvo_linux::secrets|Secret Service unavailable while "
                                                  "saving session, falling back to 0600 file: 2 items match the "
                                                  "session entry"});
  EXPECT_EQ(read_file(path_), serialize_stored_session(session_for("u1", "x")));
}

TEST_F(SessionKeeping, NothingStoredLoadsNothingAndLogsNothing) {
  test::LogCapture log;
  EXPECT_EQ(load_session(path_), std::nullopt);
  delete_session(path_);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SessionKeeping, DeleteRemovesTheItemAndTheFile) {
  save_session(path_, session_for("u1", "a"));
  write_file(path_, "leftover", 0600);
  test::LogCapture log;
  delete_session(path_);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_NE(secret_tool({"lookup", "service", kService, "username", kAccount}).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(load_session(path_), std::nullopt);
}

TEST_F(SessionKeeping, SignOutWithTheServiceAwayLeavesTheItemForTheNextStart) {
  const StoredAuthSession session = session_for("u1", "kept");
  save_session(path_, session);
  stop_keyring();
  write_file(path_, serialize_stored_session(session), 0600);
  delete_session(path_);
  EXPECT_FALSE(std::filesystem::exists(path_));

  start_keyring();
  ASSERT_TRUE(keyring_->ready());
  EXPECT_EQ(load_session(path_), session);
}

TEST_F(SessionKeeping, TheLabelNamesTheSecretServiceAndTheProbeStoresNothing) {
  EXPECT_EQ(credential_backend_label(), "Freedesktop Secret Service (D-Bus)");
  stop_keyring();
  // The client can still address items over the bus; it only fails when used.
  EXPECT_EQ(credential_backend_label(), "Freedesktop Secret Service (D-Bus)");
  start_keyring();
  ASSERT_TRUE(keyring_->ready());
  EXPECT_NE(secret_tool({"lookup", "service", kService, "username", kProbeAccount}).exit_code, 0);
}

using Clock = std::chrono::steady_clock;

Clock::duration took(const std::function<void()>& operation) {
  const auto start = Clock::now();
  operation();
  return Clock::now() - start;
}

// A keyring locked at login (auto-login, fingerprint, after suspend): every
// operation unlocks it through a prompt, which the user answers well after
// the limit on the service's answers has passed.
class SessionKeepingWithALockedKeyring : public ::testing::Test {
 protected:
  static constexpr auto kUserAnswersAfter = std::chrono::seconds(5);

  test::StandInSecretService::Setup locked_keyring(std::optional<StoredAuthSession> stored) {
    test::StandInSecretService::Setup setup;
    setup.attributes = {{"service", kService}, {"username", kAccount}, {"target", "default"}};
    if (stored) setup.secret = serialize_stored_session(*stored);
    setup.locked = true;
    setup.answer_after = kUserAnswersAfter;
    return setup;
  }

  telvo::testing::TempDir dir_;
  std::filesystem::path path_ = dir_ / "config" / "telvo" / "session.json";
};

TEST_F(SessionKeepingWithALockedKeyring, TheSessionLoadsOnceThePromptIsAnsweredLate) {
  const StoredAuthSession session = session_for("u1", "tok");
  test::StandInSecretService keyring(locked_keyring(session));
  ASSERT_TRUE(keyring.ready()) << keyring.error();
  test::LogCapture log;

  std::optional<StoredAuthSession> loaded;
  EXPECT_GE(took([&] { loaded = load_session(path_); }), kUserAnswersAfter);
  EXPECT_EQ(loaded, session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kLoaded});
  EXPECT_EQ(keyring.prompts_shown(), 1);
  EXPECT_EQ(keyring.prompts_dismissed(), 0);
  EXPECT_FALSE(keyring.locked());
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SessionKeepingWithALockedKeyring, SaveAndDeleteWaitForThePromptAndUseTheItem) {
  const StoredAuthSession earlier = session_for("u1", "earlier");
  const StoredAuthSession now = session_for("u1", "now");
  struct Case {
    const char* what;
    std::optional<StoredAuthSession> stored;
    std::function<void(const std::filesystem::path&)> operation;
    std::optional<std::string> item_after;
  };
  const Case cases[] = {
      {"a token refresh replaces the item's secret", earlier, [&](auto& path) { save_session(path, now); },
       serialize_stored_session(now)},
      {"a sign-in creates the item", std::nullopt, [&](auto& path) { save_session(path, now); },
       serialize_stored_session(now)},
      {"a sign-out deletes the item", earlier, [](auto& path) { delete_session(path); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::StandInSecretService keyring(locked_keyring(c.stored));
    ASSERT_TRUE(keyring.ready()) << keyring.error();
    test::LogCapture log;
    c.operation(path_);
    EXPECT_EQ(keyring.secret(), c.item_after);
    EXPECT_EQ(keyring.prompts_shown(), 1);
    EXPECT_EQ(keyring.prompts_dismissed(), 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.rfind("warning", 0), std::string::npos) << line;
  }
}

// How long a call that waited for the keyring may take, and one that did not.
const auto kWaitedAtMost = kSecretServiceTimeout + std::chrono::milliseconds(1500);
const auto kNoWait = std::chrono::milliseconds(500);
const std::string kUnavailable = "warning|telvo_linux::secrets|Secret Service unavailable while ";

// A session file (0600) holding session_for("u1", "tok").
std::filesystem::path stored_session_file(const telvo::testing::TempDir& dir) {
  const std::filesystem::path path = dir / "config" / "telvo" / "session.json";
  std::filesystem::create_directories(path.parent_path());
  write_file(path, serialize_stored_session(session_for("u1", "tok")), 0600);
  return path;
}

// The first read of a run waits for the keyring once, then the file serves.
void expect_first_load_waits_once(const std::filesystem::path& path, const StoredAuthSession& session) {
  std::optional<StoredAuthSession> loaded;
  const auto first = took([&] { loaded = load_session(path); });
  EXPECT_GE(first, kSecretServiceTimeout);
  EXPECT_LT(first, kWaitedAtMost);
  EXPECT_EQ(loaded, session);
}

// After a run waited once for a keyring that never answered: a token refresh,
// another read and a sign-out use the file at once. Gives the refreshed session.
StoredAuthSession expect_later_calls_do_not_wait(const std::filesystem::path& path, const StoredAuthSession& session,
                                                 test::LogCapture& log) {
  log.clear();
  StoredAuthSession refreshed = session;
  refreshed.access_token = "tok-2";
  EXPECT_LT(took([&] { save_session(path, refreshed); }), kNoWait);
  EXPECT_EQ(read_file(path), serialize_stored_session(refreshed));
  std::optional<StoredAuthSession> loaded;
  EXPECT_LT(took([&] { loaded = load_session(path); }), kNoWait);
  EXPECT_EQ(loaded, refreshed);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             kUnavailable + "saving session, falling back to 0600 file: no answer within 2000 ms earlier "
                                      "in this run",
                             kUnavailable + "reading session: no answer within 2000 ms earlier in this run"}));
  EXPECT_LT(took([&] { delete_session(path); }), kNoWait);
  EXPECT_FALSE(std::filesystem::exists(path));
  return refreshed;
}

// A keyring daemon that holds its name but never answers would otherwise keep
// the UI thread for D-Bus's default timeout on every call; having waited once,
// the program does not ask it again.
TEST(SessionKeepingWithAHungService, OneWaitAtStartAndNoneOnTheOperationsThatFollow) {
  telvo::testing::TempDir dir;
  const std::filesystem::path path = stored_session_file(dir);
  const StoredAuthSession session = session_for("u1", "tok");
  test::FakeSecretService hung;
  ASSERT_TRUE(hung.ready()) << hung.error();
  test::LogCapture log;

  // The start: one wait, then the file serves.
  expect_first_load_waits_once(path, session);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kUnavailable + "reading session: no answer within 2000 ms"});
  const int calls = hung.calls_swallowed();
  EXPECT_GT(calls, 0);

  // A token refresh, another start's read, a sign-out: no wait, no call.
  expect_later_calls_do_not_wait(path, session, log);
  EXPECT_EQ(hung.calls_swallowed(), calls);
}

// A keyring the bus starts on demand whose start never ends: no one holds the
// name while the bus keeps the call waiting for it, far past the limit. The
// run waits once, as for a daemon that holds the name and never answers; a
// daemon that takes the name later is asked again.
TEST(SessionKeepingWithAHungActivation, OneWaitAndADaemonThatTakesTheNameLaterIsAskedAgain) {
  telvo::testing::TempDir dir;
  const std::filesystem::path path = stored_session_file(dir);
  const StoredAuthSession session = session_for("u1", "tok");
  test::HangingActivation activation;
  ASSERT_TRUE(activation.ready()) << activation.error();
  test::LogCapture log;

  expect_first_load_waits_once(path, session);
  EXPECT_EQ(activation.starts(), 1);
  EXPECT_FALSE(test::bus_name_has_owner(QStringLiteral("org.freedesktop.secrets")));
  EXPECT_EQ(log.lines(), std::vector<std::string>{kUnavailable + "reading session: no answer within 2000 ms"});

  // A token refresh, another read, a sign-out: no wait.
  const StoredAuthSession refreshed = expect_later_calls_do_not_wait(path, session, log);

  // The keyring daemon takes the name at last: it is asked, and keeps the session.
  auto keyring = test::start_secret_service();
  ASSERT_TRUE(keyring->ready());
  secret_tool({"clear", "service", kService});
  log.clear();
  save_session(path, refreshed);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kSaved});
  EXPECT_EQ(secret_tool({"lookup", "service", kService, "username", kAccount}).out,
            serialize_stored_session(refreshed));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(load_session(path), refreshed);

  // Having answered, it is trusted again: when it is gone, the next call
  // starts it once more, and that start, hanging too, is waited for once.
  keyring->stop();
  const auto again = took([&] { save_session(path, session); });
  EXPECT_GE(again, kSecretServiceTimeout);
  EXPECT_LT(again, kWaitedAtMost);
  EXPECT_EQ(activation.starts(), 2);
  EXPECT_LT(took([&] { save_session(path, session); }), kNoWait);
  EXPECT_EQ(read_file(path), serialize_stored_session(session));
}

}  // namespace
}  // namespace telvo::secrets
