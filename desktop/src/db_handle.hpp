#pragma once

// The program's one SQLite connection, shared behind one lock. Store calls
// never lock; callers hold a DbHandle::Lock around a call or a short run of
// calls. A holder that fails (throws) while holding the lock leaves it
// unusable for every later taker, so that a half-done run is not built upon.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <telvo/store/db.hpp>

namespace telvo {

class DbHandle {
  struct Shared {
    explicit Shared(store::Connection c) : conn(std::move(c)) {}
    std::mutex mutex;
    store::Connection conn;
    bool poisoned = false;
  };

 public:
  explicit DbHandle(store::Connection conn) : shared_(std::make_shared<Shared>(std::move(conn))) {}

  class Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (shared_ && lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) shared_->poisoned = true;
    }
    store::Connection& operator*() const { return shared_->conn; }
    store::Connection* operator->() const { return &shared_->conn; }
    store::Connection& conn() const { return shared_->conn; }
    // Marks the lock unusable for every later taker.
    void poison() const { shared_->poisoned = true; }

   private:
    friend class DbHandle;
    explicit Lock(Shared* shared)
        : shared_(shared), lock_(shared->mutex), unwinding_(std::uncaught_exceptions()) {}
    Shared* shared_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    int unwinding_ = 0;
  };

  // Waits for the lock; nothing when a former holder failed while holding it.
  std::optional<Lock> lock() const {
    Lock l(shared_.get());
    if (shared_->poisoned) return std::nullopt;
    return l;
  }

  bool same_connection(const DbHandle& other) const { return shared_ == other.shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace telvo
