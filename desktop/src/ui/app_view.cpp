/*
 * Builds the main window's view and keeps its in-memory lists in step with the local database. The
 * constructor loads settings, sync state and session, creates the text fields and subscriptions,
 * then calls reload(), the one place here where the planner lists are read from the store.
 * reload() compares table versions and reads again only what changed, rebuilds the index behind
 * the day counts and refreshes the tray text. Two self-rearming timers feed the view from outside:
 * one drains tray commands, the other checks reminders and follows the date. Handlers for
 * settings, tray and field events change members and then ask for a redraw.
 */
#include "ui/app_view.hpp"

#include <algorithm>

#include <telvo/assistant.hpp>
#include <telvo/calendar.hpp>
#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/daily_blocks.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/store/items.hpp>
#include <telvo/store/outbox.hpp>
#include <telvo/store/settings.hpp>
#include <telvo/store/subtasks.hpp>
#include <telvo/store/wrap_ups.hpp>
#include <telvo/store/damage.hpp>

#include "logging.hpp"
#include "module_logger.hpp"
#include "notifications.hpp"
#include "secrets.hpp"
#include "tray_pump.hpp"
#include "tray_text.hpp"
#include "ui/text_trim.hpp"

namespace telvo {

using models::Language;
using models::PlannerItemStatus;
using text_field::TextField;
using text_field::TextFieldEvent;

namespace {

// Indexed by the numeric value of AppPage, as are both title tables below, so the three must keep
// the enum's order. An entry left out would not fail to compile; the last slot would simply be an
// empty string.
constexpr std::array<std::string_view, 7> kPageNames{"Week", "Month", "Goals", "Boards", "WrapUps", "Assistant",
                                                     "Settings"};
constexpr std::array<std::string_view, 7> kTitlesEn{"Weekly Planner",   "Monthly Calendar",   "Goals & Milestones",
                                                    "Kanban Boards",    "Weekly Wrap-Up",     "Telvo AI Assistant",
                                                    "Settings & Account"};
constexpr std::array<std::string_view, 7> kTitlesFa{
    "برنامه هفته",
    "نمای ماهانه",
    "اهداف و گام\u200cها",
    "بورد\u200cهای کانبان",
    "جمع\u200cبندی هفته",
    "دستیار هوشمند تلوو",
    "تنظیمات و حساب",
};

// One row per text field. A row's position in kFields is its identity: the constructor assigns
// fields[i] to members by number and save_settings looks placeholders up by number, so inserting a
// row in the middle shifts both.
struct FieldSpec {
  const char* id;
  const char* en;
  const char* fa;
  bool masked;
};

// The seventeen fields in creation order.
const std::array<FieldSpec, 17> kFields{{
    {"quick-capture-input", "Quick capture \u2014 e.g. Design review tomorrow 16:00 2h urgent",
     "ثبت سریع — مثلاً: جلسه طراحی فردا ساعت ۱۶ ۲ ساعت مهم!", false},
    {"global-search-input", "Search tasks and notes...",
     "جستجو در کار\u200cها و یادداشت\u200cها...", false},
    {"goal-title-input", "New goal title...", "عنوان هدف جدید...", false},
    {"goal-step-input", "Add next step...", "گام بعدی هدف...", false},
    {"board-title-input", "New board name...", "نام بورد جدید...", false},
    {"board-card-input", "New card for this board...",
     "کارت جدید برای این بورد...", false},
    {"wrapup-wins-input", "Top wins this week...",
     "مهم\u200cترین دستاورد\u200cهای این هفته...", false},
    {"wrapup-blockers-input", "Blockers or friction points...",
     "موانع و چیز\u200cهایی که وقت گرفت...", false},
    {"wrapup-next-input", "Main focus for next week...",
     "تمرکز اصلی هفته آینده...", false},
    {"ai-chat-input", "Ask Telvo AI \u2014 find best spot, rebalance busy days, break down goals...",
     "از دستیار تلوو بپرس — زمان\u200cبندی، سبک\u200cسازی روز\u200cهای شلوغ، برنامه\u200cریزی اهداف...", false},
    {"auth-email", "you@example.com", "you@example.com", false},
    {"auth-password", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
     "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", true},
    {"auth-phone", "09121234567", "09121234567", false},
    {"auth-otp", "123456", "123456", false},
    {"block-title-input", "e.g. Deep study sprint",
     "مثلاً: مطالعه عمیق", false},
    {"block-start-input", "16:00", "16:00", false},
    {"block-end-input", "18:00", "18:00", false},
}};

// Every 250 ms: drain the tray's commands and, when some came, apply them in
// one update. Ends at the first batch that finds the view gone.
void schedule_tray_pump(engine::App& app, engine::WeakEntity<TelvoAppView> view,
                        std::shared_ptr<TrayCommandSlot> slot) {
  // The timer fires once, and the callback sets the next one only after its batch has been
  // handled, so two pumps never overlap. The slot is held by shared_ptr in the callback, which
  // keeps its mutex and receiver alive even if the view goes first; the view itself is held
  // weakly, so the pump does not prolong its life.
  app.timer(tray_pump::kPeriod, [view, slot](engine::App& a) {
       const auto step = tray_pump::pump_once(slot->mutex, slot->receiver, [&](const auto& batch) {
         // The whole batch goes through a single view update, and the result of that update tells
         // pump_once whether the view still exists.
         return view.update(a, [&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.apply_tray_commands(batch, cx); });
       });
       if (step == tray_pump::Step::Continue) schedule_tray_pump(a, view, slot);
     }).detach();
}

// Every 60 s: one reminder check, and a redraw when the date has changed
// meanwhile (an idle window draws no frame that would notice). Ends at the
// first check that finds the view gone.
void schedule_reminder_loop(engine::App& app, engine::WeakEntity<TelvoAppView> view) {
  app.timer(std::chrono::seconds(reminders::kCheckPeriodSeconds), [view](engine::App& a) {
       // The reminder check reads the clock itself instead of using the view's stored date, so the
       // first check after midnight already looks at the new day although the stored date moves
       // only on the next line.
       const bool alive = view.update(a, [](TelvoAppView& v, TelvoAppView::Cx& cx) {
         v.check_reminders();
         if (v.follow_clock_date()) cx.notify();
       });
       if (alive) schedule_reminder_loop(a, view);
     }).detach();
}

}  // namespace

// Maps a raw number to a page without ever producing an enum value beyond the tables: 6 gives the
// last page, 7 or 255 gives Week.
AppPage app_page_or_week(std::uint8_t value) { return value <= 6 ? static_cast<AppPage>(value) : AppPage::Week; }

std::string_view app_page_name(AppPage page) {
  // The page goes back through the range check because an AppPage can hold a number that is none
  // of its enumerators; without it such a value would index past the end of the array.
  return kPageNames[static_cast<std::size_t>(app_page_or_week(static_cast<std::uint8_t>(page)))];
}

std::string_view app_page_title(AppPage page, bool english) {
  const auto i = static_cast<std::size_t>(app_page_or_week(static_cast<std::uint8_t>(page)));
  return english ? kTitlesEn[i] : kTitlesFa[i];
}

// The index is a position in kFields. at() throws on 17 or more instead of reading past the table.
static std::string_view field_placeholder(std::size_t index, bool english) {
  return english ? kFields.at(index).en : kFields.at(index).fa;
}

// Tells whether the action at this index was already carried out. Actions with an id are matched
// by id, those without one by their position, since empty ids would all look alike. With two
// id-less actions, marking index 1 leaves index 0 open; two actions sharing an id count as applied
// together.
bool AssistantChatMessage::is_applied(std::size_t action_index) const {
  if (action_index >= actions.size()) return false;
  const std::string& id = actions[action_index].id;
  if (id.empty()) return std::find(applied_positions.begin(), applied_positions.end(), action_index) != applied_positions.end();
  return std::find(applied.begin(), applied.end(), id) != applied.end();
}

// Records an action in the list that is_applied will search for it. An index out of range or an
// action already applied is ignored, so repeated calls add no duplicates.
void AssistantChatMessage::mark_applied(std::size_t action_index) {
  if (action_index >= actions.size() || is_applied(action_index)) return;
  const std::string& id = actions[action_index].id;
  if (id.empty()) {
    applied_positions.push_back(action_index);
  } else {
    applied.push_back(id);
  }
}

// Used when the lock cannot be had or the settings row cannot be read. A successful load replaces
// the whole struct, so none of these values mixes with stored ones.
models::UserSettings fallback_settings() {
  models::UserSettings s;  // the seeded defaults are the fallback
  s.language_code = Language::Fa;
  s.calendar_system = models::CalendarSystem::Jalali;
  s.numeral_system = models::NumeralSystem::Persian;
  s.week_start_day = 6;
  s.theme_mode = models::ThemeMode::System;
  s.theme_style = models::ThemeStyle::Playful;
  s.accent_preset = models::AccentPreset::Coral;
  s.use_case = models::UseCase::Work;
  s.onboarding_completed = false;
  return s;
}

// The signed-out, sync-off state the view starts with until a stored row replaces it.
models::SyncStateMeta fallback_sync_meta() {
  models::SyncStateMeta m;
  // Moved in rather than assigned from literals: GCC 12 warns of an overlap
  // that cannot happen (-Wrestrict) on the inlined literal assignment.
  m.device_id = std::string("linux-local");
  m.account_id.reset();
  m.sync_enabled = false;
  m.pull_cursor = std::string("0");
  return m;
}

theme::WindowAppearance to_window_appearance(engine::Appearance a) {
  switch (a) {
    case engine::Appearance::Light: return theme::WindowAppearance::Light;
    case engine::Appearance::VibrantLight: return theme::WindowAppearance::VibrantLight;
    case engine::Appearance::Dark: return theme::WindowAppearance::Dark;
    case engine::Appearance::VibrantDark: return theme::WindowAppearance::VibrantDark;
  }
  // Reached only for a value outside the four enumerators. Leaving out a default case lets the
  // compiler warn when an enumerator is added but not handled above.
  return theme::WindowAppearance::Light;
}

engine::Entity<TelvoAppView> TelvoAppView::create(engine::App& app, DbHandle db, AppPaths paths,
                                                  std::filesystem::path session_path,
                                                  std::shared_ptr<tray::TrayHandle> tray,
                                                  tray::CommandReceiver tray_commands, engine::Appearance appearance) {
  // The lambda captures the parameters by reference and moves out of them, so it must run at most
  // once and before create returns.
  return app.new_entity<TelvoAppView>([&](Cx& cx) {
    return TelvoAppView(std::move(db), std::move(paths), std::move(session_path), std::move(tray),
                        std::move(tray_commands), appearance, cx);
  });
}

TelvoAppView::TelvoAppView(DbHandle db_handle, AppPaths app_paths, std::filesystem::path session_file,
                           std::shared_ptr<tray::TrayHandle> tray_handle, tray::CommandReceiver receiver,
                           engine::Appearance appearance, Cx& cx, reminders::Clock view_clock)
    : db(std::move(db_handle)), paths(std::move(app_paths)), session_path(std::move(session_file)),
      tray(std::move(tray_handle)), clock(std::move(view_clock)) {
  // 1, 2: the settings and sync rows, each under its own hold of the lock.
  settings = fallback_settings();
  if (auto lock = db.lock()) {
    // A failed load leaves the fallback in place and is not reported here. The lock lives only as
    // long as this if statement, so it is free again before the next step.
    if (auto s = store::load_settings(lock->conn())) settings = *s;
  }
  sync_meta = fallback_sync_meta();
  if (auto lock = db.lock()) {
    if (auto m = store::load_sync_meta(lock->conn())) sync_meta = *m;
  }
  // 3: Secret Service first, then the private file; nothing found means signed out.
  session = secrets::load_session(session_path);

  // 4, 5
  const theme::ThemePalette palette = theme::ThemePalette::build(settings.theme_mode, settings.theme_style,
                                                                 settings.accent_preset,
                                                                 to_window_appearance(appearance));
  // Must be set before reload(), which ends by writing the tray text from the counts of this date.
  today = clock().today;

  // 6: the seventeen fields.
  const bool en = english();
  std::array<Field, 17> fields;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    fields[i] = TextField::create(cx.app(), kFields[i].id, std::string(field_placeholder(i, en)), palette,
                                  kFields[i].masked);
  }
  // These numbers are positions in kFields. A mismatch still compiles, because all handles have
  // the same type, but would give a member the wrong id, placeholder or masking.
  quick_capture_input = fields[0];
  search_input = fields[1];
  goal_title_input = fields[2];
  goal_step_input = fields[3];
  board_title_input = fields[4];
  board_card_input = fields[5];
  wrapup_wins_input = fields[6];
  wrapup_blockers_input = fields[7];
  wrapup_next_input = fields[8];
  assistant_input = fields[9];
  auth_email_input = fields[10];
  auth_password_input = fields[11];
  auth_phone_input = fields[12];
  auth_otp_input = fields[13];
  block_title_input = fields[14];
  block_start_input = fields[15];
  block_end_input = fields[16];
  // Real content, not just the placeholder of the same wording: a block form left untouched reads
  // as 16:00 to 18:00 instead of as two empty fields.
  block_start_input.update(cx.app(), [](TextField& f, auto& fcx) { f.set_text("16:00", fcx); });
  block_end_input.update(cx.app(), [](TextField& f, auto& fcx) { f.set_text("18:00", fcx); });

