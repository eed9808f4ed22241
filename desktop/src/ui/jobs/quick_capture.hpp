#pragma once

// What the quick capture writes and the overload check that follows it (and
// the task editor's save), as plain functions of their inputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <telvo/models/records.hpp>
#include <telvo/quick_capture.hpp>

namespace telvo::jobs {

// The new item of one parsed line.
models::PlannerItem quick_capture_item(const quick_capture::QuickCaptureDraft& draft, std::string id,
                                       std::optional<std::string> owner_id, std::size_t item_count,
                                       std::int64_t now_ms);

// The confirmation toast: Added "{title}" / «{title}» اضافه شد, the title isolated.
std::string quick_capture_toast(std::string_view title, bool english);

struct DesktopNotice {
  std::string summary;
  std::string body;
  bool operator==(const DesktopNotice&) const = default;
};

// The overload notification for `date`, or none: off unless notifications and
// overload warnings are both on; planned minutes of the day's not-cancelled
// items against the day's busy-day minutes (else the daily capacity).
std::optional<DesktopNotice> overload_warning(const std::vector<models::PlannerItem>& items,
                                              const std::vector<models::BusyDay>& busy_days,
                                              const models::UserSettings& settings, std::string_view date);
// The same with the day's planned minutes already summed.
std::optional<DesktopNotice> overload_warning(std::int64_t planned, const std::vector<models::BusyDay>& busy_days,
                                              const models::UserSettings& settings, std::string_view date);

}  // namespace telvo::jobs
