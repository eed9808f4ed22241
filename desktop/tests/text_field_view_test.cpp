#include <gtest/gtest.h>

#include <engine/test_harness.hpp>

#include "ui/text_field.hpp"
#include "ui/widgets.hpp"

namespace {

using namespace telvo;
using engine::Context;
using engine::Entity;
using text_field::TextField;
using text_field::TextFieldEvent;
using widgets::color;

theme::ThemePalette light() {
  return theme::ThemePalette::build(models::ThemeMode::Light, models::ThemeStyle::Playful, models::AccentPreset::Coral,
                                    theme::WindowAppearance::Light);
}

// A small owner: one plain field and one masked field, recording events.
struct Host {
  Entity<TextField> field;
  Entity<TextField> password;
  std::vector<TextFieldEvent> events;
  std::vector<engine::Subscription> subs;

  explicit Host(Context<Host>& cx) {
    field = TextField::create(cx.app(), "f", "جستجو...", light(), false);
    password = TextField::create(cx.app(), "auth-password", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022",
                                 light(), true);
    subs.push_back(cx.template subscribe<TextFieldEvent>(
        field, [](Host& h, const Entity<TextField>&, const TextFieldEvent& ev, Context<Host>&) { h.events.push_back(ev); }));
  }
  engine::Element render(engine::Window&, Context<Host>&) {
    return engine::div().size_full().flex_col().p(20).gap(10).child(engine::view(field)).child(engine::view(password));
  }
};

class TextFieldView : public ::testing::Test {
 protected:
  engine::TestHarness h{400, 200};
  Entity<Host> host = h.open_window<Host>([](Context<Host>& cx) { return Host(cx); });
  const TextField& field() { return host.read(h.app()).field.read(h.app()); }
  const TextField& password() { return host.read(h.app()).password.read(h.app()); }
};

TEST_F(TextFieldView, PlaceholderAndFocus) {
  const theme::ThemePalette p = light();
  EXPECT_EQ(h.text_of("f"), "جستجو...");
  EXPECT_EQ(h.get("f").box.border_color, color(p.chip_border));
  EXPECT_FALSE(h.exists("f-caret"));

  ASSERT_TRUE(h.click("f"));
  EXPECT_TRUE(h.get("f").focused);
  EXPECT_EQ(h.get("f").box.border_color, color(p.accent));
  EXPECT_FALSE(h.exists("f-caret"));  // empty: placeholder, no caret
  EXPECT_FLOAT_EQ(h.get("f").bounds.height, 38);
}

TEST_F(TextFieldView, TypingPersianWithZwnjAndCaret) {
  h.click("f");
  h.type("می\u200cروم");
  EXPECT_EQ(field().text(), "می\u200cروم");
  EXPECT_TRUE(h.exists("f-caret"));
  h.key("left");
  h.key("left");
  h.key("left");
  h.key("backspace");  // removes the ZWNJ only
  EXPECT_EQ(field().text(), "میروم");
  ASSERT_FALSE(host.read(h.app()).events.empty());
  EXPECT_EQ(host.read(h.app()).events.back(), TextFieldEvent{text_field::Changed{"میروم"}});
  const engine::Bounds caret = h.bounds_of("f-caret");
  EXPECT_FLOAT_EQ(caret.width, 2);
  EXPECT_FLOAT_EQ(caret.height, 16);
}

TEST_F(TextFieldView, SelectAllFillAndReplace) {
  const theme::ThemePalette p = light();
  h.click("f");
  h.type("abc");
  h.key("a", {.control = true});
  EXPECT_EQ(h.get("f").box.background, color(p.accent_tint));
  h.key("enter");
  EXPECT_TRUE(field().state.select_all);
  EXPECT_EQ(host.read(h.app()).events.back(), TextFieldEvent{text_field::Submit{"abc"}});
  h.type("z");
  EXPECT_EQ(field().text(), "z");
  EXPECT_EQ(h.get("f").box.background, color(p.surface_muted));
  h.key("escape");
  EXPECT_EQ(host.read(h.app()).events.back(), TextFieldEvent{text_field::Cancel{}});
}

TEST_F(TextFieldView, ClipboardRoundTrip) {
  h.click("f");
  h.type("one");
  h.key("c", {.control = true});
  EXPECT_EQ(h.platform().read_clipboard(), "one");
  h.key("x", {.control = true});
  EXPECT_EQ(field().text(), "");
  h.platform().write_clipboard("a\r\nb");
  h.key("v", {.control = true});
  EXPECT_EQ(field().text(), "a  b");
}

TEST_F(TextFieldView, MaskedFieldShowsBulletsAndRefusesCopy) {
  h.click("auth-password");
  h.type("s\u00e9cret");
  EXPECT_EQ(password().text(), "s\u00e9cret");
  EXPECT_EQ(h.text_of("auth-password"), "\u2022\u2022\u2022\u2022\u2022\u2022");
  h.key("home");
  EXPECT_TRUE(h.exists("auth-password-caret"));  // still drawn after the bullets
  h.platform().write_clipboard("before");
  h.key("c", {.control = true});
  h.key("x", {.control = true});
  EXPECT_EQ(h.platform().read_clipboard(), "before");
  EXPECT_EQ(password().text(), "s\u00e9cret");
}

TEST_F(TextFieldView, OwnerCalls) {
  auto f = host.read(h.app()).field;
  f.update(h.app(), [](TextField& tf, auto& cx) { tf.set_text("16:00", cx); });
  h.settle();
  EXPECT_EQ(h.text_of("f"), "16:00");
  EXPECT_EQ(field().state.cursor, 5U);
  const std::size_t before = host.read(h.app()).events.size();
  f.update(h.app(), [](TextField& tf, auto& cx) { tf.clear(cx); });
  h.settle();
  EXPECT_EQ(host.read(h.app()).events.size(), before + 1);
  EXPECT_EQ(host.read(h.app()).events.back(), TextFieldEvent{text_field::Changed{""}});
}

}  // namespace
