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
  // Scrolls the pane holding `id` until it shows; false when it never does.
  bool reveal(const std::string& id, const std::string& pane = "") {
    const std::string scroller = !pane.empty() ? pane : h->exists("onboarding") ? "onboarding-body-scroll"
                                                                                  : "main-scroll-pane";
    for (int step = 0; step < 40; ++step) {
      const auto info = h->find(id);
      if (!info) return false;
      const auto pane_info = h->find(scroller);
      if (!pane_info) return info->visible.height > 0;
      const engine::Bounds b = info->bounds;
      const engine::Bounds v = pane_info->visible;
      if (b.y >= v.y - 0.5F && b.y + b.height <= v.y + v.height + 0.5F) return true;
      h->scroll(scroller, {0, b.y < v.y ? -120.0F : 120.0F});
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
