#pragma once

// The tray-command pump: every 250 ms the root view drains the tray's command
// channel and, when something arrived, applies the batch in one update.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tray.hpp"

namespace telvo::tray_pump {

inline constexpr std::chrono::milliseconds kPeriod{250};

inline constexpr const char* kQuickCaptureReadyEn = "Quick Capture ready";
inline constexpr const char* kQuickCaptureReadyFa = "نوار ثبت سریع آماده است";

// Every command already queued, in arrival order, without waiting; a closed
// channel counts as an empty one. Holds `lock` only while draining.
std::vector<tray::TrayCommand> drain(std::mutex& lock, tray::CommandReceiver& receiver);

// What the root view offers the pump.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual bool english() const = 0;
  virtual void show_week_page() = 0;
  virtual void show_assistant_page() = 0;
  virtual void activate_application() = 0;  // brings the window to the front
  virtual void show_toast(std::string text) = 0;
  virtual void sync_now() = 0;
  virtual void quit_application() = 0;
  virtual void notify() = 0;  // asks for a redraw
};

// Applies a batch in order; Quit does not stop the rest of the batch.
void apply_commands(const std::vector<tray::TrayCommand>& commands, CommandTarget& view);

enum class Step { Continue, End };

// One wake-up: drains, and when something came hands the batch to `update`,
// which applies it in one update of the view and returns false when the view
// is gone; the pump then ends (the batch is dropped).
Step pump_once(std::mutex& lock, tray::CommandReceiver& receiver,
               const std::function<bool(const std::vector<tray::TrayCommand>&)>& update);

}  // namespace telvo::tray_pump
