// Runs the real program binary with chosen environments.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <telvo/store/items.hpp>

#include "damaged_file.hpp"
#include "launch.hpp"
#include "process_runner.hpp"
#include "temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvo::test_process::Child;
using telvo::test_process::environment;

// Launches the built program in a controlled environment and judges it from outside, by its
// output, its exit status and the files it leaves. Most Startup tests take base_env(), change a
// few variables and start the child; then they either wait for a log line and stop it, or wait for
// it to end by itself. The names listed here are first removed from the inherited environment, so
// the desktop, home and log settings of whoever runs the tests have no effect. The Launch tests
// near the end call start-up functions directly, in this process.
const std::vector<std::string> kDropped{"DISPLAY",          "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_DATA_HOME",
                                        "XDG_CONFIG_HOME",  "XDG_CACHE_HOME",  "HOME",             "TELVO_LOG",
                                        "NO_COLOR",         "DBUS_SESSION_BUS_ADDRESS"};

// Each test gets its own temporary directory, so no database or folder carries over from one test
// to the next. Runs within one test do share it.
class Startup : public ::testing::Test {
 protected:
  telvo::testing::TempDir tmp;
  fs::path program = telvo::test_process::self_dir() / "telvo";

  // Leaves the XDG data, config and cache variables unset, so unless a test sets them the program
  // falls back to folders under this HOME. The offscreen platform lets it run without a display.
  std::map<std::string, std::string> base_env() {
    fs::create_directories(tmp.path() / "home");
    return {{"HOME", (tmp.path() / "home").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_RUNTIME_DIR", tmp.path().string()},
            {"NO_COLOR", "1"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            // No bus: nothing may be autolaunched by the session lookup.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string()}};
  }

  // Values in env win over kDropped: HOME is in both, and the child sees the one from env. The
  // check is an EXPECT because a function that returns a value cannot use ASSERT.
  std::unique_ptr<Child> start(const std::map<std::string, std::string>& env) {
    auto child = std::make_unique<Child>(std::vector<std::string>{program.string()}, environment(env, kDropped));
    EXPECT_TRUE(child->started());
    return child;
  }
};

TEST_F(Startup, AbsoluteXdgDirectories) {
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  env["XDG_CONFIG_HOME"] = (tmp.path() / "config").string();
  env["XDG_CACHE_HOME"] = (tmp.path() / "cache").string();
  auto child = start(env);
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  ASSERT_TRUE(child->wait_for_output("db=" + db.string(), 20s)) << child->out() << child->err();
  // The log line naming the path comes before the database is opened, so the file may be a moment
  // late. The loop gives it up to 100 * 50 ms = 5 s.
  for (int i = 0; i < 100 && !fs::exists(db); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(db));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "config" / "telvo"));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "cache" / "telvo"));
  // With the XDG variables set, the default place under HOME must stay unused.
  EXPECT_FALSE(fs::exists(tmp.path() / "home" / ".local"));
  child->stop();
}

TEST_F(Startup, RelativeXdgValuesAreIgnored) {
  auto env = base_env();
  // The XDG rules accept absolute paths only. A relative value and an empty one both count as
  // unset, so the folders are expected under HOME.
  env["XDG_DATA_HOME"] = "relative/data";
  env["XDG_CONFIG_HOME"] = "";
  auto child = start(env);
  const fs::path db = tmp.path() / "home" / ".local" / "share" / "telvo" / "telvo.db";
  ASSERT_TRUE(child->wait_for_output("db=" + db.string(), 20s)) << child->out() << child->err();
  for (int i = 0; i < 100 && !fs::exists(db); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(db));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "home" / ".config" / "telvo"));
  child->stop();
}

TEST_F(Startup, DataDirectoryThatCannotBeCreatedIsFatal) {
  // A regular file stands where a parent folder is needed, so creating the data directory fails
  // for every user, root included.
  std::ofstream(tmp.path() / "plain-file") << "x";
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "plain-file" / "data").string();
  auto child = start(env);
  const auto status = child->wait_exit(20s);
  ASSERT_TRUE(status) << "the program kept running";
  EXPECT_TRUE(WIFEXITED(*status));
  // The exit status is meaningful only when WIFEXITED holds; a crash would fail the check before
  // this one.
  EXPECT_NE(WEXITSTATUS(*status), 0);
  // In words, not a debug dump of the error.
  EXPECT_NE(child->err().find("Failed to open Telvo SQLite database: io error: "), std::string::npos) << child->err();
  EXPECT_EQ(child->err().find("Io("), std::string::npos) << child->err();
  // The start-up line still came first; no window was opened (no window warnings).
  EXPECT_NE(child->out().find("Starting Telvo Native Linux v1.0.0"), std::string::npos);
  EXPECT_EQ(child->err().find("raise()"), std::string::npos);
}

