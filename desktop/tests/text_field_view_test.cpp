#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include <engine/test_harness.hpp>
#include <engine/text.hpp>

#include "launch.hpp"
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

const std::string kDesign = "طراحی";
// Persian, a Latin phrase and Persian digits in one paragraph.
const std::string kMixed = "جلسه Design review ۱۶";

// A small owner in one language, the way the shell sets its roots up: one plain
// field and one masked field, recording the plain one's events.
struct Host {
  bool english = false;
  Entity<TextField> field;
  Entity<TextField> password;
  std::vector<TextFieldEvent> events;
  std::vector<engine::Subscription> subs;

  Host(Context<Host>& cx, bool en) : english(en) {
    field = TextField::create(cx.app(), "f", en ? "Search..." : "جست\u200cوجو...", light(), false);
    password = TextField::create(cx.app(), "auth-password", "••••••••", light(), true);
    subs.push_back(cx.template subscribe<TextFieldEvent>(
        field, [](Host& h, const Entity<TextField>&, const TextFieldEvent& ev, Context<Host>&) { h.events.push_back(ev); }));
  }
  engine::Element render(engine::Window&, Context<Host>&) {
    engine::Element root = engine::div();
    root.size_full().flex_col().p(20).gap(10).bg(color(light().window_background));
    if (english) {
      root.font_families({"Inter", "Vazirmatn"});
    } else {
      root.font_families({"Vazirmatn", "Inter"}).text_right();
    }
    root.child(engine::view(field)).child(engine::view(password));
    return root;
  }
};

enum class Lang { Fa, En };
std::string name_of(Lang l) { return l == Lang::Fa ? "fa" : "en"; }

class TextFieldView : public ::testing::TestWithParam<Lang> {
 protected:
  engine::TestHarness h{400, 150};
  Entity<Host> host;
  bool rtl_ui() const { return GetParam() == Lang::Fa; }

  void SetUp() override {
    ASSERT_TRUE(h.app().text_system().register_fonts(embedded_fonts()));
    const bool en = GetParam() == Lang::En;
    host = h.open_window<Host>([en](Context<Host>& cx) { return Host(cx, en); });
  }
  const TextField& field() { return host.read(h.app()).field.read(h.app()); }
  const TextField& password() { return host.read(h.app()).password.read(h.app()); }
  const std::vector<TextFieldEvent>& events() { return host.read(h.app()).events; }

  void keys(const std::string& key, int times) {
    for (int i = 0; i < times; ++i) h.key(key);
  }
  // The caret's centre line and the shown text's left and right ends.
  float caret_x(const std::string& id = "f") {
    const auto caret = h.get(id + "-text").caret;
    EXPECT_TRUE(caret.has_value());
    return caret ? caret->x + caret->width / 2 : NAN;
  }
  bool has_caret(const std::string& id = "f") { return h.get(id + "-text").caret.has_value(); }
  float width_of(const std::string& s, const std::string& id = "f") {
    return h.app().text_system().measure(s, h.get(id + "-text").text_style, INFINITY).width;
  }
  // Where text of width `w` starts: the field's text is aligned with the page.
  float left_end(float w, const std::string& id = "f") {
    const engine::Bounds b = h.get(id + "-text").bounds;
    return rtl_ui() ? b.right() - w : b.x;
  }
  // How far the caret stands from where the field's paragraph begins (its right
  // end when it runs right to left): the width of what precedes the caret.
  float from_start(bool rtl_text) {
    const float w = width_of(field().text());
    const float start = rtl_text ? left_end(w) + w : left_end(w);
    return std::abs(caret_x() - start);
  }
  void picture(const std::string& name) { h.save_png(h.paint(2.0F), "text_field_" + name + "_" + name_of(GetParam()) + ".png"); }
};

