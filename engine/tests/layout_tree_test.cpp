// engine::layout beyond the browser fixtures: the node arena, measuring,
// scroll content sizes, right-to-left rows, display none, rounding.

#include "engine/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

namespace {

using namespace engine::layout;

std::vector<NodeId> children(const Tree& t, NodeId p) {
  std::vector<NodeId> out;
  for (NodeId c = t.first_child(p); c != kNoNode; c = t.next_sibling(c)) out.push_back(c);
  return out;
}

TEST(LayoutTree, LinksChildrenInOrderAndReusesDestroyedIds) {
  Tree t;
  NodeId root = t.create_node();
  NodeId a = t.create_node();
  NodeId b = t.create_node();
  NodeId c = t.create_node();
  t.append_child(root, a);
  t.append_child(root, c);
  t.insert_child(root, b, c);
  EXPECT_EQ(children(t, root), (std::vector<NodeId>{a, b, c}));
  EXPECT_EQ(t.child_count(root), 3U);
  EXPECT_EQ(t.parent(b), root);

  t.append_child(a, c);  // moves c under a
  EXPECT_EQ(children(t, root), (std::vector<NodeId>{a, b}));
  EXPECT_EQ(t.parent(c), a);

  t.destroy_node(a);  // c survives as a root
  EXPECT_FALSE(t.is_valid(a));
  EXPECT_TRUE(t.is_valid(c));
  EXPECT_EQ(t.parent(c), kNoNode);
  EXPECT_EQ(children(t, root), (std::vector<NodeId>{b}));
  EXPECT_EQ(t.create_node(), a);  // id reused

  t.append_child(b, c);
  std::size_t before = t.node_count();
  t.destroy_subtree(b);
  EXPECT_EQ(t.node_count(), before - 2);
  EXPECT_EQ(t.child_count(root), 0U);
}

// Text stand-in: 8 px glyphs, 12 px lines, wraps at the width it gets.
Size measure_words(const MeasureInput& in) {
  const float words = static_cast<float>(in.context);
  const float word = 40.0F;
  float width = words * word;
  if (!std::isnan(in.known_width)) width = in.known_width;
  else if (in.available_width.kind == AvailableKind::MinContent) width = word;
  else if (in.available_width.is_definite()) width = std::min(width, std::max(word, in.available_width.value));
  float per_line = std::max(1.0F, std::floor(width / word));
  return {width, 12.0F * std::ceil(words / per_line)};
}

TEST(LayoutTree, MeasuredLeafWrapsAtTheWidthLayoutGivesIt) {
  Tree t;
  NodeId root = t.create_node({.flex_direction = FlexDirection::Column,
                               .width = Length::px(100),
                               .padding = Edges::all(Length::px(5))});
  NodeId text = t.create_node({.padding = Edges::all(Length::px(2))});
  t.set_context(text, 5);  // 5 words of 40 px
  std::vector<MeasureInput> seen;
  t.set_measure(text, [&](const MeasureInput& in) {
    seen.push_back(in);
    return measure_words(in);
  });
  t.append_child(root, text);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());

  // Stretched to 90 wide: content 86 fits two 40 px words a line -> 3 lines.
  const Layout& l = t.layout(text);
  EXPECT_EQ(l.x, 5);
  EXPECT_EQ(l.width, 90);
  EXPECT_EQ(l.height, 3 * 12 + 4);
  ASSERT_FALSE(seen.empty());
  for (const MeasureInput& in : seen) {
    EXPECT_EQ(in.context, 5U);
    EXPECT_EQ(in.node, text);
    EXPECT_EQ(in.known_width, 86);  // content box of the stretched item
  }
  // Same request within a pass is answered from the cache.
  EXPECT_EQ(t.stats().measure_calls, seen.size());
  EXPECT_EQ(seen.size(), 1U);
}

