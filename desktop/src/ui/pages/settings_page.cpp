// Placeholder until this page is built: an empty body.

#include "ui/app_view.hpp"

namespace telvo {

engine::Element TelvoAppView::render_settings_page(engine::Window& /*window*/, const PageContext& /*ctx*/, float /*scale_factor*/, Cx& /*cx*/) {
  return engine::div().w_full();
}

}  // namespace telvo
