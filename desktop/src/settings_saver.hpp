#pragma once

// The settings saver's durable half: the settings row and the prefs file.
// (The root view then rebuilds its palette, placeholders and tray text.)

#include <filesystem>
#include <functional>
#include <string>

#include <telvo/models/records.hpp>

#include "db_handle.hpp"

namespace telvo::settings_saver {

// What one settings control changes, e.g. [](auto& s) { s.theme_style = ThemeStyle::Classic; }.
using SettingsChange = std::function<void(models::UserSettings&)>;

// The prefs snapshot: 22 members in a fixed order, two-space indent, no final newline.
std::string prefs_text(const models::UserSettings& settings);

// Replaces the prefs file in place (created when missing); false on any error.
bool write_prefs_file(const std::filesystem::path& prefs_path, const models::UserSettings& settings);

// Saves the view's whole settings row, changed or not (so a flag the view
// cleared, such as onboarding completed during a re-run, is stored too), then
// the prefs file. An unusable lock skips the store; every error is swallowed.
// One Telvo runs per user, so no other writer's row is overwritten here.
void save_settings(const DbHandle& db, const std::filesystem::path& prefs_path,
                   const models::UserSettings& settings);

}  // namespace telvo::settings_saver
