#pragma once

// The root view of the window: the whole state of the interface, its
// construction, the reload from the store, the toast and splash timers and the
// root render (splash, onboarding slot, shell with sidebar, header, search card).

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <engine/element.hpp>
#include <engine/window.hpp>
#include <telvo/api/records.hpp>
#include <telvo/models/records.hpp>
#include <telvo/sync.hpp>
#include <telvo/schedule.hpp>
#include <telvo/store/items.hpp>
#include <telvo/calendar_labels.hpp>

#include "app_paths.hpp"
#include "db_handle.hpp"
#include "reminders.hpp"
#include "session.hpp"
#include "settings_saver.hpp"
#include "tray.hpp"
#include "tray_text.hpp"
#include "ui/item_index.hpp"
#include "ui/page_context.hpp"
#include "ui/pages/boards_model.hpp"
#include "ui/text_field.hpp"
#include "ui/theme.hpp"

namespace telvo {

struct TaskModal;
struct ModalSubtask;
namespace week_page {
struct WeekPageData;
}

// The page the shell shows; the variant's name is what element ids use.
enum class AppPage : std::uint8_t { Week = 0, Month = 1, Goals = 2, Boards = 3, WrapUps = 4, Assistant = 5, Settings = 6 };
// A value outside 0..6 reads as Week.
AppPage app_page_or_week(std::uint8_t value);
std::string_view app_page_name(AppPage page);
// The header title of a page (unknown values: the week's).
std::string_view app_page_title(AppPage page, bool english);

enum class GoalFilter : std::uint8_t { All = 0, Active = 1, Completed = 2, Archived = 3 };

// The account panel's sign-in tab.
enum class AuthTab : std::uint8_t { Email = 0, Otp = 1 };

// One entry of the assistant chat.
struct AssistantChatMessage {
  std::string role;
  std::string content;
  std::vector<api::AssistantAction> actions;
  std::vector<std::string> applied;  // ids of the applied actions
  std::optional<std::string> mode;
  std::optional<std::string> provider_label;
  // Positions of applied actions that have no id (an empty id names none of them).
  std::vector<std::size_t> applied_positions;

  // Whether the action at `action_index` of `actions` was applied.
  bool is_applied(std::size_t action_index) const;
  // Records the action at `action_index` as applied: by its id, by its position when it has none.
  void mark_applied(std::size_t action_index);
};

// The tray-command receiver, shared with the command pump under its own lock.
struct TrayCommandSlot {
  explicit TrayCommandSlot(tray::CommandReceiver r) : receiver(std::move(r)) {}
  std::mutex mutex;
  tray::CommandReceiver receiver;
};

inline constexpr std::chrono::milliseconds kSplashDuration{950};
inline constexpr std::chrono::seconds kToastDuration{4};

// The settings used when the settings row cannot be read.
models::UserSettings fallback_settings();
// The sync row used when it cannot be read.
models::SyncStateMeta fallback_sync_meta();

theme::WindowAppearance to_window_appearance(engine::Appearance appearance);

class TelvoAppView {
 public:
  using Cx = engine::Context<TelvoAppView>;
  using Field = engine::Entity<text_field::TextField>;

  // Builds the root view as an entity of `app`.
  static engine::Entity<TelvoAppView> create(engine::App& app, DbHandle db, AppPaths paths,
                                             std::filesystem::path session_path,
                                             std::shared_ptr<tray::TrayHandle> tray,
                                             tray::CommandReceiver tray_commands, engine::Appearance appearance);

  // `clock` is the view's one source of the local date and time (tests fix it).
  TelvoAppView(DbHandle db, AppPaths paths, std::filesystem::path session_path,
               std::shared_ptr<tray::TrayHandle> tray, tray::CommandReceiver tray_commands,
               engine::Appearance appearance, Cx& cx, reminders::Clock clock = reminders::local_moment);

