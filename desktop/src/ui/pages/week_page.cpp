// Placeholder until this page is built: an empty body.

#include "ui/app_view.hpp"

namespace telvo {

engine::Element TelvoAppView::render_week_page(engine::Window& /*window*/, const PageContext& /*ctx*/, Cx& /*cx*/) {
  return engine::div().w_full();
}

}  // namespace telvo
