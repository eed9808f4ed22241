// A title of a megabyte, as a paste into quick capture or an imported SUMMARY
// makes, on the selected day: the pages that list the day lay out only the
// start of it that can show, and the title stays whole.

#include <gtest/gtest.h>

#include <string>

#include <engine/text.hpp>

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

// The text layout work since `before` is bounded by what can show of a title,
// not by its length: no layout is longer than the shaped start, and all of
// them together come to less than a tenth of one title.
void expect_bounded_work(const engine::TextWork& before, std::size_t title_size) {
  const engine::TextWork work = engine::text_work();
  EXPECT_LE(work.largest, engine::kMaxShapedLength);
  EXPECT_LT(work.units - before.units, title_size / 10);
}

TEST_F(LongTitle, MegabyteTitlesOnTheSelectedDayLayOutOnlyTheirStart) {
  set_settings(false);
  const std::string english = megabyte_of("Review the chapter notes before the meeting ");
  const std::string persian = megabyte_of("برنامه\u200cریزی هفته با همه\u200cچیز در یک نگاه ");
  const models::PlannerItem en = add_item(english, "2026-05-13");
  const models::PlannerItem fa = add_item(persian, "2026-05-13");

  const engine::TextWork before = engine::text_work();
  open();
  h->paint();
  update([](TelvoAppView& v, TelvoAppView::Cx& cx) {
    v.page = AppPage::Month;
    cx.notify();
  });
  h->paint();
  expect_bounded_work(before, persian.size());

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
// and edits it laying out only the text around it.
TEST_F(LongTitle, EditorStepsThroughAMegabyteTitle) {
  set_settings(false);
  const std::string persian = megabyte_of("برنامه\u200cریزی هفته با همه\u200cچیز در یک نگاه ");
  const models::PlannerItem fa = add_item(persian, "2026-05-13");
  open();

  const engine::TextWork before = engine::text_work();
  update([&](TelvoAppView& v, TelvoAppView::Cx& cx) { v.open_edit_task_modal(fa.id, cx); });
  h->paint();
  ASSERT_TRUE(h->click("modal-task-title"));
  for (const char* key : {"end", "left", "left", "right"}) h->key(key);
  h->type("!");
  h->paint();
  expect_bounded_work(before, persian.size());
  const std::string edited = h->text_of("modal-task-title-text");
  ASSERT_EQ(edited.size(), persian.size() + 1);
  // Inserted one letter before the end: the title's last word ends "نگاه ".
  EXPECT_EQ(edited.substr(edited.size() - 4), "ه! ");
  EXPECT_EQ(edited.substr(0, edited.size() - 4), persian.substr(0, persian.size() - 3));
}

}  // namespace
}  // namespace telvo