// Finding a growing item's minimum width reads only widths: the measure is
// told so (it may skip wrapping at a trial width), and a later request that
// reads the height measures again instead of taking the width-only answer.
TEST(LayoutTree, WidthOnlyRequestsTellTheMeasureAndAreNotReusedForHeights) {
  Tree t;
  NodeId root = t.create_node({.flex_direction = FlexDirection::Row, .width = Length::px(300)});
  NodeId text = t.create_node({.flex_grow = 1.0F, .flex_shrink = 1.0F, .flex_basis = Length::px(0)});
  t.set_context(text, 5);  // 5 words of 40 px
  std::vector<MeasureInput> seen;
  t.set_measure(text, [&](const MeasureInput& in) {
    seen.push_back(in);
    Size s = measure_words(in);
    if (!(in.axes & 2U)) s.height = -1.0F;  // must never be read
    return s;
  });
  t.append_child(root, text);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(text).width, 300);
  EXPECT_EQ(t.layout(text).height, 12);
  EXPECT_EQ(t.layout(root).height, 12);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::ranges::any_of(seen, [](const MeasureInput& in) {
    return in.axes == 1U && in.available_width.kind == AvailableKind::MinContent;
  }));

  // Squeezed below its minimum: its own width stays 40, and it is 5 lines tall.
  t.mutable_style(root).width = Length::px(20);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(text).width, 40);
  EXPECT_EQ(t.layout(text).height, 60);
  EXPECT_EQ(t.layout(root).height, 60);
}

TEST(LayoutTree, ScrollContainerShrinksBelowItsContentAndReportsContentSize) {
  Tree t;
  NodeId root = t.create_node({.flex_direction = FlexDirection::Column, .height = Length::px(200)});
  NodeId header = t.create_node({.flex_shrink = 0, .height = Length::px(50)});
  NodeId list = t.create_node({.flex_direction = FlexDirection::Column,
                               .flex_grow = 1,
                               .padding = Edges::all(Length::px(10)),
                               .overflow_y = Overflow::Scroll});
  t.append_child(root, header);
  t.append_child(root, list);
  std::vector<NodeId> rows;
  for (int i = 0; i < 10; ++i) {
    NodeId row = t.create_node({.flex_shrink = 0, .height = Length::px(40)});
    t.append_child(list, row);
    rows.push_back(row);
  }
  t.compute(root, AvailableSpace::definite(300), AvailableSpace::definite(200));

  EXPECT_EQ(t.layout(root).width, 300);  // auto-width root fills the viewport
  const Layout& l = t.layout(list);
  EXPECT_EQ(l.y, 50);
  EXPECT_EQ(l.height, 150);
  EXPECT_EQ(l.content_height, 10 + 400 + 10);
  EXPECT_EQ(l.content_width, 300);
  EXPECT_EQ(t.layout(rows.back()).y, 10 + 9 * 40);
}

TEST(LayoutTree, RightToLeftRowsStartAtTheRightAndInherit) {
  Tree t;
  NodeId root = t.create_node({.direction = Direction::Rtl, .width = Length::px(200), .height = Length::px(50)});
  NodeId row = t.create_node({.flex_grow = 1, .column_gap = Length::px(10)});
  NodeId a = t.create_node({.width = Length::px(30)});
  NodeId b = t.create_node({.width = Length::px(40), .margin = {.right = Length::automatic()}});
  t.append_child(root, row);
  t.append_child(row, a);
  t.append_child(row, b);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(a).x, 170);
  EXPECT_EQ(t.layout(b).x, 0);  // auto margin on its start (right) side pushes it to the far end
}

TEST(LayoutTree, DisplayNoneTakesNoSpace) {
  Tree t;
  NodeId root = t.create_node({.width = Length::px(100)});
  NodeId hidden = t.create_node({.display = Display::None, .width = Length::px(50), .height = Length::px(20)});
  NodeId inner = t.create_node({.width = Length::px(10), .height = Length::px(10)});
  NodeId shown = t.create_node({.width = Length::px(30), .height = Length::px(10)});
  t.append_child(root, hidden);
  t.append_child(hidden, inner);
  t.append_child(root, shown);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(shown).x, 0);
  EXPECT_EQ(t.layout(hidden).width, 0);
  EXPECT_EQ(t.layout(inner).width, 0);
  EXPECT_EQ(t.layout(root).height, 10);
}

