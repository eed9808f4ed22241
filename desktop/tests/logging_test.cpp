/*
 * Checks how a filter string decides which log lines pass, how the colour switch reads its value,
 * and what a repeated install reports. Each filter row is parsed afresh and asked about one target
 * and one level, so rows cannot affect each other. The install test changes process-wide state, so
 * nothing else in the same process may install a logger before it.
 */
#include <gtest/gtest.h>

#include "logging.hpp"

namespace {

using telvo::logging::Filter;
using telvo::logging::Level;

// The name becomes the test's suffix, so it must be unique among the rows and hold only letters,
// digits and underscores.
struct FilterCase {
  const char* name;
  const char* value;  // nullptr: unset
  const char* target;
  Level level;
  bool enabled;
};

class FilterRules : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterRules, Enabled) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(Filter::from_env_value(c.value).enabled(c.target, c.level), c.enabled);
}

// A target directive beats the global level and covers child modules, but only at a "::" boundary,
// so "telvo=trace" leaves telvo_linux off. One bad directive discards the whole string:
// "debug,telvo_linux=loud" blocks debug and passes info.
INSTANTIATE_TEST_SUITE_P(
    Logging, FilterRules,
    ::testing::Values(
        FilterCase{"unset_info_passes", nullptr, "telvo_linux", Level::Info, true},
        FilterCase{"unset_debug_blocked", nullptr, "telvo_linux", Level::Debug, false},
        FilterCase{"empty_blocks_everything", "", "telvo_linux", Level::Error, false},
        FilterCase{"global_debug", "debug", "telvo_linux::secrets", Level::Debug, true},
        FilterCase{"global_level_any_case", "WARN", "telvo_linux", Level::Info, false},
        FilterCase{"per_target_overrides", "warn,telvo_linux::secrets=debug", "telvo_linux::secrets",
                   Level::Debug, true},
        FilterCase{"per_target_other_keeps_global", "warn,telvo_linux::secrets=debug", "telvo_linux::tray",
                   Level::Info, false},
        FilterCase{"parent_target_covers_child", "telvo_linux=trace", "telvo_linux::tray", Level::Trace, true},
        FilterCase{"prefix_not_module_boundary", "telvo=trace", "telvo_linux", Level::Error, false},
        FilterCase{"uncovered_target_off", "telvo_linux::tray=info", "telvo_linux", Level::Error, false},
        FilterCase{"bare_target_all_levels", "telvo_linux", "telvo_linux", Level::Trace, true},
        FilterCase{"one_bad_directive_gives_info", "debug,telvo_linux=loud", "telvo_linux", Level::Debug,
                   false},
        FilterCase{"bad_directive_still_info", "debug,telvo_linux=loud", "telvo_linux", Level::Info, true},
        FilterCase{"garbage_gives_info", "%%%", "telvo_linux::secrets", Level::Info, true},
        FilterCase{"off", "off", "telvo_linux", Level::Error, false},
        FilterCase{"spaces_and_empty_parts", " info , ,telvo_linux::tray = error ", "telvo_linux::tray",
                   Level::Warn, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty value counts as unset and keeps colour on.
TEST(Logging, NoColor) {
  EXPECT_TRUE(telvo::logging::color_from_env_value(nullptr));
  EXPECT_TRUE(telvo::logging::color_from_env_value(""));
  EXPECT_FALSE(telvo::logging::color_from_env_value("1"));
}

TEST(Logging, SecondInstallFails) {
  // The returned optional holds an error message, so an empty one means success.
  EXPECT_FALSE(telvo::logging::install(Filter::info(), false).has_value());
  const auto again = telvo::logging::install(Filter::info(), false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, "Unable to install global subscriber");
  EXPECT_TRUE(telvo::logging::get(telvo::logging::kMain)->should_log(spdlog::level::info));
  EXPECT_FALSE(telvo::logging::get(telvo::logging::kTray)->should_log(spdlog::level::debug));
}

}  // namespace