  // 7: subscriptions, in this order.
  subscriptions.push_back(cx.template subscribe<TextFieldEvent>(
      quick_capture_input, [](TelvoAppView& v, const Field&, const TextFieldEvent& ev, Cx& c) {
        v.on_quick_capture_event(ev, c);
      }));
  subscriptions.push_back(cx.template subscribe<TextFieldEvent>(
      assistant_input, [](TelvoAppView& v, const Field&, const TextFieldEvent& ev, Cx& c) {
        v.on_assistant_input_event(ev, c);
      }));
  subscriptions.push_back(cx.template subscribe<TextFieldEvent>(
      search_input,
      [](TelvoAppView& v, const Field&, const TextFieldEvent& ev, Cx& c) { v.on_search_event(ev, c); }));

  // 8, 9
  tray_commands = std::make_shared<TrayCommandSlot>(std::move(receiver));
  focus_handle = engine::FocusHandle::create();
  assistant_suggestions = assistant::builtin_suggestions();
  assistant_intent = "auto";
  // The planner opens on the current day, with the anchor and the selection in the same week, the
  // relation select_date keeps afterwards.
  anchor_date = today;
  selected_date = today;

  // 10, 11
  reload();
  // A damaged file is no new store, and nothing chosen in the wizard could be
  // saved to it: the shell with the damage notice comes first, whatever the
  // settings read found (its fallback says "not onboarded").
  if (database_damaged) settings.onboarding_completed = true;
  // Only possible after reload() has filled the lists. With an empty list the selection stays as
  // it was initialised.
  if (!goals.empty()) selected_goal_id = goals.front().id;
  if (!boards.empty()) selected_board_id = boards.front().id;
  // 12
  load_week_wrap_up(cx);

