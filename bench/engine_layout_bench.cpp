// Flex layout of a 10 000-node tree: sections of wrapping rows of chips
// (row + icon box + text leaf), columns and text, with a cheap measurer.

#include "engine/layout.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace engine::layout;

// Text of `context` characters, 7 px per glyph, 16 px lines, wrapping at the
// available width.
Size measure_text(const MeasureInput& in) {
  // The context holds a character count, not a pointer to text: 20 characters give 140 px on one
  // line.
  const float full = 7.0F * static_cast<float>(in.context);
  const float word = 7.0F * 6.0F;
  float width = full;
  // NaN marks a width the layout has not fixed; a fixed width is taken as it is.
  if (!std::isnan(in.known_width)) {
    width = in.known_width;
  } else if (in.available_width.kind == AvailableKind::MinContent) {
    // The longest word counts as six glyphs, 42 px, or the whole text if that is shorter.
    width = std::min(full, word);
  } else if (in.available_width.kind == AvailableKind::Definite) {
    // Clamped between the longest word and the full text. With 20 characters, 100 px available
    // gives 100, 30 gives 42 and 500 gives 140.
    width = std::min(full, std::max(std::min(full, word), in.available_width.value));
  }
  // 140 px of text in a width of 100 takes ceil(1.4) = 2 lines, 32 px high. Zero width would
  // divide by zero, so it counts as one line.
  float lines = width > 0 ? std::ceil(full / width) : 1.0F;
  return {width, 16.0F * std::max(1.0F, lines)};
}

struct Built {
  Tree tree;
  NodeId root = kNoNode;
};

// Makes a leaf whose size comes from measure_text, which reads the count stored here as the node's
// context.
NodeId text(Tree& tree, std::uintptr_t chars, Style style = {}) {
  NodeId id = tree.create_node(style);
  tree.set_context(id, chars);
  tree.set_measure(id, measure_text);
  return id;
}

void build(Built& b, int sections) {
  Tree& t = b.tree;
  // A section adds itself, a heading and 4 rows of 1 + 12 * 3 nodes, 150 in all, so the
  // reservation covers the tree without growing.
  t.reserve(static_cast<std::size_t>(sections) * 152 + 1);
  b.root = t.create_node({.flex_direction = FlexDirection::Column, .row_gap = Length::px(12)});
  for (int s = 0; s < sections; ++s) {
    NodeId section = t.create_node({.flex_direction = FlexDirection::Column,
                                    .padding = Edges::all(Length::px(8)),
                                    .border = Edges::all(Length::px(1)),
                                    .row_gap = Length::px(4)});
    t.append_child(b.root, section);
    t.append_child(section, text(t, 20 + static_cast<std::uintptr_t>(s % 17)));
    for (int r = 0; r < 4; ++r) {
      NodeId row = t.create_node({.flex_wrap = FlexWrap::Wrap,
                                  .justify_content = r % 2 ? Distribute::SpaceBetween : Distribute::Start,
                                  .row_gap = Length::px(6),
                                  .column_gap = Length::px(6)});
      t.append_child(section, row);
      for (int c = 0; c < 12; ++c) {
        NodeId chip = t.create_node({.align_items = Align::Center,
                                     .flex_grow = c % 3 == 0 ? 1.0F : 0.0F,
                                     .padding = Edges::all(Length::px(4)),
                                     .column_gap = Length::px(4)});
        t.append_child(row, chip);
        // Without shrink 0 a narrow chip could squeeze the icon box below 16 px.
        t.append_child(chip, t.create_node({.flex_shrink = 0, .width = Length::px(16), .height = Length::px(16)}));
        // Lengths run from 3 to 25 characters: s = 1, r = 2, c = 3 gives 30 % 23 = 7, so 10
        // characters, 70 px.
        t.append_child(chip, text(t, 3 + static_cast<std::uintptr_t>((s + r * 7 + c * 5) % 23), {.flex_shrink = 1}));
      }
    }
  }
}

void BM_Layout10kNodes(benchmark::State& state) {
  Built b;
  build(b, 66);  // 66 * 151 + 1 = 9 967 nodes
  float width = 1200.0F;
  for (auto _ : state) {
    b.tree.compute(b.root, AvailableSpace::definite(width), AvailableSpace::max_content());
    benchmark::DoNotOptimize(b.tree.layout(b.root).height);
  }
  state.counters["nodes"] = static_cast<double>(b.tree.node_count());
  state.counters["measure_calls"] = static_cast<double>(b.tree.stats().measure_calls);
  state.counters["node_layouts"] = static_cast<double>(b.tree.stats().node_layouts);
}
BENCHMARK(BM_Layout10kNodes)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Same tree, a different width every pass (window resize).
void BM_Layout10kNodesResize(benchmark::State& state) {
  Built b;
  build(b, 66);
  int i = 0;
  for (auto _ : state) {
    // Widths run from 800 to 1199 and then start over, so two passes in a row never share a width.
    float width = 800.0F + static_cast<float>(i++ % 400);
    b.tree.compute(b.root, AvailableSpace::definite(width), AvailableSpace::definite(900));
    benchmark::DoNotOptimize(b.tree.layout(b.root).height);
  }
}
BENCHMARK(BM_Layout10kNodesResize)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
