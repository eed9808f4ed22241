/*
 * Turns account, session and form data into the texts and records the settings screens show or
 * store, and keeps no state between calls. The longest path is the add-block form: custom_block
 * trims the title, reads both times through block_time and returns either a finished block or the
 * first error it meets, which block_input_message then turns into a toast text or into nothing.
 * account_label and device_label walk a fixed fallback order and stop at the first field that is
 * present.
 */
#include "ui/pages/settings_rules.hpp"

#include <QString>

#include <fmt/format.h>

#include <telvo/calendar.hpp>
#include <telvo/schedule.hpp>
#include <telvo/util.hpp>

#include "ui/i18n.hpp"

namespace telvo::settings_rules {

std::string account_label(const api::TelvoUser& user) {
  if (user.display_name) return *user.display_name;
  if (user.email) return *user.email;
  if (user.phone) return *user.phone;
  return user.id;
}

std::string account_status_line(const api::TelvoUser& user, std::int64_t outbox_pending, std::string_view cursor,
                                bool english) {
  // QString upper-cases Unicode text by fixed rules, not by the system language, so "plus" prints
  // as "PLUS" even under a Turkish locale.
  const std::string tier = QString::fromStdString(user.plan_tier).toUpper().toStdString();
  const std::string line = fmt::format("Plan: {} \u00b7 Outbox pending: {} \u00b7 Cursor: {}", tier, outbox_pending,
                                       cursor);
  // The line itself is English in both languages; the flag is inverted because the helper is asked
  // for the mark only when the interface is not English.
  return i18n::with_rtl_mark(line, !english);
}

std::string device_label(const api::ActiveSessionDto& entry) {
  if (entry.user_agent) return *entry.user_agent;
  if (entry.device_id) return *entry.device_id;
  return entry.platform;
}

bool is_current_device(const api::ActiveSessionDto& entry, std::string_view device_id) {
  // Presence is tested first, so a session without a device id never matches, not even when
  // device_id is empty.
  return entry.device_id && *entry.device_id == device_id;
}

std::string display_line(std::string_view display_label, float scale_factor) {
  return fmt::format("Display: {} \u00b7 Fractional Scale: {:.2f}x", display_label, scale_factor);
}

std::string trimmed(std::string_view text) {
  // A string_view need not end in a null byte, so the length is passed along; QString counts bytes
  // in qsizetype, hence the cast.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

std::optional<std::int32_t> block_time(std::string_view text, std::int32_t fallback) {
  const std::string t = trimmed(text);
  // Trimming comes first, so a field holding only spaces counts as empty and takes the fallback.
  if (t.empty()) return fallback;
  // Digits are converted before parsing, so ۱۶:۰۰ reaches the parser as 16:00.
  return schedule::parse_clock_time(calendar::digits_to_ascii(t));
}

std::string_view block_color_token(models::DailyBlockKind kind) {
  switch (kind) {
    case models::DailyBlockKind::FixedWork:
    case models::DailyBlockKind::FixedSchool: return "mango";
    case models::DailyBlockKind::Study: return "mint";
    case models::DailyBlockKind::Goal: return "violet";
    case models::DailyBlockKind::Focus: return "rose";
    case models::DailyBlockKind::Routine: return "sun";
  }
  // A kind without a case above ends here and shares its token with Study.
  return "mint";
}

std::expected<models::DailyTimeBlock, BlockInputError> custom_block(std::string_view title, std::string_view start,
                                                                    std::string_view end,
                                                                    models::DailyBlockKind kind,
                                                                    std::int32_t sort_order, std::int64_t now,
                                                                    std::string id) {
  models::DailyTimeBlock block;
  block.title = trimmed(title);
  // The checks run in form order and stop at the first failure: a blank title together with a bad
  // start time reports only the title.
  if (util::is_blank(block.title)) return std::unexpected(BlockInputError::EmptyTitle);
  // An empty start means 16:00 (16 * 60 = 960) and an empty end 18:00 (1080). The defaults are
  // independent of each other: a start of 19:00 (1140) with an empty end fails the order check
  // below.
  const auto start_minute = block_time(start, 960);
  if (!start_minute) return std::unexpected(BlockInputError::InvalidStart);
  const auto end_minute = block_time(end, 1080);
  if (!end_minute) return std::unexpected(BlockInputError::InvalidEnd);
  // Equal times are refused too, so a block lasts at least one minute. It also can't cross
  // midnight: 23:00 to 01:00 is 1380 to 60 and is rejected.
  if (*end_minute <= *start_minute) return std::unexpected(BlockInputError::EndNotAfterStart);
  block.id = std::move(id);
  block.kind = kind;
  block.is_fixed = kind == models::DailyBlockKind::FixedWork || kind == models::DailyBlockKind::FixedSchool;
  // ISO weekday numbers, 1 being Monday, listed from Saturday; 5, Friday, is left out.
  block.weekdays = {6, 7, 1, 2, 3, 4};
  block.start_minute = *start_minute;
  block.end_minute = *end_minute;
  block.color_token = std::string(block_color_token(kind));
  block.is_enabled = true;
  block.sort_order = sort_order;
  block.created_at = now;
  block.updated_at = now;
  block.version = 1;
  return block;
}

std::optional<std::string> block_input_message(BlockInputError error, bool english) {
  switch (error) {
    case BlockInputError::EmptyTitle: return std::nullopt;
    case BlockInputError::InvalidStart:
      return english ? "Start time isn't valid \u2014 write it as HH:MM, e.g. 16:00"
                     : "زمان شروع معتبر نیست — آن را به شکل ۱۶:۰۰ بنویسید";
    case BlockInputError::InvalidEnd:
      return english ? "End time isn't valid \u2014 write it as HH:MM, e.g. 18:00"
                     : "زمان پایان معتبر نیست — آن را به شکل ۱۸:۰۰ بنویسید";
    case BlockInputError::EndNotAfterStart:
      return english ? "The end time must be after the start time" : "زمان پایان باید بعد از زمان شروع باشد";
  }
  // Each enumerator returns inside the switch, so only a value outside the enum gets here.
  return std::nullopt;
}

std::string signed_out_message(std::int64_t waiting, bool english, bool latin) {
  // Zero and negative counts share the plain text, which also keeps the unsigned cast at the end
  // from seeing a negative number.
  if (waiting <= 0) return english ? "Signed out" : "از حساب خارج شدید";
  if (english) {
    return waiting == 1 ? "Signed out \u2014 1 change waits for your next sign-in to this account"
                        : fmt::format("Signed out \u2014 {} changes wait for your next sign-in to this account",
                                      waiting);
  }
  // Persian uses one wording for one and for many. Only this branch honours `latin`; the English
  // text formats its count with ASCII digits either way.
  return fmt::format("از حساب خارج شدید — {} تغییر تا ورود بعدی به همین حساب منتظر می\u200cماند",
                     i18n::format_count(static_cast<std::uint64_t>(waiting), latin));
}

}  // namespace telvo::settings_rules