TEST_F(Startup, NewerDatabaseIsRefusedWithAClearMessage) {
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  fs::create_directories(db.parent_path());
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // user_version holds the schema version. The program knows version 1, so 2 stands for a
    // database from a later release.
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE future (x); PRAGMA user_version = 2;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  // Taken after the database is closed and before the program starts, so a later difference can
  // only come from the program.
  const auto size = fs::file_size(db);
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  auto child = start(env);
  const auto status = child->wait_exit(20s);
  ASSERT_TRUE(status) << "the program kept running";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
  EXPECT_NE(child->err().find("Failed to open Telvo SQLite database: this database was written by a newer version "
                              "of Telvo (schema version 2; this version knows 1) and was left unchanged"),
            std::string::npos)
      << child->err();
  EXPECT_EQ(fs::file_size(db), size);
  // A -wal file would show that the program had already switched the database to WAL mode before
  // refusing it.
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
}

TEST_F(Startup, ADamagedDatabaseIsNamedAndLeftUnchanged) {
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  ASSERT_TRUE(telvo::test::make_database_with_damaged_schema(db));
  std::ifstream in(db, std::ios::binary);
  // The whole content is kept, not just the size, so that even a single rewritten byte in the
  // header would be noticed.
  const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  auto child = start(env);
  const auto status = child->wait_exit(20s);
  ASSERT_TRUE(status) << "the program kept running";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  // The text on stderr gives the cause without the "database error:" prefix that the log line
  // below carries, so the two are matched separately.
  EXPECT_NE(child->err().find("Failed to open Telvo SQLite database: " + db.string() +
                              " is damaged (database disk image is malformed) and was left unchanged\n"),
            std::string::npos)
      << child->err();
  // The log says so too.
  EXPECT_NE(child->out().find("error telvo_linux: The database " + db.string() +
                              " is damaged (database error: database disk image is malformed) and was left unchanged"),
            std::string::npos)
      << child->out();
  std::ifstream again(db, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), before);
}

// Returns only the permission bits, without the file type: a folder with mode 0700 gives 0700. A
// path that cannot be read gives 0, which equals none of the modes expected here, so a missing
// file fails the comparison.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(Startup, TheDataAndConfigFoldersAndTheDatabaseArePrivate) {
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  env["XDG_CONFIG_HOME"] = (tmp.path() / "config").string();
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  auto child = start(env);
  ASSERT_TRUE(child->wait_for_output("Starting Telvo", 20s)) << child->out() << child->err();
  // The -wal and -shm exist once the database is open in WAL mode.
  for (int i = 0; i < 200 && !fs::exists(db.string() + "-shm"); ++i) std::this_thread::sleep_for(50ms);
  // The data home is checked along with the telvo folder inside it, since the program has to
  // create both here.
  const std::pair<fs::path, mode_t> expected[] = {
      {tmp.path() / "data", 0700},          {tmp.path() / "data" / "telvo", 0700},
      {tmp.path() / "config" / "telvo", 0700}, {db, 0600},
      {db.string() + "-wal", 0600},         {db.string() + "-shm", 0600},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
  child->stop();
  // Nothing may have been narrowed, because the files and folders must be private from the moment
  // they are created and not corrected afterwards.
  EXPECT_EQ(child->out().find("Narrowed"), std::string::npos) << child->out();
}

