/*
 * Checks the text field's rules for keys, clipboard, masking and rendering on plain state values,
 * with no window. Each check builds a FieldState, sends keystrokes through a Fixture, then
 * compares the changed state and the returned Effect, whose rerender flag and optional event are
 * what the field reports back. Cursors are byte offsets into UTF-8 text, so the expected numbers
 * depend on each character's encoded length. Single-key rules sit in one parameterised table; the
 * tests after it cover sequences where one press depends on the state or clipboard left by an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <engine/test_harness.hpp>

#include "ui/text_field.hpp"
#include "ui/text_field_state.hpp"

namespace {

using namespace telvo::text_field;

// A clipboard held in memory: the tests here check the field's rules, the
// system clipboard itself is exercised by the rendered-field tests.
class MemoryClipboard : public Clipboard {
 public:
  std::optional<std::string> content;
  // Counts writes as well as keeping the text, so a test can tell "nothing was written" from "the
  // same text was written again". Assigning content directly, as tests do to prepare a paste, is
  // not counted.
  int writes = 0;
  std::optional<std::string> read_text() override { return content; }
  void write_text(const std::string& text) override {
    content = text;
    ++writes;
  }
};

// The caret moves by the engine's real text layout.
struct Fixture {
  MemoryClipboard clip;
  TextLayoutCaret layout;
  // The body runs after clip and layout are constructed and before the first press, so the Qt
  // application exists by the time a key needs text layout.
  Fixture() { engine::ensure_qt_application(); }
  Effect press(FieldState& f, const Keystroke& k) { return f.key_down(k, clip, layout); }
};

// A missing produced text is not the same as an empty one: with nullopt a one-character key name
// is itself typed, so key("q") inserts "q", or "Q" with shift, while "tab" inserts nothing.
Keystroke key(std::string name, std::optional<std::string> produced = std::nullopt, Modifiers m = {}) {
  return Keystroke{std::move(name), std::move(produced), m};
}
Modifiers ctrl() { return {.control = true}; }

// Takes three bytes in UTF-8, against two for each Persian letter, so the word below is 4 + 3 + 6
// = 13 bytes long and offset 7 lies just after the non-joiner.
const std::string kZwnj = "\u200c";
// "می‌روم" (I go): mi + ZWNJ + ravam.
const std::string kMiravam = "می" + kZwnj + "روم";

// One key press with the state before and after it. The table fills the fields by position, so
// their order matters. The name becomes part of the test's name and must be unique and limited to
// letters, digits and underscores.
struct KeyCase {
  const char* name;
  std::string text;
  // May deliberately point inside a character or past the end, to check that the field clamps it
  // before acting.
  std::size_t cursor;
  bool select_all;
  Keystroke stroke;
  std::string want_text;
  std::size_t want_cursor;
  bool want_select_all;
  // Not the same as "something moved": an arrow at the edge of the text still asks for a redraw,
  // while backspace at the start and delete at the end do not.
  bool want_rerender;
  std::optional<TextFieldEvent> want_event;
};

class KeyRules : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRules, Apply) {
  const KeyCase& c = GetParam();
  FieldState f{.id = "f", .text = c.text, .placeholder = "", .cursor = c.cursor, .masked = false,
               .select_all = c.select_all};
  Fixture fx;
  const Effect e = fx.press(f, c.stroke);
  EXPECT_EQ(f.text, c.want_text);
  EXPECT_EQ(f.cursor, c.want_cursor);
  EXPECT_EQ(f.select_all, c.want_select_all);
  EXPECT_EQ(e.rerender, c.want_rerender);
  EXPECT_EQ(e.event, c.want_event);
}

// "سلام" is four letters of two bytes each.
const std::string kSalam = "سلام";

// A stray cursor is first pulled back to a character start, then the key acts. In kSalam, 3 lies
// inside the second letter, so it becomes 2 and "right" steps to 0; in "abc", 9 becomes 3 and
// "left" gives 2. Delete past the end clamps the cursor too, yet reports no redraw. Select-all on
// an empty field leaves the flag off.
INSTANTIATE_TEST_SUITE_P(
    TextField, KeyRules,
    ::testing::Values(
        KeyCase{"left_at_start_stays", "abc", 0, true, key("left"), "abc", 0, false, true, std::nullopt},
        KeyCase{"right_at_end_stays", "abc", 3, true, key("right"), "abc", 3, false, true, std::nullopt},
        // Persian runs right to left: "left" goes forward, "right" back.
        KeyCase{"left_crosses_persian_letter_forward", kSalam, 0, false, key("left"), kSalam, 2, false, true,
                std::nullopt},
        KeyCase{"right_crosses_persian_letter_back", kSalam, 8, false, key("right"), kSalam, 6, false, true,
                std::nullopt},
        KeyCase{"left_at_end_of_persian_stays", kSalam, 8, true, key("left"), kSalam, 8, false, true,
                std::nullopt},
        KeyCase{"right_at_start_of_persian_stays", kSalam, 0, false, key("right"), kSalam, 0, false, true,
                std::nullopt},
        KeyCase{"right_from_inside_persian_letter", kSalam, 3, false, key("right"), kSalam, 0, false, true,
                std::nullopt},
        KeyCase{"left_from_inside_latin_letter", "a\u00e9b", 2, false, key("left"), "a\u00e9b", 0, false, true,
                std::nullopt},
        KeyCase{"left_from_beyond_end", "abc", 9, false, key("left"), "abc", 2, false, true, std::nullopt},
        KeyCase{"home", "abc", 2, true, key("home"), "abc", 0, false, true, std::nullopt},
        KeyCase{"end", "abc", 1, true, key("end"), "abc", 3, false, true, std::nullopt},
        KeyCase{"backspace_persian_letter", kSalam, 8, false, key("backspace"),
                "سلا", 6, false, true, Changed{"سلا"}},
        KeyCase{"backspace_zwnj_alone", kMiravam, 7, false, key("backspace"),
                "میروم", 4, false, true, Changed{"میروم"}},
        KeyCase{"backspace_at_start", "abc", 0, false, key("backspace"), "abc", 0, false, false, std::nullopt},
        KeyCase{"backspace_inside_letter", kSalam, 3, false, key("backspace"), "لام", 0, false,
                true, Changed{"لام"}},
        KeyCase{"backspace_select_all_clears", "abc", 1, true, key("backspace"), "", 0, false, true,
                Changed{""}},
        KeyCase{"delete_middle", "abc", 1, false, key("delete"), "ac", 1, false, true, Changed{"ac"}},
        KeyCase{"delete_at_end", "abc", 3, false, key("delete"), "abc", 3, false, false, std::nullopt},
        KeyCase{"delete_beyond_end", "abc", 7, false, key("delete"), "abc", 3, false, false, std::nullopt},
        KeyCase{"delete_select_all_clears", "abc", 0, true, key("delete"), "", 0, false, true, Changed{""}},
        KeyCase{"enter_keeps_selection", "abc", 1, true, key("enter"), "abc", 1, true, false, Submit{"abc"}},
        KeyCase{"escape", "abc", 1, true, key("escape"), "abc", 1, false, true, Cancel{}},
        KeyCase{"space", "ab", 1, false, key("space", " "), "a b", 2, false, true, Changed{"a b"}},
        KeyCase{"typed_produced_text", "ab", 2, false, key("c", "c"), "abc", 3, false, true, Changed{"abc"}},
        KeyCase{"typed_persian", "", 0, false, key("q", "ض"), "ض", 2, false, true,
                Changed{"ض"}},
        KeyCase{"typed_zwnj_with_letter", "می", 4, false, key("b", kZwnj + "ر"),
                "می" + kZwnj + "ر", 9, false, true, Changed{"می" + kZwnj + "ر"}},
        KeyCase{"typed_replaces_selection", "abc", 1, true, key("z", "z"), "z", 1, false, true, Changed{"z"}},
        KeyCase{"key_name_when_no_produced_text", "", 0, false, key("q"), "q", 1, false, true, Changed{"q"}},
        KeyCase{"key_name_upper_with_shift", "", 0, false, key("q", std::nullopt, {.shift = true}), "Q", 1,
                false, true, Changed{"Q"}},
        KeyCase{"multi_char_key_name_ignored", "", 0, false, key("tab"), "", 0, false, false, std::nullopt},
        KeyCase{"control_text_ignored", "a", 1, false, key("x", "\x7f"), "a", 1, false, false, std::nullopt},
        KeyCase{"alt_letter_inserts_nothing", "a", 1, false, key("b", "b", {.alt = true}), "a", 1, false,
                false, std::nullopt},
        KeyCase{"ctrl_backspace_ignored", "abc", 3, false, key("backspace", std::nullopt, ctrl()), "abc", 3,
                false, false, std::nullopt},
        KeyCase{"ctrl_left_ignored", "abc", 3, true, key("left", std::nullopt, ctrl()), "abc", 3, true, false,
                std::nullopt},
        KeyCase{"ctrl_enter_ignored", "abc", 3, false, key("enter", std::nullopt, ctrl()), "abc", 3, false,
                false, std::nullopt},
        KeyCase{"ctrl_a_selects", "abc", 1, false, key("a", "a", ctrl()), "abc", 1, true, true, std::nullopt},
        KeyCase{"ctrl_a_on_empty", "", 0, false, key("a", "a", ctrl()), "", 0, false, true, std::nullopt},
        KeyCase{"super_a_selects", "abc", 1, false, key("a", std::nullopt, {.platform = true}), "abc", 1, true,
                true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextField, CtrlAThenLetterReplacesWholeText) {
  FieldState f{.id = "f", .text = kMiravam};
  Fixture fx;
  fx.press(f, key("a", "a", ctrl()));
  // Without the selection the next press would insert beside the old text instead of replacing it,
  // so there is no point in going on.
  ASSERT_TRUE(f.select_all);
  const Effect e = fx.press(f, key("d", "ی"));
  EXPECT_EQ(f.text, "ی");
  EXPECT_EQ(f.cursor, 2U);
  EXPECT_EQ(e.event, TextFieldEvent{Changed{"ی"}});
}

TEST(TextField, CopyPasteAndCut) {
  Fixture fx;
  MemoryClipboard& clip = fx.clip;
  // Nothing is selected here: copy, and cut further down, then take the whole text wherever the
  // cursor stands.
  FieldState f{.id = "f", .text = kMiravam, .cursor = 0};
  EXPECT_FALSE(fx.press(f, key("c", std::nullopt, ctrl())).event);
  EXPECT_EQ(clip.content, kMiravam);

  FieldState g{.id = "g", .text = "ab", .cursor = 1};
  clip.content = "one\r\ntwo";
  const Effect pasted = fx.press(g, key("v", std::nullopt, ctrl()));
  // Carriage return and line feed each become one space, so eight bytes go in after "a" and the
  // cursor moves from 1 to 9.
  EXPECT_EQ(g.text, "aone  twob");
  EXPECT_EQ(g.cursor, 9U);
  EXPECT_EQ(pasted.event, TextFieldEvent{Changed{"aone  twob"}});

  clip.content.reset();
  EXPECT_FALSE(fx.press(g, key("v", std::nullopt, ctrl())).rerender);
  EXPECT_EQ(g.text, "aone  twob");

  const Effect cut = fx.press(g, key("x", std::nullopt, ctrl()));
  EXPECT_EQ(clip.content, "aone  twob");
  EXPECT_EQ(g.text, "");
  EXPECT_EQ(cut.event, TextFieldEvent{Changed{""}});

  // Copy of an empty field leaves the clipboard alone.
  const int writes = clip.writes;
  // The cut above emptied g, so neither press has anything to write; comparing counts would also
  // catch a write of identical text.
  fx.press(g, key("c", std::nullopt, ctrl()));
  fx.press(g, key("x", std::nullopt, ctrl()));
  EXPECT_EQ(clip.writes, writes);
}

TEST(TextField, CopyKeepsSelection) {
  Fixture fx;
  FieldState f{.id = "f", .text = "abc", .cursor = 3, .select_all = true};
  fx.press(f, key("c", std::nullopt, ctrl()));
  EXPECT_TRUE(f.select_all);
}

TEST(TextField, MaskedFieldRefusesCopyAndCutAndShowsBullets) {
  Fixture fx;
  MemoryClipboard& clip = fx.clip;
  clip.content = "before";
  // Five bytes but four characters, as "ä" takes two. Bullets are counted by character, and each
  // is three bytes long, so cursor 1 maps to caret 3 and cursor 3 to caret 6.
  FieldState f{.id = "auth-password", .text = "p\u00e4ss", .placeholder = "••••••••", .cursor = 1,
               .masked = true};
  fx.press(f, key("c", std::nullopt, ctrl()));
  fx.press(f, key("x", std::nullopt, ctrl()));
  EXPECT_EQ(clip.content, "before");
  EXPECT_EQ(clip.writes, 0);
  EXPECT_EQ(f.text, "p\u00e4ss");

  // The caret stands at the bullet of the cursor's character, and moves bullet by bullet.
  RenderParts focused = f.render_parts(true);
  EXPECT_EQ(focused.shown, "••••");
  EXPECT_EQ(focused.caret, 3U);
  fx.press(f, key("right"));
  EXPECT_EQ(f.cursor, 3U);  // past the two-byte "ä"
  EXPECT_EQ(f.render_parts(true).caret, 6U);
  // From 3 back over "ä" to 1, then over "p" to 0.
  fx.press(f, key("left"));
  fx.press(f, key("left"));
  EXPECT_EQ(f.cursor, 0U);
  RenderParts unfocused = f.render_parts(false);
  EXPECT_EQ(unfocused.shown, "••••");
  EXPECT_FALSE(unfocused.caret);

  // Paste still works in a masked field.
  fx.press(f, key("v", std::nullopt, ctrl()));
  EXPECT_EQ(f.text, "beforep\u00e4ss");  // at the cursor, moved to the start above
}

TEST(TextField, RenderParts) {
  FieldState empty{.id = "f", .placeholder = "hint"};
  RenderParts p = empty.render_parts(true);
  EXPECT_TRUE(p.placeholder);
  EXPECT_FALSE(p.caret);

  // Offset 5 splits the third letter, which begins at 4. Rendering with focus writes the clamped
  // value back into the state, so it is not a read-only call.
  FieldState f{.id = "f", .text = kSalam, .cursor = 5};
  p = f.render_parts(true);
  EXPECT_EQ(f.cursor, 4U);  // clamped and kept
  EXPECT_EQ(p.shown, kSalam);
  EXPECT_EQ(p.caret, 4U);
  EXPECT_FALSE(p.selected);

  f.select_all = true;
  EXPECT_TRUE(f.render_parts(true).selected);
  EXPECT_FALSE(f.render_parts(false).selected);

  f.cursor = 100;
  p = f.render_parts(false);
  EXPECT_EQ(p.shown, kSalam);
  EXPECT_FALSE(p.caret);
  EXPECT_EQ(f.cursor, 100U);  // untouched while unfocused
}

// Replacing the text puts the cursor at its end and drops the selection. set_placeholder returns
// whether the value changed, and inserting an empty string reports no event.
TEST(TextField, SetTextClearAndPlaceholder) {
  FieldState f{.id = "f", .text = "x", .placeholder = "a", .select_all = true};
  f.set_text("16:00");
  EXPECT_EQ(f.cursor, 5U);
  EXPECT_FALSE(f.select_all);
  EXPECT_FALSE(f.set_placeholder("a"));
  EXPECT_TRUE(f.set_placeholder("b"));
  const Effect e = f.clear();
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(f.cursor, 0U);
  EXPECT_EQ(e.event, TextFieldEvent{Changed{""}});
  EXPECT_EQ(f.insert_text("").event, std::nullopt);
}

TEST(TextField, ClampCursor) {
  // Limited to the length first, then moved back to a character start: 99 becomes 8, and 7 becomes
  // 6, where the last letter begins.
  EXPECT_EQ(clamp_cursor(kSalam, 99), 8U);
  EXPECT_EQ(clamp_cursor(kSalam, 7), 6U);
  EXPECT_EQ(clamp_cursor(kSalam, 0), 0U);
  EXPECT_EQ(clamp_cursor("", 3), 0U);
}

}  // namespace