TEST(LayoutTree, RoundsEdgesSoNeighboursDoNotGap) {
  struct Case {
    ComputeOptions options;
    float widths[3];
    float xs[3];
  };
  const Case cases[] = {
      {{}, {33, 34, 33}, {0, 33, 67}},
      {{.round = true, .pixel_scale = 2}, {33.5F, 33, 33.5F}, {0, 33.5F, 66.5F}},
      {{.round = false}, {100.0F / 3, 100.0F / 3, 100.0F / 3}, {0, 100.0F / 3, 200.0F / 3}},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeId root = t.create_node({.width = Length::px(100), .height = Length::px(10)});
    NodeId kids[3];
    for (NodeId& k : kids) {
      k = t.create_node({.flex_grow = 1});
      t.append_child(root, k);
    }
    t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content(), c.options);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(t.layout(kids[i]).width, c.widths[i], 1e-4) << i;
      EXPECT_NEAR(t.layout(kids[i]).x, c.xs[i], 1e-4) << i;
      EXPECT_NEAR(t.unrounded_layout(kids[i]).width, 100.0F / 3, 1e-4);
    }
  }
}

TEST(LayoutTree, AbsoluteChildUsesInsetsAgainstThePaddingBox) {
  Tree t;
  NodeId root = t.create_node({.width = Length::px(200),
                               .height = Length::px(100),
                               .padding = Edges::all(Length::px(10)),
                               .border = Edges::all(Length::px(2))});
  NodeId badge = t.create_node({.position = Position::Absolute,
                                .width = Length::px(20),
                                .height = Length::px(20),
                                .inset = {.top = Length::px(-5), .right = Length::px(-5)}});
  NodeId fill = t.create_node({.position = Position::Absolute,
                               .inset = {.left = Length::px(0), .top = Length::percent(50),
                                         .right = Length::px(0), .bottom = Length::px(0)}});
  t.append_child(root, badge);
  t.append_child(root, fill);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(badge).x, 2 + 196 + 5 - 20);
  EXPECT_EQ(t.layout(badge).y, 2 - 5);
  EXPECT_EQ(t.layout(fill).x, 2);
  EXPECT_EQ(t.layout(fill).y, 2 + 48);
  EXPECT_EQ(t.layout(fill).width, 196);
  EXPECT_EQ(t.layout(fill).height, 48);
  // The badge sticks out past the padding box on the right.
  EXPECT_EQ(t.layout(root).content_width, 196 + 5);
}

// A style changed between passes counts in the next pass, also for an
// absolutely positioned child laid out before its in-flow siblings are.
TEST(LayoutTree, AbsoluteChildPicksUpAStyleChangedBetweenPasses) {
  Tree t;
  NodeId root = t.create_node({.width = Length::px(200), .height = Length::px(100)});
  NodeId popup = t.create_node({.position = Position::Absolute, .inset = {.left = Length::px(0), .top = Length::px(0)}});
  NodeId label = t.create_node();
  t.set_measure(label, [](const MeasureInput&) { return Size{30, 10}; });
  t.append_child(root, popup);
  t.append_child(popup, label);
  t.compute(root, AvailableSpace::definite(800), AvailableSpace::definite(600));
  EXPECT_EQ(t.layout(popup).width, 30);

  t.mutable_style(popup).padding.left = Length::percent(10);  // of the 200 px containing block
  t.compute(root, AvailableSpace::definite(800), AvailableSpace::definite(600));
  EXPECT_EQ(t.layout(popup).padding_left, 20);
  EXPECT_EQ(t.layout(popup).width, 50);
  EXPECT_EQ(t.layout(label).x, 20);
}

// Final layout rounds as it goes; boxes it does not visit (inside a
// display: none subtree, children of a measured leaf) still get rounded
// zero results, also when they had a box in an earlier pass.
TEST(LayoutTree, NodesOutsideFinalLayoutAreZeroedAfterAnEarlierPass) {
  Tree t;
  NodeId root = t.create_node(
      {.flex_direction = FlexDirection::Column, .align_items = Align::Start, .padding = Edges::all(Length::px(3.4F))});
  NodeId panel = t.create_node({.padding = Edges::all(Length::px(5))});
  NodeId inner = t.create_node({.width = Length::px(10.6F), .height = Length::px(10)});
  NodeId text = t.create_node({.margin = Edges::all(Length::px(2))});
  NodeId stray = t.create_node({.width = Length::px(7), .height = Length::px(7)});
  t.append_child(root, panel);
  t.append_child(panel, inner);
  t.append_child(root, text);
  t.append_child(text, stray);
  ComputeOptions opts{.round = true, .pixel_scale = 1.5F};
  t.compute(root, AvailableSpace::definite(100.3F), AvailableSpace::max_content(), opts);
  EXPECT_GT(t.layout(inner).width, 0);
  EXPECT_GT(t.layout(stray).width, 0);

  t.mutable_style(panel).display = Display::None;
  t.set_measure(text, [](const MeasureInput&) { return Size{20, 8}; });
  t.compute(root, AvailableSpace::definite(100.3F), AvailableSpace::max_content(), opts);
  for (NodeId id : {panel, inner, stray}) {
    const Layout& l = t.layout(id);
    EXPECT_EQ(l.x, 0) << id;
    EXPECT_EQ(l.y, 0) << id;
    EXPECT_EQ(l.width, 0) << id;
    EXPECT_EQ(l.height, 0) << id;
  }
  // The text sits at the padding edge, snapped to the 1/1.5 px grid.
  const Layout& tl = t.layout(text);
  EXPECT_FLOAT_EQ(tl.x, std::round((3.4F + 2) * 1.5F) / 1.5F);
  EXPECT_FLOAT_EQ(tl.width, std::round((3.4F + 2 + 20) * 1.5F) / 1.5F - std::round((3.4F + 2) * 1.5F) / 1.5F);
}

