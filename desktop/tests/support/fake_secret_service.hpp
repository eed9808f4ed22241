#pragma once

// FakeSecretService: holds the name org.freedesktop.secrets on the session bus
// and never answers a call made to it, as a hung keyring daemon would. No real
// Secret Service can be made to hang on demand, hence the fake.

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace telvo::test {

class FakeSecretService {
 public:
  FakeSecretService();
  ~FakeSecretService();
  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  // True once the name is held; else `error()` says why.
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  // Calls that reached it so far (none of them answered).
  int calls_swallowed() const;

 private:
  GDBusConnection* bus_ = nullptr;
  unsigned filter_ = 0;
  bool ready_ = false;
  std::string error_;
};

}  // namespace telvo::test
