/*
 * Serves a one-item secret collection from a thread of its own, so clients that block the test's
 * thread still get answers. The constructor waits until serve() has registered the objects and
 * tried to take the name; GLib then dispatches calls and property reads to Impl on that thread. A
 * locked collection opens through a prompt: Unlock creates it, Prompt starts a timer, and the
 * timer clears the lock and emits Completed, unless Dismiss comes first. One mutex guards the
 * state that the accessors read from the test's thread.
 */
#include "stand_in_secret_service.hpp"

#include <ctime>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "private_bus_connection.hpp"

namespace telvo::test {

namespace {

constexpr const char* kName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
// Every OpenSession returns this same session, and Close leaves it usable.
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/1";
constexpr const char* kIsLocked = "org.freedesktop.Secret.Error.IsLocked";
constexpr const char* kNoSuchObject = "org.freedesktop.Secret.Error.NoSuchObject";

// GDBus checks calls against this description before they reach call(), which therefore unpacks
// arguments without testing their types. A changed signature here needs the matching format
// strings there.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
    <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/></method>
  <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/>
    <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/></method>
  <method name="Unlock"><arg name="objects" type="ao" direction="in"/>
    <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
  <method name="GetSecrets"><arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
    <arg name="secrets" type="a{o(oayays)}" direction="out"/></method>
  <method name="ReadAlias"><arg name="name" type="s" direction="in"/>
    <arg name="collection" type="o" direction="out"/></method>
  <property name="Collections" type="ao" access="read"/>
</interface>
<interface name="org.freedesktop.Secret.Collection">
  <method name="CreateItem"><arg name="properties" type="a{sv}" direction="in"/>
    <arg name="secret" type="(oayays)" direction="in"/><arg name="replace" type="b" direction="in"/>
    <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
  <property name="Items" type="ao" access="read"/>
  <property name="Label" type="s" access="read"/>
  <property name="Locked" type="b" access="read"/>
  <property name="Created" type="t" access="read"/>
  <property name="Modified" type="t" access="read"/>
</interface>
<interface name="org.freedesktop.Secret.Item">
  <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
  <method name="GetSecret"><arg name="session" type="o" direction="in"/>
    <arg name="secret" type="(oayays)" direction="out"/></method>
  <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
  <property name="Locked" type="b" access="read"/>
  <property name="Attributes" type="a{ss}" access="read"/>
  <property name="Label" type="s" access="read"/>
  <property name="Created" type="t" access="read"/>
  <property name="Modified" type="t" access="read"/>
</interface>
<interface name="org.freedesktop.Secret.Session">
  <method name="Close"/>
</interface>
<interface name="org.freedesktop.Secret.Prompt">
  <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
  <method name="Dismiss"/>
  <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
</interface>
</node>)xml";

// Builds (session, parameters, value, content type). The parameters stay empty because plain
// transfer has no cipher to describe. The result is a floating reference, which the enclosing
// variant or builder takes over.
GVariant* secret_struct(const std::string& secret) {
  return g_variant_new("(o@ay@ays)", kSessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1), "text/plain");
}

// Child 2 is the value, after the session path and the parameters. The bytes are copied with their
// length, so zero bytes inside a secret survive and the variant can be released.
std::string secret_bytes(GVariant* secret) {
  GVariant* value = g_variant_get_child_value(secret, 2);
  gsize length = 0;
  const void* bytes = g_variant_get_fixed_array(value, &length, 1);
  std::string text(static_cast<const char*>(bytes), length);
  g_variant_unref(value);
  return text;
}

// The builder is given the full type, so an empty list still yields a valid empty array. The
// result is floating, for the enclosing variant to take.
GVariant* path_array(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

}  // namespace

// State of the service. The service thread changes it while handling calls, holding `mutex`;
// helpers such as item_matches, open_prompt and complete_prompt expect the caller to hold it
// already, as the mutex is not recursive.
struct StandInSecretService::Impl {
  explicit Impl(Setup s) : setup(std::move(s)), secret(setup.secret), locked(setup.locked) {}

  // Declared first because the secret, the attributes and the lock are initialised from it.
  Setup setup;
  mutable std::mutex mutex;
  // The one item exists exactly while this has a value; Delete empties it and CreateItem fills it
  // again.
  std::optional<std::string> secret;
  std::map<std::string, std::string> attributes = setup.attributes;
  // Only a prompt's answer changes this, from true to false; nothing locks the collection again.
  bool locked;
  std::uint64_t modified = static_cast<std::uint64_t>(std::time(nullptr));
  int shown = 0;
  int dismissed = 0;
  int next_prompt = 1;
  // Open prompts by path: the answer still to come (none before Prompt is
  // called) and the objects an answer unlocks.
  std::map<std::string, GSource*> answers;
  std::map<std::string, std::vector<std::string>> prompt_objects;

