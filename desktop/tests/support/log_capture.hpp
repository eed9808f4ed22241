#pragma once

// Records every log line written while it lives, as "level|target|message".

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace telvo::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // The lines of one target.
  std::vector<std::string> lines_of(const std::string& target) const;
  void clear();

  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace telvo::test