  // 13: the splash timer, then the tray-command pump and the reminder loop.
  cx.timer(kSplashDuration, [](TelvoAppView& v, Cx& c) {
      v.splash_visible = false;
      c.notify();
    }).detach();
  schedule_tray_pump(cx.app(), cx.weak_entity(), tray_commands);
  schedule_reminder_loop(cx.app(), cx.weak_entity());
  // 14, 15: only started here; nothing of it runs before the first frame.
  if (session) {
    sync_now(cx);
    load_device_sessions(cx);
  }
  load_assistant_status(cx);
}

// Brings every list up to date under one hold of the lock, so they all show the same state of the
// database as far as users of this handle are concerned. A list that cannot be read keeps its old
// content and its old version number, which makes the next reload try it again.
void TelvoAppView::reload() {
  auto lock = db.lock();
  if (!lock) {
    // A holder failed with the lock held: read nothing, but the tray still
    // gets the text of the lists the view has.
    update_tray_status();
    return;
  }
  store::Connection& conn = lock->conn();
  // A list whose table has not changed since it was read is still exact (the
  // view never edits its lists in place); re-reading 2 000 items after a write
  // to another table would cost more than the rest of the frame.
  std::size_t slot = 0;
  std::optional<ApiError> damage = conn.damage();  // found when the file was opened, or by a read below
  auto note_failure = [&](const ApiError& error) {
    if (store::is_damaged_database_error(error)) damage = error;
  };
  auto take = [&](std::string_view table, auto& field, auto read) {
    // Each table owns one slot of list_versions, given by the order of the calls below. The slot
    // advances even when the table is unchanged; otherwise the following tables would compare
    // against the wrong version.
    std::uint64_t& seen = list_versions[slot++];
    // Taken before the read: a write landing in between would leave the stored version behind and
    // cause one more read, not a missed change.
    const std::uint64_t now = conn.table_version(table);
    if (now == seen) return;
    if (auto result = read(conn)) {
      field = std::move(*result);
      seen = now;
    } else {
      note_failure(result.error());
    }
  };
  // Items: after a few row writes (a quick capture, an edit), only the rows
  // written are read again and put in place; else the whole list.
  {
    std::uint64_t& seen = list_versions[slot++];
    const std::uint64_t now = conn.table_version("planner_items");
    if (now != seen) {
      bool fresh = false;
      // Asks for the rows written since the version last seen. When they cannot be told, or
      // patching fails, fresh stays false and the full read below replaces both items and
      // item_rows.
      if (auto changed = conn.changed_rows("planner_items", seen)) {
        fresh = store::patch_planner_item_rows(conn, items, item_rows, *changed).has_value();
      }
      if (!fresh) {
        if (auto list = store::list_planner_item_rows(conn)) {
          // The two are replaced together because patch_planner_item_rows works on them as a pair.
          items = std::move(list->items);
          item_rows = std::move(list->rows);
          fresh = true;
        } else {
          note_failure(list.error());
        }
      }
      if (fresh) {
        seen = now;
        // The index hands out positions in items, so it has to be rebuilt whenever that list
        // changes; a stale one would make check_reminders pick wrong items or read past the end.
        list_index.index_items(items);
      }
    }
  }
  // The slot is remembered before take() moves on. Here slot is 1 before the call and 2 after it,
  // so the slot just handled is slot - 1; a changed number there means the subtasks were really
  // read again.
  const std::uint64_t subtasks_seen = list_versions[slot];
  take("item_subtasks", subtasks, store::list_item_subtasks);
  if (list_versions[slot - 1] != subtasks_seen) list_index.index_subtasks(subtasks);
  take("goals", goals, store::list_goals);
  take("goal_steps", goal_steps, store::list_goal_steps);
  take("boards", boards, store::list_boards);
  take("board_columns", board_columns, store::list_board_columns);
  take("busy_days", busy_days, store::list_busy_days);
  take("wrap_ups", wrap_ups, store::list_wrap_ups);
  take("daily_blocks", daily_blocks, store::list_daily_blocks);
  take("sync_state_meta", sync_meta, store::load_sync_meta);
  // Holds a count, not a list, but follows the same version rule.
  take("sync_outbox", outbox_pending, store::count_outbox_ops);
  // Still under the lock, since conn belongs to it. The flag keeps later reloads from logging the
  // damage and refusing writes a second time.
  if (damage && !database_damaged) stop_on_damaged_database(conn, *damage);
  // Given back before the tray text is built, which needs only the lists in memory; after this
  // line conn must not be used.
  lock.reset();
  update_tray_status();
}

