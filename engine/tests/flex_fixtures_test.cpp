// Runs every flexbox fixture (layout cases with boxes computed by a browser
// engine) through engine::layout and compares the rounded boxes.

#include "engine/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace engine::layout;

// --- A tiny XML reader: elements, attributes, text. Enough for the fixtures.

struct Element {
  std::string name;
  // Kept in source order because build applies them in that order, so a later attribute can
  // override an earlier one, such as row-gap after gap.
  std::vector<std::pair<std::string, std::string>> attrs;
  // Held by pointer so that an element keeps its address when the vector grows; the parser's stack
  // of open elements relies on that.
  std::vector<std::unique_ptr<Element>> children;
  std::string text;

  // Returns null when the attribute is absent, and the first match when it is repeated. The
  // pointer is valid only while the element lives unchanged.
  const std::string* attr(std::string_view key) const {
    for (const auto& [k, v] : attrs)
      if (k == key) return &v;
    return nullptr;
  }
  // Looks at direct children only and returns the first with that name, or null.
  const Element* child(std::string_view n) const {
    for (const auto& c : children)
      if (c->name == n) return c.get();
    return nullptr;
  }
};

// Single-pass reader over text it does not own, so the source string must outlive it. Entity
// references are not decoded; they stay in the text as written.
class XmlReader {
 public:
  explicit XmlReader(std::string_view src) : s_(src) {}

  // Returns an unnamed holder element whose children are the top-level elements, or null with a
  // message in error. The document's own root is therefore reached with child().
  std::unique_ptr<Element> parse(std::string& error) {
    auto root = std::make_unique<Element>();
    // Path from the holder to the innermost open element. Text and new elements go to its last
    // entry.
    std::vector<Element*> open{root.get()};
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        std::size_t end = s_.find('<', pos_);
        if (end == std::string_view::npos) end = s_.size();
        // Appended rather than assigned, because comments or child elements can split an element's
        // text into several pieces.
        open.back()->text.append(s_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      if (s_.compare(pos_, 4, "<!--") == 0 || s_.compare(pos_, 2, "<?") == 0) {
        std::size_t end = s_.find('>', pos_);
        if (end == std::string_view::npos) return fail(error, "unterminated comment");
        pos_ = end + 1;
        continue;
      }
      if (s_.compare(pos_, 2, "</") == 0) {
        std::size_t end = s_.find('>', pos_);
        if (end == std::string_view::npos) return fail(error, "unterminated end tag");
        std::string_view name = trim(s_.substr(pos_ + 2, end - pos_ - 2));
        // The holder must stay on the stack, so an end tag with nothing open fails here instead of
        // popping it. Otherwise the name must match the innermost open element.
        if (open.size() < 2 || open.back()->name != name) return fail(error, "mismatched end tag");
        open.pop_back();
        pos_ = end + 1;
        continue;
      }
      ++pos_;
      auto el = std::make_unique<Element>();
      el->name = read_name();
      bool self_closing = false;
      while (true) {
        skip_space();
        if (pos_ >= s_.size()) return fail(error, "unterminated tag");
        // Only notes the slash; the loop goes on until it meets the '>' that ends the tag.
        if (s_[pos_] == '/') {
          self_closing = true;
          ++pos_;
          continue;
        }
        if (s_[pos_] == '>') {
          ++pos_;
          break;
        }
        std::string key = read_name();
        skip_space();
        if (key.empty() || pos_ >= s_.size() || s_[pos_] != '=') return fail(error, "bad attribute");
        ++pos_;
        skip_space();
        if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return fail(error, "unquoted attribute");
        // Remembers which quote opened the value, so the other kind may appear inside it.
        char q = s_[pos_++];
        std::size_t end = s_.find(q, pos_);
        if (end == std::string_view::npos) return fail(error, "unterminated attribute");
        el->attrs.emplace_back(std::move(key), std::string(s_.substr(pos_, end - pos_)));
        pos_ = end + 1;
      }
      // Taken before the move below, which leaves el null.
      Element* raw = el.get();
      open.back()->children.push_back(std::move(el));
      // A self-closing element gets no end tag, so pushing it would leave it open for good.
      if (!self_closing) open.push_back(raw);
    }
    if (open.size() != 1) return fail(error, "unclosed element");
    return root;
  }

