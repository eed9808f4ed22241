// Placeholders of the app actions and jobs that are not built yet: each does
// nothing. Every one is replaced by its own file under ui/jobs/.

#include "ui/app_view.hpp"

namespace telvo {

void TelvoAppView::submit_quick_capture(Cx& /*cx*/) {}
void TelvoAppView::warn_if_overloaded(std::string_view /*date*/) const {}
void TelvoAppView::cycle_busy_level(const std::string& /*date*/, Cx& /*cx*/) {}
void TelvoAppView::load_week_wrap_up(Cx& /*cx*/) {}
void TelvoAppView::load_device_sessions(Cx& /*cx*/) {}
void TelvoAppView::revoke_device_session(std::string /*session_id*/, Cx& /*cx*/) {}
void TelvoAppView::send_assistant_message(std::string /*text*/, Cx& /*cx*/) {}
void TelvoAppView::apply_assistant_action(std::size_t /*message_index*/, std::size_t /*action_index*/,
                                          const api::AssistantAction& /*action*/,
                                          std::optional<std::string> /*slot_date*/,
                                          std::optional<std::int32_t> /*slot_start_minute*/, Cx& /*cx*/) {}
void TelvoAppView::import_ics(bool /*english*/, Cx& /*cx*/) {}
void TelvoAppView::export_ics(Cx& /*cx*/) {}

}  // namespace telvo