  // Rereads every list, the sync row and the pending count under one hold of
  // the store lock; a failed read keeps the previous value. No redraw. Damage
  // found when the file was opened, or by a read, stops every later write
  // (once, logged) and the shell says so.
  void reload();
  // Selects the day; when it lies outside the week of `anchor_date`, the
  // anchor moves to it, so the week shown always holds the selected day.
  void select_date(std::string date);
  // Moves `today` to the clock's date when the local date has changed since
  // (midnight, a resume, another time zone) and gives the tray the new day's
  // text; the selected day and the week shown stay. Whether it moved.
  bool follow_clock_date();
  // The same with a reading of `clock` the caller uses for the time as well.
  bool follow_clock_date(const reminders::LocalMoment& reading);
  void stop_on_damaged_database(store::Connection& conn, const ApiError& error);
  // (all of today's not-cancelled items are done, how many of them are done)
  std::pair<bool, std::uint64_t> today_progress() const;
  // Today's not-cancelled items and the done ones among them.
  tray_text::TodayCount today_count() const;
  // Shows the message now and clears whatever toast is shown 4 s later.
  void show_toast(std::string message, Cx& cx);
  // Pushes today's progress text to the tray (when there is one).
  void update_tray_status() const;
  std::string tray_status_text() const;

  // Starts a cloud sync; signed out it only shows the sign-in toast.
  void sync_now(Cx& cx);
  // One batch of tray commands, in arrival order, as one update of the view.
  void apply_tray_commands(const std::vector<tray::TrayCommand>& commands, Cx& cx);
  // One reminder check at the time `clock` reports.
  void check_reminders();

  engine::Element render(engine::Window& window, Cx& cx);

  // Parts of the render.
  engine::Element render_splash(const theme::ThemePalette& palette) const;
  engine::Element render_shell(engine::Window& window, const theme::ThemePalette& palette, Cx& cx);
  // `all_done_today` and `today` below: today_progress(), counted once per frame.
  engine::Element render_sidebar(const theme::ThemePalette& palette, bool all_done_today, Cx& cx);
  engine::Element render_header(const theme::ThemePalette& palette, Cx& cx);
  engine::Element render_search_card(const theme::ThemePalette& palette, Cx& cx);
  engine::Element render_nav_entry(const theme::ThemePalette& palette, Cx& cx, AppPage page);
  engine::Element render_search_hit(const theme::ThemePalette& palette, Cx& cx, models::PlannerItem item);
  engine::Element render_page_body(engine::Window& window, const theme::ThemePalette& palette,
                                   std::pair<bool, std::uint64_t> today, Cx& cx);
  engine::Element render_onboarding(const theme::ThemePalette& palette, Cx& cx);
  engine::Element render_toast(const theme::ThemePalette& palette, const engine::Window& window) const;
  engine::Element render_damage_notice(const theme::ThemePalette& palette) const;
  engine::Element render_quick_style_chip(bool persian, const theme::ThemePalette& palette, Cx& cx,
                                          models::ThemeStyle style);
  // The search card's rows: the first six items for an empty query, else up
  // to eight store hits.
  std::vector<models::PlannerItem> search_hits(std::string_view query) const;
  // The same rows, or none when the store could not be searched.
  std::optional<std::vector<models::PlannerItem>> find_search_hits(std::string_view query) const;
  // The header's date range text.
  std::string week_range_text() const;

  bool english() const { return settings.language_code == models::Language::En; }
  bool latin_digits() const { return settings.numeral_system == models::NumeralSystem::Latin; }
  bool gregorian() const { return settings.calendar_system == models::CalendarSystem::Gregorian; }

  // Subscriptions of the three fields with events.
  void on_quick_capture_event(const text_field::TextFieldEvent& event, Cx& cx);
  void on_assistant_input_event(const text_field::TextFieldEvent& event, Cx& cx);
  void on_search_event(const text_field::TextFieldEvent& event, Cx& cx);