 private:
  // Returns a narrower view of the same characters. The cast to unsigned char matters because
  // isspace is undefined for negative values, which non-ASCII bytes can be.
  static std::string_view trim(std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
  }
  // Returns null so that a caller can record the error and leave in one statement. The offset is
  // the current position; for a bad end tag that is its '<'.
  std::unique_ptr<Element> fail(std::string& error, const char* what) {
    error = std::string(what) + " at offset " + std::to_string(pos_);
    return nullptr;
  }
  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // May return an empty string without moving forward. The attribute loop treats an empty key as
  // an error, which keeps it from spinning on an unexpected character.
  std::string read_name() {
    std::size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' ||
                                s_[pos_] == '_' || s_[pos_] == ':'))
      ++pos_;
    return std::string(s_.substr(b, pos_ - b));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// --- CSS values

bool parse_float(std::string_view v, float& out) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  // The whole text must be consumed, so "10px" is refused although it starts with a number. In
  // that case out has already been set to 10, so callers must not use it after a false result.
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && p == v.data() + v.size();
}

// Tries the keywords first, then px, then percent. No value means the text was not understood,
// which apply turns into an error.
std::optional<Length> parse_length(std::string_view v) {
  if (v == "auto") return Length::automatic();
  if (v == "min-content") return Length::min_content();
  if (v == "max-content") return Length::max_content();
  if (v == "fit-content") return Length::fit_content();
  if (v == "stretch") return Length::stretch();
  if (v == "content") return Length::content();
  float f = 0;
  if (v.ends_with("px") && parse_float(v.substr(0, v.size() - 2), f)) return Length::px(f);
  // The number is passed on as written, so "50%" becomes percent(50), not 0.5.
  if (v.ends_with('%') && parse_float(v.substr(0, v.size() - 1), f)) return Length::percent(f);
  // Zero is the only number accepted without a unit: "0" gives 0 px, while "5" is refused.
  if (parse_float(v, f) && f == 0) return Length::px(0);
  return std::nullopt;
}

// Splits off an optional overflow keyword: "safe center" gives Safe and "center", while plain
// "center" gives Default and the text unchanged. The returned view points into the argument.
std::pair<OverflowAlign, std::string_view> split_safety(std::string_view v) {
  if (v.starts_with("safe ")) return {OverflowAlign::Safe, v.substr(5)};
  if (v.starts_with("unsafe ")) return {OverflowAlign::Unsafe, v.substr(7)};
  return {OverflowAlign::Default, v};
}

// Here "normal" is folded into Stretch, unlike parse_distribute, which keeps the two apart.
std::optional<Align> parse_align(std::string_view v) {
  if (v == "auto") return Align::Auto;
  if (v == "stretch" || v == "normal") return Align::Stretch;
  if (v == "start") return Align::Start;
  if (v == "end") return Align::End;
  if (v == "flex-start") return Align::FlexStart;
  if (v == "flex-end") return Align::FlexEnd;
  if (v == "self-start") return Align::SelfStart;
  if (v == "self-end") return Align::SelfEnd;
  if (v == "center") return Align::Center;
  if (v == "baseline") return Align::Baseline;
  return std::nullopt;
}

std::optional<Distribute> parse_distribute(std::string_view v) {
  if (v == "normal") return Distribute::Normal;
  if (v == "start") return Distribute::Start;
  if (v == "end") return Distribute::End;
  if (v == "flex-start") return Distribute::FlexStart;
  if (v == "flex-end") return Distribute::FlexEnd;
  if (v == "center") return Distribute::Center;
  if (v == "stretch") return Distribute::Stretch;
  if (v == "space-between") return Distribute::SpaceBetween;
  if (v == "space-around") return Distribute::SpaceAround;
  if (v == "space-evenly") return Distribute::SpaceEvenly;
  return std::nullopt;
}

// Maps five keywords to three behaviours: clip counts as Hidden and auto counts as Scroll.
std::optional<Overflow> parse_overflow(std::string_view v) {
  if (v == "visible") return Overflow::Visible;
  if (v == "hidden" || v == "clip") return Overflow::Hidden;
  if (v == "scroll" || v == "auto") return Overflow::Scroll;
  return std::nullopt;
}