// Moves the selection, and the anchor with it only when the new date falls in another week, as
// counted from the user's week start. Picking a different day of the anchored week leaves the
// anchor alone.
void TelvoAppView::select_date(std::string date) {
  if (calendar::week_start_iso(date, settings.week_start_day) !=
      calendar::week_start_iso(anchor_date, settings.week_start_day)) {
    // A copy, because date is still needed for the selection; the move comes last.
    anchor_date = date;
  }
  selected_date = std::move(date);
}

bool TelvoAppView::follow_clock_date() { return follow_clock_date(clock()); }

// Adopts the date of the reading and returns true only when it differs from the stored one, so the
// caller can skip the redraw in the usual case. The tray text counts the current day's items and
// is therefore renewed here; the selected date is left where the user put it.
bool TelvoAppView::follow_clock_date(const reminders::LocalMoment& reading) {
  if (reading.today == today) return false;
  today = reading.today;
  update_tray_status();
  return true;
}

void TelvoAppView::stop_on_damaged_database(store::Connection& conn, const ApiError& error) {
  // Set before anything that may fail, so the damage counts as known even if refusing the writes
  // does not succeed.
  database_damaged = true;
  auto log = desktop_log::module_logger(std::string(logging::kMain));
  log->error("The database {} is damaged ({}); Telvo writes nothing more to it", paths.db_path.string(),
             error.display());
  // Whatever the pages try next fails in the store instead of writing over the damage.
  if (auto r = store::refuse_writes(conn, error); !r) {
    log->error("Could not stop writes to the damaged database: {}", r.error().display());
  }
}

