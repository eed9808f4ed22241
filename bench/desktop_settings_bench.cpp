// The settings page's frame (render, layout, paint) with the Secret Service
// present, signed out and signed in with connected devices. Run it on a
// private bus with a keyring: scripts/with-session-bus --keyring -- <bench>.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QPainter>
#include <filesystem>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>
#include <telvo/presets.hpp>
#include <telvo/store/settings.hpp>

#include "desktop_bench_support.hpp"
#include "launch.hpp"
#include "secrets.hpp"
#include "ui/app_view.hpp"

using telvo::bench::TempDir;
using telvo::bench::paths_in;
using telvo::bench::open_root_view;
using telvo::bench::open_settled_database;

namespace {

namespace fs = std::filesystem;
using namespace telvo;

// Times one redraw of the settings page per iteration, in Persian and English, signed out and
// signed in. open_settings seeds a database in a temporary directory, opens the root view on it
// and puts the view on the settings page. It returns all of it in an Opened, whose members are
// destroyed in reverse order, so the directory outlasts the harness and the view. settings_frame
// checks for the Secret Service before that setup, and checks the drawn page after it, ahead of
// the timed loop.
struct Opened {
  TempDir tmp;
  std::unique_ptr<engine::TestHarness> h;
  engine::Entity<TelvoAppView> view;
};

std::unique_ptr<Opened> open_settings(bool english, bool signed_in) {
  auto o = std::make_unique<Opened>();
  // Both lambdas answer from the temporary directory instead of the process environment; a
  // variable other than the two named here counts as unset.
  const AppPaths paths = AppPaths::resolve_with(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return (o->tmp.path() / "data").string();
        if (std::string_view(name) == "XDG_CONFIG_HOME") return (o->tmp.path() / "config").string();
        return std::nullopt;
      },
      [&]() -> std::optional<std::string> { return o->tmp.path().string(); });
  paths.create_dirs();
  {
    // The inner block closes this connection before the view is opened on the same paths.
    store::Connection conn = open_settled_database(paths.db_path, english);
    const models::Language language = english ? models::Language::En : models::Language::Fa;
    // A failed seed ends the process, so no frame is timed on a half-prepared store.
    if (!presets::apply_use_case_preset(conn, models::UseCase::Both, language)) std::abort();
  }
  o->h = std::make_unique<engine::TestHarness>(1280, 840);
  o->view = open_root_view(*o->h, paths).view;
  o->view.update(o->h->app(), [&](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.page = AppPage::Settings;
    // The session and devices are written straight into the view, so the signed-in page needs no
    // sign-in here.
    if (signed_in) {
      secrets::StoredAuthSession s;
      s.user.id = "u-1";
      s.user.email = "sara@example.com";
      v.session = s;
      for (int i = 0; i < 3; ++i) {
        api::ActiveSessionDto d;
        d.id = "s-" + std::to_string(i);
        // The first device carries this installation's own id; the others become phone-1 and
        // phone-2.
        d.device_id = i == 0 ? v.sync_meta.device_id : "phone-" + std::to_string(i);
        d.platform = "web";
        d.user_agent = "Telvo client " + std::to_string(i);
        v.device_sessions.push_back(d);
      }
    }
    cx.notify();
  });
  o->h->settle();
  return o;
}

void settings_frame(benchmark::State& state, bool english, bool signed_in) {
  if (secrets::credential_backend_label() != secrets::kSecretServiceLabel) {
    state.SkipWithError("no Secret Service: run under scripts/with-session-bus --keyring");
    return;
  }
  auto o = open_settings(english, signed_in);
  // There is no return here, but a state skipped before its loop runs no iterations, so nothing is
  // timed.
  if (!o->h->exists("settings-page")) state.SkipWithError("no settings page");
  if (o->h->text_of("settings-keyring-line").find("Freedesktop Secret Service") == std::string::npos) {
    state.SkipWithError("the page does not see the Secret Service");
  }
  QImage backing(1280, 840, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    o->h->window().refresh();  // the page renders again, then layout and paint
    o->h->settle();
    // The image is reused, so it is cleared to keep the last frame from showing through.
    backing.fill(Qt::white);
    QPainter painter(&backing);
    o->h->window().paint(painter);
    benchmark::DoNotOptimize(backing.bits());
  }
}

void BM_SettingsFrameSignedOutPersian(benchmark::State& s) { settings_frame(s, false, false); }
void BM_SettingsFrameSignedOutEnglish(benchmark::State& s) { settings_frame(s, true, false); }
void BM_SettingsFrameSignedInPersian(benchmark::State& s) { settings_frame(s, false, true); }
void BM_SettingsFrameSignedInEnglish(benchmark::State& s) { settings_frame(s, true, true); }
BENCHMARK(BM_SettingsFrameSignedOutPersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFrameSignedOutEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFrameSignedInPersian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsFrameSignedInEnglish)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
