#pragma once

// HangingActivation: makes org.freedesktop.secrets activatable on the test's
// private session bus (scripts/with-session-bus) by a stand-in program that
// the bus starts but that never takes the name, as a keyring daemon stuck at
// its start would: the bus holds every call to the name until its own
// activation timeout, far beyond the program's limit. On destruction the
// service file goes and every program the bus started for it is ended.

#include <filesystem>
#include <string>

namespace telvo::test {

class HangingActivation {
 public:
  HangingActivation();
  ~HangingActivation();
  HangingActivation(const HangingActivation&) = delete;
  HangingActivation& operator=(const HangingActivation&) = delete;

  // True once the service file is in place; else `error()` says why.
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  // How many times the bus has started the program so far.
  int starts() const;

 private:
  std::filesystem::path service_file_;
  std::filesystem::path pid_file_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace telvo::test
