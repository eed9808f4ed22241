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
#include <optional>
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

// The error's message without the D-Bus error name GDBus puts before a remote error's text.
std::string describe(const GError* error) {
  if (error == nullptr) return "unknown error";
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message;
}

// Bounds the wait for the Secret Service's answers within one operation.
// libsecret's blocking calls wait for D-Bus's default reply timeout (25 s per
// call), so a service that holds its name but never answers would freeze the
// UI thread for that long. Every call of an operation shares this
// cancellable, which a watchdog thread cancels once the service has kept an
// answer waiting for the limit; the call then returns at once and the
// operation counts as failed. A prompt the service has shown is the user's
// to answer, however long that takes: the clock stops while it is open
// (cancelling would dismiss it) and starts afresh once it is answered.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()), outer_(current_), watchdog_([this] { watch(); }) {
    current_ = this;
  }
  ~Deadline() {
    current_ = outer_;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // The operation running on this thread, if any; prompts find their deadline here.
  static Deadline* current() { return current_; }

  GCancellable* cancellable() const { return cancellable_; }

  // The user is answering a prompt: no limit until `resume`.
  void pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    changed_.notify_one();
  }
  // The service answered; its next answer has the whole limit again.
  void resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    started_ = std::chrono::steady_clock::now();
    changed_.notify_one();
  }

  bool expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }

  // The error's text, or plainly that the service did not answer in time.
  std::string describe(const GError* error) const {
    if (expired()) return fmt::format("no answer within {} ms", limit_.count());
    return secrets::describe(error);
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (paused_) {
        changed_.wait(lock);
        continue;
      }
      const auto started = started_;
      changed_.wait_until(lock, started + limit_, [&] { return done_ || paused_ || started_ != started; });
      if (done_ || paused_ || started_ != started) continue;
      expired_ = true;
      lock.unlock();
      g_cancellable_cancel(cancellable_);
      return;
    }
  }

  static thread_local Deadline* current_;

  std::chrono::milliseconds limit_;
  GCancellable* cancellable_;
  Deadline* outer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool paused_ = false;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;  // last: it reads the members above
};

thread_local Deadline* Deadline::current_ = nullptr;

constexpr const char* kServiceName = "org.freedesktop.secrets";

// Who holds the Secret Service's name on which bus. `owner` is the unique
// name, or empty while no one holds it (the first call may still start one,
// or be left waiting while the bus starts one that never takes it). An empty
// `bus` means the bus itself could not be asked: nothing is known then.
struct NameHolder {
  std::string bus;  // the bus's own id
  std::string owner;
  bool operator==(const NameHolder&) const = default;
};

// The bus daemon itself answers.
NameHolder service_holder() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return {};
  const gchar* guid = g_dbus_connection_get_guid(bus);
  NameHolder holder{guid != nullptr ? guid : "", {}};
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(kSecretServiceTimeout.count()), nullptr, &raw);
  ErrorPtr error(raw);
  g_object_unref(bus);
  if (reply == nullptr) {
    if (!g_dbus_error_is_remote_error(error.get())) return {};
    gchar* name = g_dbus_error_get_remote_error(error.get());
    const bool unowned = g_strcmp0(name, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0;
    g_free(name);
    return unowned ? holder : NameHolder{};
  }
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  holder.owner = owner;
  g_variant_unref(reply);
  return holder;
}

// A Secret Service that let an operation run out of time is not asked again
// while its name is held as it was then: each later operation (a token
// refresh saves on the UI thread) would otherwise wait the whole limit once
// more. That covers a daemon that holds the name and never answers, and one
// whose start never ends, which leaves the name with no holder at all. A
// daemon that takes the name later, or a restarted one, has a new unique name
// and is asked afresh; once one answers, the earlier silence is forgotten.
class UnresponsiveService {
 public:
  static void remember(NameHolder holder) {
    std::lock_guard lock(mutex_);
    if (!holder.bus.empty()) holder_ = std::move(holder);
  }
  static void forget() {
    std::lock_guard lock(mutex_);
    holder_.reset();
  }
  static bool is(const NameHolder& holder) {
    std::lock_guard lock(mutex_);
    return !holder.bus.empty() && holder == holder_;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::optional<NameHolder> holder_;
};

// The prompt of an operation: the Prompt call is bounded like any other call;
// once the service has answered it, the deadline stops until the Completed
// signal. libsecret's own prompt would be dismissed by the deadline's
// cancellation however long the user has had it.
struct PromptWait {
  GDBusConnection* bus = nullptr;
  std::string owner;
  std::string path;
  Deadline* deadline = nullptr;
  GVariantType* result_type = nullptr;  // what the caller expects; none: anything
  guint completed_signal = 0;
  guint owner_watch = 0;
  bool finished = false;