  // This and `error` are written before the constructor is released and not afterwards, so they
  // are read without the mutex.
  bool ready = false;
  std::string error;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::thread thread;

  GDBusInterfaceInfo* interface(const char* name) const { return g_dbus_node_info_lookup_interface(node, name); }

  void serve(std::promise<void>& started);
  void register_object(const char* path, const char* interface_name);
  void call(const gchar* path, const gchar* interface_name, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation);
  GVariant* property(const gchar* path, const gchar* interface_name, const gchar* name);
  bool item_matches(GVariant* wanted) const;
  std::string open_prompt(std::vector<std::string> objects);
  void complete_prompt(const std::string& path, bool was_dismissed, const std::vector<std::string>& objects);
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface_name,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  static_cast<StandInSecretService::Impl*>(data)->call(path, interface_name, method, parameters, invocation);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface_name,
                          const gchar* name, GError**, gpointer data) {
  return static_cast<StandInSecretService::Impl*>(data)->property(path, interface_name, name);
}

// No setter is given, as the description declares its properties read-only.
const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, nullptr, {}};

}  // namespace

// Passes this object as the user data that the two callbacks cast back, so it must outlive the
// connection's registrations; serve() closes the connection before the thread ends.
void StandInSecretService::Impl::register_object(const char* path, const char* interface_name) {
  g_dbus_connection_register_object(bus, path, interface(interface_name), &kVTable, this, nullptr, nullptr);
}

// Body of the service thread: sets up, reports through the promise, runs the loop until the
// destructor quits it, then closes the connection on the same thread that opened it.
void StandInSecretService::Impl::serve(std::promise<void>& started) {
  g_main_context_push_thread_default(context);
  // Opened with this thread's context as the default, so its calls are served here.
  bus = open_private_session_connection(error);
  if (bus != nullptr) {
    GError* failure = nullptr;
    node = g_dbus_node_info_new_for_xml(kIntrospection, &failure);
    if (node == nullptr) {
      error = failure->message;
      g_error_free(failure);
    } else {
      register_object(kServicePath, "org.freedesktop.Secret.Service");
      register_object(kCollectionPath, "org.freedesktop.Secret.Collection");
      // The alias path serves the same collection: call() and property() treat both paths alike.
      register_object(kAliasPath, "org.freedesktop.Secret.Collection");
      register_object(kItemPath, "org.freedesktop.Secret.Item");
      register_object(kSessionPath, "org.freedesktop.Secret.Session");
      // The name comes last, so a client that reacts to its appearance finds every object in
      // place.
      ready = own_bus_name(bus, kName, error);
    }
  }
  // Set on failure too, or the constructor would wait for ever. The promise lives in the
  // constructor's frame and must not be touched after this.
  started.set_value();
  if (ready) g_main_loop_run(loop);
  if (bus != nullptr) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_clear_object(&bus);
  }
  // Runs what is already pending without waiting for more, while the context is still this
  // thread's default.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

// True when each wanted pair is among the item's attributes; further attributes do not matter.
// With a=1 and b=2 stored, a search for a=1 matches, one for a=1 and c=3 does not, and an empty
// search matches whenever the item exists.
bool StandInSecretService::Impl::item_matches(GVariant* wanted) const {
  if (!secret) return false;
  GVariantIter iter;
  g_variant_iter_init(&iter, wanted);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
    auto at = attributes.find(key);
    if (at == attributes.end() || at->second != value) return false;
  }
  return true;
}

// Registers a new prompt object under a path not used before: p1, then p2 and so on. The null
// answer marks it as open but not yet shown.
std::string StandInSecretService::Impl::open_prompt(std::vector<std::string> objects) {
  const std::string path = std::string(kServicePath) + "/prompt/p" + std::to_string(next_prompt++);
  register_object(path.c_str(), "org.freedesktop.Secret.Prompt");
  answers[path] = nullptr;
  prompt_objects[path] = std::move(objects);
  return path;
}

// Closes an open prompt and tells the clients; one already closed is left alone, so Completed is
// sent at most once. The prompt's object stays registered, and the missing entry in `answers` is
// what makes later calls to it fail.
void StandInSecretService::Impl::complete_prompt(const std::string& path, bool was_dismissed,
                                                 const std::vector<std::string>& objects) {
  auto at = answers.find(path);
  if (at == answers.end()) return;
  // Cancels a pending answer, so a dismissed prompt cannot unlock the collection later.
  if (at->second != nullptr) {
    g_source_destroy(at->second);
    g_source_unref(at->second);
  }
  answers.erase(at);
  g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", was_dismissed, path_array(objects)), nullptr);
}