  // Saves `settings` whole (row and prefs file), then hands a new palette to
  // every field, switches the two language-bound placeholders, pushes the tray
  // text and redraws.
  void save_settings(engine::Appearance appearance, Cx& cx);
  // Applies `change` to `settings`, then saves as above.
  void save_settings(const settings_saver::SettingsChange& change, engine::Appearance appearance, Cx& cx);
  void on_select_theme_style(models::ThemeStyle style, engine::Window& window, Cx& cx);
  void on_toggle_dark_mode(engine::Window& window, Cx& cx);
  void on_toggle_language(engine::Window& window, Cx& cx);
  // The seventeen fields in creation order.
  std::array<const Field*, 17> text_fields() const;

  // Navigation and the shell's simple switches.
  void on_navigate(AppPage page, engine::Window& window, Cx& cx);
  void on_toggle_search(engine::Window& window, Cx& cx);
  void on_close_search(engine::Window& window, Cx& cx);
  void on_go_to_today(engine::Window& window, Cx& cx);

  // ---- pages (each in its own file under ui/pages/) ----
  // This frame's page context.
  PageContext page_context(const theme::ThemePalette& palette) const;
  engine::Element render_week_page(engine::Window& window, const PageContext& ctx, std::pair<bool, std::uint64_t> today,
                                   Cx& cx);
  engine::Element render_month_page(engine::Window& window, const PageContext& ctx, Cx& cx);
  engine::Element render_goals_page(engine::Window& window, const PageContext& ctx, Cx& cx);
  engine::Element render_boards_page(engine::Window& window, const PageContext& ctx, Cx& cx);
  engine::Element render_wrap_up_page(engine::Window& window, const PageContext& ctx, Cx& cx);
  engine::Element render_assistant_page(engine::Window& window, const PageContext& ctx, Cx& cx);
  engine::Element render_settings_page(engine::Window& window, const PageContext& ctx, float scale_factor, Cx& cx);
  // The task editor overlay, drawn while `task_modal` is set.
  engine::Element render_task_modal(engine::Window& window, const PageContext& ctx, Cx& cx);
  void open_new_task_modal(std::string date, Cx& cx);
  void open_edit_task_modal(const std::string& item_id, Cx& cx);

