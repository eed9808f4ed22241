// The real program on a real X server (Xvfb) inside a private session bus.

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <vector>

#include <engine/test_harness.hpp>
#include <telvo/store/settings.hpp>

#include "process_runner.hpp"
#include "temp_db.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SmokeRun {
  std::string out;
  fs::path picture;
  bool skipped = false;
};

// Starts the program past onboarding on a private X server with the given
// screen (and window manager, if named), waits for its window, saves a picture
// of it and ends it.
void run_program(const telvo::testing::TempDir& tmp, const std::string& screen, SmokeRun& run,
                 const std::string& window_manager = "") {
  const fs::path data = tmp.path() / "data";
  {
    // Onboarding done, so the shell shows after the splash.
    auto conn = telvo::store::open_database(data / "telvo" / "telvo.db");
    ASSERT_TRUE(conn);
    auto settings = telvo::store::load_settings(*conn);
    ASSERT_TRUE(settings);
    settings->onboarding_completed = true;
    ASSERT_TRUE(telvo::store::save_settings(*conn, *settings));
  }
  const char* source = std::getenv("TELVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::create_directories(engine::TestHarness::output_dir());
  run.picture = fs::path(engine::TestHarness::output_dir()) /
                ("smoke-shell-" + screen + (window_manager.empty() ? "" : "-" + window_manager) + ".png");
  fs::remove(run.picture);

  const fs::path program = telvo::test_process::self_dir() / "telvo";
  telvo::test_process::Child child(
      {std::string(source) + "/scripts/with-xvfb", "bash", std::string(source) + "/desktop/tests/smoke_xvfb.sh",
       program.string(), run.picture.string()},
      telvo::test_process::environment({{"XDG_DATA_HOME", data.string()},
                                        {"XDG_CONFIG_HOME", (tmp.path() / "config").string()},
                                        {"XDG_CACHE_HOME", (tmp.path() / "cache").string()},
                                        {"TELVO_XVFB_SCREEN", screen},
                                        {"TELVO_SMOKE_WM", window_manager},
                                        {"NO_COLOR", "1"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}},
                                       {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TELVO_LOG"}));
  ASSERT_TRUE(child.started());
  const auto status = child.wait_exit(120s);
  ASSERT_TRUE(status);
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 77) {
    run.skipped = true;
    return;
  }
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << child.out() << child.err();
  run.out = child.out();
}

TEST(Smoke, WindowOpensWithShell) {
  telvo::testing::TempDir tmp;
  SmokeRun run;
  ASSERT_NO_FATAL_FAILURE(run_program(tmp, "1600x1000", run));
  if (run.skipped) GTEST_SKIP() << "no Xvfb here";
  const fs::path& picture = run.picture;

  EXPECT_NE(run.out.find("WINDOW_NAME=تلوو · Telvo\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("WINDOW_GEOMETRY=1280x840\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("WINDOW_POSITION=160,80\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("STOPPED"), std::string::npos);

  QImage image(QString::fromStdString(picture.string()));
  ASSERT_FALSE(image.isNull()) << picture;
  EXPECT_EQ(image.width(), 1280);
  EXPECT_EQ(image.height(), 840);
  // Not blank: the shell's panels, text and accents give many colours.
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 100U);
  // The Persian shell puts the sidebar on the right: its accent "+ New Task" button is there.
  int accent_right = 0;
  int accent_left = 0;
  for (int y = 60; y < 140; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 230 && c.green() < 110 && c.blue() > 90 && c.blue() < 140) (x > 1000 ? accent_right : accent_left)++;
    }
  }
  EXPECT_GT(accent_right, 500);
  EXPECT_LT(accent_left, accent_right / 10);
}

// A laptop screen lower than the window: the window fits the screen's height
// and keeps its top (the title bar and the page's header) on it.
TEST(Smoke, OnAScreenLowerThanTheWindowTheWindowFitsIt) {
  telvo::testing::TempDir tmp;
  SmokeRun run;
  ASSERT_NO_FATAL_FAILURE(run_program(tmp, "1366x768", run));
  if (run.skipped) GTEST_SKIP() << "no Xvfb here";
  EXPECT_NE(run.out.find("WINDOW_GEOMETRY=1280x768\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("WINDOW_POSITION=43,0\n"), std::string::npos) << run.out;
  QImage image(QString::fromStdString(run.picture.string()));
  ASSERT_FALSE(image.isNull()) << run.picture;
  EXPECT_EQ(image.height(), 768);
}

// The value of a "KEY=a<sep>b<sep>..." line of the run's output, as numbers.
std::vector<int> numbers_of(const std::string& out, const std::string& key) {
  std::vector<int> numbers;
  const std::size_t at = out.find(key + "=");
  if (at == std::string::npos) return numbers;
  const std::string line = out.substr(at + key.size() + 1, out.find('\n', at) - at - key.size() - 1);
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t used = 0;
    try {
      numbers.push_back(std::stoi(line.substr(i), &used));
    } catch (const std::exception&) {
      return {};
    }
    i += used + 1;  // the separator
  }
  return numbers;
}

// The same screen under a window manager: the whole frame, title bar and
// borders included, lies on the screen, and the window keeps its minimum.
TEST(Smoke, OnAScreenLowerThanTheWindowTheFramedWindowFitsIt) {
  telvo::testing::TempDir tmp;
  SmokeRun run;
  ASSERT_NO_FATAL_FAILURE(run_program(tmp, "1366x768", run, "openbox"));
  if (run.skipped) GTEST_SKIP() << "no Xvfb or openbox here";
  const std::vector<int> size = numbers_of(run.out, "WINDOW_GEOMETRY");
  const std::vector<int> at = numbers_of(run.out, "WINDOW_POSITION");
  const std::vector<int> extents = numbers_of(run.out, "WINDOW_FRAME_EXTENTS");  // left, right, top, bottom
  ASSERT_EQ(size.size(), 2U) << run.out;
  ASSERT_EQ(at.size(), 2U) << run.out;
  ASSERT_EQ(extents.size(), 4U) << run.out;
  EXPECT_GT(extents[2], 0) << "no title bar: " << run.out;
  EXPECT_GE(at[0] - extents[0], 0) << run.out;
  EXPECT_GE(at[1] - extents[2], 0) << run.out;
  EXPECT_LE(at[0] + size[0] + extents[1], 1366) << run.out;
  EXPECT_LE(at[1] + size[1] + extents[3], 768) << run.out;
  EXPECT_GE(size[0], 900) << run.out;
  EXPECT_GE(size[1], 620) << run.out;
}

}  // namespace
