#include "secrets.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "module_logger.hpp"

namespace telvo::secrets {

namespace {

constexpr const char* kTarget = "default";
constexpr const char* kClientName = "telvo";

// Items are found by "service" and "username" alone, whatever else they carry.
const SecretSchema kSchema = {
    "ir.telvoplan.Telvo.Session",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::shared_ptr<spdlog::logger> log() { return desktop_log::module_logger("telvo_linux::secrets"); }

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string describe(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// Bounds one Secret Service operation. libsecret's blocking calls wait for
// D-Bus's default reply timeout (25 s per call), so a service that holds its
// name but never answers would freeze the UI thread for that long. Every call
// of an operation shares this cancellable, which a watchdog thread cancels
// once the time is up; the call then returns at once and the operation counts
// as failed, so the caller falls back to the file.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()), watchdog_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            expired_ = true;
            lock.unlock();
            g_cancellable_cancel(cancellable_);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // The error's text, or plainly that the service did not answer in time.
  std::string describe(const GError* error) const {
    std::lock_guard lock(mutex_);
    if (expired_) return fmt::format("no answer within {} ms", limit_.count());
    return secrets::describe(error);
  }

 private:
  std::chrono::milliseconds limit_;
  GCancellable* cancellable_;
  mutable std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;  // last: it reads the members above
};

// A handle on the Secret Service client: it can address items only when a
// session bus is reachable. Each operation drops the client's cached service
// connection when done, so a keyring daemon restarted meanwhile is met afresh.
class Client {
 public:
  static std::optional<Client> form(const char* account) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (bus == nullptr) return std::nullopt;
    g_object_unref(bus);
    return Client(account);
  }
  ~Client() {
    if (active_) secret_service_disconnect();
  }
  Client(Client&& other) noexcept : account_(other.account_), active_(std::exchange(other.active_, false)) {}
  Client& operator=(Client&&) = delete;

  enum class MissKind { NoItem, Failure };
  struct Miss {
    MissKind kind;
    std::string description;
  };

  struct Secret {
    std::string text;
    std::uint64_t modified = 0;  // the item's last change, seconds since the epoch; 0 when unknown
  };

  // The one matching item's secret as text. No item, several items and every
  // other failure are told apart.
  std::expected<Secret, Miss> read_text() const {
    const Deadline deadline(kSecretServiceTimeout);
    GError* raw = nullptr;
    ItemListPtr items(secret_password_searchv_sync(
        &kSchema, lookup_attributes().get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (error) return std::unexpected(Miss{MissKind::Failure, deadline.describe(error.get())});
    const guint count = g_list_length(items.get());
    if (count == 0) return std::unexpected(Miss{MissKind::NoItem, {}});
    if (count > 1) {
      return std::unexpected(Miss{MissKind::Failure, fmt::format("{} items match the session entry", count)});
    }
    auto* item = static_cast<SecretRetrievable*>(items.get()->data);
    ValuePtr value(secret_retrievable_retrieve_secret_sync(item, deadline.cancellable(), &raw));
    error.reset(raw);
    if (error) return std::unexpected(Miss{MissKind::Failure, deadline.describe(error.get())});
    if (!value) return std::unexpected(Miss{MissKind::Failure, "the item holds no secret"});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
      return std::unexpected(Miss{MissKind::Failure, "the secret is not UTF-8 text"});
    }
    return Secret{std::string(bytes, length), secret_retrievable_get_modified(item)};
  }

  // Replaces the one matching item's secret, or creates the item.
  std::expected<void, std::string> write_text(const std::string& text) const {
    const Deadline deadline(kSecretServiceTimeout);
    GError* raw = nullptr;
    ItemListPtr items(secret_password_searchv_sync(&kSchema, lookup_attributes().get(),
                                                   static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                                   deadline.cancellable(), &raw));
    ErrorPtr error(raw);
    if (error) return std::unexpected(deadline.describe(error.get()));
    const guint count = g_list_length(items.get());
    if (count > 1) return std::unexpected(fmt::format("{} items match the session entry", count));
    if (count == 1) {
      if (!SECRET_IS_ITEM(items.get()->data)) return std::unexpected(std::string("the item cannot be changed"));
      ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
      secret_item_set_secret_sync(SECRET_ITEM(items.get()->data), value.get(), deadline.cancellable(), &raw);
      error.reset(raw);
      if (error) return std::unexpected(deadline.describe(error.get()));
      return {};
    }
    AttributesPtr attributes(secret_attributes_build(&kSchema, "service", kService, "username", account_, "target",
                                                     kTarget, "application", kClientName, nullptr));
    const std::string label = fmt::format("{}@{}:{}", account_, kService, kTarget);
    secret_password_storev_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                deadline.cancellable(), &raw);
    error.reset(raw);
    if (error) return std::unexpected(deadline.describe(error.get()));
    return {};
  }

  // Deletes every matching item; the result is of no interest to callers.
  void remove() const {
    const Deadline deadline(kSecretServiceTimeout);
    GError* raw = nullptr;
    secret_password_clearv_sync(&kSchema, lookup_attributes().get(), deadline.cancellable(), &raw);
    ErrorPtr error(raw);
  }

 private:
  explicit Client(const char* account) : account_(account) {}

  AttributesPtr lookup_attributes() const {
    return AttributesPtr(secret_attributes_build(&kSchema, "service", kService, "username", account_, nullptr));
  }

  const char* account_;
  bool active_ = true;
};

// Written next to the target under a fresh name that is 0600 from its first
// moment and never follows a link, then renamed over the target.
bool write_private_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::random_device random;
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path;
    temp += fmt::format(".tmp-{:08x}", random());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

struct FileSession {
  StoredAuthSession session;
  std::int64_t modified = 0;  // the file's last write, seconds since the epoch
};

std::optional<FileSession> read_session_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto session = deserialize_stored_session(text);
  if (!session) return std::nullopt;
  struct stat st {};
  const std::int64_t modified = ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
  return FileSession{std::move(*session), modified};
}

}  // namespace

