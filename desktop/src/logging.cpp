/*
 * Hands out one spdlog logger per target name and decides how much each prints. A filter text is
 * parsed into directives of target and level, and level_for picks the one that applies to a name.
 * Loggers may be fetched before install: they start silent on a null sink and are rewired in place
 * once install sets the filter and the stdout sink, so pointers taken early stay good. The mutex
 * in State guards both install and get, and a second install returns an error text.
 */
#include "logging.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace telvo::logging {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// An empty target covers everything; otherwise the match must end at a "::" boundary: "telvo"
// covers "telvo::tray" but not "telvomain".
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size()).starts_with("::");
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

struct State {
  std::mutex mutex;
  bool installed = false;
  Filter filter = Filter::info();
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  const std::string n = lower(name);
  if (n == "trace") return Level::Trace;
  if (n == "debug") return Level::Debug;
  if (n == "info") return Level::Info;
  if (n == "warn" || n == "warning") return Level::Warn;
  if (n == "error") return Level::Error;
  if (n == "off") return Level::Off;
  return std::nullopt;
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t pos = 0;
  // With <=, a text ending in a comma yields one last empty part, which is skipped; substr at pos
  // == size is still valid.
  while (pos <= text.size()) {
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    const std::string_view part = trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        f.directives_.push_back({"", *level});
      } else if (valid_target(part)) {
        // A bare name that is no level opens that target fully: "info,telvo::tray" gives Info in
        // general and Trace for telvo::tray.
        f.directives_.push_back({std::string(part), Level::Trace});
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim(part.substr(0, eq));
    const auto level = parse_level(trim(part.substr(eq + 1)));
    // One bad part rejects the whole text, good parts included; "=debug" fails on its empty
    // target.
    if (!level || !valid_target(target)) return std::nullopt;
    f.directives_.push_back({std::string(target), *level});
  }
  return f;
}

Filter Filter::info() {
  Filter f;
  f.directives_.push_back({"", Level::Info});
  return f;
}

Filter Filter::from_env_value(const char* value) {
  if (value == nullptr) return info();
  // An empty text parses successfully into no directives, and level_for then answers Off for every
  // target; unset or malformed text gives info.
  if (auto f = parse(value)) return *f;
  return info();
}

Level Filter::level_for(std::string_view target) const {
  // Longest covering target wins; among equals the later directive.
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!covers(d.target, target)) continue;
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  return best ? best->level : Level::Off;
}

bool Filter::enabled(std::string_view target, Level level) const {
  const Level min = level_for(target);
  // Off is a threshold, not a severity, so it is ruled out on both sides; the comparison needs
  // Level ordered from Trace up to Error.
  return min != Level::Off && level != Level::Off && level >= min;
}

// Any non-empty NO_COLOR turns colour off, even "0".
bool color_from_env_value(const char* no_color) { return no_color == nullptr || no_color[0] == '\0'; }

std::optional<std::string> install(const Filter& filter, bool color) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  if (s.installed) return std::string("Unable to install global subscriber");
  // The literal Z in the pattern set below requires the UTC time type; %^ and %$ bound the
  // coloured part, the level padded to five.
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
      color ? spdlog::color_mode::always : spdlog::color_mode::never);
  // time, level, target, message
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc));
  s.sink = sink;
  s.filter = filter;
  s.installed = true;
  for (auto& [name, logger] : s.loggers) {
    // Replaces the null sink of a logger handed out before install; changing the object itself
    // reaches every holder of its pointer.
    logger->sinks().assign(1, s.sink);
    logger->set_level(to_spdlog(filter.level_for(name)));
    // register_logger throws on a name already taken, hence the lookup.
    if (!spdlog::get(name)) spdlog::register_logger(logger);
  }
  // get locks the same non-recursive mutex, so still holding it here would deadlock.
  lock.unlock();
  // Modules that look loggers up by name in spdlog's registry find these.
  for (std::string_view target : {kMain, kSecrets, kTray, kNotifications}) get(target);
  spdlog::set_default_logger(get(kMain));
  return std::nullopt;
}

std::optional<std::string> install_from_env() {
  return install(Filter::from_env_value(std::getenv(kFilterVar)),
                 color_from_env_value(std::getenv("NO_COLOR")));
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
  spdlog::sink_ptr sink = s.sink ? s.sink : std::make_shared<spdlog::sinks::null_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>(std::string(target), sink);
  // Off until install, so early messages are dropped before any formatting.
  logger->set_level(s.installed ? to_spdlog(s.filter.level_for(target)) : spdlog::level::off);
  // Flushes after each logged message, so the last lines are not left in a buffer if the process
  // dies.
  logger->flush_on(spdlog::level::trace);
  s.loggers.emplace(std::string(target), logger);
  if (s.installed && !spdlog::get(logger->name())) spdlog::register_logger(logger);
  return logger;
}

}  // namespace telvo::logging
