/*
 * Applies each edit to a UTF-8 string and a byte cursor, and reports through an Effect whether to
 * redraw and which event to send. Key presses enter at key_down, which either edits directly or
 * passes typed and pasted text to insert_text. The cursor is public and may be stale, so the code
 * clamps it to a character start before using it to edit, move or draw. A selection covers the
 * whole text or nothing, so one flag is enough. Masked fields are drawn as bullets, and two
 * conversions map offsets between the text and the bullets.
 */
#include "ui/text_field_state.hpp"

namespace telvo::text_field {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; a byte of another form starts a character.
bool is_continuation(unsigned char c) { return (c & 0xC0U) == 0x80U; }

// Steps back at least one byte, then over continuation bytes. In "aé" (61 C3 A9) cursor 3 looks at
// A9, skips it and stops at 1.
std::size_t prev_boundary(std::string_view text, std::size_t cursor) {
  if (cursor == 0) return 0;
  std::size_t i = cursor - 1;
  while (i > 0 && is_continuation(static_cast<unsigned char>(text[i]))) --i;
  return i;
}

std::size_t next_boundary(std::string_view text, std::size_t cursor) {
  if (cursor >= text.size()) return text.size();
  std::size_t i = cursor + 1;
  while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Decodes one scalar value; malformed bytes count as one character each.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t cp = b0;
  // The lead byte gives the number of bytes to follow and keeps its low bits as the start of the
  // value. A stray continuation byte matches no branch and stands for itself.
  if (b0 >= 0xF0) {
    extra = 3;
    cp = b0 & 0x07U;
  } else if (b0 >= 0xE0) {
    extra = 2;
    cp = b0 & 0x0FU;
  } else if (b0 >= 0xC0) {
    extra = 1;
    cp = b0 & 0x1FU;
  }
  ++i;
  // Stops early at the end or at a byte that doesn't continue the sequence. Since i has already
  // moved by one, callers looping on it always finish, even on cut-off input.
  for (int k = 0; k < extra && i < s.size() && is_continuation(static_cast<unsigned char>(s[i])); ++k) {
    cp = (cp << 6U) | (static_cast<unsigned char>(s[i]) & 0x3FU);
    ++i;
  }
  return cp;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_printable(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!is_control(decode_at(s, i))) return true;
  }
  return false;
}

// Counts code points, not what the eye sees as one letter: a base letter plus a combining mark
// counts as two, and is masked by two bullets.
std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    decode_at(s, i);
    ++n;
  }
  return n;
}

}  // namespace

// For "é" (2 bytes) a cursor of 1 goes back to 0, while 2 stays as the end of the text and 9 is
// pulled in to 2.
std::size_t clamp_cursor(std::string_view text, std::size_t cursor) {
  std::size_t c = cursor < text.size() ? cursor : text.size();
  while (c > 0 && c < text.size() && is_continuation(static_cast<unsigned char>(text[c]))) --c;
  return c;
}

// Reports Changed even if the text was already empty.
Effect FieldState::clear() {
  text.clear();
  cursor = 0;
  select_all = false;
  return {true, Changed{""}};
}

void FieldState::set_text(std::string new_text) {
  text = std::move(new_text);
  cursor = text.size();
  select_all = false;
}

bool FieldState::set_placeholder(std::string new_placeholder) {
  if (new_placeholder == placeholder) return false;
  placeholder = std::move(new_placeholder);
  return true;
}

Effect FieldState::mouse_down() {
  select_all = false;
  return {true, std::nullopt};
}

Effect FieldState::insert_text(std::string_view input) {
  // Must come before the selection test, or pasting an empty string would delete the selected
  // text.
  if (input.empty()) return {};
  if (select_all) {
    text.clear();
    cursor = 0;
    select_all = false;
  } else {
    cursor = clamp_cursor(text, cursor);
  }
  std::string line(input);
  for (char& c : line) {
    // Swapping byte for byte keeps the length, so "a\r\nb" gets two spaces. Multi-byte characters
    // are untouched, as their bytes are all 0x80 or above.
    if (c == '\n' || c == '\r') c = ' ';
  }
  text.insert(cursor, line);
  cursor += line.size();
  return {true, Changed{text}};
}

