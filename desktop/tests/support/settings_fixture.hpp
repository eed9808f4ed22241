#pragma once

// The view fixture with what the settings, account and onboarding tests share:
// clicking and typing into controls that may lie below the fold of a scroll
// pane, the stored settings row, its version and the prefs file's text.

#include <fstream>
#include <iterator>
#include <string>

#include <telvo/store/settings.hpp>

#include "view_fixture.hpp"

namespace telvo::testing {

class SettingsFixture : public ViewFixture {
 protected:
  // Scrolls the pane holding `id` until it shows clear of the pane's bottom
  // strip, where a toast may lie over it; false when it never shows.
  bool reveal(const std::string& id, const std::string& pane = "") {
    const std::string scroller = !pane.empty() ? pane : h->exists("onboarding") ? "onboarding-body-scroll"
                                                                                  : "main-scroll-pane";
    constexpr float kToastStrip = 90.0F;
    for (int step = 0; step < 40; ++step) {
      const auto info = h->find(id);
      if (!info) return false;
      const auto pane_info = h->find(scroller);
      if (!pane_info) return info->visible.height > 0;
      const engine::Bounds b = info->bounds;
      const engine::Bounds v = pane_info->visible;
      const bool inside = b.y >= v.y - 0.5F && b.y + b.height <= v.y + v.height + 0.5F;
      if (inside && b.y + b.height <= v.y + v.height - kToastStrip) return true;
      const float delta = b.y < v.y ? -60.0F : 60.0F;
      h->scroll(scroller, {0, delta});
      const auto moved = h->find(id);
      if (moved && moved->bounds.y == b.y) return inside || moved->visible.height > 0;  // the pane's end, or outside it
    }
    return false;
  }
  bool press(const std::string& id) { return reveal(id) && h->click(id); }
  // Replaces a text field's text by typing, as a user does.
  void type_into(const std::string& id, const std::string& text) {
    ASSERT_TRUE(press(id)) << id;
    h->key("a", {.control = true});
    h->key("backspace");
    if (!text.empty()) h->type(text);
  }
  std::string field_text(const TelvoAppView::Field& field) { return field.read(h->app()).text(); }
  void show_settings() {
    ASSERT_TRUE(h->click("nav-Settings"));
    ASSERT_TRUE(h->exists("settings-page"));
  }
  models::UserSettings stored() { return *store::load_settings(db.conn()); }
  std::int64_t stored_version() { return db.query_int("SELECT version FROM user_settings"); }
  std::string prefs() {
    std::ifstream in(state().paths.prefs_path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool prefs_has(const std::string& member) { return prefs().find(member) != std::string::npos; }
  std::string toast() { return h->exists("toast") ? h->text_of("toast") : std::string(); }
};

}  // namespace telvo::testing