  // ---- week page (ui/pages/week_*.cpp) ----
  // This frame's page data (reads the quick-capture field through `app`).
  week_page::WeekPageData week_page_data(const engine::App& app) const;
  week_page::WeekPageData week_page_data(const engine::App& app, std::pair<bool, std::uint64_t> today) const;
  engine::Element render_week_celebration(const week_page::WeekPageData& data, const PageContext& ctx);
  engine::Element render_week_summary(const week_page::WeekPageData& data, const PageContext& ctx);
  engine::Element render_quick_capture_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx);
  engine::Element render_selected_day_card(engine::Window& window, const week_page::WeekPageData& data,
                                           const PageContext& ctx, Cx& cx);
  engine::Element render_day_item_row(const models::PlannerItem& item, const PageContext& ctx, Cx& cx);
  engine::Element render_day_item_subtasks(const models::ItemSubtask& subtask, const PageContext& ctx, Cx& cx);
  engine::Element render_capacity_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx);
  engine::Element render_day_pill(const calendar::WeekDayInfo& day, const schedule::DayLoad& load,
                                  const PageContext& ctx, Cx& cx);
  engine::Element render_week_hours_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx);
  engine::Element render_week_block_row(const models::DailyTimeBlock& block, const PageContext& ctx);
  engine::Element render_free_slot_row(const schedule::Interval& gap, const PageContext& ctx);
  engine::Element render_goals_now_card(const week_page::WeekPageData& data, const PageContext& ctx, Cx& cx);
  engine::Element render_pinned_goal_strip(const models::Goal& goal, const PageContext& ctx, Cx& cx);
  void on_toggle_item_done(const std::string& item_id, Cx& cx);
  void on_delete_item(const std::string& item_id, Cx& cx);
  // Also the month page's and the boards' item openers.
  void on_open_item_editor(const std::string& item_id, Cx& cx);
  void on_toggle_day_subtask(const std::string& subtask_id, Cx& cx);
  void on_select_day(const std::string& date, Cx& cx);
  void on_previous_week(Cx& cx);
  void on_next_week(Cx& cx);
  void on_open_pinned_goal(const std::string& goal_id, Cx& cx);
  void on_open_all_goals(Cx& cx);
  void on_edit_hours(Cx& cx);
  void on_submit_quick_capture(Cx& cx);

  // ---- task editor (ui/pages/task_editor*.cpp) ----
  // A closed editor record with its four fields, placeholders in the settings' language.
  std::shared_ptr<TaskModal> new_task_modal_fields(bool editing, Cx& cx) const;
  engine::Element render_duration_chip(std::int32_t minutes, const PageContext& ctx, Cx& cx);
  engine::Element render_kind_chip(models::PlannerItemKind kind, const PageContext& ctx, Cx& cx);
  engine::Element render_modal_subtask_row(std::size_t index, const ModalSubtask& entry, const PageContext& ctx,
                                           Cx& cx);
  void on_select_duration(std::int32_t minutes, Cx& cx);
  void on_select_item_kind(models::PlannerItemKind kind, Cx& cx);
  void on_toggle_modal_pin(Cx& cx);
  void on_modal_previous_day(Cx& cx);
  void on_modal_next_day(Cx& cx);
  void on_toggle_modal_subtask(std::size_t index, Cx& cx);
  void on_remove_modal_subtask(std::size_t index, Cx& cx);
  void on_add_modal_subtask(Cx& cx);
  void on_close_task_modal(Cx& cx);
  // All or nothing; a failed write keeps the editor open with what was typed.
  void on_save_task(Cx& cx);
  // The shell's openers: the sidebar's new-task button and a search hit.
  void on_new_task(engine::Window& window, Cx& cx);
  void on_open_search_hit(const std::string& item_id, engine::Window& window, Cx& cx);

  // ---- daily time block rows and kind chips (ui/pages/daily_blocks.cpp) ----
  // One block of the settings page's list, with its delete button.
  engine::Element render_settings_block_row(const models::DailyTimeBlock& block, const theme::ThemePalette& palette,
                                            models::NumeralSystem numerals, Cx& cx);
  // The onboarding's compact row; a fixed block carries a lock.
  engine::Element render_onboarding_block_row(const models::DailyTimeBlock& block,
                                              const theme::ThemePalette& palette, models::NumeralSystem numerals,
                                              Cx& cx);
  // One chip of the add-block form's kind selector.
  engine::Element render_block_kind_chip(models::DailyBlockKind kind, bool persian, const theme::ThemePalette& palette,
                                         models::DailyBlockKind selected, Cx& cx);
  // The rows' and chips' listeners (the settings page's add-block form uses them too).
  void on_delete_daily_block(const std::string& block_id, Cx& cx);
  void on_select_block_kind(models::DailyBlockKind kind, Cx& cx);

  // ---- month page (ui/pages/month_page.cpp) ----
  void on_previous_month(Cx& cx);
  void on_next_month(Cx& cx);
  // Also the week page's busy toggle and add-task button: both act on the day captured at render.
  void on_cycle_busy_level(const std::string& date, Cx& cx);
  void on_add_task_for_day(const std::string& date, Cx& cx);
  // Also the settings page's calendar-file buttons.
  void on_import_ics(Cx& cx);
  void on_export_ics(Cx& cx);

  // ---- goals page (ui/pages/goals_page.cpp) ----
  engine::Element render_goal_filter_chip(GoalFilter filter, const PageContext& ctx, Cx& cx);
  engine::Element render_goal_card(models::Goal goal, const PageContext& ctx, Cx& cx);
  engine::Element render_goal_step(models::GoalStep step, const models::Goal& goal, const PageContext& ctx, Cx& cx);
  void on_create_goal(Cx& cx);
  void on_set_goal_filter(GoalFilter filter, Cx& cx);
  void on_select_goal(const std::string& goal_id, Cx& cx);
  void on_toggle_goal_pin(const std::string& goal_id, Cx& cx);
  void on_toggle_goal_complete(const std::string& goal_id, Cx& cx);
  // Stores the goal as `edit` changes it, reloads, and shows the error of a failed write.
  void edit_goal(const std::string& goal_id, const std::function<void(models::Goal&)>& edit, Cx& cx);
  void on_add_goal_step(const std::string& goal_id, Cx& cx);
  void on_toggle_goal_step(const std::string& step_id, Cx& cx);
  void on_schedule_goal_step_today(const std::string& step_title, const std::string& goal_id, Cx& cx);

  // ---- boards page (ui/pages/boards_page.cpp) ----
  engine::Element render_board_tab(const models::Board& board, const std::string* shown_board_id,
                                   const PageContext& ctx, Cx& cx);
  // Builds the cards within [seen_top, seen_bottom] of the column's stack of
  // cards, and spacers of the same height for the others.
  engine::Element render_board_column(engine::Window& window, const models::BoardColumn& column, std::size_t position,
                                      const std::vector<std::string>& column_ids, float seen_top, float seen_bottom,
                                      std::unordered_map<std::uint64_t, float>& heights, const PageContext& ctx,
                                      Cx& cx);
  // The part of the row of columns (from its top) whose cards a frame builds;
  // learns the heights of the cards the frame on screen built, and what sizes
  // the others of their columns.
  std::pair<float, float> seen_part_of_board(engine::Window& window, engine::TextSystem& text_system);
  // Whether the page pane scrolled past the cards the last boards frame built.
  bool board_cards_run_short() const;
  engine::Element render_board_card(const models::PlannerItem& item, const std::optional<std::string>& previous_column,
                                    const std::optional<std::string>& next_column, bool last_column,
                                    bool forward_completes, const PageContext& ctx, Cx& cx);
  // Puts the item in the column: done there, or in progress with no completion time.
  void move_card_to_column(const std::string& item_id, const std::string& column_id, bool done, Cx& cx);
  void on_move_card_back(const std::string& item_id, const std::string& previous_column_id, Cx& cx);
  void on_move_card_forward(const std::string& item_id, const std::string& next_column_id, bool completes, Cx& cx);
  void on_select_board(const std::string& board_id, Cx& cx);
  void on_create_board(Cx& cx);
  void on_add_board_card(const std::string& board_id, const std::optional<std::string>& first_column_id, Cx& cx);

  // ---- assistant studio (ui/pages/assistant_page.cpp) ----
  engine::Element render_intent_chip(std::string_view intent, std::string_view label, const PageContext& ctx, Cx& cx);
  engine::Element render_prompt_suggestion_chip(const api::AssistantSuggestion& suggestion, const PageContext& ctx,
                                                Cx& cx);
  engine::Element render_chat_message(std::size_t message_index, const AssistantChatMessage& message,
                                      const PageContext& ctx, Cx& cx);
  engine::Element render_assistant_actions(std::size_t action_index, const api::AssistantAction& action,
                                           const AssistantChatMessage& message, std::size_t message_index,
                                           const PageContext& ctx, Cx& cx);
  engine::Element render_slot_candidate(std::size_t slot_index, const api::AssistantSlotCandidate& candidate,
                                        const api::AssistantAction& action, std::size_t message_index,
                                        std::size_t action_index, const PageContext& ctx, Cx& cx);
  void on_select_assistant_intent(const std::string& intent, Cx& cx);
  void on_send_prompt_suggestion(const std::string& prompt, Cx& cx);
  void on_send_assistant_message(Cx& cx);
  void on_apply_assistant_action(std::size_t message_index, std::size_t action_index,
                                 const api::AssistantAction& action, Cx& cx);
  void on_pick_slot_candidate(std::size_t message_index, std::size_t action_index, const api::AssistantAction& action,
                              const std::string& slot_date, std::optional<std::int32_t> slot_start_minute, Cx& cx);

  // ---- weekly wrap-up page (ui/pages/wrap_up_page.cpp) ----
  engine::Element render_mood_chip(std::int32_t score, std::string_view label, const PageContext& ctx, Cx& cx);
  void on_select_mood(std::int32_t score, Cx& cx);
  // Moves the week's open items to the first day of the next week (spans kept).
  void on_carry_over_unfinished(const std::vector<std::string>& week_dates, const std::string& next_week_start,
                                Cx& cx);
  // The figures as the page showed them when the button was drawn.
  void on_save_wrap_up(const models::WrapUp& shown, Cx& cx);

  // ---- app actions and background jobs (ui/jobs/) ----
  // Parses the quick-capture line against the selected day and stores it.
  void submit_quick_capture(Cx& cx);
  // Sends the overload notification when the day's planned minutes exceed its capacity.
  void warn_if_overloaded(std::string_view date) const;
  // normal -> reduced -> busy -> unavailable -> (row removed).
  void cycle_busy_level(const std::string& date, Cx& cx);
  // The shown week's wrap-up into the mood and the three note fields.
  void load_week_wrap_up(Cx& cx);
  void load_device_sessions(Cx& cx);
  void revoke_device_session(std::string session_id, Cx& cx);
  void send_assistant_message(std::string text, Cx& cx);
  // Applies one proposed action (a slot, when given, replaces its date and start).
  void apply_assistant_action(std::size_t message_index, std::size_t action_index, const api::AssistantAction& action,
                              std::optional<std::string> slot_date, std::optional<std::int32_t> slot_start_minute,
                              Cx& cx);
  void import_ics(bool english, Cx& cx);
  void export_ics(Cx& cx);

  // ---- jobs: sync, device sessions, assistant, calendar import (ui/jobs/) ----
  // Applies a finished sync run; `started_refresh_token` names the session it ran for.
  void finish_sync(Result<sync::SyncReport> outcome, bool toast_english, const std::string& started_refresh_token,
                   Cx& cx);
  // Tries again after a failed run, at most one retry waiting at a time.
  void retry_sync_later(Cx& cx);
  // Links the store to the loaded session's account, as a sign-in does, when
  // it is linked to none or another.
  void link_store_to_session();
  // Shows the sync job's queueing progress in the view, from the job's thread.
  sync::QueueProgress queue_progress_to_view(Cx& cx);
  bool signed_in_as(const std::string& user_id) const;
  void receive_assistant_reply(api::AssistantChatResponse reply, Cx& cx);
  // The start-up request for the service's prompt suggestions and provider label.
  void load_assistant_status(Cx& cx);
  // Reads, parses and stores the chosen calendar file in the background.
  void import_ics_from_path(std::string path, bool english_texts, Cx& cx);

  // ---- shell actions (ui/shell/) ----
  void on_sidebar_sync(engine::Window& window, Cx& cx);
  void on_test_notification(engine::Window& window, Cx& cx);

  // ---- settings page, theme choosers, daily hours (ui/pages/settings_*.cpp) ----
  // Changes the view's settings and saves them with the settings saver.
  void change_settings(const std::function<void(models::UserSettings&)>& change, engine::Appearance appearance,
                       Cx& cx);
  void on_set_language_persian(engine::Window& window, Cx& cx);
  void on_set_language_english(engine::Window& window, Cx& cx);
  void on_toggle_calendar_system(engine::Window& window, Cx& cx);
  void on_toggle_numeral_system(engine::Window& window, Cx& cx);
  void on_rerun_onboarding(Cx& cx);
  // The credential store's label, probed when the page opens and after a sign-in or sign-out.
  std::string_view credential_store_label();
  engine::Element render_style_card(models::ThemeStyle style, bool persian, bool onboarding,
                                    const theme::ThemePalette& palette, Cx& cx);
  engine::Element render_mode_chip(models::ThemeMode mode, std::string label, bool onboarding,
                                   const theme::ThemePalette& palette, Cx& cx);
  engine::Element render_accent_chip(models::AccentPreset accent, bool persian, bool onboarding,
                                     const theme::ThemePalette& palette, Cx& cx);
  void on_select_theme_mode(models::ThemeMode mode, engine::Window& window, Cx& cx);
  void on_select_accent(models::AccentPreset accent, engine::Window& window, Cx& cx);
  engine::Element render_daily_hours_card(const PageContext& ctx, Cx& cx);
  engine::Element render_use_case_preset(models::UseCase use_case, bool persian, const theme::ThemePalette& palette,
                                         Cx& cx);
  void on_apply_use_case_preset(models::UseCase use_case, engine::Window& window, Cx& cx);
  void on_add_daily_block(Cx& cx);

  // ---- account panel, sign-in and sign-out (ui/pages/account_*.cpp) ----
  engine::Element render_account_panel(const PageContext& ctx, Cx& cx);
  engine::Element render_device_session_row(const PageContext& ctx, const api::ActiveSessionDto& entry, Cx& cx);
  void on_select_email_tab(Cx& cx);
  void on_select_otp_tab(Cx& cx);
  void on_email_sign_in(Cx& cx);
  void on_email_register(Cx& cx);
  void spawn_email_auth(bool register_account, Cx& cx);
  void on_send_otp(Cx& cx);
  void on_verify_otp(Cx& cx);
  // A sign-in answer: stores the session, switches sync on, starts the first sync.
  void on_signed_in(const api::AuthSessionResponse& answer, Cx& cx);
  void on_sync_now(Cx& cx);
  void sign_out(Cx& cx);
  // The local end of a sign-out, after its last push (when one was made).
  void finish_sign_out(Cx& cx);
  void on_revoke_device_session(std::string session_id, Cx& cx);

  // ---- onboarding wizard (ui/pages/onboarding_*.cpp) ----
  engine::Element render_step_dot(std::uint32_t index, std::uint32_t shown, const theme::ThemePalette& palette,
                                  Cx& cx);
  engine::Element render_onboarding_step(std::uint32_t step, const PageContext& ctx, Cx& cx);
  engine::Element render_use_case_card(models::UseCase use_case, const PageContext& ctx, Cx& cx);
  void on_onboarding_language_persian(engine::Window& window, Cx& cx);
  void on_onboarding_language_english(engine::Window& window, Cx& cx);
  void on_skip_onboarding(Cx& cx);
  void on_select_onboarding_step(std::uint32_t step, Cx& cx);
  void on_onboarding_back(Cx& cx);
  void on_onboarding_next(Cx& cx);
  void on_continue_offline(engine::Window& window, Cx& cx);
  void on_select_onboarding_use_case(models::UseCase use_case, engine::Window& window, Cx& cx);
  // Replaces the daily blocks by the preset of the settings' use case (Work when none), errors dropped.
  void apply_onboarding_preset(Cx& cx);

  // ---- state ----
  engine::FocusHandle focus_handle;
  DbHandle db;
  AppPaths paths;
  std::filesystem::path session_path;
  std::shared_ptr<tray::TrayHandle> tray;
  std::shared_ptr<TrayCommandSlot> tray_commands;
  models::UserSettings settings;
  std::optional<secrets::StoredAuthSession> session;  // none: signed out
  std::vector<api::ActiveSessionDto> device_sessions;
  models::SyncStateMeta sync_meta;
  std::string today;
  std::string anchor_date;
  std::string selected_date;
  std::vector<models::PlannerItem> items;
  // Where each of `items` was read from (same positions), so that a reload
  // after a few item writes reads only the rows written.
  std::vector<store::ItemRow> item_rows;
  std::vector<models::ItemSubtask> subtasks;
  // `items` and `subtasks` grouped as the pages read them; regrouped by reload
  // whenever either list is read again.
  item_index::ItemIndex list_index;
  std::vector<models::Goal> goals;
  std::vector<models::GoalStep> goal_steps;
  std::vector<models::Board> boards;
  std::vector<models::BoardColumn> board_columns;
  std::vector<models::BusyDay> busy_days;
  std::vector<models::WrapUp> wrap_ups;
  std::vector<models::DailyTimeBlock> daily_blocks;
  Field quick_capture_input;
  std::shared_ptr<TaskModal> task_modal;  // null: the editor is closed
  Field search_input;
  std::optional<std::string> selected_goal_id;
  Field goal_title_input;
  Field goal_step_input;
  std::optional<std::string> selected_board_id;
  boards_page::FrameCache board_frame;
  Field board_title_input;
  Field board_card_input;
  Field wrapup_wins_input;
  Field wrapup_blockers_input;
  Field wrapup_next_input;
  Field assistant_input;
  std::vector<AssistantChatMessage> assistant_messages;
  std::vector<api::AssistantSuggestion> assistant_suggestions;
  std::optional<std::string> assistant_conversation_id;
  std::string assistant_intent = "auto";
  std::optional<std::string> assistant_provider_label;
  Field auth_email_input;
  Field auth_password_input;
  Field auth_phone_input;
  Field auth_otp_input;
  Field block_title_input;
  Field block_start_input;
  Field block_end_input;
  std::optional<std::string> toast;
  std::vector<std::string> notified_reminder_ids;
  // Where the view reads the local date and time: today, the today button and
  // the reminder check (tests set a fixed one).
  reminders::Clock clock = reminders::local_moment;
  engine::ScrollHandle main_scroll_handle;
  // The page whose scroll offset `main_scroll_handle` holds.
  AppPage scrolled_page = AppPage::Week;
  std::vector<engine::Subscription> subscriptions;

  std::int64_t outbox_pending = 0;
  // reload: the store's table versions each list was last read at (0: never
  // read), so that it reads again only lists whose tables may have changed.
  std::array<std::uint64_t, 11> list_versions{};
  std::uint32_t onboarding_step = 0;
  std::int32_t wrapup_mood = 4;
  // First day of the week the wrap-up form holds notes for.
  std::string wrapup_form_week;
  bool search_open = false;
  // The search card's last hits, for its query at the items' version read
  // then: the store is searched when either changes, not on every frame.
  struct SearchMemo {
    std::string query;
    std::uint64_t items_version = 0;
    std::vector<models::PlannerItem> hits;
  };
  std::optional<SearchMemo> search_memo;
  bool assistant_busy = false;
  AuthTab auth_tab = AuthTab::Email;
  bool otp_sent = false;
  bool auth_busy = false;
  bool splash_visible = true;
  bool connection_lost = false;
  bool database_damaged = false;  // a read found the file damaged: shown, and nothing more is written
  bool syncing = false;
  // While a sync queues a newly linked store's records: the percent queued so far.
  std::optional<int> sync_progress;
  bool sync_retry_pending = false;  // a failed sync's retry is waiting
  bool celebrated_all_done = false;
  GoalFilter goal_filter = GoalFilter::Active;
  models::DailyBlockKind new_block_kind = models::DailyBlockKind::Study;
  // Settings and account screens.
  std::optional<std::string> credential_label;  // none: probe at the next settings render
  engine::ScrollHandle onboarding_scroll_handle;
  // Sign-outs whose last push still runs; the last of them to end finishes
  // the sign-out, unless the user signed in again meanwhile.
  std::uint32_t sign_out_pushes = 0;
  AppPage page = AppPage::Week;
};

}  // namespace telvo