TEST_F(Startup, WhatOthersCanReachIsNarrowedAndLogged) {
  const fs::path data = tmp.path() / "data" / "telvo";
  const fs::path config = tmp.path() / "config" / "telvo";
  const fs::path db = data / "telvo.db";
  fs::create_directories(data);
  fs::create_directories(config);
  {
    // The inner scope closes this connection before the modes are changed and the program starts,
    // so the program opens an ordinary closed database.
    auto conn = telvo::store::open_database(db);
    ASSERT_TRUE(conn);
  }
  // Write and search access count as much as read access.
  struct Case {
    fs::path path;
    mode_t before;
    mode_t after;
  };
  // None of these modes lets others read: 0733 gives them write and search, 0711 search only, 0622
  // write only. The owner's bits stay and the rest goes, so 0622 becomes 0600.
  const Case cases[] = {
      {data, 0733, 0700},
      {config, 0711, 0700},
      {db, 0622, 0600},
  };
  // chmod sets the modes explicitly, because those given at creation depend on the umask and on
  // the store.
  for (const Case& c : cases) ASSERT_EQ(::chmod(c.path.c_str(), c.before), 0);
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  env["XDG_CONFIG_HOME"] = (tmp.path() / "config").string();
  auto child = start(env);
  ASSERT_TRUE(child->wait_for_output("Starting Telvo", 20s)) << child->out() << child->err();
  for (int i = 0; i < 200 && !fs::exists(db.string() + "-shm"); ++i) std::this_thread::sleep_for(50ms);
  for (const Case& c : cases) {
    EXPECT_EQ(mode_of(c.path), c.after) << c.path;
    // The format pads to four octal digits, so the line reads "from mode 0733 to 0700".
    const std::string line = fmt::format("warning telvo_linux: Narrowed {} from mode {:04o} to {:04o}: other users "
                                         "had access to it",
                                         c.path.string(), c.before, c.after);
    EXPECT_TRUE(child->wait_for_output(line, 10s)) << child->out();
  }
  // SQLite gives the -wal and -shm the narrowed database's mode.
  EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);
  child->stop();
}

// A database that cannot be opened ends the start with its path and what on
// disk stands in the way, not SQLite's bare "unable to open database file".
TEST_F(Startup, ADatabaseThatCannotBeOpenedIsNamedWithTheCause) {
  const fs::path data = tmp.path() / "data" / "telvo";
  const fs::path db = data / "telvo.db";
  // The preparation is kept as a function, because each case needs its own broken layout and the
  // loop clears the data folder just before running it.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string message;
  };
  // Shared by the cases in which SQLite itself fails. The case with a file in place of the folder
  // fails earlier, while folders are being created, and so has an io error instead.
  const std::string kCannotOpen = "database error: unable to open database file: ";
  std::vector<Case> cases{
      {"the database path is a folder", [&] { fs::create_directories(db); },
       kCannotOpen + db.string() + " is a folder, not a file"},
      {"the data path is a file",
       [&] {
         fs::create_directories(data.parent_path());
         std::ofstream(data) << "x";
       },
       "io error: cannot create the folder " + data.string() + ": " + data.string() + " is a file, not a folder"},
      {"a dangling link",
       [&] {
         fs::create_directories(data);
         // The target's folder does not exist either, so SQLite cannot create the database through
         // the link.
         fs::create_symlink(tmp.path() / "gone" / "telvo.db", db);
       },
       kCannotOpen + db.string() + " is a link to " + (tmp.path() / "gone" / "telvo.db").string() +
           ", which does not exist"},
  };
  // Permissions bind only when not running as root.
  if (geteuid() != 0) {
    cases.push_back({"a folder that is not writable",
                     [&] {
                       fs::create_directories(data);
                       // Leaves read and search only (0500): the folder can be entered, but no
                       // database file can be created in it.
                       fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     kCannotOpen + "the folder " + data.string() + " is not writable"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Full rights come back before the removal, because emptying a folder needs write permission
    // on it.
    if (fs::exists(data)) fs::permissions(data, fs::perms::owner_all);
    fs::remove_all(tmp.path() / "data");
    c.prepare();
    auto env = base_env();
    env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
    auto child = start(env);
    const auto status = child->wait_exit(20s);
    ASSERT_TRUE(status) << "the program kept running";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    // The line break is part of the match, so the message must end right after the cause.
    EXPECT_NE(child->err().find("Failed to open Telvo SQLite database: " + c.message + "\n"),
              std::string::npos)
        << child->err();
  }
  // The last case may leave the folder read-only; this makes it writable again before the test
  // ends.
  if (fs::exists(data)) fs::permissions(data, fs::perms::owner_all);
}

// A file restored from a backup is in rollback-journal mode; damage in an index
// that no start-up read meets is still found before the switch to WAL
// rewrites the header: the program starts read-only, says so in the log, and
// the file keeps every byte.
TEST_F(Startup, DamageNoReadMeetsIsFoundAndTheFileLeftUnchanged) {
  const fs::path db = tmp.path() / "data" / "telvo" / "telvo.db";
  fs::create_directories(db.parent_path());
  std::int64_t root = 0;
  std::int64_t page_size = 0;
  {
    auto conn = telvo::store::open_database(db);
    ASSERT_TRUE(conn);
    // Adds 400 items, i from 0 to 399, with dates that repeat every 90 days: item 0 and item 90
    // both fall on 2026-01-01. Switching the journal mode to DELETE takes the file out of WAL
    // mode, as in a restored backup.
    ASSERT_TRUE(conn->execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399) "
        "INSERT INTO planner_items (id, title, scheduled_date, created_at, updated_at, origin_device_id) "
        "SELECT 'item-' || i, 'Review chapter ' || i, date('2026-01-01', (i % 90) || ' days'), 0, 0, 'd' FROM n;"
        "PRAGMA journal_mode = DELETE;"));
    // Finds the page where the date index starts, so that the damage hits that index and not the
    // table or the schema.
    auto stmt = conn->prepare("SELECT rootpage FROM sqlite_master WHERE name = 'idx_items_scheduled'");
    ASSERT_TRUE(stmt && *stmt->step());
    root = *stmt->i64(0);
    auto size = conn->prepare("PRAGMA page_size");
    ASSERT_TRUE(size && *size->step());
    page_size = *size->i64(0);
  }
  // SQLite numbers pages from 1, so page n starts at (n - 1) * page_size: with 4096-byte pages,
  // page 5 starts at byte 16384. Exactly one page is overwritten, after the connection above has
  // closed.
  ASSERT_TRUE(telvo::test::overwrite_with_noise(db, (root - 1) * page_size, static_cast<std::size_t>(page_size)));
  // Opens the file anew on each call, so the second call sees what is on disk at that time.
  const auto bytes = [&] {
    std::ifstream in(db, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::string before = bytes();
  auto env = base_env();
  env["XDG_DATA_HOME"] = (tmp.path() / "data").string();
  auto child = start(env);
  EXPECT_TRUE(child->wait_for_output("error telvo_linux: The database " + db.string() +
                                         " is damaged (database error: database disk image is malformed); Telvo "
                                         "writes nothing more to it",
                                     20s))
      << child->out() << child->err();
  child->stop();
  // Compared after the stop, so anything written while shutting down would show as well.
  EXPECT_EQ(bytes(), before);
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
}

TEST_F(Startup, StartupLineNamesTheDisplay) {
  // The offscreen platform from base_env() stays in force, so the label follows the variables
  // alone and nothing has to serve display :9.
  struct Case {
    std::map<std::string, std::string> env;
    std::string label;
  };
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":9"}}, "Wayland (Raster / QPainter)"},
      {{{"XDG_SESSION_TYPE", "Wayland"}}, "Wayland (Raster / QPainter)"},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":9"}}, "X11 (Raster / QPainter)"},
      {{}, "Linux Native (Qt 6)"},
  };
  for (const Case& c : cases) {
    auto env = base_env();
    // WAYLAND_DISPLAY decides by being set, even to an empty value, and wins over DISPLAY. The
    // session type is matched without regard to case.
    for (const auto& [k, v] : c.env) env[k] = v;
    auto child = start(env);
    const std::string want = "info telvo_linux: Starting Telvo Native Linux v1.0.0 (Qt 6) \u00b7 display=" + c.label +
                             " \u00b7 db=";
    EXPECT_TRUE(child->wait_for_output(want, 20s)) << child->out();
    child->stop();
  }
}

