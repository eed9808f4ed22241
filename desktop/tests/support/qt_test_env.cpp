/*
 * Keeps one QCoreApplication alive for the tests and turns its events by hand while they wait.
 */
#include "qt_test_env.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace telvo::test {

namespace {
// QCoreApplication refers to argc and argv for as long as it lives, so they are globals.
int g_argc = 1;
char g_arg0[] = "telvo-test";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

void QtAppEnvironment::SetUp() { app_ = std::make_unique<QCoreApplication>(g_argc, g_argv); }

void QtAppEnvironment::TearDown() { app_.reset(); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending, so the sleep keeps the loop from
    // spinning.
    QThread::msleep(5);
  }
  return true;
}

void pump_events(std::chrono::milliseconds duration) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < duration.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

}  // namespace telvo::test
