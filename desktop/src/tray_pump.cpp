/*
 * Empties the tray's command channel in batches and turns each command into calls on the view. One
 * wake-up drains under the lock, lets go of it, and only then hands the batch to the callback, so
 * applying commands does not hold up another user of the lock. The callback's answer decides
 * whether the pump goes on.
 */
#include "tray_pump.hpp"

namespace telvo::tray_pump {

std::vector<tray::TrayCommand> drain(std::mutex& lock, tray::CommandReceiver& receiver) {
  std::vector<tray::TrayCommand> commands;
  std::lock_guard guard(lock);
  while (auto command = receiver.try_recv()) commands.push_back(*command);
  return commands;
}

void apply_commands(const std::vector<tray::TrayCommand>& commands, CommandTarget& view) {
  using tray::TrayCommand;
  for (const TrayCommand command : commands) {
    switch (command) {
      case TrayCommand::Activate:
      case TrayCommand::Open:
        view.show_week_page();
        view.activate_application();
        view.notify();
        break;
      case TrayCommand::QuickCapture:
        view.show_week_page();
        view.activate_application();
        view.show_toast(view.english() ? kQuickCaptureReadyEn : kQuickCaptureReadyFa);
        break;
      case TrayCommand::Assistant:
        view.show_assistant_page();
        view.activate_application();
        view.notify();
        break;
      case TrayCommand::SyncNow:
        view.sync_now();
        break;
      case TrayCommand::Quit:
        view.quit_application();
        break;
    }
  }
}

Step pump_once(std::mutex& lock, tray::CommandReceiver& receiver,
               const std::function<bool(const std::vector<tray::TrayCommand>&)>& update) {
  const std::vector<tray::TrayCommand> commands = drain(lock, receiver);
  // An idle wake-up does not call `update`, so a view that has gone is noticed only when the next
  // command arrives.
  if (commands.empty()) return Step::Continue;
  return update(commands) ? Step::Continue : Step::End;
}

}  // namespace telvo::tray_pump