std::pair<bool, std::uint64_t> TelvoAppView::today_progress() const {
  const tray_text::TodayCount count = today_count();
  // The flag means a finished day, and a day without items is not one: 3 of 3 gives {true, 3}, 2
  // of 3 gives {false, 2}, 0 of 0 gives {false, 0}.
  return {count.total > 0 && count.done == count.total, count.done};
}

tray_text::TodayCount TelvoAppView::today_count() const {
  // Read from the index instead of walking the items, so it is right only as long as the index
  // matches them and today is current.
  return tray_text::TodayCount::of(list_index.counts(today).tally);
}

std::string TelvoAppView::tray_status_text() const { return tray_text::status_text(today_count(), settings); }

void TelvoAppView::update_tray_status() const {
  (void)tray_text::update_tray_status(tray.get(), today_count(), settings);
}

void TelvoAppView::apply_tray_commands(const std::vector<tray::TrayCommand>& commands, Cx& cx) {
  // The pump's view of this view, for the length of one update.
  class Target final : public tray_pump::CommandTarget {
   public:
    Target(TelvoAppView& view, Cx& context) : v_(view), cx_(context) {}
    bool english() const override { return v_.english(); }
    void show_week_page() override { v_.page = AppPage::Week; }
    void show_assistant_page() override { v_.page = AppPage::Assistant; }
    void activate_application() override { cx_.app().activate(); }
    void show_toast(std::string text) override { v_.show_toast(std::move(text), cx_); }
    void sync_now() override { v_.sync_now(cx_); }
    void quit_application() override { cx_.app().quit(); }
    void notify() override { cx_.notify(); }

   private:
    TelvoAppView& v_;
    Cx& cx_;
  };
  // Lives on the stack and holds references to the view and its context, so apply_commands must
  // not keep it beyond the call.
  Target target(*this, cx);
  tray_pump::apply_commands(commands, target);
}

