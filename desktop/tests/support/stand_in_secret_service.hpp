#pragma once

// A stand-in for the desktop's Secret Service: owns org.freedesktop.secrets on
// the test's private bus, on its own thread and connection, with one
// collection (the "default" alias) holding at most one item. Its keyring can
// start locked; an unlock then returns a prompt that the "user" answers after
// a set time, and that a Dismiss call closes. gnome-keyring cannot be made to
// show a prompt that someone answers late without a display and a person,
// hence the stand-in. It speaks only the plain (unencrypted) transfer.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace telvo::test {

class StandInSecretService {
 public:
  struct Setup {
    std::map<std::string, std::string> attributes;  // the item's attributes
    std::optional<std::string> secret;               // the item's secret; none: no item
    bool locked = false;                             // the keyring is locked at the start
    std::chrono::milliseconds answer_after{0};       // how long the user takes to answer an unlock prompt
  };

  explicit StandInSecretService(Setup setup);
  ~StandInSecretService();
  StandInSecretService(const StandInSecretService&) = delete;
  StandInSecretService& operator=(const StandInSecretService&) = delete;

  // True once the name is held; else `error()` says why.
  bool ready() const;
  std::string error() const;

  // The item's secret now; none once there is no item.
  std::optional<std::string> secret() const;
  bool locked() const;
  int prompts_shown() const;      // Prompt calls answered
  int prompts_dismissed() const;  // prompts closed by a Dismiss call

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace telvo::test