TEST_F(Startup, LogFilterAndColour) {
  {
    auto env = base_env();
    // base_env() sets NO_COLOR, so it has to go for the escape sequences to appear.
    env.erase("NO_COLOR");
    env["TELVO_LOG"] = "info";
    auto child = start(env);
    EXPECT_TRUE(child->wait_for_output("Starting Telvo", 20s));
    EXPECT_NE(child->out().find("\x1b["), std::string::npos);  // coloured without NO_COLOR
    child->stop();
  }
  {
    auto env = base_env();
    // The start-up line is logged at info level, so the warn filter must hide it. NO_COLOR is
    // still set in this run, so no escape sequence may appear.
    env["TELVO_LOG"] = "warn";
    auto child = start(env);
    const fs::path db = tmp.path() / "home" / ".local" / "share" / "telvo" / "telvo.db";
    for (int i = 0; i < 200 && !fs::exists(db); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(300ms);
    child->stop();
    EXPECT_EQ(child->out().find("Starting Telvo"), std::string::npos) << child->out();
    EXPECT_EQ(child->out().find("\x1b["), std::string::npos);
  }
}

TEST_F(Startup, NoDisplayEndsWithAMessageBeforeWritingAnything) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {{}, "Failed to open Telvo Qt 6 window: no display to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
      // A display that nothing serves: the framework's complaint, in our words.
      {{{"DISPLAY", ":4999"}}, "Failed to open Telvo Qt 6 window: could not connect to display :4999"},
  };
  for (const Case& c : cases) {
    // A fresh home for each case, so that the emptiness check at the end concerns this run alone.
    telvo::testing::TempDir home;
    // A scrubbed environment: no platform, no display, a fresh home.
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                           {"HOME", home.path().string()},
                                           {"ASAN_OPTIONS", "detect_leaks=0"},
                                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()}};
    for (const auto& [k, v] : c.env) env[k] = v;
    // The list goes to the child as it is, not through environment(), so only the variables named
    // here are set.
    std::vector<std::string> scrubbed;
    for (const auto& [k, v] : env) scrubbed.push_back(k + "=" + v);
    Child child(std::vector<std::string>{program.string()}, scrubbed);
    ASSERT_TRUE(child.started());
    const auto status = child.wait_exit(20s);
    ASSERT_TRUE(status) << "the program kept running";
    // Qt aborts the process when its platform plugin cannot connect. The program has to end with a
    // normal exit and its own message, so death by a signal is a failure here.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal: " << child.err();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(child.err().find(c.message + "\n"), std::string::npos) << child.err();
    // Even an empty data or config folder would fail this, so the display has to be checked before
    // any folder is made.
    EXPECT_TRUE(fs::is_empty(home.path())) << "something was written under HOME";
  }
}

