#pragma once

// A QCoreApplication for the whole test program, and waiting with events turning.

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace telvo::test {

// Register with testing::AddGlobalTestEnvironment; the application lives from
// the first test to the last, so Qt's bus connections close before exit.
class QtAppEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<QCoreApplication> app_;
};

// Processes events until `done` holds or the time is up; returns `done()`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes events for the given time.
void pump_events(std::chrono::milliseconds duration);

}  // namespace telvo::test
