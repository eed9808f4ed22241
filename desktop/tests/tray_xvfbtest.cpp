// The real program on a real X server (Xvfb) with the real
// status-notifier-watcher on the private session bus that scripts/with-xvfb
// starts. The test plays the desktop's tray host.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <telvo/store/settings.hpp>

#include "bus_process.hpp"
#include "process_runner.hpp"
#include "qt_test_env.hpp"
#include "status_notifier_host.hpp"
#include "temp_db.hpp"

static auto* const kQtEnv = testing::AddGlobalTestEnvironment(new telvo::test::QtAppEnvironment);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramWithWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run through scripts/with-xvfb)";
    // A fresh English database with onboarding completed.
    auto conn = telvo::store::open_database(tmp_.path() / "data" / "telvo" / "telvo.db");
    ASSERT_TRUE(conn);
    auto settings = telvo::store::load_settings(*conn);
    ASSERT_TRUE(settings);
    settings->language_code = telvo::models::Language::En;
    settings->calendar_system = telvo::models::CalendarSystem::Gregorian;
    settings->numeral_system = telvo::models::NumeralSystem::Latin;
    settings->onboarding_completed = true;
    ASSERT_TRUE(telvo::store::save_settings(*conn, *settings));

    watcher_ = telvo::test::start_status_notifier_watcher();
    ASSERT_TRUE(watcher_->ready());
  }

  std::unique_ptr<telvo::test_process::Child> start_program() {
    return std::make_unique<telvo::test_process::Child>(
        std::vector<std::string>{(telvo::test_process::self_dir() / "telvo").string()},
        telvo::test_process::environment({{"XDG_DATA_HOME", (tmp_.path() / "data").string()},
                                          {"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
                                          {"XDG_CACHE_HOME", (tmp_.path() / "cache").string()},
                                          {"NO_COLOR", "1"},
                                          {"ASAN_OPTIONS", "detect_leaks=0"}},
                                         {"TELVO_LOG", "WAYLAND_DISPLAY"}));
  }

  // Waits while reading the program's output, so its pipe never fills.
  static bool wait_for(telvo::test_process::Child& program, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout) {
    return telvo::test::wait_until(
        [&] {
          (void)program.wait_for_output(std::string(1, '\0'), 10ms);
          return done();
        },
        timeout);
  }

  telvo::testing::TempDir tmp_;
  std::unique_ptr<telvo::test::BusProcess> watcher_;
};

TEST_F(ProgramWithWatcher, TheItemIsRegisteredWithTodaysProgressInItsTitle) {
  telvo::test::StatusNotifierHost host;
  ASSERT_TRUE(host.registered()) << host.error();
  auto program = start_program();
  ASSERT_TRUE(program->started());

  QStringList items;
  ASSERT_TRUE(wait_for(*program, [&] { return !(items = host.registered_items()).isEmpty(); }, 60s))
      << program->out() << program->err();
  ASSERT_EQ(items.size(), 1) << items.join(',').toStdString();
  // The watcher lists the item by its bus name (followed by its path).
  const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(program->pid());
  ASSERT_TRUE(items[0].startsWith(prefix)) << items[0].toStdString();
  const QString service = items[0].section(QLatin1Char('/'), 0, 0);

  EXPECT_EQ(host.item_property(service, QStringLiteral("Id")).toString(), QStringLiteral("ir.telvoplan.Telvo"));
  // Read again once the window's view has made its first reload and pushed its own text.
  (void)wait_for(*program, [] { return false; }, 3s);
  EXPECT_EQ(host.item_property(service, QStringLiteral("Title")).toString().toStdString(),
            "Telvo \u00b7 Today: 0/0 done");
  EXPECT_EQ(host.registered_items(), items);
  EXPECT_EQ(program->out().find("tray unavailable"), std::string::npos) << program->out();

  program->stop();  // by its pid
}

TEST_F(ProgramWithWatcher, WithoutAHostTheProgramRunsOnAfterOneWarning) {
  auto program = start_program();
  ASSERT_TRUE(program->started());
  const std::string warning =
      "StatusNotifierItem tray unavailable (continuing without tray): no StatusNotifierHost exists";
  ASSERT_TRUE(program->wait_for_output(warning, 60s)) << program->out() << program->err();
  // Still running a while later, and the warning came once.
  EXPECT_FALSE(program->wait_exit(2s)) << program->out() << program->err();
  const std::string out = program->out();
  EXPECT_EQ(out.find(warning), out.rfind(warning)) << out;
  program->stop();
}

}  // namespace
