#pragma once

// The file halves of calendar export and import, as plain functions: reading
// a chosen file (size and UTF-8 checked), turning events into items and
// storing them in one transaction, writing an export.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <telvo/api/error.hpp>
#include <telvo/ics.hpp>
#include <telvo/models/records.hpp>
#include <telvo/store/db.hpp>

#include "db_handle.hpp"

namespace telvo::jobs {

// Larger calendar files are refused before they are read.
inline constexpr std::uintmax_t kMaxCalendarFileBytes = 20U * 1024U * 1024U;
inline constexpr const char* kExportFileName = "telvo-schedule.ics";

// The whole file as UTF-8 text with its folds undone (ics::unfold); an Io
// error for a missing, unreadable, too large or non-UTF-8 file.
Result<std::string> read_calendar_file(const std::filesystem::path& path);
// Writes the text to the path as chosen (no extension added).
Result<void> write_calendar_file(const std::filesystem::path& path, const std::string& text);

// The items of the events, in file order, sort order continuing after `item_count`.
std::vector<models::PlannerItem> imported_items(const std::vector<ics::IcsEvent>& events,
                                                const std::optional<std::string>& owner_id, std::size_t item_count,
                                                std::int64_t now_ms);

struct ImportReport {
  std::int64_t stored = 0;
  std::int64_t failed = 0;
};

// Reads, parses and stores one file under the store lock (one transaction; a
// bad event is skipped and the rest land). Runs off the UI thread.
Result<ImportReport> import_calendar_file(const std::filesystem::path& path, const DbHandle& db,
                                          const std::optional<std::string>& owner_id, std::size_t item_count);

// "Imported {} events from .ics", with the number that could not be stored when any.
std::string import_toast(const ImportReport& report, bool english);
std::string export_toast(const std::filesystem::path& path, bool english);

}  // namespace telvo::jobs