void TelvoAppView::check_reminders() {
  const reminders::LocalMoment now = clock();
  // Only the day's items can be due: those, in list order, not the whole list.
  std::vector<models::PlannerItem> on_today;
  // Positions from the index are used without a bounds check, relying on reload() to rebuild the
  // index with every change of items. The items are copied, so the check works on its own list.
  for (const std::uint32_t position : list_index.on_date(now.today)) on_today.push_back(items[position]);
  // The set of notified ids is a member, so it lasts from one check to the next.
  reminders::check_reminders(on_today, settings, now.today, now.minute, notified_reminder_ids,
                             [](const std::string& summary, const std::string& body, bool critical) {
                               notifications::send_notification(summary, body, critical);
                             });
}

void TelvoAppView::show_toast(std::string message, Cx& cx) {
  toast = std::move(message);
  cx.notify();
  cx.timer(kToastDuration, [](TelvoAppView& v, Cx& c) {
      v.toast.reset();
      c.notify();
    }).detach();
}

// Same order as kFields. The pointers lead to this object's own members and are meant for
// immediate use, not for storing.
std::array<const TelvoAppView::Field*, 17> TelvoAppView::text_fields() const {
  return {&quick_capture_input, &search_input,          &goal_title_input,  &goal_step_input,
          &board_title_input,   &board_card_input,      &wrapup_wins_input, &wrapup_blockers_input,
          &wrapup_next_input,   &assistant_input,       &auth_email_input,  &auth_password_input,
          &auth_phone_input,    &auth_otp_input,        &block_title_input, &block_start_input,
          &block_end_input};
}

