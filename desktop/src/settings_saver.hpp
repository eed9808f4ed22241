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

// Saves one settings change. The change is applied to `view_settings` and,
// under the store lock, to the row as it is stored now, which is written back
// whole; so values the view only holds as fallbacks (the row was unreadable
// at start) never overwrite the stored ones. After a successful re-read the
// view takes the stored row with the change. When the lock is unusable or
// the row cannot be read, nothing is written to the store. The prefs file
// then gets the view's settings. Errors are swallowed.
void save_settings(const DbHandle& db, const std::filesystem::path& prefs_path, models::UserSettings& view_settings,
                   const SettingsChange& change);

}  // namespace telvo::settings_saver
