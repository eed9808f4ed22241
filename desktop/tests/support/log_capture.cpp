/*
 * Swaps spdlog's default logger for one whose sink stores lines in memory, and puts the former
 * logger back at destruction. The sink and the capture share one mutex-guarded store, so a test
 * may read while other threads log. Captures that overlap must end in reverse order, or the wrong
 * default logger is restored.
 */
#include "log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace telvo::test {

namespace {
class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RecordingSink(std::shared_ptr<LogCapture::Shared> shared) : shared_(std::move(shared)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line(spdlog::level::to_string_view(msg.level).data(), spdlog::level::to_string_view(msg.level).size());
    line += '|';
    line.append(msg.logger_name.data(), msg.logger_name.size());
    line += '|';
    line.append(msg.payload.data(), msg.payload.size());
    // The base class's mutex orders the writers only; this one also keeps out lines() and clear().
    std::lock_guard lock(shared_->mutex);
    shared_->lines.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::shared_ptr<LogCapture::Shared> shared_;
};
}  // namespace

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()), previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<RecordingSink>(shared_));
  // A new logger starts at info level, so without this debug and trace lines would be dropped.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lines;
}

std::vector<std::string> LogCapture::lines_of(const std::string& target) const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    // For "info|capture|a|b", first is 4 and second is 12, so the target is the 7 characters from
    // 5; bars in the message do no harm.
    const auto first = line.find('|');
    const auto second = line.find('|', first + 1);
    if (line.substr(first + 1, second - first - 1) == target) out.push_back(line);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(shared_->mutex);
  shared_->lines.clear();
}

}  // namespace telvo::test
