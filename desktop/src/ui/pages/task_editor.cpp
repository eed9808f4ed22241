// Placeholder until the task editor is built: it never opens.

#include "ui/app_view.hpp"

namespace telvo {

engine::Element TelvoAppView::render_task_modal(engine::Window& /*window*/, const PageContext& /*ctx*/, Cx& /*cx*/) {
  return engine::div();
}

void TelvoAppView::open_new_task_modal(std::string /*date*/, Cx& /*cx*/) {}

void TelvoAppView::open_edit_task_modal(const std::string& /*item_id*/, Cx& /*cx*/) {}

}  // namespace telvo
