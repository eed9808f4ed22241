// A title of a megabyte, as a paste into quick capture or an imported SUMMARY
// makes, on the selected day: the pages that list the day draw as quickly as
// with a short title, and the title stays whole.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "view_fixture.hpp"

namespace telvo {
namespace {

using testing::ViewFixture;

std::string megabyte_of(const std::string& words) {
  std::string s;
  while (s.size() < (1U << 20)) s += words;
  return s;
}

class LongTitle : public ViewFixture {};

TEST_F(LongTitle, MegabyteTitlesOnTheSelectedDayDrawQuickly) {
  set_settings(false);
  const std::string english = megabyte_of("Review the chapter notes before the meeting ");
  const std::string persian = megabyte_of("برنامه\u200cریزی هفته با همه\u200cچیز در یک نگاه ");
  const models::PlannerItem en = add_item(english, "2026-05-13");
  const models::PlannerItem fa = add_item(persian, "2026-05-13");

  const std::clock_t start = std::clock();  // processor time: the machine may be busy
  open();
  h->paint();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.page = AppPage::Month;
    cx.notify();
  });
  h->paint();
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  // Generous for sanitizers; shaping the whole titles took minutes.
  EXPECT_LT(seconds, 30.0);

  EXPECT_EQ(h->text_of("month-item-title-" + en.id), english);
  EXPECT_EQ(h->text_of("month-item-title-" + fa.id), persian);
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.page = AppPage::Week;
    cx.notify();
  });
  EXPECT_EQ(h->text_of("title-" + en.id), english);
  EXPECT_EQ(h->text_of("title-" + fa.id), persian);
  ASSERT_EQ(state().items.size(), 2U);
  EXPECT_EQ(state().items[0].title.size() + state().items[1].title.size(), english.size() + persian.size());
}

// The editor shows such a title in its field, and the caret steps through it
// and edits it as quickly as a short one.
TEST_F(LongTitle, EditorStepsThroughAMegabyteTitle) {
  set_settings(false);
  const std::string persian = megabyte_of("برنامه\u200cریزی هفته با همه\u200cچیز در یک نگاه ");
  const models::PlannerItem fa = add_item(persian, "2026-05-13");
  open();

  const std::clock_t start = std::clock();
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_edit_task_modal(fa.id, cx); });
  h->paint();
  ASSERT_TRUE(h->click("modal-task-title"));
  for (const char* key : {"end", "left", "left", "right"}) h->key(key);
  h->type("!");
  h->paint();
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 30.0);
  const std::string edited = h->text_of("modal-task-title-text");
  ASSERT_EQ(edited.size(), persian.size() + 1);
  // Inserted one letter before the end: the title's last word ends "نگاه ".
  EXPECT_EQ(edited.substr(edited.size() - 4), "ه! ");
  EXPECT_EQ(edited.substr(0, edited.size() - 4), persian.substr(0, persian.size() - 3));
}

}  // namespace
}  // namespace telvo