// The horizontal extent of what `image` (painted at 2x) shows inside logical box
// `b` besides its background (the colour of its top-left pixel).
std::pair<float, float> ink_extent(const QImage& image, const engine::Bounds& b) {
  int lo = image.width();
  int hi = -1;
  const int background = image.pixelColor(static_cast<int>(b.x * 2), static_cast<int>(b.y * 2)).lightness();
  for (int y = static_cast<int>(b.y * 2); y < static_cast<int>(b.bottom() * 2); ++y) {
    for (int x = static_cast<int>(b.x * 2); x < static_cast<int>(b.right() * 2); ++x) {
      if (std::abs(image.pixelColor(x, y).lightness() - background) > 40) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
  }
  return {static_cast<float>(lo) / 2, static_cast<float>(hi + 1) / 2};
}

TEST_P(TextFieldView, PlaceholderAlignedWithThePageAndNoCaret) {
  const theme::ThemePalette p = light();
  EXPECT_EQ(h.get("f").box.border_color, color(p.chip_border));
  ASSERT_TRUE(h.click("f"));
  EXPECT_TRUE(h.get("f").focused);
  EXPECT_EQ(h.get("f").box.border_color, color(p.accent));
  EXPECT_FALSE(has_caret());  // empty: placeholder, no caret
  EXPECT_EQ(h.text_of("f"), rtl_ui() ? "جست\u200cوجو..." : "Search...");
  EXPECT_EQ(h.get("f-text").text_style.color, color(p.text_faint));
  EXPECT_FLOAT_EQ(h.get("f").bounds.height, 38);
  const engine::Bounds b = h.get("f-text").bounds;
  const auto [lo, hi] = ink_extent(h.paint(2.0F), b);
  ASSERT_LT(lo, hi);
  if (rtl_ui()) {
    EXPECT_NEAR(hi, b.right(), 2.0F);
    EXPECT_GT(lo, b.x + b.width / 2);
  } else {
    EXPECT_NEAR(lo, b.x, 2.0F);
    EXPECT_LT(hi, b.x + b.width / 2);
  }
  picture("placeholder");
}

// The fault this guards against: with the caret inside a Persian word the word
// was drawn in pieces, left to right. It is one paragraph now: every pixel of it
// is as the unfocused field draws it, apart from the caret.
TEST_P(TextFieldView, PersianWordStaysWholeAroundTheCaret) {
  h.click("f");
  h.type(kDesign);
  keys("right", 2);  // right to left: two letters back, between "طرا" and "حی"
  EXPECT_EQ(field().state.cursor, 6U);
  EXPECT_EQ(h.text_of("f-text"), kDesign);
  const float w = width_of(kDesign);
  const float x = caret_x();
  EXPECT_GT(x, left_end(w) + 3);
  EXPECT_LT(x, left_end(w) + w - 3);
  const engine::Bounds caret = *h.get("f-text").caret;
  const engine::Bounds text = h.get("f-text").bounds;
  const QImage focused = h.paint(2.0F);
  picture("persian_caret_inside");

  h.click("auth-password");
  EXPECT_FALSE(has_caret());
  const QImage unfocused = h.paint(2.0F);
  int differing = 0;
  for (int y = static_cast<int>(text.y * 2); y < static_cast<int>(text.bottom() * 2); ++y) {
    for (int px = static_cast<int>(text.x * 2); px < static_cast<int>(text.right() * 2); ++px) {
      if (px >= static_cast<int>(std::floor(caret.x * 2)) - 1 && px <= static_cast<int>(std::ceil(caret.right() * 2))) {
        continue;
      }
      if (focused.pixel(px, y) != unfocused.pixel(px, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

int characters(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0U) != 0x80U ? 1 : 0;
  return n;
}

struct CaretCase {
  std::string text;
  bool rtl_text;
};

TEST_P(TextFieldView, HomeEndAndArrowsFollowTheLayout) {
  for (const CaretCase& c : {CaretCase{kDesign, true}, CaretCase{"Design review", false}, CaretCase{kMixed, true}}) {
    SCOPED_TRACE(c.text);
    h.click("f");
    h.key("a", {.control = true});
    h.type(c.text);
    const float w = width_of(c.text);
    const float left = left_end(w);
    h.key("home");
    EXPECT_EQ(field().state.cursor, 0U);
    EXPECT_NEAR(caret_x(), c.rtl_text ? left + w : left, 0.5F);
    h.key("end");
    EXPECT_EQ(field().state.cursor, c.text.size());
    if (c.text == kMixed) {
      // After "۱۶", the right end of the Latin run with its digits.
      EXPECT_NEAR(caret_x(), left + width_of("Design review ۱۶"), 1.0F);
    } else {
      EXPECT_NEAR(caret_x(), c.rtl_text ? left : left + w, 0.5F);
    }
    // From the right end, "left" walks to the left end one character at a
    // time and never moves the caret right; "right" walks back.
    if (c.rtl_text) {
      h.key("home");
    } else {
      h.key("end");
    }
    float x = caret_x();
    int steps = 0;
    for (std::size_t last = SIZE_MAX; last != field().state.cursor && steps < 64; ++steps) {
      last = field().state.cursor;
      h.key("left");
      EXPECT_LE(caret_x(), x + 0.01F) << "after " << steps + 1 << " presses";
      x = caret_x();
    }
    EXPECT_NEAR(x, left, 0.5F);
    EXPECT_EQ(steps - 1, characters(c.text));  // the last press found the end
    for (int i = 0; i < steps; ++i) h.key("right");
    EXPECT_NEAR(caret_x(), left + w, 0.5F);
    if (c.text == kMixed) picture("mixed_caret_right_end");
  }
}

TEST_P(TextFieldView, TypingInTheMiddle) {
  h.click("f");
  // Persian: the caret stays after what was typed.
  h.type(kDesign);
  keys("right", 2);
  const float before = from_start(true);
  h.type("ب");
  EXPECT_EQ(field().text(), "طرابحی");
  EXPECT_EQ(field().state.cursor, 8U);
  EXPECT_GT(from_start(true), before + 3);
  EXPECT_EQ(events().back(), TextFieldEvent{text_field::Changed{"طرابحی"}});
  picture("persian_typed_in_middle");

  h.key("a", {.control = true});
  h.type("Design review");
  h.key("home");
  keys("right", 6);
  h.type("er");
  EXPECT_EQ(field().text(), "Designer review");
  const float w = width_of("Designer review");
  EXPECT_NEAR(caret_x(), left_end(w) + width_of("Designer"), 1.0F);
  picture("latin_typed_in_middle");
}

TEST_P(TextFieldView, BackspaceRemovesAZwnjAlone) {
  h.click("f");
  h.type("می\u200cروم");
  keys("right", 3);  // before "ر", after the non-joiner
  h.key("backspace");
  EXPECT_EQ(field().text(), "میروم");
  EXPECT_EQ(events().back(), TextFieldEvent{text_field::Changed{"میروم"}});
}

TEST_P(TextFieldView, BackspaceAndDeleteKeepTheCaretOnItsSide) {
  struct Case {
    std::string text;
    std::string arrow;  // back into the text
    std::string after_backspace;
    std::string after_delete;
    bool rtl_text;
  };
  for (const Case& c : {Case{kDesign, "right", "طرحی", "طری", true},
                        Case{"Design", "left", "Desgn", "Desn", false}}) {
    SCOPED_TRACE(c.text);
    h.click("f");
    h.key("a", {.control = true});
    h.type(c.text);
    keys(c.arrow, 2);
    const float start = from_start(c.rtl_text);
    h.key("backspace");
    EXPECT_EQ(field().text(), c.after_backspace);
    // The character before the caret went: the caret is nearer the paragraph's start.
    const float after_backspace = from_start(c.rtl_text);
    EXPECT_LT(after_backspace, start - 2);
    h.key("delete");
    EXPECT_EQ(field().text(), c.after_delete);
    // The one after it went: the caret keeps its distance (shaping may nudge it).
    EXPECT_NEAR(from_start(c.rtl_text), after_backspace, 1.5F);
    EXPECT_EQ(events().back(), TextFieldEvent{text_field::Changed{c.after_delete}});
  }
  picture("persian_backspace_delete");
}

TEST_P(TextFieldView, SelectAllHighlightsTheWholeParagraph) {
  const theme::ThemePalette p = light();
  h.click("f");
  h.type(kMixed);
  h.key("a", {.control = true});
  EXPECT_EQ(h.get("f").box.background, color(p.accent_tint));
  const auto parts = h.get("f-text").selection;
  ASSERT_FALSE(parts.empty());
  const float w = width_of(kMixed);
  float covered = 0;
  for (const auto& b : parts) covered += b.width;
  EXPECT_NEAR(parts.front().x, left_end(w), 0.5F);
  EXPECT_NEAR(parts.back().right(), left_end(w) + w, 0.5F);
  EXPECT_NEAR(covered, w, 0.5F);
  picture("mixed_select_all");

  h.key("enter");
  EXPECT_TRUE(field().state.select_all);
  EXPECT_EQ(events().back(), TextFieldEvent{text_field::Submit{kMixed}});
  h.type("z");
  EXPECT_EQ(field().text(), "z");
  EXPECT_TRUE(h.get("f-text").selection.empty());
  EXPECT_EQ(h.get("f").box.background, color(p.surface_muted));
  h.key("escape");
  EXPECT_EQ(events().back(), TextFieldEvent{text_field::Cancel{}});
}

TEST_P(TextFieldView, MaskedFieldShowsBulletsWithTheCaretAtTheCursor) {
  h.click("auth-password");
  h.type("sécret");
  EXPECT_EQ(password().text(), "sécret");
  EXPECT_EQ(h.text_of("auth-password"), "••••••");
  const float w = width_of("••••••", "auth-password");
  const float left = left_end(w, "auth-password");
  EXPECT_NEAR(caret_x("auth-password"), left + w, 0.5F);
  h.key("home");
  EXPECT_NEAR(caret_x("auth-password"), left, 0.5F);
  h.key("right");
  h.key("right");
  EXPECT_EQ(password().state.cursor, 3U);  // past "s" and the two-byte "é"
  EXPECT_NEAR(caret_x("auth-password"), left + width_of("••", "auth-password"), 0.5F);
  picture("masked_caret");
  h.platform().write_clipboard("before");
  h.key("c", {.control = true});
  h.key("x", {.control = true});
  EXPECT_EQ(h.platform().read_clipboard(), "before");
  EXPECT_EQ(password().text(), "sécret");
}

TEST_P(TextFieldView, LongTextKeepsTheCaretInView) {
  h.click("f");
  const std::string text = rtl_ui() ? "یک جمله\u200cی بلند که در این کادر باریک جا نمی\u200cشود و باز هم ادامه دارد"
                                    : "A sentence far longer than this narrow field can show at once";
  h.type(text);
  const engine::Bounds box = h.get("f-text").bounds;
  for (const char* key : {"end", "home"}) {
    h.key(key);
    const engine::Bounds caret = *h.get("f-text").caret;
    EXPECT_GE(caret.x, box.x - 0.01F) << key;
    EXPECT_LE(caret.right(), box.right() + 0.01F) << key;
    picture(std::string("long_text_") + key);
  }
}

TEST_P(TextFieldView, ClipboardRoundTrip) {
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

TEST_P(TextFieldView, OwnerCalls) {
  auto f = host.read(h.app()).field;
  f.update(h.app(), [](TextField& tf, auto& cx) { tf.set_text("16:00", cx); });
  h.settle();
  EXPECT_EQ(h.text_of("f"), "16:00");
  EXPECT_EQ(field().state.cursor, 5U);
  const std::size_t before = events().size();
  f.update(h.app(), [](TextField& tf, auto& cx) { tf.clear(cx); });
  h.settle();
  EXPECT_EQ(events().size(), before + 1);
  EXPECT_EQ(events().back(), TextFieldEvent{text_field::Changed{""}});
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, TextFieldView, ::testing::Values(Lang::Fa, Lang::En),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