TEST(Launch, MissingDisplayRules) {
  struct Case {
    std::map<std::string, std::string> env;
    bool missing;
  };
  // A session type alone does not count as a display, and an empty QT_QPA_PLATFORM counts as
  // unset. An empty WAYLAND_DISPLAY does count as a display, as it does for the label.
  const Case cases[] = {
      {{}, true},
      {{{"XDG_SESSION_TYPE", "wayland"}}, true},
      {{{"QT_QPA_PLATFORM", ""}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
      {{{"DISPLAY", ":0"}}, false},
      {{{"WAYLAND_DISPLAY", ""}}, false},
  };
  for (const Case& c : cases) {
    // The lookup is passed in as a function, so the cases need not change this process's real
    // environment. It returns nullopt for an unset variable and an empty string for one set to
    // nothing.
    const auto message = telvo::missing_display_message_with([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(message.has_value(), c.missing) << testing::PrintToString(c.env);
  }
}

// In-process parts of the launch.
TEST(Launch, DisplayLabelRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string_view label;
  };
  // The rows show the order of the rules: WAYLAND_DISPLAY, then the session type, then DISPLAY,
  // then the general label. The session type must match as a whole, so "waylandx" is not Wayland,
  // while an empty DISPLAY still means X11.
  const Case cases[] = {
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, "Wayland (Raster / QPainter)"},
      {{{"XDG_SESSION_TYPE", "WAYLAND"}}, "Wayland (Raster / QPainter)"},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, "X11 (Raster / QPainter)"},
      {{{"DISPLAY", ""}}, "X11 (Raster / QPainter)"},
      {{{"XDG_SESSION_TYPE", "waylandx"}}, "Linux Native (Qt 6)"},
      {{}, "Linux Native (Qt 6)"},
  };
  for (const Case& c : cases) {
    const auto label = telvo::display_backend_label_with([&](const char* name) -> std::optional<std::string> {
      if (auto it = c.env.find(name); it != c.env.end()) return it->second;
      return std::nullopt;
    });
    EXPECT_EQ(label, c.label);
  }
}

TEST(Launch, EmbeddedAssets) {
  telvo::EmbeddedAssets assets;
  const std::vector<std::string> all{"icons/telvo-logo-128.png", "icons/telvo-logo-64.png", "icons/telvo-logo.svg",
                                     "icons/zupo-celebrate.png"};
  // The listing gives full paths in sorted order. A trailing slash makes no difference, and an
  // empty path lists everything.
  EXPECT_EQ(assets.list("icons"), all);
  EXPECT_EQ(assets.list("icons/"), all);
  EXPECT_EQ(assets.list(""), all);
  // The path of a file is not a folder, so listing it gives an empty result and no error.
  EXPECT_TRUE(assets.list("icons/telvo-logo-64.png").empty());
  EXPECT_TRUE(assets.list("fonts").empty());

  const auto png = assets.load("icons/telvo-logo-64.png");
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 24U);
  // A PNG starts with one non-ASCII byte followed by these three letters, hence the offset of 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png->data()) + 1, 3), "PNG");
  // Width and height from the IHDR chunk.
  auto be32 = [&](std::size_t at) {
    // PNG stores numbers with the highest byte first. An 8-byte signature, a 4-byte length and a
    // 4-byte chunk type come before the width, which puts it at 16 and the height at 20.
    const auto* b = png->data() + at;
    return (std::uint32_t{b[0]} << 24U) | (std::uint32_t{b[1]} << 16U) | (std::uint32_t{b[2]} << 8U) | b[3];
  };
  EXPECT_EQ(be32(16), 64U);
  EXPECT_EQ(be32(20), 64U);
  EXPECT_EQ((*png)[24], 8);  // 8-bit
  EXPECT_EQ((*png)[25], 6);  // RGBA
  const auto big = assets.load("icons/telvo-logo-128.png");
  ASSERT_TRUE(big);
  // Byte 19 is the lowest byte of the width; 128 fits into it.
  EXPECT_EQ((*big)[19], 128);
  const auto mascot = assets.load("icons/zupo-celebrate.png");
  ASSERT_TRUE(mascot);
  EXPECT_EQ((*mascot)[19], 128);
  const auto svg = assets.load("icons/telvo-logo.svg");
  ASSERT_TRUE(svg);
  const std::string svg_text(reinterpret_cast<const char*>(svg->data()), svg->size());
  EXPECT_NE(svg_text.find("width=\"512\""), std::string::npos);
  EXPECT_NE(svg_text.find("viewBox=\"0 0 64 64\""), std::string::npos);
  // The same bytes again, without a copy.
  EXPECT_EQ(assets.load("icons/telvo-logo-64.png")->data(), png->data());

  // Paths must match exactly: another letter case, a leading slash or a "./" finds nothing.
  EXPECT_FALSE(assets.load("Icons/telvo-logo-64.png"));
  EXPECT_FALSE(assets.load("/icons/telvo-logo-64.png"));
  EXPECT_FALSE(assets.load("./icons/telvo-logo-64.png"));
  EXPECT_FALSE(assets.load("fonts/Inter-Regular.otf"));

  EXPECT_EQ(telvo::embedded_fonts().size(), 8U);
}