// Handles the methods of all interfaces, choosing by interface and then by name. The mutex is held
// throughout, and the invocation is used up by its one reply or error, so nothing may use it after
// that.
void StandInSecretService::Impl::call(const gchar* path, const gchar* interface_name, const gchar* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string iface = interface_name;
  const std::string name = method;
  std::unique_lock lock(mutex);
  auto fail = [&](const char* error_name, const char* text) {
    g_dbus_method_invocation_return_dbus_error(invocation, error_name, text);
  };
  if (iface == "org.freedesktop.Secret.Service") {
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
      if (std::string(algorithm) != "plain") {
        fail("org.freedesktop.DBus.Error.NotSupported", "only plain transfer");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
    } else if (name == "SearchItems") {
      GVariant* wanted = g_variant_get_child_value(parameters, 0);
      std::vector<std::string> unlocked_items, locked_items;
      // The item is reported in one of the two lists according to the lock, so a client learns
      // that it must unlock before reading.
      if (item_matches(wanted)) (locked ? locked_items : unlocked_items).push_back(kItemPath);
      g_variant_unref(wanted);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@ao)", path_array(unlocked_items), path_array(locked_items)));
    } else if (name == "Unlock") {
      std::vector<std::string> objects;
      GVariantIter* iter = nullptr;
      g_variant_get(parameters, "(ao)", &iter);
      const gchar* object = nullptr;
      while (g_variant_iter_next(iter, "&o", &object)) objects.emplace_back(object);
      g_variant_iter_free(iter);
      // Already unlocked: every object asked for comes back as unlocked, known or not, and the
      // path "/" means that no prompt is needed.
      if (!locked) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", path_array(objects),
                                                                        g_variant_new_object_path("/")));
        return;
      }
      // Locked: nothing is unlocked yet. The client gets an empty list and a prompt path, and must
      // call Prompt there and wait for Completed.
      const std::string prompt = open_prompt(objects);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", path_array({}), prompt.c_str()));
    } else if (name == "GetSecrets") {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
      GVariantIter* iter = nullptr;
      g_variant_get(parameters, "(aoo)", &iter, nullptr);
      const gchar* object = nullptr;
      while (g_variant_iter_next(iter, "&o", &object)) {
        // A missing, locked or unknown item is left out of the result rather than reported as an
        // error, so the dictionary may be empty.
        if (secret && !locked && std::string(object) == kItemPath) {
          g_variant_builder_add(&builder, "{o@(oayays)}", object, secret_struct(*secret));
        }
      }
      g_variant_iter_free(iter);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
    } else if (name == "ReadAlias") {
      // Any alias name leads to the one collection.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
    }
  } else if (iface == "org.freedesktop.Secret.Collection") {  // CreateItem
    if (locked) return fail(kIsLocked, "the collection is locked");
    GVariant* properties = g_variant_get_child_value(parameters, 0);
    GVariant* given = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                             G_VARIANT_TYPE("a{ss}"));
    // The service holds a single item, so a new one takes the place of the old whatever the
    // `replace` argument says. Without given attributes it ends up with none and then matches only
    // an empty search.
    attributes.clear();
    if (given != nullptr) {
      GVariantIter iter;
      g_variant_iter_init(&iter, given);
      const gchar* key = nullptr;
      const gchar* value = nullptr;
      while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) attributes[key] = value;
      g_variant_unref(given);
    }
    g_variant_unref(properties);
    GVariant* value = g_variant_get_child_value(parameters, 1);
    secret = secret_bytes(value);
    g_variant_unref(value);
    modified = static_cast<std::uint64_t>(std::time(nullptr));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kItemPath, "/"));
  } else if (iface == "org.freedesktop.Secret.Item") {
    // Existence is tested before the lock, so a deleted item gives NoSuchObject even while the
    // collection is locked.
    if (!secret) return fail(kNoSuchObject, "no such item");
    if (locked) return fail(kIsLocked, "the item is locked");
    if (name == "Delete") {
      // The attributes stay behind, but item_matches and the Items property look at the secret
      // first, so the item is gone for clients.
      secret.reset();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (name == "GetSecret") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret_struct(*secret)));
    } else if (name == "SetSecret") {
      GVariant* value = g_variant_get_child_value(parameters, 0);
      secret = secret_bytes(value);
      g_variant_unref(value);
      modified = static_cast<std::uint64_t>(std::time(nullptr));
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  } else if (iface == "org.freedesktop.Secret.Session") {  // Close
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (iface == "org.freedesktop.Secret.Prompt") {
    const std::string prompt = path;
    auto open = answers.find(prompt);
    if (open == answers.end()) return fail(kNoSuchObject, "the prompt is closed");
    if (name == "Prompt") {
      // Counts calls of Prompt, not the prompts that Unlock opened.
      ++shown;
      // The user types the password after a while.
      GSource* source = g_timeout_source_new(static_cast<guint>(setup.answer_after.count()));
      // Data of the timer. The source owns it and frees it through the destroy notify, whether the
      // timer fired or was cancelled.
      struct Answer {
        Impl* impl;
        std::string prompt;
      };
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* answer = static_cast<Answer*>(data);
            Impl& impl = *answer->impl;
            // The loop runs this on the service thread after call() has returned and released the
            // mutex, so taking it here cannot deadlock.
            std::lock_guard answer_lock(impl.mutex);
            impl.locked = false;
            auto objects = impl.prompt_objects[answer->prompt];
            // The source is being dispatched: let complete_prompt not destroy it twice.
            auto at = impl.answers.find(answer->prompt);
            if (at != impl.answers.end() && at->second != nullptr) {
              // `answers` holds the reference from creation and the context holds its own, so this
              // release leaves the running source and its Answer alive.
              g_source_unref(at->second);
              at->second = nullptr;
            }
            impl.complete_prompt(answer->prompt, false, objects);
            return G_SOURCE_REMOVE;
          },
          new Answer{this, prompt}, [](gpointer data) { delete static_cast<Answer*>(data); });
      g_source_attach(source, context);
      open->second = source;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Dismiss") {
      ++dismissed;
      // Completed goes out before the reply to Dismiss, with an empty object list, and the lock
      // stays as it was.
      complete_prompt(prompt, true, {});
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
}