void save_session(const std::filesystem::path& session_path, const StoredAuthSession& session) {
  const std::string text = serialize_stored_session(session);
  if (auto client = Client::form(kAccount)) {
    auto stored = client->write_text(text);
    if (stored) {
      log()->debug("Saved Telvo session into Linux Secret Service");
      std::error_code ignored;
      std::filesystem::remove(session_path, ignored);
      return;
    }
    log()->warn("Secret Service unavailable while saving session, falling back to 0600 file: {}", stored.error());
  }
  (void)write_private_file(session_path, text);
}

std::optional<StoredAuthSession> load_session(const std::filesystem::path& session_path) {
  std::optional<StoredAuthSession> from_item;
  std::uint64_t item_modified = 0;
  if (auto client = Client::form(kAccount)) {
    auto secret = client->read_text();
    if (secret) {
      if (auto session = deserialize_stored_session(secret->text)) {
        from_item = std::move(*session);
        item_modified = secret->modified;
      }
    } else if (secret.error().kind == Client::MissKind::Failure) {
      log()->warn("Secret Service unavailable while reading session: {}", secret.error().description);
    }
  }
  // The newer of the two wins. A file normally exists only because the last
  // save could not reach the Secret Service; but one that a later, successful
  // save failed to remove is older than the item and must not bring back the
  // session it held. Within the same second the file wins, as it is written
  // only after the Secret Service refused a save.
  if (auto from_file = read_session_file(session_path)) {
    const bool item_is_newer = from_item && from_file->modified >= 0 &&
                               item_modified > static_cast<std::uint64_t>(from_file->modified);
    if (!item_is_newer) return std::move(from_file->session);
  }
  if (from_item) log()->debug("Loaded Telvo session from Linux Secret Service");
  return from_item;
}

void delete_session(const std::filesystem::path& session_path) {
  if (auto client = Client::form(kAccount)) client->remove();
  std::error_code ignored;
  std::filesystem::remove(session_path, ignored);
}

std::string_view credential_backend_label() {
  return Client::form(kProbeAccount) ? kSecretServiceLabel : kLocalFileLabel;
}

}  // namespace telvo::secrets