  ~PromptWait() {
    g_clear_object(&bus);
    if (result_type != nullptr) g_variant_type_free(result_type);
  }
};

void finish_prompt(GTask* task, GVariant* result, GError* error) {
  auto* wait = static_cast<PromptWait*>(g_task_get_task_data(task));
  if (wait->finished) {
    if (error != nullptr) g_error_free(error);
    if (result != nullptr) g_variant_unref(result);
    return;
  }
  wait->finished = true;
  if (wait->completed_signal != 0) g_dbus_connection_signal_unsubscribe(wait->bus, wait->completed_signal);
  wait->completed_signal = 0;
  if (wait->owner_watch != 0) g_bus_unwatch_name(wait->owner_watch);
  wait->owner_watch = 0;
  if (wait->deadline != nullptr) wait->deadline->resume();
  if (error != nullptr) {
    g_task_return_error(task, error);
  } else {
    g_task_return_pointer(task, result, [](gpointer value) { g_variant_unref(static_cast<GVariant*>(value)); });
  }
}

void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
  auto* task = static_cast<GTask*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
    finish_prompt(task, nullptr, g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE,
                                                     "the prompt completed with an unexpected signature"));
    return;
  }
  gboolean dismissed = FALSE;
  GVariant* result = nullptr;
  g_variant_get(parameters, "(bv)", &dismissed, &result);
  // A dismissed prompt, or a result of another type, is no result: callers
  // then find nothing unlocked.
  const auto* wait = static_cast<PromptWait*>(g_task_get_task_data(task));
  if (dismissed || (wait->result_type != nullptr && !g_variant_is_of_type(result, wait->result_type))) {
    g_clear_pointer(&result, g_variant_unref);
  }
  finish_prompt(task, result, nullptr);
}

void on_prompt_owner_vanished(GDBusConnection*, const gchar*, gpointer data) {
  finish_prompt(static_cast<GTask*>(data), nullptr,
                g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED,
                                    "the Secret Service left the bus while its prompt was open"));
}

void on_prompt_shown(GObject* source, GAsyncResult* result, gpointer data) {
  auto* task = static_cast<GTask*>(data);
  auto* wait = static_cast<PromptWait*>(g_task_get_task_data(task));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) {
    // Out of time before the service showed it: take back whatever it may still show.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_dbus_connection_call(wait->bus, wait->owner.c_str(), wait->path.c_str(), "org.freedesktop.Secret.Prompt",
                             "Dismiss", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                             nullptr);
    }
    finish_prompt(task, nullptr, error);
  } else if (!wait->finished && wait->deadline != nullptr) {
    wait->deadline->pause();
  }
  g_object_unref(task);
}

void prompt_async(SecretService* service, SecretPrompt* prompt, const GVariantType* result_type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(service, cancellable, callback, user_data);
  g_task_set_check_cancellable(task, FALSE);
  auto* wait = new PromptWait;
  g_task_set_task_data(task, wait, [](gpointer data) { delete static_cast<PromptWait*>(data); });
  GDBusProxy* proxy = G_DBUS_PROXY(prompt);
  wait->bus = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
  gchar* owner = g_dbus_proxy_get_name_owner(proxy);
  wait->owner = owner != nullptr ? owner : kServiceName;
  g_free(owner);
  wait->path = g_dbus_proxy_get_object_path(proxy);
  wait->deadline = Deadline::current();
  if (result_type != nullptr) wait->result_type = g_variant_type_copy(result_type);
  const GDestroyNotify unref = g_object_unref;
  wait->completed_signal = g_dbus_connection_signal_subscribe(
      wait->bus, wait->owner.c_str(), "org.freedesktop.Secret.Prompt", "Completed", wait->path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, g_object_ref(task), unref);
  wait->owner_watch = g_bus_watch_name_on_connection(wait->bus, wait->owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     nullptr, on_prompt_owner_vanished, g_object_ref(task), unref);
  // An empty window id: the prompt is the keyring's own window.
  g_dbus_connection_call(wait->bus, wait->owner.c_str(), wait->path.c_str(), "org.freedesktop.Secret.Prompt",
                         "Prompt", g_variant_new("(s)", ""), G_VARIANT_TYPE("()"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         -1, cancellable, on_prompt_shown, task);
}

GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace
}  // namespace telvo::secrets

// The Secret Service proxy of our operations: libsecret's own, with the
// prompt handling above.
struct TelvoSecretService {
  SecretService parent;
};
struct TelvoSecretServiceClass {
  SecretServiceClass parent_class;
};
G_DEFINE_TYPE(TelvoSecretService, telvo_secret_service, SECRET_TYPE_SERVICE)
static void telvo_secret_service_init(TelvoSecretService*) {}
static void telvo_secret_service_class_init(TelvoSecretServiceClass* klass) {
  klass->parent_class.prompt_async = telvo::secrets::prompt_async;
  klass->parent_class.prompt_finish = telvo::secrets::prompt_finish;
}

