#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace telvo::logging {

// Targets of the program's modules; each gets its own named logger.
inline constexpr std::string_view kMain = "telvo_linux";
inline constexpr std::string_view kSecrets = "telvo_linux::secrets";
inline constexpr std::string_view kTray = "telvo_linux::tray";
inline constexpr std::string_view kNotifications = "telvo_linux::notifications";

// The environment variable that holds the filter directives.
inline constexpr const char* kFilterVar = "TELVO_LOG";

// Levels from most to least verbose; `Off` lets nothing through.
enum class Level { Trace, Debug, Info, Warn, Error, Off };

std::optional<Level> parse_level(std::string_view name);

// Comma-separated directives: "LEVEL" (every target), "TARGET=LEVEL" or a bare
// "TARGET" (every level of that target). A target directive covers the target
// and its sub-modules ("a" covers "a::b"); the longest matching one wins. A
// target no directive covers logs nothing.
class Filter {
 public:
  // nullopt when any directive cannot be parsed.
  static std::optional<Filter> parse(std::string_view text);
  // The filter of a variable's value: unset or unparsable gives "info".
  static Filter from_env_value(const char* value);
  static Filter info();

  Level level_for(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

// Colour is off exactly when NO_COLOR holds a non-empty value.
bool color_from_env_value(const char* no_color);

// Installs the process-wide logging (stdout, one line per event with time,
// level, target and message). Fails with "Unable to install global subscriber"
// when installed already.
std::optional<std::string> install(const Filter& filter, bool color);

// Reads TELVO_LOG and NO_COLOR and installs.
std::optional<std::string> install_from_env();

// The logger of a target; before `install` (or in tests) a logger that writes
// nothing.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace telvo::logging