// Applies one attribute; returns an error text for anything not understood.
std::string apply(Style& s, const std::string& key, const std::string& value) {
  auto bad = [&] { return "bad value " + key + "=\"" + value + "\""; };
  // Writes the target only after a successful parse, so a bad value leaves the style field as it
  // was. An empty string means success, as in apply itself.
  auto length = [&](Length& out) -> std::string {
    auto l = parse_length(value);
    if (!l) return bad();
    out = *l;
    return {};
  };
  auto number = [&](float& out) -> std::string { return parse_float(value, out) ? std::string{} : bad(); };
  if (key == "direction") {
    if (value == "ltr") s.direction = Direction::Ltr;
    else if (value == "rtl") s.direction = Direction::Rtl;
    else return bad();
    return {};
  }
  if (key == "display") {
    if (value == "flex") s.display = Display::Flex;
    else if (value == "none") s.display = Display::None;
    else return bad();
    return {};
  }
  if (key == "position") {
    if (value == "relative") s.position = Position::Relative;
    else if (value == "absolute") s.position = Position::Absolute;
    else return bad();
    return {};
  }
  if (key == "box-sizing") {
    if (value == "border-box") s.box_sizing = BoxSizing::BorderBox;
    else if (value == "content-box") s.box_sizing = BoxSizing::ContentBox;
    else return bad();
    return {};
  }
  if (key == "flex-direction") {
    if (value == "row") s.flex_direction = FlexDirection::Row;
    else if (value == "row-reverse") s.flex_direction = FlexDirection::RowReverse;
    else if (value == "column") s.flex_direction = FlexDirection::Column;
    else if (value == "column-reverse") s.flex_direction = FlexDirection::ColumnReverse;
    else return bad();
    return {};
  }
  if (key == "flex-wrap") {
    // The value may hold several words, such as "wrap-reverse balance", so they are read one at a
    // time and build on each other.
    std::istringstream words(value);
    std::string w;
    while (words >> w) {
      if (w == "nowrap") s.flex_wrap = FlexWrap::NoWrap;
      else if (w == "wrap") s.flex_wrap = FlexWrap::Wrap;
      else if (w == "wrap-reverse") s.flex_wrap = FlexWrap::WrapReverse;
      else if (w == "balance") {
        s.wrap_balance = true;
        // Balancing needs more than one line, so "balance" alone switches wrapping on. A direction
        // already chosen is kept: "wrap-reverse balance" stays WrapReverse.
        if (s.flex_wrap == FlexWrap::NoWrap) s.flex_wrap = FlexWrap::Wrap;
      } else {
        return bad();
      }
    }
    return {};
  }
  if (key == "align-items" || key == "align-self") {
    // The keyword is removed before parsing and stored in a separate field, so parse_align only
    // sees the bare alignment.
    auto [safety, rest] = split_safety(value);
    auto a = parse_align(rest);
    if (!a) return bad();
    if (key == "align-items") {
      s.align_items = *a;
      s.align_items_safety = safety;
    } else {
      s.align_self = *a;
      s.align_self_safety = safety;
    }
    return {};
  }
  if (key == "align-content" || key == "justify-content") {
    auto [safety, rest] = split_safety(value);
    auto d = parse_distribute(rest);
    if (!d) return bad();
    if (key == "align-content") {
      s.align_content = *d;
      s.align_content_safety = safety;
    } else {
      s.justify_content = *d;
      s.justify_content_safety = safety;
    }
    return {};
  }
  if (key == "overflow" || key == "overflow-x" || key == "overflow-y") {
    auto o = parse_overflow(value);
    if (!o) return bad();
    // Each axis is skipped only for the other axis's key, so plain "overflow" passes both tests
    // and sets both.
    if (key != "overflow-y") s.overflow_x = *o;
    if (key != "overflow-x") s.overflow_y = *o;
    return {};
  }
  if (key == "flex-grow") return number(s.flex_grow);
  if (key == "flex-shrink") return number(s.flex_shrink);
  if (key == "flex-basis") return length(s.flex_basis);
  if (key == "width") return length(s.width);
  if (key == "height") return length(s.height);
  if (key == "min-width") return length(s.min_width);
  if (key == "min-height") return length(s.min_height);
  if (key == "max-width") return length(s.max_width);
  if (key == "max-height") return length(s.max_height);
  if (key == "row-gap") return length(s.row_gap);
  if (key == "column-gap") return length(s.column_gap);
  if (key == "gap") {
    // Parsed once into the row gap and then copied, so both gaps hold the same length.
    std::string e = length(s.row_gap);
    s.column_gap = s.row_gap;
    return e;
  }
  if (key == "left") return length(s.inset.left);
  if (key == "top") return length(s.inset.top);
  if (key == "right") return length(s.inset.right);
  if (key == "bottom") return length(s.inset.bottom);
  // Pairs each prefix with the edges it fills. For "padding-left" the second entry matches, the
  // remaining "left" picks the side, and the length goes into s.padding.left.
  for (auto [prefix, edges] : {std::pair<std::string_view, Edges*>{"margin-", &s.margin},
                               {"padding-", &s.padding},
                               {"border-", &s.border}}) {
    if (!key.starts_with(prefix)) continue;
    std::string_view sd = std::string_view(key).substr(prefix.size());
    if (sd == "left") return length(edges->left);
    if (sd == "top") return length(edges->top);
    if (sd == "right") return length(edges->right);
    if (sd == "bottom") return length(edges->bottom);
  }
  // An unknown attribute is an error rather than being ignored, so a case cannot be compared with
  // part of its style missing. An unknown side after a known prefix also ends here.
  return "unknown attribute " + key;
}