namespace telvo::secrets {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

// A handle on the Secret Service client: it can address items only when a
// session bus is reachable. Each operation opens its own proxy, so a keyring
// daemon restarted meanwhile is met afresh.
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
    Operation op;
    auto failure = [](std::string text) { return std::unexpected(Miss{MissKind::Failure, std::move(text)}); };
    auto items = op.find(lookup_attributes().get());
    if (!items) return failure(std::move(items.error()));
    const guint count = g_list_length(items->get());
    if (count == 0) return std::unexpected(Miss{MissKind::NoItem, {}});
    if (count > 1) return failure(fmt::format("{} items match the session entry", count));
    // Asked even when the item looks locked: libsecret's idea of that is not
    // always brought up to date by an unlock, and the service refuses a locked item itself.
    auto* item = static_cast<SecretItem*>(items->get()->data);
    GError* raw = nullptr;
    secret_item_load_secret_sync(item, op.cancellable(), &raw);
    ErrorPtr error(raw);
    if (auto fault = op.fault(error.get())) return failure(std::move(*fault));
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return failure("the item holds no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) return failure("the secret is not UTF-8 text");
    return Secret{std::string(bytes, length), secret_item_get_modified(item)};
  }

  // Replaces the one matching item's secret, or creates the item.
  std::expected<void, std::string> write_text(const std::string& text) const {
    Operation op;
    auto items = op.find(lookup_attributes().get());
    if (!items) return std::unexpected(std::move(items.error()));
    const guint count = g_list_length(items->get());
    if (count > 1) return std::unexpected(fmt::format("{} items match the session entry", count));
    ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    GError* raw = nullptr;
    if (count == 1) {
      secret_item_set_secret_sync(static_cast<SecretItem*>(items->get()->data), value.get(), op.cancellable(), &raw);
    } else {
      AttributesPtr attributes(secret_attributes_build(&kSchema, "service", kService, "username", account_, "target",
                                                       kTarget, "application", kClientName, nullptr));
      const std::string label = fmt::format("{}@{}:{}", account_, kService, kTarget);
      secret_service_store_sync(op.service(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                value.get(), op.cancellable(), &raw);
    }
    ErrorPtr error(raw);
    if (auto fault = op.fault(error.get())) return std::unexpected(std::move(*fault));
    return {};
  }

  // Deletes every matching item; the result is of no interest to callers.
  void remove() const {
    Operation op;
    auto items = op.find(lookup_attributes().get());
    if (!items) return;
    for (GList* at = items->get(); at != nullptr; at = at->next) {
      GError* raw = nullptr;
      secret_item_delete_sync(static_cast<SecretItem*>(at->data), op.cancellable(), &raw);
      ErrorPtr error(raw);
      if (op.expired()) return;
    }
  }

 private:
  explicit Client(const char* account) : account_(account) {}

  // One operation: its deadline and its own proxy on the service.
  class Operation {
   public:
    Operation() : deadline_(kSecretServiceTimeout), holder_(service_holder()) {}
    ~Operation() {
      // A start that ran out of time may have ended meanwhile, with a holder that is no quicker.
      if (deadline_.expired()) {
        UnresponsiveService::remember(holder_.owner.empty() ? service_holder() : holder_);
      } else if (asked_) {
        UnresponsiveService::forget();
      }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    GCancellable* cancellable() const { return deadline_.cancellable(); }
    SecretService* service() const { return service_.get(); }
    bool expired() const { return deadline_.expired(); }

    // Every item that matches, unlocked where the keyring allows (which may
    // show the user a prompt); an item left locked is still listed.
    std::expected<ItemListPtr, std::string> find(GHashTable* attributes) {
      if (UnresponsiveService::is(holder_)) {
        return std::unexpected(
            fmt::format("no answer within {} ms earlier in this run", kSecretServiceTimeout.count()));
      }
      asked_ = true;
      GError* raw = nullptr;
      service_.reset(secret_service_open_sync(telvo_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE,
                                              cancellable(), &raw));
      ErrorPtr error(raw);
      if (auto fault = this->fault(error.get())) return std::unexpected(std::move(*fault));
      const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
      ItemListPtr items(
          secret_service_search_sync(service_.get(), &kSchema, attributes, flags, cancellable(), &raw));
      error.reset(raw);
      if (auto fault = this->fault(error.get())) return std::unexpected(std::move(*fault));
      return items;
    }

    // What went wrong, if anything: the error, or running out of time (an
    // unlock that ran out of time is not reported as an error by libsecret).
    std::optional<std::string> fault(const GError* error) const {
      if (error == nullptr && !deadline_.expired()) return std::nullopt;
      return deadline_.describe(error);
    }

   private:
    Deadline deadline_;
    NameHolder holder_;
    bool asked_ = false;
    ServicePtr service_;
  };

  AttributesPtr lookup_attributes() const {
    return AttributesPtr(secret_attributes_build(&kSchema, "service", kService, "username", account_, nullptr));
  }

  const char* account_;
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
