// Layout results reused across passes through content hashes must be exactly
// what a fresh layout of the same tree gives, rounded and unrounded.

#include "engine/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace engine::layout;

// A tree described by value, so the same content can be built fresh and into
// a tree that remembers earlier passes.
struct Spec {
  Style style;
  int words = -1;  // a measured text leaf of this many words when >= 0
  bool baseline = false;
  // Order matters: it sets the order in which nodes are created and so the position of each node
  // in the id list.
  std::vector<Spec> kids;
};

// Text stand-in: 40 px words, 12 px lines, wraps at the width it gets.
Size measure_words(const MeasureInput& in) {
  // The node's context carries the word count that build() stored. Six words want 240 px; offered
  // 100 they take 100, fit two to a line and need three lines, so the result is 100 by 36.
  const float words = static_cast<float>(in.context);
  const float word = 40.0F;
  float width = words * word;
  // A NaN width means the caller has not fixed one. A fixed width wins over the available space,
  // min-content narrows to one word, and a definite offer never goes below one word unless the
  // text itself is narrower, as with zero words.
  if (!std::isnan(in.known_width)) width = in.known_width;
  else if (in.available_width.kind == AvailableKind::MinContent) width = std::min(width, word);
  else if (in.available_width.is_definite()) width = std::min(width, std::max(word, in.available_width.value));
  const float per_line = std::max(1.0F, std::floor(width / word));
  // Both inner limits matter for zero words: the width is 0, yet there is at least one word per
  // line and one line, so the height is still 12.
  return {width, 12.0F * std::max(1.0F, std::ceil(words / per_line))};
}

// The result depends on the order of the calls as well as on the values, so swapping two children
// changes their parent's hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xbf58476d1ce4e5b9ULL;
}

// Builds `s` under `parent` (pre-order ids into `ids`); with `hashes`, gives
// every node a content hash the way the window does.
std::uint64_t build(Tree& t, const Spec& s, NodeId parent, bool parent_rtl, bool hashes, std::vector<NodeId>& ids) {
  const NodeId id = t.create_node(s.style);
  // Pushed before the children are visited, so ids.front() is the root and equal specs give lists
  // that can be compared index by index.
  ids.push_back(id);
  if (parent != kNoNode) t.append_child(parent, id);
  const bool rtl =
      s.style.direction == Direction::Rtl || (s.style.direction == Direction::Inherit && parent_rtl);
  // The resolved direction goes in beside the style. A node that inherits keeps the same style
  // when an ancestor turns right-to-left, so the style's hash alone would let a left-to-right
  // result be reused.
  std::uint64_t h = mix(style_hash(s.style), rtl ? 1 : 2);
  if (s.words >= 0) {
    t.set_context(id, static_cast<std::uintptr_t>(s.words));
    t.set_measure(id, measure_words);
    // What the measure and baseline callbacks depend on has to enter the hash as well, since a
    // text leaf's style says nothing of its words. A change in measure_words that reads more input
    // needs that input mixed in here.
    h = mix(h, 100 + static_cast<std::uint64_t>(s.words));
    if (s.baseline) {
      t.set_baseline(id, [](const MeasureInput&, Size content) { return std::min(10.0F, content.height); });
      h = mix(h, 7);
    }
  }
  // Folding in each child's hash carries a change up to the root: one edited leaf alters the
  // hashes of all its ancestors, while untouched sibling subtrees keep theirs and can be reused.
  for (const Spec& k : s.kids) h = mix(h, build(t, k, id, rtl, hashes, ids));
  h = mix(h, s.kids.size());
  // With `hashes` off the nodes get no content hash, which makes the tree a reference that shares
  // nothing between passes.
  if (hashes) t.set_content_hash(id, h);
  return h;
}

// Size and scale are handed to compute() and are not part of any content hash, so equal hashes
// alone do not mean that an earlier result fits.
struct Viewport {
  float width = 400.0F;
  float height = 300.0F;
  float scale = 1.0F;
};