// --- The test font: every glyph 10x10, lines 10 high, breaks only at U+200B.

struct TextRun {
  std::vector<float> words;  // word widths in px
  // Width of the widest word, since a word cannot be broken.
  float min_content = 0;
  // Sum of the word widths, which is the width with everything on one line.
  float max_content = 0;
};

// Turns text into word widths once, so later measuring needs no characters. Two glyphs, a break
// and three glyphs give words {20, 30}, min_content 30 and max_content 50.
TextRun text_run(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  TextRun run;
  constexpr std::string_view kZwsp = "\xE2\x80\x8B";
  float word = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    // A break ends the current word and adds no width itself. Near the end substr returns fewer
    // than three bytes, which simply fails to match.
    if (text.substr(i, 3) == kZwsp) {
      run.words.push_back(word);
      word = 0;
      i += 3;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    // Derives the length of a UTF-8 character from its first byte, so that a character of several
    // bytes still counts as one glyph of 10.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    word += 10;
    any = true;
    i += len;
  }
  // Adds the word after the last break, even if it is empty. Text with neither glyphs nor breaks
  // leaves the list empty, which measure_text reports as a 0 by 0 box.
  if (any || !run.words.empty()) run.words.push_back(word);
  for (float w : run.words) {
    run.min_content = std::max(run.min_content, w);
    run.max_content += w;
  }
  return run;
}

// Picks a width first, then breaks the words greedily at that width to count lines. The width
// returned is the chosen one, not that of the longest line.
Size measure_text(const TextRun& run, const MeasureInput& in) {
  if (run.words.empty()) return {0, 0};
  float width;
  // NaN means the layout has not fixed the width. A fixed width wins over the available space.
  if (!std::isnan(in.known_width)) {
    width = in.known_width;
  } else if (in.available_width.kind == AvailableKind::MinContent) {
    width = run.min_content;
  } else if (in.available_width.kind == AvailableKind::MaxContent) {
    width = run.max_content;
  } else {
    // Uses the space offered, but never less than the widest word nor more than one full line.
    // With limits 30 and 50, an offer of 40 gives 40, 20 gives 30 and 100 gives 50.
    width = std::min(run.max_content, std::max(run.min_content, in.available_width.value));
  }
  int lines = 1;
  float line = 0;
  bool first = true;
  for (float w : run.words) {
    // The first word always stays on the first line, even if too wide, so no empty line is
    // counted. The 0.01 absorbs float error. Words 20 and 30 at width 40: 50 exceeds 40.01, so
    // there are two lines and the height is 20.
    if (!first && line + w > width + 0.01F) {
      ++lines;
      line = w;
    } else {
      line += w;
    }
    first = false;
  }
  return {width, 10.0F * static_cast<float>(lines)};
}

