// Pictures of the settings page (signed out and signed in, scrolled through)
// and of every onboarding step, in Persian and English, light and dark, for a
// look at test-output/. Each is also checked for an empty or blank paint.

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include <telvo/presets.hpp>

#include "settings_fixture.hpp"

namespace {

using namespace telvo;

// The two parameters are English or Persian and dark or light; each test runs once per combination
// and puts it into the picture names.
class SettingsPictures : public telvo::testing::SettingsFixture,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  bool english() const { return std::get<0>(GetParam()); }
  bool dark() const { return std::get<1>(GetParam()); }
  std::string suffix() const { return std::string(english() ? "en" : "fa") + (dark() ? "-dark" : "-light"); }
  void arrange(bool onboarded) {
    set_settings(english(), models::ThemeStyle::Playful, onboarded);
    edit_settings([&](models::UserSettings& s) { s.theme_mode = dark() ? models::ThemeMode::Dark : models::ThemeMode::Light; });
    open();
  }
  void add_blocks() {
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      // The lock lives only as long as this if, so it is released before reload() runs. The preset
      // goes to the database alone; reload() then brings it into the view.
      if (auto lock = v.db.lock()) {
        (void)presets::apply_use_case_preset(lock->conn(), models::UseCase::Both, v.settings.language_code);
      }
      v.reload();
      cx.notify();
    });
  }
  // A failed ASSERT here leaves only this function, not the test that called it, so later pictures
  // are still taken.
  void shoot(const std::string& name) {
    const std::string path = picture(name);
    ASSERT_FALSE(path.empty());
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;  // a drawn page, not one flat fill
    // Looks at every 16th pixel both ways, which is enough to tell a drawn page from a flat fill:
    // a blank picture yields one colour, and more than 20 are required.
    for (int y = 0; y < image.height(); y += 16) {
      for (int x = 0; x < image.width(); x += 16) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 20u) << name;
  }
  void sign_in_locally() {
    // Fills the view's session and device list directly, with no login step.
    update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
      secrets::StoredAuthSession s;
      s.access_token = "a";
      s.refresh_token = "r";
      s.user.id = "u-1";
      s.user.email = "sara@example.com";
      s.user.display_name = "Sara Ahmadi";
      v.session = s;
      api::ActiveSessionDto here;
      here.id = "s-1";
      // Matches this installation's own id, so the list holds both the current device and a
      // foreign one.
      here.device_id = v.sync_meta.device_id;
      here.platform = "web";
      here.user_agent = "Telvo-Linux/1.0.0 (Linux; QT)";
      api::ActiveSessionDto phone;
      phone.id = "s-2";
      phone.device_id = "android-7";
      phone.platform = "android";
      phone.user_agent = "Telvo Android 3.2";
      v.device_sessions = {here, phone};
      cx.notify();
    });
  }
};

TEST_P(SettingsPictures, SettingsPageSignedOutAndIn) {
  arrange(true);
  add_blocks();
  show_settings();
  shoot("settings-signed-out-top-" + suffix());
  ASSERT_TRUE(reveal("settings-keyring-line"));
  shoot("settings-signed-out-bottom-" + suffix());
  // Must follow the signed-out pictures, since nothing in this test signs out again.
  sign_in_locally();
  ASSERT_TRUE(reveal("account-devices"));
  shoot("settings-signed-in-" + suffix());
}

TEST_P(SettingsPictures, OnboardingSteps) {
  arrange(false);
  for (std::uint32_t step = 0; step < 4; ++step) {
    // Blocks are added before step 2 is shown, so the pictures of steps 2 and 3 are taken with
    // blocks present.
    if (step == 2) add_blocks();
    ASSERT_TRUE(h->click("onb-dot-" + std::to_string(step)));
    shoot("onboarding-step" + std::to_string(step) + "-" + suffix());
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndModes, SettingsPictures,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // hyphenated suffix() form can't be used here.
                           return std::string(std::get<0>(info.param) ? "en" : "fa") +
                                  (std::get<1>(info.param) ? "_dark" : "_light");
                         });

}  // namespace