TEST(Launch, FirstTrayText) {
  telvo::testing::TempDb db;
  const std::string today = "2030-05-06";
  db.exec("UPDATE user_settings SET language_code = 'en'");
  // Stores one item with the given status; a null date leaves it unscheduled. The ASSERT inside
  // ends only this lambda, not the whole test.
  auto add = [&](const std::string& id, const char* date, const char* status) {
    telvo::models::PlannerItem item;
    item.id = id;
    item.title = "t";
    if (date != nullptr) item.scheduled_date = date;
    item.status = telvo::models::parse<telvo::models::PlannerItemStatus>(status);
    ASSERT_TRUE(telvo::store::upsert_planner_item(db.conn(), item, true));
  };
  add("a", "2030-05-06", "done");
  add("b", "2030-05-06", "done");
  add("c", "2030-05-06", "todo");
  add("d", "2030-05-06", "in_progress");
  add("e", "2030-05-06", "todo");
  add("f", "2030-05-06", "cancelled");
  add("g", "2030-05-07", "done");
  add("h", nullptr, "done");
  add("i", "2030-05-06", "todo");
  ASSERT_TRUE(telvo::store::delete_planner_item(db.conn(), "i", true));  // deleted: not counted
  auto t = telvo::first_tray_text(db.conn(), today);
  EXPECT_FALSE(t.persian);
  // Six items remain on the day, a to f. The cancelled f is left out of the total, which makes 5,
  // and a and b are done. g lies on another day and h has no date, so neither counts although both
  // are done.
  EXPECT_EQ(t.text, "Today: 2/5 done");
  db.exec("UPDATE user_settings SET language_code = 'fa', numeral_system = 'persian'");
  t = telvo::first_tray_text(db.conn(), today);
  EXPECT_TRUE(t.persian);
  // The digits stay Latin even though the settings ask for Persian numerals.
  EXPECT_EQ(t.text, "امروز: 2 از 5 انجام شد");
  db.exec("DELETE FROM user_settings");
  // With neither a settings row nor an items table, the text must still come out: it falls back to
  // Persian with zero counts and reports no error.
  db.exec("DROP TABLE planner_items");
  t = telvo::first_tray_text(db.conn(), today);
  EXPECT_TRUE(t.persian);
  EXPECT_EQ(t.text, "امروز: 0 از 0 انجام شد");
}

}  // namespace
