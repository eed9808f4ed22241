#pragma once

// Flexbox layout for the engine's view tree.
//
// Pure C++ (no Qt) so it can be tested and benchmarked on its own. Nodes live
// in one arena (`Tree`), linked by index; every node is a flex container
// (`display: flex`, `box-sizing: border-box` by default). Leaves whose size
// comes from content (text, images) get a measure callback.
//
// Units are logical pixels as floats. Results are relative to the parent's
// border box. A full `compute()` lays out the whole subtree of the root; no
// state carries over between passes except the results, and the reuse cache
// of subtrees that have a content hash (see Tree::set_content_hash).
//
// Usage:
//   engine::layout::Tree tree;
//   auto root = tree.create_node({.flex_direction = FlexDirection::Column, .width = Length::px(400)});
//   auto label = tree.create_node();
//   tree.set_measure(label, [](const MeasureInput& in) { return Size{...}; });
//   tree.append_child(root, label);
//   tree.compute(root, AvailableSpace::definite(800), AvailableSpace::definite(600));
//   const Layout& box = tree.layout(label);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace engine::layout {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

// ---------------------------------------------------------------------------
// Style values

enum class Unit : std::uint8_t {
  Auto,
  Px,
  Percent,      // of the containing block's matching axis (inline axis for padding/margin)
  MinContent,   // sizes and flex-basis
  MaxContent,   // sizes and flex-basis
  FitContent,   // sizes: min(max-content, max(min-content, stretch))
  Stretch,      // sizes: fill the containing block minus margins
  Content,      // flex-basis only: size from content
};

struct Length {
  float value = 0.0F;
  Unit unit = Unit::Auto;

  static constexpr Length px(float v) { return {v, Unit::Px}; }
  static constexpr Length percent(float v) { return {v, Unit::Percent}; }  // 50 means 50%
  static constexpr Length automatic() { return {0.0F, Unit::Auto}; }
  static constexpr Length min_content() { return {0.0F, Unit::MinContent}; }
  static constexpr Length max_content() { return {0.0F, Unit::MaxContent}; }
  static constexpr Length fit_content() { return {0.0F, Unit::FitContent}; }
  static constexpr Length stretch() { return {0.0F, Unit::Stretch}; }
  static constexpr Length content() { return {0.0F, Unit::Content}; }

  constexpr bool is_auto() const { return unit == Unit::Auto; }
  friend constexpr bool operator==(const Length&, const Length&) = default;
};

// Physical sides. Margins and insets may be negative; margins may be auto.
struct Edges {
  Length left = Length::px(0);
  Length top = Length::px(0);
  Length right = Length::px(0);
  Length bottom = Length::px(0);

  static constexpr Edges all(Length v) { return {v, v, v, v}; }
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

struct Insets {
  Length left{};
  Length top{};
  Length right{};
  Length bottom{};
  friend constexpr bool operator==(const Insets&, const Insets&) = default;
};

enum class Display : std::uint8_t { Flex, None };  // None: no box, laid out as 0x0 at 0,0
enum class Position : std::uint8_t { Relative, Absolute };
enum class Direction : std::uint8_t { Inherit, Ltr, Rtl };  // inline direction; rtl mirrors rows
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };

// align-items / align-self. `Auto` is only meaningful for align-self (uses the
// parent's align-items). Start/End follow the container's writing direction,
// FlexStart/FlexEnd the flex lines' cross direction, SelfStart/SelfEnd the item's.
enum class Align : std::uint8_t {
  Auto,
  Stretch,
  Start,
  End,
  FlexStart,
  FlexEnd,
  SelfStart,
  SelfEnd,
  Center,
  Baseline,
};

// justify-content / align-content.
enum class Distribute : std::uint8_t {
  Normal,  // justify: flex-start; align-content: stretch
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,  // align-content only
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

// `safe` alignment: when the content overflows, fall back to start.
enum class OverflowAlign : std::uint8_t { Default, Safe, Unsafe };

struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Direction direction = Direction::Inherit;
  BoxSizing box_sizing = BoxSizing::BorderBox;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  // Balanced wrapping: lines are broken so their lengths are as even as
  // possible while using the fewest lines greedy wrapping would use.
  bool wrap_balance = false;

  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  Distribute align_content = Distribute::Normal;
  Distribute justify_content = Distribute::Normal;
  OverflowAlign align_items_safety = OverflowAlign::Default;
  OverflowAlign align_self_safety = OverflowAlign::Default;
  OverflowAlign align_content_safety = OverflowAlign::Default;
  OverflowAlign justify_content_safety = OverflowAlign::Default;

  float flex_grow = 0.0F;
  float flex_shrink = 1.0F;
  Length flex_basis{};  // auto

  Length width{};
  Length height{};
  Length min_width{};   // auto
  Length min_height{};  // auto
  Length max_width{};   // auto = none
  Length max_height{};  // auto = none

  Edges margin{};
  Edges padding{};
  Edges border{};  // px only; percentages resolve like padding
  Insets inset{};  // auto by default

  Length row_gap = Length::px(0);
  Length column_gap = Length::px(0);

  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
};

// ---------------------------------------------------------------------------
// Measuring content leaves

enum class AvailableKind : std::uint8_t { Definite, MinContent, MaxContent };

struct AvailableSpace {
  AvailableKind kind = AvailableKind::MaxContent;
  float value = 0.0F;  // only for Definite

