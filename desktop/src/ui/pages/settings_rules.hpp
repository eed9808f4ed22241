#pragma once

// What the settings, account and onboarding screens compute, as plain
// functions: the account and device lines, the desktop details lines, the
// custom daily block a click adds and the sign-out message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>

namespace telvo::settings_rules {

// The signed-in user's name: display name (even empty), else e-mail, else phone, else id.
std::string account_label(const api::TelvoUser& user);
// "Plan: {} · Outbox pending: {} · Cursor: {}" with ASCII digits; Persian gets the RTL mark.
std::string account_status_line(const api::TelvoUser& user, std::int64_t outbox_pending, std::string_view cursor,
                                bool english);
// user agent (even empty), else device id, else platform.
std::string device_label(const api::ActiveSessionDto& entry);
// Only an entry carrying exactly this installation's device id.
bool is_current_device(const api::ActiveSessionDto& entry, std::string_view device_id);

// "Display: {} · Fractional Scale: {:.2}x"
std::string display_line(std::string_view display_label, float scale_factor);

// Why the add-block form adds nothing.
enum class BlockInputError : std::uint8_t { EmptyTitle, InvalidStart, InvalidEnd, EndNotAfterStart };

// A typed clock time: Persian and Arabic-Indic digits read as ASCII; an empty
// field takes `fallback`; text that still is no HH:MM gives none.
std::optional<std::int32_t> block_time(std::string_view text, std::int32_t fallback);

std::string_view block_color_token(models::DailyBlockKind kind);

// The block the add form writes: Saturday to Thursday, enabled, version 1.
std::expected<models::DailyTimeBlock, BlockInputError> custom_block(std::string_view title, std::string_view start,
                                                                    std::string_view end,
                                                                    models::DailyBlockKind kind,
                                                                    std::int32_t sort_order, std::int64_t now,
                                                                    std::string id);

// The toast of a form error (the empty title stays silent: none).
std::optional<std::string> block_input_message(BlockInputError error, bool english);

// "Signed out", with the number of changes kept for the next sign-in when some wait.
std::string signed_out_message(std::int64_t waiting, bool english, bool latin);

// Unicode white space trimmed from both ends.
std::string trimmed(std::string_view text);

}  // namespace telvo::settings_rules