std::vector<NodeId> lay_out(Tree& t, const Spec& root, bool hashes, const Viewport& v) {
  // The nodes are dropped and rebuilt on every pass, so ids from an earlier call must not be used
  // afterwards. Results remembered by content hash outlive this, as the reuse counts in the tests
  // below show.
  t.clear();
  std::vector<NodeId> ids;
  build(t, root, kNoNode, false, hashes, ids);
  t.compute(ids.front(), AvailableSpace::definite(v.width), AvailableSpace::definite(v.height),
            {.round = true, .pixel_scale = v.scale});
  return ids;
}

std::string describe(const Layout& l) {
  std::ostringstream out;
  // Floats print with the stream's default six digits, so two layouts that differ only in their
  // last bits can look alike in a failure message.
  out << "x " << l.x << " y " << l.y << " w " << l.width << " h " << l.height << " content " << l.content_width
      << "x" << l.content_height << " margin " << l.margin_left << "," << l.margin_top << "," << l.margin_right
      << "," << l.margin_bottom << " padding " << l.padding_left << "," << l.padding_top << "," << l.padding_right
      << "," << l.padding_bottom;
  return out.str();
}

// Every node's layout, bit for bit.
::testing::AssertionResult same_layouts(const Tree& a, const std::vector<NodeId>& ia, const Tree& b,
                                        const std::vector<NodeId>& ib) {
  if (ia.size() != ib.size()) return ::testing::AssertionFailure() << "node counts differ";
  for (std::size_t i = 0; i < ia.size(); ++i) {
    for (bool rounded : {false, true}) {
      const Layout& la = rounded ? a.layout(ia[i]) : a.unrounded_layout(ia[i]);
      const Layout& lb = rounded ? b.layout(ib[i]) : b.unrounded_layout(ib[i]);
      // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different, and so
      // does a difference in the last bit.
      if (std::memcmp(&la, &lb, sizeof(Layout)) != 0) {
        return ::testing::AssertionFailure() << "node " << i << (rounded ? " rounded" : " unrounded")
                                             << "\n  reused: " << describe(la) << "\n  fresh:  " << describe(lb);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Random trees and random small changes

struct Gen {
  // Every choice comes from this one generator, so a seed printed by a failing test rebuilds the
  // same tree and changes. Adding, removing or reordering a draw alters everything drawn after it.
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}

  // Gives 0 to n - 1, so n must be at least 1; callers that pick from a child list check first
  // that it is not empty or add one.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  // A drawn 10.3 becomes 41.2 after scaling, rounds to 41 and comes back as 10.25.
  float px(float lo, float hi) {
    // Quarter pixels, so rounding meets halves often.
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng) * 4.0F) / 4.0F;
  }

  Length size() {
    switch (pick(10)) {
      case 0:
      case 1: return Length::px(px(10, 160));
      case 2: return Length::percent(px(20, 100));
      case 3: return chance(50) ? Length::min_content() : Length::fit_content();
      default: return Length::automatic();
    }
  }
  Length limit(float lo, float hi) {
    switch (pick(8)) {
      case 0: return Length::px(px(lo, hi));
      case 1: return Length::percent(px(10, 90));
      default: return Length::automatic();
    }
  }
  Length edge() {
    switch (pick(6)) {
      case 0: return Length::px(px(1, 8));
      case 1: return Length::percent(px(1, 6));
      default: return Length::px(0);
    }
  }
  Length margin() {
    switch (pick(10)) {
      case 0: return Length::px(px(1, 10));
      // Negative margins let neighbours overlap and pull content outside its parent.
      case 1: return Length::px(-px(1, 6));
      case 2: return Length::automatic();
      case 3: return Length::percent(px(1, 5));
      default: return Length::px(0);
    }
  }
  // Draws each side separately through the member function it is given. Values in a braced list
  // are evaluated left to right, which keeps the order of the draws fixed.
  Edges edges(Length (Gen::*one)()) { return {(this->*one)(), (this->*one)(), (this->*one)(), (this->*one)()}; }

  void flex(Style& s) {
    static constexpr FlexDirection dirs[] = {FlexDirection::Row, FlexDirection::RowReverse, FlexDirection::Column,
                                             FlexDirection::ColumnReverse};
    static constexpr FlexWrap wraps[] = {FlexWrap::NoWrap, FlexWrap::NoWrap, FlexWrap::Wrap, FlexWrap::WrapReverse};
    static constexpr Align aligns[] = {Align::Stretch, Align::Start, Align::End,     Align::Center,
                                       Align::FlexEnd, Align::Baseline, Align::SelfEnd};
    static constexpr Distribute spreads[] = {Distribute::Normal,       Distribute::Center,      Distribute::End,
                                             Distribute::SpaceBetween, Distribute::SpaceAround, Distribute::Stretch};
    s.flex_direction = dirs[pick(4)];
    s.flex_wrap = wraps[pick(4)];
    s.align_items = aligns[pick(7)];
    s.align_content = spreads[pick(6)];
    // Picks from the first five entries, so Stretch, the last one, is used for align_content but
    // not here.
    s.justify_content = spreads[pick(5)];
    s.row_gap = chance(30) ? (chance(70) ? Length::px(px(1, 8)) : Length::percent(px(1, 5))) : Length::px(0);
    s.column_gap = chance(30) ? Length::px(px(1, 8)) : Length::px(0);
  }
  void item(Style& s) {
    static constexpr Align selfs[] = {Align::Auto, Align::Auto, Align::Auto, Align::Stretch, Align::Center,
                                      Align::End,  Align::Baseline};
    // Yields 0, 0.5, 1 or 2. Factors that add up to less than 1 hand out only part of the free
    // space, a case whole numbers would miss.
    s.flex_grow = static_cast<float>(pick(3)) * (chance(50) ? 1.0F : 0.5F);
    s.flex_shrink = chance(80) ? 1.0F : 0.0F;
    s.flex_basis = chance(70) ? Length::automatic() : (chance(50) ? Length::px(px(10, 120)) : Length::percent(30));
    s.align_self = selfs[pick(7)];
    s.margin = edges(&Gen::margin);
  }
  void box(Style& s) {
    s.width = size();
    // size() is itself automatic six times in ten, so about 80 percent of the heights depend on
    // content.
    s.height = chance(50) ? Length::automatic() : size();
    // The pixel ranges of minimum and maximum meet at 60 at most, so they cross only when a
    // percentage is involved.
    s.min_width = limit(10, 60);
    s.max_width = limit(60, 200);
    s.min_height = limit(5, 30);
    s.max_height = limit(40, 150);
    s.padding = edges(&Gen::edge);
    s.border = chance(20) ? Edges::all(Length::px(static_cast<float>(1 + pick(2)))) : Edges{};
    s.overflow_x = s.overflow_y = chance(10) ? Overflow::Hidden : Overflow::Visible;
  }
  void placement(Style& s) {
    s.direction = chance(80) ? Direction::Inherit : (chance(50) ? Direction::Rtl : Direction::Ltr);
    s.display = chance(6) ? Display::None : Display::Flex;
    s.position = chance(10) ? Position::Absolute : Position::Relative;
    // change() calls this again on styles already in use, so old insets have to be cleared, or a
    // node that turns from absolute to relative would keep them.
    s.inset = {};
    if (s.position == Position::Absolute || chance(5)) {
      s.inset.left = chance(50) ? Length::px(px(0, 30)) : Length::automatic();
      s.inset.top = chance(50) ? Length::px(px(0, 30)) : Length::automatic();
      s.inset.right = chance(30) ? Length::percent(10) : Length::automatic();
      s.inset.bottom = chance(30) ? Length::px(px(0, 10)) : Length::automatic();
    }
  }
  Style style() {
    Style s;
    flex(s);
    item(s);
    box(s);
    placement(s);
    return s;
  }

  Spec node(int depth) {
    Spec n;
    n.style = style();
    // Depth 3 always ends in a text leaf, which bounds the recursion. A count of 0 words is
    // possible and still makes a measured leaf, since only a negative count means a container.
    if (depth >= 3 || chance(30)) {
      n.words = pick(12);
      n.baseline = chance(50);
      return n;
    }
    const int kids = pick(depth == 0 ? 6 : 5);
    for (int i = 0; i < kids; ++i) n.kids.push_back(node(depth + 1));
    return n;
  }

  Spec root() {
    Spec r = node(0);
    // node(0) may have returned a text leaf, so the root is turned back into a container with at
    // least one child. It must also stay displayed and in flow, or the whole tree could vanish
    // from the comparison.
    r.words = -1;
    if (r.kids.empty()) r.kids.push_back(node(1));
    r.style.display = Display::Flex;
    r.style.position = Position::Relative;
    return r;
  }

  // One small change somewhere in the tree.
  void change(Spec& root) {
    // The pointers lead into the child vectors and go stale once one of those grows or shrinks, so
    // exactly one edit follows and the list is discarded.
    std::vector<Spec*> all;
    std::function<void(Spec&)> collect = [&](Spec& s) {
      all.push_back(&s);
      for (Spec& k : s.kids) collect(k);
    };
    collect(root);
    Spec& s = *all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
    // For the root, item() is skipped and placement() is replaced by a plain direction change,
    // which keeps the display and position that root() set. A call can therefore leave the tree as
    // it was.
    const bool is_root = &s == &root;
    switch (pick(8)) {
      case 0:
        flex(s.style);
        break;
      case 1:
        if (!is_root) item(s.style);
        break;
      case 2:
        box(s.style);
        break;
      case 3:
        if (!is_root) placement(s.style);
        else s.style.direction = chance(50) ? Direction::Rtl : Direction::Ltr;
        break;
      case 4:
        if (s.words >= 0) s.words = pick(12);
        else s.style.padding.left = Length::px(px(0, 4) + 0.5F);  // moves the subtree by half pixels
        break;
      case 5:
        // The extra 1 allows insertion at the end, and lets pick() work for an empty container.
        // Text leaves are passed over so that they never get children.
        if (s.words < 0) s.kids.insert(s.kids.begin() + pick(static_cast<int>(s.kids.size()) + 1), node(2));
        break;
      case 6:
        // At least two children are required, so an erase never empties a container.
        if (s.kids.size() > 1) s.kids.erase(s.kids.begin() + pick(static_cast<int>(s.kids.size())));
        break;
      default:
        if (s.kids.size() > 1) std::swap(s.kids[0], s.kids[static_cast<std::size_t>(pick(static_cast<int>(s.kids.size())))]);
        break;
    }
  }
};

TEST(LayoutReuse, RandomChangesGiveTheSameLayoutAsAFreshPass) {
  int clean_frames = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Gen g(seed);
    Spec root = g.root();
    Viewport v;
    v.width = g.px(120, 500);
    v.height = g.px(80, 400);
    static constexpr float scales[] = {1.0F, 1.5F, 2.0F, 1.25F};
    v.scale = scales[g.pick(4)];
    // Half the seeds alternate between two trees as the window does.
    const bool alternate = seed % 2 == 0;
    Tree trees[2];
    for (int frame = 0; frame < 6; ++frame) {
      // The first frame has nothing to reuse and stays as generated. Later ones get 0 to 3
      // changes, some of which may have no effect.
      const int changes = frame == 0 ? 0 : g.pick(4);  // 0: an unchanged frame
      for (int c = 0; c < changes; ++c) g.change(root);
      const bool resized = frame > 0 && g.chance(15);
      // Half a pixel more width leaves all the content hashes as they were, so a result kept from
      // the old width must not be taken where it no longer fits.
      if (resized) v.width += 0.5F;
      Tree& t = trees[alternate ? frame % 2 : 0];
      // Has to run before the layout, so that this tree starts with what the other learned. Frame
      // 1 uses trees[1] and takes from trees[0]; frame 2 goes the other way.
      if (alternate && frame > 0) t.take_reuse_cache(trees[(frame + 1) % 2]);
      const std::vector<NodeId> ids = lay_out(t, root, true, v);
      Tree fresh;
      const std::vector<NodeId> fresh_ids = lay_out(fresh, root, false, v);
      ASSERT_TRUE(same_layouts(t, ids, fresh, fresh_ids)) << "seed " << seed << " frame " << frame;
      // With equal content and an equal viewport everything must come from the cache, down to a
      // count of zero nodes laid out.
      if (frame > 0 && changes == 0 && !resized) {
        ++clean_frames;
        EXPECT_EQ(t.stats().node_layouts, 0U) << "seed " << seed << " frame " << frame;
      }
    }
  }
  // Guards the check above: if the random choices rarely gave an unchanged frame, it would pass
  // without testing much.
  EXPECT_GT(clean_frames, 50);
}