  static constexpr AvailableSpace definite(float v) { return {AvailableKind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {AvailableKind::MinContent, 0.0F}; }
  static constexpr AvailableSpace max_content() { return {AvailableKind::MaxContent, 0.0F}; }
  constexpr bool is_definite() const { return kind == AvailableKind::Definite; }
  friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

inline constexpr float kUndefined = std::numeric_limits<float>::quiet_NaN();

struct Size {
  float width = 0.0F;
  float height = 0.0F;
};

// What the measure callback gets. Everything is the node's CONTENT box
// (padding and border already removed); the callback returns the content size.
struct MeasureInput {
  NodeId node = kNoNode;
  std::uintptr_t context = 0;  // the node's opaque context (Tree::set_context)
  float known_width = kUndefined;   // set when layout has already fixed the width
  float known_height = kUndefined;  // set when layout has already fixed the height
  AvailableSpace available_width{};   // text wraps at this width when definite
  AvailableSpace available_height{};
  // Bit per axis (1 = width, 2 = height): the sizes the caller reads. Without
  // the height bit the returned height is ignored, so a measure may skip the
  // work of finding it (wrapping text at a trial width, say).
  std::uint8_t axes = 3;
};

// Returns the content-box size. When known_width/known_height is set the
// returned value for that axis is ignored.
using MeasureFunc = std::function<Size(const MeasureInput&)>;

// First baseline of a measured leaf, from the top of its content box, given
// its final content size. Leaves without one use their bottom border edge.
using BaselineFunc = std::function<float(const MeasureInput&, Size content)>;

// ---------------------------------------------------------------------------
// Results

struct Layout {
  // Border box relative to the parent's border box (the root: relative to 0,0).
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  // Scrollable overflow extent measured from the padding-box origin: the
  // largest of the padding box, the in-flow children's margin boxes plus end
  // padding, and absolutely positioned children's border boxes. For a scroll
  // container the maximum scroll offset on an axis is content minus
  // padding-box size (clamped at 0).
  float content_width = 0.0F;
  float content_height = 0.0F;
  // Resolved box edges (px).
  float border_left = 0.0F, border_top = 0.0F, border_right = 0.0F, border_bottom = 0.0F;
  float padding_left = 0.0F, padding_top = 0.0F, padding_right = 0.0F, padding_bottom = 0.0F;
  float margin_left = 0.0F, margin_top = 0.0F, margin_right = 0.0F, margin_bottom = 0.0F;
};

struct ComputeOptions {
  // Round absolute edges to the device pixel grid (1 / pixel_scale logical
  // px), then derive sizes from the rounded edges so neighbours don't gap.
  bool round = true;
  float pixel_scale = 1.0F;
};

// Counters from the last compute(), for tests and benchmarks.
struct ComputeStats {
  std::size_t measure_calls = 0;      // user callback invocations
  std::size_t measure_cache_hits = 0;
  std::size_t node_layouts = 0;       // internal per-node layout runs
  std::size_t reused = 0;             // node results taken from earlier passes
};

// A hash of every field of `s`, value by value (so -0 and 0, and every NaN,
// hash alike), for building content hashes.
std::uint64_t style_hash(const Style& s);

// ---------------------------------------------------------------------------
// The node arena

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;

  // Node lifetime. Ids of destroyed nodes are reused by later create_node().
  NodeId create_node(const Style& style = {});
  // Detaches the node from its parent and its children from it; the children
  // stay alive (as roots) for the caller to reattach or destroy.
  void destroy_node(NodeId node);
  // Destroys the node and its whole subtree.
  void destroy_subtree(NodeId node);
  void clear();
  void reserve(std::size_t nodes);
  std::size_t node_count() const;  // live nodes
  bool is_valid(NodeId node) const;

  // Structure. A child is detached from any previous parent first.
  void append_child(NodeId parent, NodeId child);
  // Inserts before `before` (kNoNode appends).
  void insert_child(NodeId parent, NodeId child, NodeId before);
  void remove_child(NodeId parent, NodeId child);
  void remove_all_children(NodeId parent);
  NodeId parent(NodeId node) const;
  NodeId first_child(NodeId node) const;
  NodeId last_child(NodeId node) const;
  NodeId next_sibling(NodeId node) const;
  NodeId previous_sibling(NodeId node) const;
  std::size_t child_count(NodeId node) const;

  // Style.
  const Style& style(NodeId node) const;
  Style& mutable_style(NodeId node);
  void set_style(NodeId node, const Style& style);

  // Content leaves. A node with a measure function is sized by it; its
  // children (if any) are ignored by layout.
  void set_measure(NodeId node, MeasureFunc measure);
  void clear_measure(NodeId node);
  bool has_measure(NodeId node) const;
  void set_baseline(NodeId node, BaselineFunc baseline);
  void set_context(NodeId node, std::uintptr_t context);
  std::uintptr_t context(NodeId node) const;

  // Results reuse. A content hash stands for everything that can change the
  // layout of the node's subtree: its style, what its measure depends on, its
  // resolved direction and its children's hashes in order. Nodes with a hash
  // (0 = none) take their results from earlier passes whenever the same hash
  // was laid out with the same input, also after clear(); a wrong hash gives
  // wrong results. Entries not used in the last two passes are dropped.
  void set_content_hash(NodeId node, std::uint64_t hash);
  std::uint64_t content_hash(NodeId node) const;
  // Moves `from`'s reuse cache into this tree (whose own is dropped), for
  // callers that alternate between trees.
  void take_reuse_cache(Tree& from);
  std::size_t reuse_cache_size() const;  // entries kept

  // Lays out the subtree of `root` in the given space (the viewport). A
  // definite available size is the root's containing block; the root's own
  // width/height/min/max still apply.
  void compute(NodeId root, AvailableSpace width, AvailableSpace height, const ComputeOptions& options = {});

  // Results of the last compute() (rounded when options.round).
  const Layout& layout(NodeId node) const;
  // Results before rounding.
  const Layout& unrounded_layout(NodeId node) const;
  const ComputeStats& stats() const;

 public:
  struct Impl;  // implementation detail

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::layout