Effect FieldState::key_down(const Keystroke& key, Clipboard& clipboard, CaretLayout& layout) {
  const Modifiers& m = key.modifiers;
  // Every path in this branch returns, so a shortcut's letter is never typed into the text.
  if (m.control || m.platform) {
    if (key.key == "a") {
      select_all = !text.empty();
      return {true, std::nullopt};
    }
    if (key.key == "c") {
      // A masked field leaves the clipboard as it was; cut does the same and also keeps the text.
      if (!masked && !text.empty()) clipboard.write_text(text);
      return {};
    }
    if (key.key == "v") {
      if (auto pasted = clipboard.read_text()) return insert_text(*pasted);
      return {};
    }
    if (key.key == "x") {
      if (masked || text.empty()) return {};
      // The copy has to come first, because clear empties the text.
      clipboard.write_text(text);
      return clear();
    }
    return {};
  }

  const std::string& k = key.key;
  if (k == "left" || k == "right") {
    select_all = false;
    const std::string drawn = shown();
    // Moves in drawn offsets and maps back. With a masked "aé" and the cursor at 3, the drawn
    // offset is 6; if the layout answers 3, the cursor becomes 1.
    const std::size_t at = shown_offset(clamp_cursor(text, cursor));
    cursor = text_offset(k == "left" ? layout.left_of(drawn, at) : layout.right_of(drawn, at));
    return {true, std::nullopt};
  }
  if (k == "home") {
    select_all = false;
    cursor = 0;
    return {true, std::nullopt};
  }
  if (k == "end") {
    select_all = false;
    cursor = text.size();
    return {true, std::nullopt};
  }
  if (k == "backspace") {
    if (select_all) return clear();
    cursor = clamp_cursor(text, cursor);
    if (cursor == 0) return {};
    const std::size_t start = prev_boundary(text, cursor);
    text.erase(start, cursor - start);
    cursor = start;
    return {true, Changed{text}};
  }
  if (k == "delete") {
    if (select_all) return clear();
    cursor = clamp_cursor(text, cursor);
    if (cursor >= text.size()) return {};
    text.erase(cursor, next_boundary(text, cursor) - cursor);
    return {true, Changed{text}};
  }
  if (k == "enter") return {false, Submit{text}};
  if (k == "escape") {
    select_all = false;
    return {true, Cancel{}};
  }
  if (k == "space") return insert_text(" ");

  if (m.alt) return {};
  if (key.key_char && !key.key_char->empty()) {
    // Text made only of control characters, such as a tab, types nothing and doesn't fall through
    // to the key's name.
    if (has_printable(*key.key_char)) return insert_text(*key.key_char);
    return {};
  }
  // Without produced text, the key's name is typed if it is exactly one character. "f5" is refused
  // because decoding stops after 1 of its 2 bytes.
  if (!k.empty()) {
    std::size_t i = 0;
    const char32_t c = decode_at(k, i);
    if (i == k.size() && !is_control(c)) {
      std::string one = k;
      // Shift is applied to ASCII letters only; other characters go in as named.
      if (m.shift && one.size() == 1 && one[0] >= 'a' && one[0] <= 'z') {
        one[0] = static_cast<char>(one[0] - 'a' + 'A');
      }
      return insert_text(one);
    }
  }
  return {};
}

std::string FieldState::bullets() const {
  std::string out;
  const std::size_t n = scalar_count(text);
  // The bullet takes 3 bytes in UTF-8, the same factor that shown_offset and text_offset use.
  // Another mask character would need all three changed.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

std::size_t FieldState::shown_offset(std::size_t text_offset) const {
  const std::size_t at = clamp_cursor(text, text_offset);
  return masked ? scalar_count(std::string_view(text).substr(0, at)) * 3 : at;
}

std::size_t FieldState::text_offset(std::size_t shown_offset) const {
  if (!masked) return clamp_cursor(text, shown_offset);
  std::size_t i = 0;
  // Walks one character per bullet; decode_at is called only to advance i. Drawn offset 6 means
  // two characters, and a count past the end stops at the text's size.
  for (std::size_t n = shown_offset / 3; n > 0 && i < text.size(); --n) decode_at(text, i);
  return i;
}

RenderParts FieldState::render_parts(bool focused) {
  RenderParts parts;
  if (text.empty()) {
    parts.placeholder = true;
    return parts;
  }
  parts.shown = shown();
  if (!focused) return parts;
  cursor = clamp_cursor(text, cursor);
  parts.caret = shown_offset(cursor);
  parts.selected = select_all;
  return parts;
}

}  // namespace telvo::text_field