// --- Running one case

struct Case {
  Tree tree;
  // The measure callbacks keep raw pointers to these runs, so each is allocated separately and
  // keeps its address as the vector grows. They must live as long as the tree is measured.
  std::vector<std::unique_ptr<TextRun>> runs;
};

// Creates the node for one element and recurses into its children, returning the first error or an
// empty string. After an error the tree may be half built, so the caller must not lay it out.
std::string build(Case& c, const Element& el, NodeId& out) {
  Style s;
  for (const auto& [k, v] : el.attrs) {
    std::string e = apply(s, k, v);
    if (!e.empty()) return e;
  }
  out = c.tree.create_node(s);
  if (el.name == "text") {
    c.runs.push_back(std::make_unique<TextRun>(text_run(el.text)));
    const TextRun* run = c.runs.back().get();
    c.tree.set_measure(out, [run](const MeasureInput& in) { return measure_text(*run, in); });
    // Text is a leaf sized by its callback, so child elements are not visited.
    return {};
  }
  if (el.name != "div") return "unknown element " + el.name;
  for (const auto& child : el.children) {
    NodeId id = kNoNode;
    std::string e = build(c, *child, id);
    if (!e.empty()) return e;
    // Attached only once its own subtree is complete. Document order is kept, which compare relies
    // on when it pairs nodes with expectations.
    c.tree.append_child(out, id);
  }
  return {};
}

// Walks the tree and the expected boxes in step, depth first, and stops at the first difference.
// The path names child indexes, so "root/0/1" is the second child of the first child.
std::string compare(const Tree& tree, NodeId id, const Element& expect, const std::string& path) {
  auto num = [&](const char* key) {
    const std::string* v = expect.attr(key);
    float f = 0;
    // A missing attribute leaves the value at 0, so expectations may omit zero coordinates.
    if (v) parse_float(*v, f);
    return f;
  };
  const Layout& l = tree.layout(id);
  const float got[4] = {l.x, l.y, l.width, l.height};
  const float want[4] = {num("x"), num("y"), num("width"), num("height")};
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > 0.01F) {
      std::ostringstream o;
      o << "box " << path << ": expected (x " << want[0] << ", y " << want[1] << ", w " << want[2] << ", h "
        << want[3] << ") got (x " << got[0] << ", y " << got[1] << ", w " << got[2] << ", h " << got[3] << ")";
      return o.str();
    }
  }
  std::size_t i = 0;
  NodeId c = tree.first_child(id);
  for (const auto& e : expect.children) {
    // The tree ran out of nodes while expected boxes remain.
    if (c == kNoNode) return "box " + path + ": fewer children than expected";
    std::string r = compare(tree, c, *e, path + "/" + std::to_string(i));
    if (!r.empty()) return r;
    c = tree.next_sibling(c);
    ++i;
  }
  return {};
}

// Prints the unrounded boxes (TELVO_FLEX_DUMP=<case name prefix>) when chasing a failure.
void dump_tree(const Tree& tree, NodeId id, int depth) {
  const Layout& l = tree.unrounded_layout(id);
  std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "x " << l.x << " y " << l.y << " w " << l.width
            << " h " << l.height << "\n";
  for (NodeId c = tree.first_child(id); c != kNoNode; c = tree.next_sibling(c)) dump_tree(tree, c, depth + 1);
}

