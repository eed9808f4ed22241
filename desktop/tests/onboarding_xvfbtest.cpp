// The real program on a fresh home under Xvfb: the onboarding wizard shows,
// is clicked through to the end with xdotool (finishing offline) and the week
// page follows. Where to click comes from the same view run headless beside
// it; each real step is compared with that twin's painting and saved as a
// screenshot in the test output.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <telvo/calendar.hpp>
#include <telvo/store/settings.hpp>

#include "process_runner.hpp"
#include "settings_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using telvo::test_process::run_command;

// Mean difference per channel (0..255) of two pictures of one size; 255 when the sizes differ.
double mean_difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  long n = 0;
  for (int y = 0; y < a.height(); y += 2) {
    for (int x = 0; x < a.width(); x += 2) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      n += 3;
    }
  }
  return sum / static_cast<double>(n);
}

class WizardOnXvfb : public telvo::testing::SettingsFixture {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run through scripts/with-xvfb)";
    use_session_bus = true;
    const auto d = telvo::calendar::today();
    now.today = telvo::calendar::day_number_to_iso(telvo::calendar::gregorian_to_day_number(d));
    out_dir_ = fs::path(engine::TestHarness::output_dir()) / "onboarding-xvfb";
    fs::create_directories(out_dir_);
  }

  std::unique_ptr<telvo::test_process::Child> start_program() {
    return std::make_unique<telvo::test_process::Child>(
        std::vector<std::string>{(telvo::test_process::self_dir() / "telvo").string()},
        telvo::test_process::environment({{"XDG_DATA_HOME", (home_.path() / "data").string()},
                                          {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                          {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
                                          {"NO_COLOR", "1"},
                                          {"ASAN_OPTIONS", "detect_leaks=0"}},
                                         {"TELVO_LOG", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}));
  }

  // Saves the real window as <name>.png and compares it with the twin's painting.
  double shoot(const std::string& wid, const std::string& name) {
    std::this_thread::sleep_for(700ms);
    const fs::path real = out_dir_ / (name + ".png");
    run_command("import -window " + wid + " " + real.string());
    const fs::path twin = out_dir_ / (name + "-headless.png");
    h->paint().save(QString::fromStdString(twin.string()));
    return mean_difference(QImage(QString::fromStdString(real.string())).convertToFormat(QImage::Format_RGB32),
                           QImage(QString::fromStdString(twin.string())).convertToFormat(QImage::Format_RGB32));
  }

  // Clicks the element with `id` in the real window where the twin has it, and in the twin.
  void click(const std::string& wid, const std::string& id) {
    ASSERT_TRUE(reveal(id)) << id;
    const auto c = h->get(id).visible.center();
    run_command("xdotool mousemove --window " + wid + " " + std::to_string(static_cast<int>(c.x)) + " " +
        std::to_string(static_cast<int>(c.y)) + " click 1");
    ASSERT_TRUE(h->click(id)) << id;
  }

  telvo::testing::TempDir home_;
  fs::path out_dir_;
};

TEST_F(WizardOnXvfb, AFirstRunIsClickedThroughTheWizardToTheWeekPage) {
  auto program = start_program();
  ASSERT_TRUE(program->started());
  std::string wid;
  for (int i = 0; i < 600 && wid.empty(); ++i) {
    wid = run_command("xdotool search --onlyvisible --pid " + std::to_string(program->pid()) +
                      " 2>/dev/null | tail -n1");
    if (wid.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(wid.empty()) << program->out() << program->err();
  std::this_thread::sleep_for(2500ms);  // past the splash

  // The headless twin: a fresh store as well, the same window size and day.
  open();
  ASSERT_TRUE(h->exists("onboarding"));

  constexpr double kSame = 6.0;  // mean channel difference of the same screen
  EXPECT_LT(shoot(wid, "step0"), kSame);
  click(wid, "onb-next-btn");
  EXPECT_LT(shoot(wid, "step1"), kSame);
  click(wid, "onb-next-btn");  // leaves the use-case step: Work's preset
  EXPECT_LT(shoot(wid, "step2"), kSame);
  click(wid, "onb-next-btn");
  EXPECT_LT(shoot(wid, "step3"), kSame);
  click(wid, "onb-continue-offline");
  ASSERT_TRUE(h->exists("page-Week"));
  EXPECT_LT(shoot(wid, "week"), kSame);

  // The real program stored the finish.
  auto conn = telvo::store::open_database(home_.path() / "data" / "telvo" / "telvo.db");
  ASSERT_TRUE(conn);
  auto stored = telvo::store::load_settings(*conn);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->onboarding_completed);
  program->stop();
}

}  // namespace