// Style summaries are kept between passes and redone only for styles that
// changed, however they were edited: here through a reference kept from
// mutable_style across passes.
TEST(LayoutTree, StyleEditedThroughAKeptReferenceCountsInTheNextPass) {
  Tree t;
  NodeId root = t.create_node({.width = Length::px(300), .height = Length::px(50)});
  NodeId box = t.create_node({.width = Length::px(40)});
  NodeId rest = t.create_node({.flex_grow = 1});
  t.append_child(root, box);
  t.append_child(root, rest);
  Style& style = t.mutable_style(box);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(rest).x, 40);

  style.width = Length::px(70);
  style.margin.left = Length::px(5);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(box).x, 5);
  EXPECT_EQ(t.layout(rest).x, 75);
  EXPECT_EQ(t.layout(rest).width, 225);

  // A percentage child appended later makes the parent's size matter to it.
  NodeId half = t.create_node({.flex_shrink = 0, .width = Length::percent(50)});
  t.append_child(root, half);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(half).width, 150);
  EXPECT_EQ(t.layout(rest).width, 75);
}

// An item whose main size is definite needs no content-based minimum, so
// its text is measured only at the width it gets.
TEST(LayoutTree, ItemWithADefiniteWidthIsMeasuredOnlyAtThatWidth) {
  Tree t;
  NodeId root = t.create_node({.width = Length::px(300)});
  NodeId label = t.create_node({.width = Length::px(50)});
  std::vector<float> widths;
  t.set_measure(label, [&widths](const MeasureInput& in) {
    widths.push_back(in.known_width);
    return Size{120, 16 * std::ceil(120 / in.known_width)};
  });
  t.append_child(root, label);
  t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content());
  EXPECT_EQ(t.layout(label).height, 48);
  ASSERT_FALSE(widths.empty());
  for (float w : widths) EXPECT_EQ(w, 50);
  EXPECT_EQ(t.stats().measure_calls, widths.size());
}

// Rounding is half away from zero on both sides of the origin; values too
// large to have a fraction stay as they are.
TEST(LayoutTree, RoundsHalfAwayFromZeroAtAnyDistance) {
  struct Case {
    float margin;
    float scale;
    float x;
  };
  const Case cases[] = {
      {2.5F, 1, 3},
      {-2.5F, 1, -3},
      {-0.4F, 1, 0},
      {1.25F, 2, 1.5F},
      {-1.25F, 2, -1.5F},
      {8388607.5F, 1, 8388608},
      {3.0e7F, 1, 3.0e7F},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeId root = t.create_node({.width = Length::px(100), .height = Length::px(10)});
    NodeId kid = t.create_node({.width = Length::px(10), .margin = {.left = Length::px(c.margin)}});
    t.append_child(root, kid);
    t.compute(root, AvailableSpace::max_content(), AvailableSpace::max_content(),
              {.round = true, .pixel_scale = c.scale});
    EXPECT_EQ(t.layout(kid).x, c.x) << c.margin;
    EXPECT_EQ(t.layout(kid).margin_left, c.x) << c.margin;
    EXPECT_EQ(t.unrounded_layout(kid).x, c.margin) << c.margin;
  }
}

}  // namespace
