#pragma once

// One Telvo per user: the first process owns the session-bus name
// "ir.telvoplan.Telvo" and serves org.freedesktop.Application's Activate on
// it; a later launch finds the name taken, asks the owner to bring its window
// forward and ends. Two windows would otherwise hold diverging copies of the
// settings row and overwrite each other's saves.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QVariantMap>

namespace telvo::single_instance {

inline constexpr const char* kBusName = "ir.telvoplan.Telvo";
inline constexpr const char* kObjectPath = "/ir/telvoplan/Telvo";
inline constexpr const char* kInterface = "org.freedesktop.Application";

class ActivationObject;

// What a launcher handed a launch for bringing a window forward: a Wayland
// xdg-activation token, an X11 startup-notification id; either may be empty.
struct ActivationHint {
  std::string activation_token;
  std::string startup_id;
  friend bool operator==(const ActivationHint&, const ActivationHint&) = default;
};

// Holds the name (and the exported object) for as long as it lives.
class InstanceName {
 public:
  InstanceName(QDBusConnection bus, std::unique_ptr<ActivationObject> object);
  ~InstanceName();
  InstanceName(const InstanceName&) = delete;
  InstanceName& operator=(const InstanceName&) = delete;

 private:
  QDBusConnection bus_;
  std::unique_ptr<ActivationObject> object_;
};

struct Claim {
  enum class Outcome {
    Owned,        // this process is the one Telvo; `name` holds it
    Running,      // another process owns the name
    Unavailable,  // no usable session bus; `error` says why
  };
  Outcome outcome = Outcome::Unavailable;
  std::unique_ptr<InstanceName> name;
  std::string error;
};

// Exports the activation object on `bus`, then asks for the name without
// queueing. `on_activate` runs on the calling thread's event loop for every
// Activate call, with what the other launch's launcher handed it.
Claim claim(QDBusConnection bus, std::function<void(const ActivationHint&)> on_activate);

// What this launch's launcher handed it: XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID.
ActivationHint launch_hint_from_env();

// Activate's platform_data ("activation-token", "desktop-startup-id") and back.
QVariantMap platform_data(const ActivationHint& hint);
ActivationHint hint_from_platform_data(const QVariantMap& data);

// Calls Activate on the name's owner, passing the hint on; an error text when
// it did not answer.
std::optional<std::string> activate_running(QDBusConnection bus, const ActivationHint& hint);

// Brings this application's windows forward for another launch: a minimised
// window is restored, then raised and activated with the launcher's hint.
void bring_forward(const ActivationHint& hint);

}  // namespace telvo::single_instance