// Property reads come on the service thread between calls, so taking the mutex does not clash with
// call(). The tests go by elimination: the service has one property, and what is left at the end
// can only be Attributes.
GVariant* StandInSecretService::Impl::property(const gchar* path, const gchar* interface_name, const gchar* name) {
  std::lock_guard lock(mutex);
  const std::string iface = interface_name;
  const std::string prop = name;
  if (iface == "org.freedesktop.Secret.Service") return path_array({kCollectionPath});
  if (prop == "Locked") return g_variant_new_boolean(locked);
  if (prop == "Label") return g_variant_new_string(std::string(path) == kItemPath ? "session" : "Login");
  // One time serves for both: the start of the service, then the last CreateItem or SetSecret, in
  // seconds since the epoch.
  if (prop == "Created" || prop == "Modified") return g_variant_new_uint64(modified);
  if (prop == "Items") return path_array(secret ? std::vector<std::string>{kItemPath} : std::vector<std::string>{});
  // Attributes
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : attributes) g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&builder);
}

// Returns once the service answers or has failed to start; ready() tells which. The wait also
// keeps the promise alive while the thread still refers to it.
StandInSecretService::StandInSecretService(Setup setup) : impl_(std::make_unique<Impl>(std::move(setup))) {
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  std::promise<void> started;
  auto done = started.get_future();
  impl_->thread = std::thread([impl = impl_.get(), &started] { impl->serve(started); });
  done.wait();
}

StandInSecretService::~StandInSecretService() {
  g_main_loop_quit(impl_->loop);
  // After the join no other thread uses the state, so the answers left over are released without
  // the mutex.
  impl_->thread.join();
  for (auto& [path, source] : impl_->answers) {
    if (source != nullptr) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
  // Kept until here because open_prompt looks up the prompt interface in it as long as calls are
  // served.
  if (impl_->node != nullptr) g_dbus_node_info_unref(impl_->node);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

bool StandInSecretService::ready() const { return impl_->ready; }
std::string StandInSecretService::error() const { return impl_->error; }

// Returns a copy taken under the mutex, since a client's call may replace or delete the secret at
// any moment; empty when there is no item.
std::optional<std::string> StandInSecretService::secret() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->secret;
}

bool StandInSecretService::locked() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->locked;
}

int StandInSecretService::prompts_shown() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shown;
}

// Counts dismissals of open prompts only: a second Dismiss on the same prompt gets an error before
// the counter is reached.
int StandInSecretService::prompts_dismissed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->dismissed;
}

}  // namespace telvo::test