// Returns an empty string when the case passes, else what went wrong.
std::string run_case(const fs::path& file) {
  // Binary mode avoids newline translation, so error offsets match bytes in the file. If the file
  // cannot be opened, the source is empty and the case fails below for lacking a test element.
  std::ifstream in(file, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string src = buf.str();
  std::string error;
  auto doc = XmlReader(src).parse(error);
  if (!doc) return "unreadable: " + error;
  // Each lookup passes a null along, so the single check below covers every missing part.
  const Element* test = doc->child("test");
  const Element* viewport = test ? test->child("viewport") : nullptr;
  const Element* input = test ? test->child("input") : nullptr;
  const Element* expectations = test ? test->child("expectations") : nullptr;
  if (!viewport || !input || !expectations || input->children.empty() || expectations->children.empty())
    return "missing test, viewport, input or expectations";
  // Converts one viewport side into available space. "400px" becomes a definite 400; an absent
  // side, or a value that is not in pixels such as a percentage, falls back to max-content.
  auto space = [&](const char* key) {
    const std::string* v = viewport->attr(key);
    if (!v || *v == "max-content") return AvailableSpace::max_content();
    if (*v == "min-content") return AvailableSpace::min_content();
    auto l = parse_length(*v);
    return l && l->unit == Unit::Px ? AvailableSpace::definite(l->value) : AvailableSpace::max_content();
  };
  Case c;
  NodeId root = kNoNode;
  error = build(c, *input->children.front(), root);
  if (!error.empty()) return error;
  ComputeOptions options;
  const std::string* rounding = test->attr("use-rounding");
  // Rounding is on unless the case says otherwise; any value but "true" turns it off.
  options.round = !rounding || *rounding == "true";
  // Must come before the dump and the comparison, which both read the boxes it fills in.
  c.tree.compute(root, space("width"), space("height"), options);
  if (const char* dump = std::getenv("TELVO_FLEX_DUMP"); dump && file.stem().string().starts_with(dump)) dump_tree(c.tree, root, 0);
  return compare(c.tree, root, *expectations->children.front(), "root");
}

// An explicit fixture folder wins and is returned unchecked, so a wrong path shows up as a failed
// test rather than a silent fallback. The folder derived from the source directory is used only if
// it exists.
fs::path fixture_dir() {
  if (const char* env = std::getenv("TELVO_FLEX_FIXTURES"); env && *env) return env;
  if (const char* src = std::getenv("TELVO_SOURCE_DIR"); src && *src) {
    fs::path p = fs::path(src) / ".." / "shared" / "fixtures" / "flexbox";
    if (fs::is_directory(p)) return p;
  }
  return "/work/shared/fixtures/flexbox";
}

// Runs every case in `dir`, printing each one whose boxes differ.
void expect_all_cases_pass(const fs::path& dir) {
  // ASSERT macros return from the enclosing function, so it has to return void and stops here when
  // the folder is missing.
  ASSERT_TRUE(fs::is_directory(dir)) << "fixture folder missing: " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".xml") files.push_back(e.path());
  // Directory iteration has no set order; sorting keeps the output the same between runs.
  std::sort(files.begin(), files.end());
  // Without this check an empty folder would count zero failures and pass.
  ASSERT_FALSE(files.empty()) << "no fixtures in " << dir;

  std::size_t passed = 0;
  std::size_t failed = 0;
  for (const auto& f : files) {
    std::string r = run_case(f);
    if (r.empty()) {
      ++passed;
    } else {
      // Failures are counted rather than asserted one by one, so a single run lists every case
      // that differs.
      ++failed;
      std::cout << "FAIL " << f.stem().string() << ": " << r << "\n";
    }
  }
  std::cout << dir.filename().string() << ": " << passed << " cases match, " << failed << " do not" << std::endl;
  EXPECT_EQ(failed, 0U);
}

TEST(FlexFixtures, EveryCaseMatchesTheBrowserBoxes) { expect_all_cases_pass(fixture_dir()); }

// Sizing keywords (min-content, max-content, fit-content, stretch, content) as sizes, limits and
// flex bases; the cases and their browser boxes are ours, made by fixtures/generate.py.
TEST(FlexFixtures, SizingKeywordCasesMatchTheBrowserBoxes) {
  const char* src = std::getenv("TELVO_SOURCE_DIR");
  // Without the environment variable, the folder is found next to this source file, using the path
  // the compiler was given.
  fs::path dir = src && *src ? fs::path(src) / "engine" / "tests" / "fixtures" / "sizing"
                             : fs::path(__FILE__).parent_path() / "fixtures" / "sizing";
  expect_all_cases_pass(dir);
}

}  // namespace
