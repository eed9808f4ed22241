// Pictures of the month, goals, boards, wrap-up and assistant pages with a
// realistic plan, in Persian and English, light and dark, each style. Painted
// to test-output/ for a look; the test checks only that each picture was written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <telvo/store/boards.hpp>
#include <telvo/store/busy_days.hpp>
#include <telvo/store/goals.hpp>
#include <telvo/util.hpp>

#include "view_fixture.hpp"

namespace {

using namespace telvo;
using models::PlannerItemStatus;

// All the text of one language for the seeded plan and chat. The constants below fill it by
// position, so a field added or moved here must be added or moved in both. The sizes of col and
// card match the loop bounds in seed().
struct Words {
  const char* meeting;
  const char* report;
  const char* gym;
  const char* trip;
  const char* read;
  const char* goal;
  const char* goal_note;
  const char* step1;
  const char* step2;
  const char* step3;
  const char* goal2;
  const char* board;
  const char* col[4];
  const char* card[5];
  const char* ask;
  const char* reply;
  const char* action;
};

constexpr Words kFa{"جلسه تیم",
                    "نوشتن گزارش ماهانه",
                    "باشگاه",
                    "سفر به شیراز",
                    "مطالعه فصل سوم",
                    "یادگیری زبان انگلیسی",
                    "روزی ۲۰ دقیقه تمرین",
                    "مرور واژه\u200cها",
                    "پادکست شنیدن",
                    "نوشتن متن کوتاه",
                    "دویدن ۱۰ کیلومتر",
                    "پروژه سایت",
                    {"بکلاگ", "این هفته", "در حال انجام", "انجام\u200cشده"},
                    {"طراحی صفحه اصلی", "نوشتن متن\u200cها", "تست فرم ثبت\u200cنام", "رفع باگ منو", "راه\u200cاندازی سرور"},
                    "برای ورزش این هفته بهترین زمان رو پیدا کن",
                    "سه زمان خالی برای ورزش پیدا کردم؛ روز پنجشنبه سبک\u200cتر است.",
                    "ورزش"};
constexpr Words kEn{"Team meeting",
                    "Write monthly report",
                    "Gym",
                    "Trip to Shiraz",
                    "Read chapter three",
                    "Learn Persian",
                    "20 minutes a day",
                    "Review vocabulary",
                    "Listen to a podcast",
                    "Write a short text",
                    "Run 10k",
                    "Website",
                    {"Backlog", "This Week", "In Progress", "Done"},
                    {"Design home page", "Write copy", "Test sign-up form", "Fix menu bug", "Set up server"},
                    "Find the best time for a workout this week",
                    "I found three free slot_action for a workout; Thursday is the lightest day.",
                    "Workout"};

// The parameters are, in order, English or Persian, the theme style, and dark or light. seed()
// fills the store and chat() fills the view, so the first belongs before open() and the second
// after it.
class PagesPicture : public telvo::testing::ViewFixture,
                     public ::testing::WithParamInterface<std::tuple<bool, models::ThemeStyle, bool>> {
 protected:
  // Writes one plan in the given language around Wednesday 2026-05-13. Times are minutes after
  // midnight, so 600 with 60 is 10:00 to 11:00, and nullopt leaves an item without a start time. A
  // failed assertion leaves only this function; the test carries on with what was stored.
  void seed(const Words& w) {
    add_item(w.meeting, "2026-05-13", PlannerItemStatus::Todo, 600, 60);
    add_item(w.report, "2026-05-13", PlannerItemStatus::InProgress, 840, 90);
    add_item(w.gym, "2026-05-13", PlannerItemStatus::Done, 1080, 45);
    add_item(w.read, "2026-05-11", PlannerItemStatus::Done, std::nullopt, 30);
    add_item(w.gym, "2026-05-18", PlannerItemStatus::Todo, 1080, 45);
    add_item(w.report, "2026-05-20", PlannerItemStatus::Todo, std::nullopt, 120);
    // Spans three days, the 27th to the 29th, to give the month page an item longer than one day.
    models::PlannerItem trip;
    trip.title = w.trip;
    trip.scheduled_date = "2026-05-27";
    trip.end_date = "2026-05-29";
    trip.duration_minutes = 240;
    add_item(trip);
    // Only the first entry names std::tuple; the element type is deduced from it, which lets the
    // others be plain braces.
    for (const auto& [date, level, minutes] :
         {std::tuple{"2026-05-14", models::BusyDayLevel::Reduced, 120}, {"2026-05-21", models::BusyDayLevel::Busy, 60},
          {"2026-05-22", models::BusyDayLevel::Unavailable, 0}}) {
      models::BusyDay d;
      d.id = util::new_id();
      d.date = date;
      d.level = level;
      d.available_minutes = minutes;
      ASSERT_TRUE(store::upsert_busy_day(db.conn(), d, true));
    }
    models::Goal g;
    g.id = util::new_id();
    g.title = w.goal;
    g.description = w.goal_note;
    g.color_token = "rose";
    ASSERT_TRUE(store::upsert_goal(db.conn(), g, true));
    int i = 0;
    for (const char* t : {w.step1, w.step2, w.step3}) {
      models::GoalStep s;
      s.id = util::new_id();
      s.goal_id = g.id;
      s.title = t;
      // Uses i before the next line advances it: steps 0 and 1 are done and step 2 is open, so the
      // goal is shown partly complete.
      s.is_done = i < 2;
      s.sort_order = i++;
      ASSERT_TRUE(store::upsert_goal_step(db.conn(), s, true));
    }
    models::Goal g2;
    g2.id = util::new_id();
    g2.title = w.goal2;
    g2.color_token = "sky";
    // The second goal differs on purpose from the first: not pinned to the week and without steps
    // or a description.
    g2.is_pinned_to_week = false;
    g2.sort_order = 1;
    ASSERT_TRUE(store::upsert_goal(db.conn(), g2, true));

    models::Board b;
    b.id = util::new_id();
    b.title = w.board;
    ASSERT_TRUE(store::upsert_board(db.conn(), b, true));
    models::Board b2;
    // This board gets no columns or cards; all of them go to the first one.
    b2.id = util::new_id();
    b2.title = w.goal2;
    b2.sort_order = 1;
    ASSERT_TRUE(store::upsert_board(db.conn(), b2, true));
    // Keeps the new column ids so that the cards below can refer to them by index.
    std::string cols[4];
    for (int c = 0; c < 4; ++c) {
      models::BoardColumn col;
      col.id = util::new_id();
      col.board_id = b.id;
      col.title = w.col[c];
      col.sort_order = c;
      // The placement table below puts two cards in this column, so it is painted over its limit
      // of one.
      if (c == 2) col.wip_limit = 1;
      cols[c] = col.id;
      ASSERT_TRUE(store::upsert_board_column(db.conn(), col, true));
    }
    // The column index for each card: one each in the first two columns, two in the third and one
    // in the last.
    const int placement[5] = {0, 1, 2, 2, 3};
    for (int k = 0; k < 5; ++k) {
      models::PlannerItem card;
      card.title = w.card[k];
      card.board_id = b.id;
      card.board_column_id = cols[placement[k]];
      card.duration_minutes = 30 + 15 * k;
      // Keeps status and column in agreement: only the card in the last column, index 3, is done.
      card.status = placement[k] == 3 ? PlannerItemStatus::Done : PlannerItemStatus::Todo;
      add_item(card);
    }
  }

  // Puts a finished conversation straight into the view, so the assistant page has content without
  // any request being made. The reply carries three kinds of action: slot suggestions, a new item
  // and a busy day.
  void chat(const Words& w) {
    update([&](TelvoAppView& v, TelvoAppView::Cx& cx) {
      AssistantChatMessage user;
      user.role = "user";
      user.content = w.ask;
      AssistantChatMessage reply;
      reply.role = "assistant";
      reply.content = w.reply;
      reply.mode = "heuristic_fallback";
      api::AssistantAction slot_action;
      slot_action.id = "a1";
      slot_action.type = "suggest_slots";
      slot_action.title = w.action;
      for (int i = 0; i < 3; ++i) {
        api::AssistantSlotCandidate c;
        // Gives the 14th, 15th and 16th, which are the Thursday, Friday and Saturday named in the
        // labels. The starts are 17:00, 17:30 and 18:00, and the load rises from 35 to 55 and 75
        // percent.
        c.date = "2026-05-1" + std::to_string(4 + i);
        c.label = i == 0 ? "Thu" : i == 1 ? "Fri" : "Sat";
        c.start_minute = 1020 + 30 * i;
        c.load_percent_after = 35 + 20 * i;
        slot_action.candidates.push_back(c);
      }
      api::AssistantAction create;
      create.type = "create_item";
      create.title = w.action;
      create.scheduled_date = "2026-05-14";
      api::AssistantAction busy;
      busy.id = "a3";
      busy.type = "set_busy_day";
      busy.date = "2026-05-21";
      reply.actions = {slot_action, create, busy};
      reply.mark_applied(2);
      v.assistant_messages = {user, reply};
      // Set although nothing is pending, so the picture also shows the page's busy state beneath
      // the finished messages.
      v.assistant_busy = true;
      cx.notify();
    });
  }
};

// Settings and plan are stored before open() so that the view loads them; the chat, mood and
// selected day exist only in the view and have to follow it.
TEST_P(PagesPicture, EveryPage) {
  const auto [english, style, dark] = GetParam();
  set_settings(english, style);
  edit_settings([&](models::UserSettings& s) { s.theme_mode = dark ? models::ThemeMode::Dark : models::ThemeMode::Light; });
  seed(english ? kEn : kFa);
  open();
  chat(english ? kEn : kFa);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.wrapup_mood = 5;
    // The day with three timed items, one each to do, in progress and done.
    v.selected_date = "2026-05-13";
    cx.notify();
  });
  // Holds every parameter, so no run overwrites another's pictures.
  const std::string suffix = std::string(english ? "en" : "fa") + "-" + std::string(models::value_name(style)) +
                             (dark ? "-dark" : "-light");
  // One opened view is reused for all five pages; only the page changes between pictures.
  for (AppPage page : {AppPage::Month, AppPage::Goals, AppPage::Boards, AppPage::WrapUps, AppPage::Assistant}) {
    update([page](TelvoAppView& v, TelvoAppView::Cx& cx) {
      v.page = page;
      cx.notify();
    });
    const std::string path = picture("page-" + std::string(app_page_name(page)) + "-" + suffix);
    // Not fatal, so one missing picture does not keep the remaining pages from being painted.
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

// Two languages, three styles and two modes make 12 runs of five pages each, 60 pictures in all.
INSTANTIATE_TEST_SUITE_P(Pages, PagesPicture,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(models::ThemeStyle::Playful,
                                                              models::ThemeStyle::Pinterest,
                                                              models::ThemeStyle::Classic),
                                            ::testing::Bool()));

}  // namespace
