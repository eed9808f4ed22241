#pragma once

// Loggers named after the module that writes ("telvo_linux::tray"). A logger
// registered under that name (per-target levels set at start-up) is used as
// is; otherwise the line goes to the default logger's sinks at its level.

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace telvo::desktop_log {

inline std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
  if (auto registered = spdlog::get(target)) return registered;
  auto fallback = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(target, fallback->sinks().begin(), fallback->sinks().end());
  logger->set_level(fallback->level());
  return logger;
}

}  // namespace telvo::desktop_log
