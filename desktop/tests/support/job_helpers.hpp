#pragma once

// Small helpers of the app-action tests: a stored session on disk, typing into
// and pressing Enter in a view's text field through the field's own key path.

#include <filesystem>
#include <fstream>
#include <string>

#include <engine/test_harness.hpp>

#include "app_paths.hpp"
#include "session.hpp"
#include "ui/app_view.hpp"

namespace telvo::testing {

// Where the fixture's view looks for its session file (its home is the temp directory).
inline std::filesystem::path session_file_of(const std::filesystem::path& home) {
  return AppPaths::resolve_with([](const char*) -> std::optional<std::string> { return std::nullopt; },
                                [&]() -> std::optional<std::string> { return home.string(); })
      .session_path;
}

inline secrets::StoredAuthSession write_session_file(const std::filesystem::path& file, std::string access,
                                                     std::string refresh, std::string user_id) {
  secrets::StoredAuthSession stored;
  stored.access_token = std::move(access);
  stored.refresh_token = std::move(refresh);
  stored.user.id = std::move(user_id);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << secrets::serialize_stored_session(stored);
  return stored;
}

inline void set_field_text(engine::TestHarness& h, const TelvoAppView::Field& field, const std::string& text) {
  field.update(h.app(), [&](text_field::TextField& f, auto& cx) { f.set_text(text, cx); });
  h.settle();
}

inline std::string field_text(engine::TestHarness& h, const TelvoAppView::Field& field) {
  return field.read(h.app()).text();
}

// Enter as the field receives it from the keyboard.
inline void press_enter(engine::TestHarness& h, const TelvoAppView::Field& field) {
  field.update(h.app(), [&](text_field::TextField& f, auto& cx) {
    f.on_key_down(engine::KeyDownEvent{"enter", {}, std::nullopt, false}, h.window(), cx);
  });
  h.settle();
}

}  // namespace telvo::testing