void TelvoAppView::save_settings(const settings_saver::SettingsChange& change, engine::Appearance appearance,
                                 Cx& cx) {
  // Applied to the settings in memory first, because the other overload stores and displays
  // whatever they hold at that moment.
  change(settings);
  save_settings(appearance, cx);
}

void TelvoAppView::save_settings(engine::Appearance appearance, Cx& cx) {
  settings_saver::save_settings(db, paths.prefs_path, settings);
  const theme::ThemePalette palette = theme::ThemePalette::build(settings.theme_mode, settings.theme_style,
                                                                 settings.accent_preset,
                                                                 to_window_appearance(appearance));
  // Each field carries its own copy of the palette, so a theme change reaches it only by being
  // written into every one and followed by its own redraw request.
  for (const Field* field : text_fields()) {
    field->update(cx.app(), [&](TextField& f, auto& fcx) {
      f.palette = palette;
      fcx.notify();
    });
  }
  const bool en = english();
  quick_capture_input.update(cx.app(), [&](TextField& f, auto& fcx) {
    // The numbers 0 and 9 here and below are the kFields rows of the quick capture and assistant
    // fields.
    f.set_placeholder(std::string(field_placeholder(0, en)), fcx);
  });
  assistant_input.update(cx.app(), [&](TextField& f, auto& fcx) {
    f.set_placeholder(std::string(field_placeholder(9, en)), fcx);
  });
  // The status text is built from the settings as well as the counts, so it can change although no
  // item did.
  update_tray_status();
  cx.notify();
}

void TelvoAppView::on_quick_capture_event(const TextFieldEvent& event, Cx& cx) {
  // Enter captures what the field holds now.
  if (std::holds_alternative<text_field::Submit>(event)) submit_quick_capture(cx);
  // Runs for every event, not only Enter, so whatever the page shows for the current text keeps up
  // with typing.
  cx.notify();
}

void TelvoAppView::on_assistant_input_event(const TextFieldEvent& event, Cx& cx) {
  if (!std::holds_alternative<text_field::Submit>(event)) return;
  // An own copy of the text, which stays valid whatever happens to the field during the send.
  // Input of nothing but blanks trims to an empty string and is not sent.
  const std::string message(text_trim::trim(assistant_input.read(cx.app()).text()));
  if (!message.empty()) send_assistant_message(message, cx);
}

void TelvoAppView::on_search_event(const TextFieldEvent& event, Cx& cx) {
  // Only Cancel closes the search; every other event just redraws.
  if (std::holds_alternative<text_field::Cancel>(event)) search_open = false;
  cx.notify();
}

}  // namespace telvo