// ---------------------------------------------------------------------------
// Hand-made cases for the subtle ones

Spec leaf(float w, float h) {
  Spec s;
  s.style.width = Length::px(w);
  s.style.height = Length::px(h);
  return s;
}

// Leaves the style at its defaults, so the size comes from measure_words, unlike leaf(), which has
// fixed sides and no text.
Spec text_leaf(int words) {
  Spec s;
  s.words = words;
  return s;
}

Spec row(std::vector<Spec> kids) {
  Spec s;
  s.style.flex_direction = FlexDirection::Row;
  s.kids = std::move(kids);
  return s;
}

Spec column(std::vector<Spec> kids) {
  Spec s;
  s.style.flex_direction = FlexDirection::Column;
  s.kids = std::move(kids);
  return s;
}

struct ReuseCase {
  const char* name;
  Spec before;
  std::function<void(Spec&)> change;
  Viewport viewport;
  std::function<void(const Tree&, const std::vector<NodeId>&)> check;  // on the reused layout after the change
};

TEST(LayoutReuse, SubtleChangesAreSeen) {
  // In pre-order a card is five nodes: itself, the row, the row's two leaves and the text of six
  // words. The checks below use this to find nodes by index.
  Spec card = column({row({leaf(20, 10), text_leaf(3)}), text_leaf(6)});
  card.style.padding = Edges::all(Length::px(4));

  std::vector<ReuseCase> cases;
  {
    // Same size, but the padding moves to the other side: the content moves.
    Spec s = row({card, card});
    cases.push_back({"a child's style changes but not its size", s,
                     [](Spec& r) {
                       // Left and right padding go from 4 + 4 to 0 + 8. The sum is the same, so
                       // only the position of the content reveals the change: the first row moves
                       // from x 4 to 0.
                       r.kids[0].style.padding.left = Length::px(0);
                       r.kids[0].style.padding.right = Length::px(8);
                     },
                     {}, [](const Tree& t, const std::vector<NodeId>& ids) {
                       EXPECT_EQ(t.layout(ids[2]).x, 0.0F);  // first card's first row
                     }});
  }
  {
    Spec s = column({card, card});
    // Moving from 10 to 10.5 leaves both cards' hashes alone, yet their rounded positions change;
    // the first card lands on 11.
    s.style.padding.left = Length::px(10);
    cases.push_back({"a subtree moves by half a pixel", s,
                     [](Spec& r) { r.style.padding.left = Length::px(10.5F); }, {},
                     [](const Tree& t, const std::vector<NodeId>& ids) {
                       EXPECT_EQ(t.layout(ids[1]).x, 11.0F);
                     }});
  }
  {
    // In pre-order: root 0, the 200 px row 1, the column 2, the inner row 3 and its leaves 4 and
    // 5. The leaves need 70 px together, so turning node 1 right-to-left puts the column at 200 -
    // 70 = 130.
    Spec s = column({row({column({row({leaf(30, 10), leaf(40, 10)})})}), card});
    s.kids[0].style.direction = Direction::Ltr;
    s.kids[0].style.width = Length::px(200);
    cases.push_back({"direction inherited from a parent that changes", s,
                     [](Spec& r) { r.kids[0].style.direction = Direction::Rtl; }, {},
                     [](const Tree& t, const std::vector<NodeId>& ids) {
                       // The row of two leaves, two levels under the changed node, now starts at the right.
                       EXPECT_EQ(t.layout(ids[2]).x, 130.0F);
                       // Inside the 70 px inner row the first leaf, 30 wide, now sits at the
                       // right, at 70 - 30 = 40, with the second one before it at 0.
                       EXPECT_EQ(t.layout(ids[4]).x, 40.0F);
                       EXPECT_EQ(t.layout(ids[5]).x, 0.0F);
                     }});
  }
  {
    Spec s = row({card, card, card});
    // The third card keeps its hash when the hidden one appears, but its place in the row changes.
    s.kids[1].style.display = Display::None;
    cases.push_back({"a hidden child is shown again", s,
                     [](Spec& r) { r.kids[1].style.display = Display::Flex; }, {}, nullptr});
  }
  {
    Spec s = column({card, leaf(10, 10)});
    s.style.position = Position::Relative;
    s.kids[1].style.position = Position::Absolute;
    s.kids[1].style.inset.right = Length::px(5);
    cases.push_back({"an absolute child's inset changes", s,
                     [](Spec& r) { r.kids[1].style.inset.right = Length::percent(10); }, {}, nullptr});
  }
  {
    // Two cards share one hash; only one of them changes.
    Spec s = row({card, card});
    // Specs are values, so the edit reaches only the second card. The first must keep the result
    // for six words, while the second may no longer use it.
    cases.push_back({"one of two identical subtrees changes", s, [](Spec& r) { r.kids[1].kids[1].words = 9; }, {},
                     nullptr});
  }
  {
    Spec s = row({card, card});
    s.style.flex_wrap = FlexWrap::Wrap;
    Viewport narrow;
    narrow.width = 180.5F;
    narrow.scale = 2.0F;
    cases.push_back({"items wrap in a narrow viewport at a fractional scale", s, [](Spec& r) { r.style.padding.right = Length::px(1); },
                     narrow, nullptr});
  }

  for (ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    lay_out(t, c.before, true, c.viewport);
    Spec after = c.before;
    c.change(after);
    const std::vector<NodeId> ids = lay_out(t, after, true, c.viewport);
    // Without some reuse the comparison with the fresh tree would prove nothing about the cache.
    EXPECT_GT(t.stats().reused, 0U);
    Tree fresh;
    const std::vector<NodeId> fresh_ids = lay_out(fresh, after, false, c.viewport);
    EXPECT_TRUE(same_layouts(t, ids, fresh, fresh_ids));
    if (c.check) c.check(t, ids);
  }
}

TEST(LayoutReuse, ACleanPassLaysOutNothingAndTheCacheStaysBounded) {
  Spec list = column({});
  // Distinct cards: equal subtrees would share results within the first pass already.
  for (int i = 0; i < 50; ++i) list.kids.push_back(column({text_leaf(i + 1), row({leaf(10, 10), text_leaf(2)})}));
  Tree t;
  lay_out(t, list, true, {});
  // The counters describe the latest pass alone, so the number is saved before the next call
  // replaces it.
  const std::size_t first = t.stats().node_layouts;
  EXPECT_GT(first, 150U);
  lay_out(t, list, true, {});
  EXPECT_EQ(t.stats().node_layouts, 0U);
  EXPECT_EQ(t.stats().measure_calls, 0U);
  EXPECT_GT(t.stats().reused, 0U);

  // Nodes without a hash lay out as before.
  Tree plain;
  lay_out(plain, list, false, {});
  const std::size_t plain_first = plain.stats().node_layouts;
  // The row inside each card is the same in all 50 cards, so the hashed tree can share its results
  // even on the first pass, while this one repeats the work.
  EXPECT_GE(plain_first, first);  // equal subtrees are not shared either
  lay_out(plain, list, false, {});
  EXPECT_EQ(plain.stats().node_layouts, plain_first);
  EXPECT_EQ(plain.stats().reused, 0U);
  EXPECT_EQ(plain.reuse_cache_size(), 0U);

  // Ever new content: entries of older passes are dropped.
  std::size_t largest = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // Each frame has its own block of 100 word counts and the list has 50 cards, so from one frame
    // to the next no text repeats, and every card and the root get a new hash.
    for (std::size_t i = 0; i < list.kids.size(); ++i) list.kids[i].kids[0].words = frame * 100 + static_cast<int>(i);
    lay_out(t, list, true, {});
    largest = std::max(largest, t.reuse_cache_size());
  }
  // The limit grows with the size of the tree and not with the number of frames, so a cache that
  // kept adding entries would eventually pass it.
  EXPECT_LT(largest, 4 * first + 1024);
}

}  // namespace
