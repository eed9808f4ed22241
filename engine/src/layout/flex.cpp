// The flex layout algorithm (CSS Flexible Box Layout, "Flex Layout
// Algorithm"), absolutely positioned children, and the rounding pass.
//
// Conventions: every size passed between nodes is a border-box size; axis 0
// is horizontal (width), axis 1 vertical (height). Item offsets are computed
// from the main-start / cross-start edges of the container's content box and
// mapped to physical coordinates at the end, which covers the reversed
// directions, wrap-reverse and right-to-left rows in one place.

#include "internal.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

namespace engine::layout {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bool defined(float v) { return !std::isnan(v); }

float or_zero(float v) { return defined(v) ? v : 0.0F; }

// px and % only; everything else (auto, keywords) is not a definite length.
float resolve(Length l, float base) {
  switch (l.unit) {
    case Unit::Px:
      return l.value;
    case Unit::Percent:
      // Snapped down to 1/64 px like browser layout units, so fractional
      // percentages produce the same boxes as a browser would.
      return defined(base) ? std::floor(base * l.value / 100.0F * 64.0F) / 64.0F : kUndefined;
    default:
      return kUndefined;
  }
}

// Min wins over max, as in CSS.
float clamp_size(float v, float lo, float hi) {
  if (defined(hi) && v > hi) v = hi;
  if (defined(lo) && v < lo) v = lo;
  return v;
}

const Length& size_of(const Style& s, int axis) { return axis == 0 ? s.width : s.height; }
const Length& min_of(const Style& s, int axis) { return axis == 0 ? s.min_width : s.min_height; }
const Length& max_of(const Style& s, int axis) { return axis == 0 ? s.max_width : s.max_height; }
Overflow overflow_of(const Style& s, int axis) { return axis == 0 ? s.overflow_x : s.overflow_y; }

const Length& side(const Edges& e, int i) {
  switch (i) {
    case 0:
      return e.left;
    case 1:
      return e.top;
    case 2:
      return e.right;
    default:
      return e.bottom;
  }
}
const Length& side(const Insets& e, int i) {
  switch (i) {
    case 0:
      return e.left;
    case 1:
      return e.top;
    case 2:
      return e.right;
    default:
      return e.bottom;
  }
}

// Resolved padding and border; sides indexed left, top, right, bottom so that
// [axis] is the start side and [axis + 2] the end side.
struct Box {
  float pad[4];
  float bor[4];
  float pb(int axis) const { return pad[axis] + pad[axis + 2] + bor[axis] + bor[axis + 2]; }
  float start(int axis) const { return pad[axis] + bor[axis]; }
};

Box resolve_box(const Style& s, float cb_width) {
  Box b{};
  for (int i = 0; i < 4; ++i) {
    b.pad[i] = std::max(0.0F, or_zero(resolve(side(s.padding, i), cb_width)));
    b.bor[i] = std::max(0.0F, or_zero(resolve(side(s.border, i), cb_width)));
  }
  return b;
}

// A size property as a border-box size, or NaN when it is not definite.
float box_size(const Style& s, const Length& l, float base, float pb) {
  float v = resolve(l, base);
  if (defined(v) && s.box_sizing == BoxSizing::ContentBox) v += pb;
  return v;
}

bool is_sizing_keyword(const Length& l) {
  return l.unit == Unit::MinContent || l.unit == Unit::MaxContent || l.unit == Unit::FitContent ||
         l.unit == Unit::Stretch;
}

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

AvailableSpace shrink_avail(AvailableSpace a, float by) {
  if (a.is_definite()) return AvailableSpace::definite(std::max(0.0F, a.value - by));
  return a;
}

// Stack of scratch frames whose addresses stay put while deeper frames are
// pushed: blocks are never resized, only appended.
template <class T>
class FrameStack {
 public:
  struct Mark {
    std::size_t block;
    std::size_t used;
  };
  Mark mark() const { return {block_, used_}; }
  void release(Mark m) {
    block_ = m.block;
    used_ = m.used;
  }
  T* push(std::size_t n) {
    n = std::max<std::size_t>(n, 1);
    if (block_ < blocks_.size() && used_ + n <= sizes_[block_]) {
      T* p = blocks_[block_].get() + used_;
      used_ += n;
      return p;
    }
    if (block_ < blocks_.size() && used_ > 0) {
      ++block_;
      used_ = 0;
    }
    // blocks_[block_] (if any) holds nothing live now.
    std::size_t sz = std::max<std::size_t>(n, 4096);
    if (block_ == blocks_.size()) {
      blocks_.push_back(std::make_unique<T[]>(sz));
      sizes_.push_back(sz);
    } else if (sizes_[block_] < n) {
      blocks_[block_] = std::make_unique<T[]>(sz);
      sizes_[block_] = sz;
    }
    used_ = n;
    return blocks_[block_].get();
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::vector<std::size_t> sizes_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
};

// A node's own box for one layout request: padding/border, min/max and the
// known border-box size per axis, and the space its content may use.
struct Sizing {
  Box box_;
  float pb_[2];
  float min_[2];
  float max_[2];
  float known_[2];
  float inner_[2];  // content box, NaN while unknown
  AvailableSpace inner_avail_[2];
};

struct Item {
  NodeId id = kNoNode;
  float margin[4] = {};  // left, top, right, bottom; auto ones resolve to 0 until aligned
  bool margin_auto[4] = {};
  float pb[2] = {};
  float margin_main = 0;  // margin[m] + margin[m + 2] until auto margins are resolved
  std::uint8_t indefinite = 0;  // LayoutInput::indefinite for the item's layouts
  float size[2] = {};  // definite border-box sizes or NaN
  float min[2] = {};
  float max[2] = {};
  float grow = 0;  // flex factors, copied from the style
  float shrink = 0;
  float basis = 0;
  float hypo_main = 0;
  float target = 0;
  float auto_min = kUndefined;  // lazily computed automatic minimum main size
  // Main size of the item's min-content [0] and max-content [1] layout with
  // known_cross_for_content, or NaN until asked for.
  float content_main[2] = {kUndefined, kUndefined};
  // Whether that size does not depend on the request's content_only flag
  // (the item's own main size, min and max are all auto).
  bool share_content = false;
  bool min_is_auto = false;
  bool frozen = false;
  bool content_basis = false;
  bool basis_is_size = false;  // the basis is the item's definite main size
  float violation = 0;
  float known_cross_for_content = kUndefined;
  float hypo_cross = 0;
  float cross = 0;
  float baseline = kUndefined;  // from the border-box top
  float main_off = 0;
  float cross_off = 0;
  Align align = Align::Stretch;
  OverflowAlign safety = OverflowAlign::Default;
};

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0;
  float cross_off = 0;
  float max_baseline = 0;
};

thread_local FrameStack<Item> g_items;
thread_local FrameStack<Line> g_lines;

float margin_sum(const Item& it, int axis) { return it.margin[axis] + it.margin[axis + 2]; }

// Spreads `free` space over `count` boxes along one axis: sets where the first box
// starts and adds the extra space that goes between boxes; `reversed` swaps start and end.
void distribute_free(Distribute d, float free, std::size_t count, bool reversed, float& lead, float& between) {
  const float n = static_cast<float>(count);
  switch (d) {
    case Distribute::Start:
      lead = reversed ? free : 0;
      break;
    case Distribute::End:
      lead = reversed ? 0 : free;
      break;
    case Distribute::FlexEnd:
      lead = free;
      break;
    case Distribute::Center:
      lead = free / 2;
      break;
    case Distribute::SpaceBetween:
      if (free > 0 && count > 1) between += free / (n - 1);
      break;
    case Distribute::SpaceAround:
      if (free > 0) {
        lead = free / n / 2;
        between += free / n;
      }
      break;
    case Distribute::SpaceEvenly:
      if (free > 0) {
        lead = free / (n + 1);
        between += free / (n + 1);
      }
      break;
    default:
      break;
  }
}

// The flex algorithm for one container; see the file comment.
class FlexLayout : Sizing {
 public:
  FlexLayout(Tree::Impl& impl, NodeId id, const LayoutInput& in) : impl_(impl), id_(id), in_(in) {
    if (in.perform) parent_frame_ = impl.perform_parent;
  }

  LayoutOutput run();

 private:
  Node& node() { return impl_.nodes[id_]; }
  const Style& style() { return impl_.nodes[id_].style; }

  LayoutOutput child_size(const Item& it, float known_main, float known_cross, AvailableSpace avail_main,
                          AvailableSpace avail_cross, bool main_content_only = false, bool baseline = false,
                          bool main_only = false);
  std::size_t baseline_item() const;
  void round_self();
  // The size where known (NaN elsewhere), marking which axes it has.
  LayoutOutput known_size() const {
    LayoutOutput out;
    out.size = {inner_[0] + pb_[0], inner_[1] + pb_[1]};
    out.axes = static_cast<std::uint8_t>((defined(inner_[0]) ? 1U : 0U) | (defined(inner_[1]) ? 2U : 0U));
    return out;
  }
  void setup_item(Item& it);
  float stretch_fit(const Item& it, int axis) const {
    return defined(inner_[axis]) ? std::max(0.0F, inner_[axis] - margin_sum(it, axis)) : kUndefined;
  }
  float intrinsic_width(Item& it, bool max_content);
  float keyword_size(Item& it, int axis, const Length& l, bool limit);
  void resolve_keywords(Item& it, int axis);
  float auto_min_main(Item& it);
  float min_main(Item& it) { return it.min_is_auto ? auto_min_main(it) : it.min[m_]; }
  float content_contribution(Item& it, bool min_content);
  float content_main(Item& it, bool max_content, bool content_only);
  void determine_main_size();
  void collect_lines();
  void balance_lines();
  // Outer hypothetical main size as used for line breaking; negative margins
  // never pull a following item onto a full line.
  float break_size(const Item& it) const { return std::max(0.0F, it.hypo_main + it.margin_main); }
  void resolve_flexible_lengths(Line& line);
  void determine_cross_sizes();
  void align_main(Line& line);
  void align_cross();
  // A flexed main size counts as definite only in a container whose main
  // size is definite.
  std::uint8_t indefinite_main(const Item& it) const {
    return !defined(pct_[m_]) && !defined(it.size[m_]) ? static_cast<std::uint8_t>(1U << m_) : 0;
  }
  // Distance from the item's cross-start margin edge to its baseline. Items
  // without a baseline use their border-box edge on the cross-start side
  // (the bottom in wrap-reverse rows).
  float baseline_distance(const Item& it, float cross) const {
    if (cross_rev_) return it.margin[3] + (defined(it.baseline) ? cross - it.baseline : 0.0F);
    return it.margin[1] + (defined(it.baseline) ? it.baseline : cross);
  }
  void place_absolute(NodeId child);
  float static_offset(float free, bool main_axis, Align self_align, Distribute justify, bool item_rtl) const;

  Tree::Impl& impl_;
  NodeId id_;
  LayoutInput in_;
  // Final layout only: the parent's absolute position, and this node's.
  Tree::Impl::Frame parent_frame_{};
  Tree::Impl::Frame frame_{};

  bool row_ = true;
  int m_ = 0;  // main axis
  int c_ = 1;  // cross axis
  bool main_rev_ = false;
  bool cross_rev_ = false;
  bool dir_reverse_ = false;
  bool wrap_ = false;
  // Set at the start of run() (gap_ once items are known), like the Sizing
  // fields; left uninitialised here since a node is laid out several times
  // a pass.
  float pct_[2];    // base for children's percentages: the content box if definite
  float gap_[2];  // gap between items along an axis: gap_[m_] main, gap_[c_] cross
  Item* items_ = nullptr;
  std::size_t count_ = 0;
  Line* lines_ = nullptr;
  std::size_t line_count_ = 0;
};

}  // namespace

namespace {

bool auto_sizes(const Style& s, int axis) {
  return size_of(s, axis).is_auto() && min_of(s, axis).is_auto() && max_of(s, axis).is_auto();
}

// Which groups of a style's lengths use percentages.
enum : std::uint8_t {
  kPctSelf = 1,    // size, min/max, padding, border
  kPctMargin = 2,  // margins
  kPctItem = 4,    // anything resolved against the parent's box
  kPctGap = 8,     // gaps (resolved against the node's own content box)
};

std::uint8_t percent_bits(const Style& s) {
  auto p = [](const Length& l) { return l.unit == Unit::Percent; };
  auto e = [&](const Edges& x) { return p(x.left) | p(x.top) | p(x.right) | p(x.bottom); };
  const bool sizes = p(s.width) | p(s.height) | p(s.min_width) | p(s.min_height) | p(s.max_width) | p(s.max_height);
  const bool self = sizes | e(s.padding) | e(s.border);
  const bool margin = e(s.margin);
  const bool item = self | margin | p(s.flex_basis) | p(s.inset.left) | p(s.inset.top) | p(s.inset.right) |
                    p(s.inset.bottom);
  const bool gap = p(s.row_gap) | p(s.column_gap);
  return static_cast<std::uint8_t>((self ? kPctSelf : 0) | (margin ? kPctMargin : 0) | (item ? kPctItem : 0) |
                                   (gap ? kPctGap : 0));
}

// A padding or border width without a containing block: px or nothing.
float fixed_edge(const Length& l) { return l.unit == Unit::Px ? std::max(0.0F, l.value) : 0.0F; }

// Everything derived from the node's style alone.
void derive_style(Node& n) {
  const Style& s = n.style;
  const std::uint8_t bits = percent_bits(s);
  n.style_bits = bits;
  const bool pct = (bits & kPctSelf) != 0;
  n.percent_self = pct;
  n.has_inset = !s.inset.left.is_auto() || !s.inset.top.is_auto() || !s.inset.right.is_auto() ||
                !s.inset.bottom.is_auto();
  n.sizing_keywords = false;
  for (int a = 0; a < 2; ++a) {
    n.sizing_keywords = n.sizing_keywords || is_sizing_keyword(size_of(s, a)) || is_sizing_keyword(min_of(s, a)) ||
                        is_sizing_keyword(max_of(s, a));
  }
  // With width, min and max all auto, sizing the content alone changes nothing.
  n.content_axes = static_cast<std::uint8_t>((auto_sizes(s, 0) ? 0U : 1U) | (auto_sizes(s, 1) ? 0U : 2U));

  // Without percentages these do not depend on the containing block.
  if (!pct) {
    for (int i = 0; i < 4; ++i) {
      n.pad[i] = fixed_edge(side(s.padding, i));
      n.bor[i] = fixed_edge(side(s.border, i));
    }
    for (int a = 0; a < 2; ++a) {
      const float pb = n.pad[a] + n.pad[a + 2] + n.bor[a] + n.bor[a + 2];
      n.pb[a] = pb;
      n.min_size[a] = box_size(s, min_of(s, a), kUndefined, pb);
      n.max_size[a] = box_size(s, max_of(s, a), kUndefined, pb);
      n.size[a] = box_size(s, size_of(s, a), kUndefined, pb);
      const float sz = n.size[a];
      n.item_size[a] = defined(sz) ? std::max(pb, clamp_size(sz, n.min_size[a], n.max_size[a])) : kUndefined;
    }
  }
  const bool pct_margin = (bits & kPctMargin) != 0;
  n.percent_margin = pct_margin;
  if (!pct_margin) {
    for (int i = 0; i < 4; ++i) {
      const Length& l = side(s.margin, i);
      n.margin_auto[i] = l.is_auto();
      n.margin[i] = l.unit == Unit::Px ? or_zero(l.value) : 0.0F;
    }
  }
}

// Brings the style summaries of `id` up to date for this pass. They are
// recomputed only when the style changed since they were derived (compared
// byte for byte, so any way of editing the style is seen). A node's first
// pass keeps no copy to compare with: most trees are built for one pass, and
// the copy would double what building a node writes. A parent asks for its
// children's before they are visited themselves.
std::uint8_t style_bits(Tree::Impl& impl, NodeId id) {
  Node& n = impl.nodes[id];
  if (n.bits_pass != impl.pass) {
    n.bits_pass = impl.pass;
    if (!n.derived) {
      derive_style(n);
      n.derived = true;
    } else {
      if (impl.derived_from.size() <= id) impl.derived_from.resize(impl.nodes.size());
      Style& seen = impl.derived_from[id];
      if (!n.kept_style || std::memcmp(&seen, &n.style, sizeof(Style)) != 0) {
        derive_style(n);
        std::memcpy(&seen, &n.style, sizeof(Style));
        n.kept_style = true;
      }
    }
  }
  return n.style_bits;
}

// Flags that let compute_node ignore inputs a node does not depend on.
void classify(Tree::Impl& impl, NodeId id) {
  const std::uint8_t bits = style_bits(impl, id);
  Node& n = impl.nodes[id];
  // Whether anything inside resolves percentages against this node's box.
  bool inner = (bits & kPctGap) != 0;
  for (NodeId c = n.first_child; c != kNoNode && !inner; c = impl.nodes[c].next) {
    inner = (style_bits(impl, c) & kPctItem) != 0;
  }
  n.percent_inside = inner;
}

}  // namespace

namespace {

void resolve_sizing(const Node& self, const LayoutInput& in, Sizing& z) {
  const Style& s = self.style;
  const bool fixed = !self.percent_self;
  float pbs[2];
  if (fixed) {
    for (int i = 0; i < 4; ++i) {
      z.box_.pad[i] = self.pad[i];
      z.box_.bor[i] = self.bor[i];
    }
    pbs[0] = self.pb[0];
    pbs[1] = self.pb[1];
  } else {
    z.box_ = resolve_box(s, in.parent_w);
    pbs[0] = z.box_.pb(0);
    pbs[1] = z.box_.pb(1);
  }
  const float parent[2] = {in.parent_w, in.parent_h};
  const float in_known[2] = {in.known_w, in.known_h};
  const AvailableSpace in_avail[2] = {in.avail_w, in.avail_h};
  for (int a = 0; a < 2; ++a) {
    const float pb = pbs[a];
    z.pb_[a] = pb;
    const bool content_only = (in.content_only & (1U << a)) != 0;
    if (content_only) {
      z.min_[a] = kUndefined;
      z.max_[a] = kUndefined;
    } else if (fixed) {
      z.min_[a] = self.min_size[a];
      z.max_[a] = self.max_size[a];
    } else {
      z.min_[a] = box_size(s, min_of(s, a), parent[a], pb);
      z.max_[a] = box_size(s, max_of(s, a), parent[a], pb);
    }
    float k = in_known[a];
    if (!defined(k) && !content_only) {
      k = fixed ? self.size[a] : box_size(s, size_of(s, a), parent[a], pb);
      if (defined(k)) k = clamp_size(k, z.min_[a], z.max_[a]);
    }
    if (defined(k)) k = std::max(k, pb);
    z.known_[a] = k;
    z.inner_[a] = defined(k) ? k - pb : kUndefined;
    if (defined(k)) {
      z.inner_avail_[a] = AvailableSpace::definite(z.inner_[a]);
    } else if (in_avail[a].is_definite()) {
      float v = clamp_size(in_avail[a].value, z.min_[a], z.max_[a]);
      z.inner_avail_[a] = AvailableSpace::definite(std::max(0.0F, v - pb));
    } else {
      z.inner_avail_[a] = in_avail[a];
    }
  }
}

void write_box(Layout& lay, const Box& box) {
  lay.border_left = box.bor[0];
  lay.border_top = box.bor[1];
  lay.border_right = box.bor[2];
  lay.border_bottom = box.bor[3];
  lay.padding_left = box.pad[0];
  lay.padding_top = box.pad[1];
  lay.padding_right = box.pad[2];
  lay.padding_bottom = box.pad[3];
}

}  // namespace

// A node without flex items (a measured leaf or an empty container): its
// size follows from its own box and, for a leaf, the measure result, with
// none of the flex machinery.
LayoutOutput Tree::Impl::layout_leaf(NodeId id, const LayoutInput& in) {
  Sizing z;
  resolve_sizing(nodes[id], in, z);
  const Box& box = z.box_;
  const float* pb = z.pb_;
  const float* known = z.known_;
  LayoutOutput out;
  if (nodes[id].has_measure) {
    MeasureInput mi;
    mi.node = id;
    mi.context = nodes[id].context;
    mi.known_width = defined(known[0]) ? known[0] - pb[0] : kUndefined;
    mi.known_height = defined(known[1]) ? known[1] - pb[1] : kUndefined;
    mi.available_width = z.inner_avail_[0];
    mi.available_height = z.inner_avail_[1];
    // Sizing passes often read only the width; placing or a baseline needs both.
    const bool width_only = !in.perform && !in.baseline && in.axes == 1U && !defined(known[1]);
    if (width_only) mi.axes = 1;
    Size content{or_zero(mi.known_width), or_zero(mi.known_height)};
    if (!defined(known[0]) || !defined(known[1])) {
      ++stats.measure_calls;
      Size r = measures[id](mi);
      if (!defined(known[0])) content.width = r.width;
      if (!defined(known[1])) content.height = r.height;
    }
    float w = defined(known[0]) ? known[0] : std::max(pb[0], clamp_size(content.width + pb[0], z.min_[0], z.max_[0]));
    float h = defined(known[1]) ? known[1] : std::max(pb[1], clamp_size(content.height + pb[1], z.min_[1], z.max_[1]));
    out.size = {w, h};
    if (width_only) {
      out.size.height = kUndefined;
      out.axes = 1;
    }
    const Node& n = nodes[id];
    if (in.baseline && n.has_baseline) out.baseline = box.start(1) + baselines[id](mi, Size{w - pb[0], h - pb[1]});
    if (in.perform) {
      const Frame parent = perform_parent;
      Layout& lay = unrounded[id];
      write_box(lay, box);
      lay.content_width = std::max(w - box.bor[0] - box.bor[2], content.width + box.pad[0] + box.pad[2]);
      lay.content_height = std::max(h - box.bor[1] - box.bor[3], content.height + box.pad[1] + box.pad[3]);
      if (n.first_child != kNoNode) {
        // Children of a measured leaf have no layout.
        Frame self;
        self.abs_x = parent.abs_x + lay.x;
        self.abs_y = parent.abs_y + lay.y;
        self.snapped_x = snap(self.abs_x);
        self.snapped_y = snap(self.abs_y);
        for (NodeId c = n.first_child; c != kNoNode; c = nodes[c].next) {
          unrounded[c] = Layout{};
          round_subtree(c, self);
        }
      }
      round_node(id, parent);
    }
    return out;
  }
  // No children: the content size is zero on both axes.
  float size[2];
  for (int a = 0; a < 2; ++a) {
    float inner = z.inner_[a];
    if (!defined(inner)) inner = std::max(pb[a], clamp_size(0.0F + pb[a], z.min_[a], z.max_[a])) - pb[a];
    size[a] = inner + pb[a];
  }
  out.size = {size[0], size[1]};
  if (in.perform) {
    Layout& lay = unrounded[id];
    write_box(lay, box);
    const float none = 0.0F;
    lay.content_width = std::max({size[0] - box.bor[0] - box.bor[2], none + box.pad[2], none});
    lay.content_height = std::max({size[1] - box.bor[1] - box.bor[3], none + box.pad[3], none});
    round_node(id, perform_parent);
  }
  return out;
}

// First visit of a node in this pass: reset its cache, resolve its
// direction (the parent is always visited first) and summarise its style.
void Tree::Impl::first_touch(NodeId id) {
  Node& n = nodes[id];
  n.cache_pass = pass;
  n.cache_used = 0;
  n.cache_next = 0;
  bool parent_rtl = n.parent != kNoNode && nodes[n.parent].rtl;
  n.rtl = n.style.direction == Direction::Rtl || (n.style.direction == Direction::Inherit && parent_rtl);
  classify(*this, id);
}

LayoutOutput Tree::Impl::compute_node(NodeId id, const LayoutInput& raw) {
  touch(id);  // first: the style summaries below must be this pass's
  const Node& n = nodes[id];
  // The key leaves out inputs that cannot change the result so equivalent
  // requests share one entry; layout_node applies the same to the input.
  const bool kw = defined(raw.known_w);
  const bool kh = defined(raw.known_h);
  CacheKey key;
  key.known_w = kw ? raw.known_w + 0.0F : kUndefined;
  key.known_h = kh ? raw.known_h + 0.0F : kUndefined;
  key.parent_w = n.percent_self ? key_float(raw.parent_w) : kUndefined;
  key.parent_h = n.percent_self ? key_float(raw.parent_h) : kUndefined;
  key.avail_w = kw ? key.known_w : key_float(raw.avail_w.value);
  key.kind_w = kw ? AvailableKind::Definite : raw.avail_w.kind;
  // An auto height is the content height whatever the space below, so the
  // available height never matters.
  key.avail_h = kh ? key.known_h : 0.0F;
  key.kind_h = kh ? AvailableKind::Definite : AvailableKind::MaxContent;
  const unsigned known_bits = (kw ? 1U : 0U) | (kh ? 2U : 0U);
  key.content_only = static_cast<std::uint8_t>(raw.content_only & n.content_axes & ~known_bits);
  key.indefinite = n.percent_inside ? static_cast<std::uint8_t>(raw.indefinite & known_bits) : 0;
  key.zero = 0;
  if (!raw.perform) {
    const CacheEntry* entries = caches[id].entries();
    for (std::size_t i = 0; i < n.cache_used; ++i) {
      const CacheEntry& e = entries[i];
      if (e.key == key && (e.baseline || !raw.baseline) && (e.output.axes & raw.axes) == raw.axes) {
        if (n.has_measure) ++stats.measure_cache_hits;
        return e.output;
      }
    }
  } else {
    performed[id] = {pass, raw};
  }
  if (n.hash != 0 && n.style.display == Display::Flex) return layout_reused(id, raw, key);
  return layout_node(id, raw, key);
}

// A node with a content hash: the results of an earlier pass for the same
// hash and input if there are any, else a fresh layout that is kept for later.
LayoutOutput Tree::Impl::layout_reused(NodeId id, const LayoutInput& raw, const CacheKey& key) {
  const std::uint64_t hash = nodes[id].hash;
  const ReuseEntry* e = reuse.find(hash, key, raw.perform);
  if (e != nullptr && (e->baseline || !raw.baseline) && (e->output.axes & raw.axes) == raw.axes &&
      (!raw.perform || e->child_count == nodes[id].child_count)) {
    ++stats.reused;
    remember(id, key, e->baseline, e->output);
    return raw.perform ? replay(id, *e) : e->output;
  }
  const LayoutOutput out = layout_node(id, raw, key);
  if (raw.perform) {
    record(id, key, raw, out);
  } else {
    ReuseEntry& fresh = reuse.put(hash, key, false);
    fresh.output = out;
    fresh.baseline = raw.baseline;
  }
  return out;
}

void Tree::Impl::record(NodeId id, const CacheKey& key, const LayoutInput& in, const LayoutOutput& out) {
  const Node& n = nodes[id];
  std::vector<ReuseChild>& kids = reuse_scratch;
  kids.clear();
  for (NodeId c = n.first_child; c != kNoNode; c = nodes[c].next) {
    ReuseChild& r = kids.emplace_back();
    const Layout& u = unrounded[c];
    const float pos[8] = {u.x, u.y, u.width, u.height, u.margin_left, u.margin_top, u.margin_right, u.margin_bottom};
    std::memcpy(r.pos, pos, sizeof(pos));
    if (performed[c].pass == pass) {
      r.kind = ReuseChild::Performed;
      r.input = performed[c].input;
    } else if (n.has_measure) {
      r.kind = ReuseChild::ZeroSelf;
    } else if (nodes[c].style.display == Display::None) {
      r.kind = ReuseChild::ZeroSubtree;
    } else {
      return;  // laid out some other way: not replayable
    }
  }
  ReuseEntry& e = reuse.put(n.hash, key, true);
  e.output = out;
  e.baseline = in.baseline;
  std::memcpy(e.own, reinterpret_cast<const char*>(&unrounded[id]) + offsetof(Layout, content_width), sizeof(e.own));
  reuse.add_children(e, kids.data(), kids.size());
}

LayoutOutput Tree::Impl::replay(NodeId id, const ReuseEntry& e) {
  // Copied out: laying the children out may add entries and move these.
  const LayoutOutput out = e.output;
  const std::uint32_t first = e.first_child;
  const Frame parent = perform_parent;
  Layout& u = unrounded[id];
  std::memcpy(reinterpret_cast<char*>(&u) + offsetof(Layout, content_width), e.own, sizeof(e.own));
  Frame self;
  self.id = id;
  self.abs_x = parent.abs_x + u.x;
  self.abs_y = parent.abs_y + u.y;
  self.snapped_x = snap(self.abs_x);
  self.snapped_y = snap(self.abs_y);
  std::uint32_t i = first;
  for (NodeId c = nodes[id].first_child; c != kNoNode; c = nodes[c].next, ++i) {
    const ReuseChild r = reuse.children[i];
    Layout& cl = unrounded[c];
    switch (r.kind) {
      case ReuseChild::Performed:
        cl.x = r.pos[0];
        cl.y = r.pos[1];
        cl.width = r.pos[2];
        cl.height = r.pos[3];
        cl.margin_left = r.pos[4];
        cl.margin_top = r.pos[5];
        cl.margin_right = r.pos[6];
        cl.margin_bottom = r.pos[7];
        perform_parent = self;
        compute_node(c, r.input);
        break;
      case ReuseChild::ZeroSubtree: {
        std::size_t base = stack.size();
        stack.push_back(c);
        while (stack.size() > base) {
          NodeId d = stack.back();
          stack.pop_back();
          unrounded[d] = Layout{};
          for (NodeId g = nodes[d].first_child; g != kNoNode; g = nodes[g].next) stack.push_back(g);
        }
        round_subtree(c, self);
        break;
      }
      case ReuseChild::ZeroSelf:
        cl = Layout{};
        round_subtree(c, self);
        break;
    }
  }
  round_node(id, parent);
  return out;
}

// A cache miss (or final layout): lays the node out and remembers the result.
// Kept out of line so that cache hits stay cheap.
LayoutOutput Tree::Impl::layout_node(NodeId id, const LayoutInput& raw, const CacheKey& key) {
  const Node& n = nodes[id];
  LayoutInput in = raw;
  if (defined(in.known_w)) {
    in.avail_w = AvailableSpace::definite(in.known_w);
    in.content_only &= ~1U;
  } else {
    in.indefinite &= ~1U;
  }
  if (defined(in.known_h)) {
    in.avail_h = AvailableSpace::definite(in.known_h);
    in.content_only &= ~2U;
  } else {
    in.avail_h = AvailableSpace::max_content();
    in.indefinite &= ~2U;
  }
  if (!n.percent_self) {
    in.parent_w = kUndefined;
    in.parent_h = kUndefined;
  }
  if (!n.percent_inside) in.indefinite = 0;
  in.content_only &= n.content_axes;
  ++stats.node_layouts;
  LayoutOutput out = (n.has_measure || n.first_child == kNoNode) && n.style.display == Display::Flex
                         ? layout_leaf(id, in)
                         : FlexLayout(*this, id, in).run();
  remember(id, key, in.baseline, out);
  return out;
}

// Adds a result to the node's size cache for this pass.
void Tree::Impl::remember(NodeId id, const CacheKey& key, bool baseline, const LayoutOutput& out) {
  Node& n = nodes[id];
  CacheEntry& e = caches[id].entries()[n.cache_next];
  e.key = key;
  e.baseline = baseline;
  e.output = out;
  if (++n.cache_next == kCacheSlots) n.cache_next = 0;
  if (n.cache_used < kCacheSlots) ++n.cache_used;
}

LayoutOutput FlexLayout::child_size(const Item& it, float known_main, float known_cross, AvailableSpace avail_main,
                                    AvailableSpace avail_cross, bool main_content_only, bool baseline,
                                    bool main_only) {
  LayoutInput ci;
  if (m_ == 0) {
    ci.known_w = known_main;
    ci.known_h = known_cross;
    ci.avail_w = avail_main;
    ci.avail_h = avail_cross;
  } else {
    ci.known_w = known_cross;
    ci.known_h = known_main;
    ci.avail_w = avail_cross;
    ci.avail_h = avail_main;
  }
  ci.parent_w = pct_[0];
  ci.parent_h = pct_[1];
  ci.perform = false;
  ci.baseline = baseline;
  ci.content_only = main_content_only ? static_cast<std::uint8_t>(1U << m_) : 0;
  ci.indefinite = it.indefinite;
  ci.axes = main_only ? static_cast<std::uint8_t>(1U << m_) : 3;
  return impl_.compute_node(it.id, ci);
}

LayoutOutput FlexLayout::run() {
  const Style& s = style();
  if (in_.perform) {
    // The parent has written this node's position; children round against it.
    const Layout& u = impl_.unrounded[id_];
    frame_.abs_x = parent_frame_.abs_x + u.x;
    frame_.abs_y = parent_frame_.abs_y + u.y;
    frame_.snapped_x = impl_.snap(frame_.abs_x);
    frame_.snapped_y = impl_.snap(frame_.abs_y);
  }
  if (s.display == Display::None) {
    if (in_.perform) {
      // Only the root gets here; its subtree keeps its old results.
      for (NodeId c = node().first_child; c != kNoNode; c = impl_.nodes[c].next) impl_.round_subtree(c, frame_);
      round_self();
    }
    return {};
  }

  row_ = is_row(s.flex_direction);
  m_ = row_ ? 0 : 1;
  c_ = 1 - m_;
  dir_reverse_ = is_reverse(s.flex_direction);
  wrap_ = s.flex_wrap != FlexWrap::NoWrap;
  const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  const bool rtl = node().rtl;
  main_rev_ = row_ ? (dir_reverse_ != rtl) : dir_reverse_;
  cross_rev_ = row_ ? wrap_reverse : (wrap_reverse != rtl);

  resolve_sizing(node(), in_, *this);
  for (int a = 0; a < 2; ++a) pct_[a] = (in_.indefinite & (1U << a)) != 0 ? kUndefined : inner_[a];
  // A sizing request only needs the container's own size: item positions
  // (and line sizes once the cross size is known) are for final layout and
  // baselines, and a caller may read only some axes of the size.
  const bool place = in_.perform || in_.baseline;
  if (!place && (!(in_.axes & 1U) || defined(inner_[0])) && (!(in_.axes & 2U) || defined(inner_[1]))) {
    return known_size();
  }

  // Items.
  std::size_t n_children = node().child_count;
  auto item_mark = g_items.mark();
  auto line_mark = g_lines.mark();
  items_ = g_items.push(n_children);
  count_ = 0;
  for (NodeId c = node().first_child; c != kNoNode; c = impl_.nodes[c].next) {
    const Style& cs = impl_.nodes[c].style;
    if (cs.display == Display::None || cs.position == Position::Absolute) continue;
    // setup_item fills in the rest; these are read before being set.
    Item& it = items_[count_++];
    it.id = c;
    it.auto_min = kUndefined;
    it.content_main[0] = kUndefined;
    it.content_main[1] = kUndefined;
    it.content_basis = false;
    it.basis_is_size = false;
    it.baseline = kUndefined;
    impl_.touch(c);
  }

  gap_[0] = or_zero(resolve(s.column_gap, pct_[0]));
  gap_[1] = or_zero(resolve(s.row_gap, pct_[1]));

  for (std::size_t i = 0; i < count_; ++i) setup_item(items_[i]);

  if (!defined(inner_[m_])) determine_main_size();
  if (!place && in_.axes == (1U << m_)) {
    // Only the main size is read, and it is settled now.
    g_lines.release(line_mark);
    g_items.release(item_mark);
    return known_size();
  }

  lines_ = g_lines.push(count_ + 1);
  collect_lines();
  for (std::size_t l = 0; l < line_count_; ++l) resolve_flexible_lengths(lines_[l]);
  if (place || !defined(inner_[c_])) determine_cross_sizes();
  if (place) {
    for (std::size_t l = 0; l < line_count_; ++l) align_main(lines_[l]);
    align_cross();
  }

  const float size[2] = {inner_[0] + pb_[0], inner_[1] + pb_[1]};
  LayoutOutput out;
  out.size = {size[0], size[1]};

  // Physical positions relative to the border box.
  auto phys = [&](int axis, float off, float sz) {
    bool rev = axis == m_ ? main_rev_ : cross_rev_;
    float start = box_.start(axis);
    return rev ? start + inner_[axis] - off - sz : start + off;
  };

  // First baseline, from the physically first line: its baseline-aligned
  // item, else its startmost item.
  if (line_count_ > 0 && in_.baseline) {
    const Item& it = items_[baseline_item()];
    float sz[2];
    sz[m_] = it.target;
    sz[c_] = it.cross;
    float y = m_ == 1 ? phys(1, it.main_off, it.target) : phys(1, it.cross_off, it.cross);
    float b = defined(it.baseline) ? it.baseline : sz[1];
    // Whole pixels, as browsers report a box's baseline.
    out.baseline = std::floor(y + b);
  }

  if (in_.perform) {
    Layout& lay = impl_.unrounded[id_];
    lay.border_left = box_.bor[0];
    lay.border_top = box_.bor[1];
    lay.border_right = box_.bor[2];
    lay.border_bottom = box_.bor[3];
    lay.padding_left = box_.pad[0];
    lay.padding_top = box_.pad[1];
    lay.padding_right = box_.pad[2];
    lay.padding_bottom = box_.pad[3];
    float extent[2] = {0, 0};      // in-flow margin boxes, from the padding-box origin
    float abs_extent[2] = {0, 0};  // absolutely positioned border boxes
    for (std::size_t i = 0; i < count_; ++i) {
      Item& it = items_[i];
      float sz[2];
      sz[m_] = it.target;
      sz[c_] = it.cross;
      float pos[2];
      pos[m_] = phys(m_, it.main_off, it.target);
      pos[c_] = phys(c_, it.cross_off, it.cross);
      // Relative offsets.
      const Style& cs = impl_.nodes[it.id].style;
      if (cs.position == Position::Relative && impl_.nodes[it.id].has_inset) {
        for (int a = 0; a < 2; ++a) {
          float st = resolve(side(cs.inset, a), pct_[a]);
          float en = resolve(side(cs.inset, a + 2), pct_[a]);
          if (defined(st)) pos[a] += st;
          else if (defined(en)) pos[a] -= en;
        }
      }
      Layout& cl = impl_.unrounded[it.id];
      cl.x = pos[0];
      cl.y = pos[1];
      cl.width = sz[0];
      cl.height = sz[1];
      cl.margin_left = it.margin[0];
      cl.margin_top = it.margin[1];
      cl.margin_right = it.margin[2];
      cl.margin_bottom = it.margin[3];
      LayoutInput ci;
      ci.known_w = sz[0];
      ci.known_h = sz[1];
      ci.parent_w = pct_[0];
      ci.parent_h = pct_[1];
      ci.avail_w = AvailableSpace::definite(sz[0]);
      ci.avail_h = AvailableSpace::definite(sz[1]);
      ci.perform = true;
      ci.indefinite = it.indefinite;
      impl_.perform_parent = frame_;
      impl_.compute_node(it.id, ci);
      for (int a = 0; a < 2; ++a) {
        float p = a == 0 ? cl.x : cl.y;
        extent[a] = std::max(extent[a], p + sz[a] + it.margin[a + 2] - box_.bor[a]);
      }
    }
    for (NodeId c = impl_.nodes[id_].first_child; c != kNoNode; c = impl_.nodes[c].next) {
      const Style& cs = impl_.nodes[c].style;
      if (cs.display == Display::None) {
        // No box: zero the whole subtree.
        auto& stack = impl_.stack;
        std::size_t base = stack.size();
        stack.push_back(c);
        while (stack.size() > base) {
          NodeId d = stack.back();
          stack.pop_back();
          impl_.unrounded[d] = Layout{};
          for (NodeId g = impl_.nodes[d].first_child; g != kNoNode; g = impl_.nodes[g].next) stack.push_back(g);
        }
        impl_.round_subtree(c, frame_);
      } else if (cs.position == Position::Absolute) {
        place_absolute(c);
        const Layout& cl = impl_.unrounded[c];
        abs_extent[0] = std::max(abs_extent[0], cl.x + cl.width - box_.bor[0]);
        abs_extent[1] = std::max(abs_extent[1], cl.y + cl.height - box_.bor[1]);
      }
    }
    Layout& lay2 = impl_.unrounded[id_];
    lay2.content_width = std::max({size[0] - box_.bor[0] - box_.bor[2], extent[0] + box_.pad[2], abs_extent[0]});
    lay2.content_height = std::max({size[1] - box_.bor[1] - box_.bor[3], extent[1] + box_.pad[3], abs_extent[1]});
    round_self();
  }

  g_lines.release(line_mark);
  g_items.release(item_mark);
  return out;
}

// The item whose baseline is the container's first baseline: in the
// physically first line, its first baseline-aligned item, else its
// startmost item.
std::size_t FlexLayout::baseline_item() const {
  const Line& l0 = lines_[cross_rev_ ? line_count_ - 1 : 0];
  std::size_t pick = (!row_ && main_rev_) ? l0.end - 1 : l0.begin;
  if (row_) {
    for (std::size_t i = l0.begin; i < l0.end; ++i) {
      if (items_[i].align == Align::Baseline) return i;
    }
  }
  return pick;
}

void FlexLayout::round_self() { impl_.round_node(id_, parent_frame_); }

void FlexLayout::setup_item(Item& it) {
  const Style& s = style();
  const Node& cn = impl_.nodes[it.id];
  const Style& cs = cn.style;
  if (!cn.percent_margin) {
    for (int i = 0; i < 4; ++i) {
      it.margin_auto[i] = cn.margin_auto[i];
      it.margin[i] = cn.margin[i];
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      const Length& l = side(cs.margin, i);
      it.margin_auto[i] = l.is_auto();
      it.margin[i] = or_zero(resolve(l, pct_[0]));
    }
  }
  if (!cn.percent_self) {
    for (int a = 0; a < 2; ++a) {
      it.pb[a] = cn.pb[a];
      it.min[a] = cn.min_size[a];
      it.max[a] = cn.max_size[a];
      it.size[a] = cn.item_size[a];
    }
  } else {
    Box cb = resolve_box(cs, pct_[0]);
    for (int a = 0; a < 2; ++a) {
      it.pb[a] = cb.pb(a);
      it.min[a] = box_size(cs, min_of(cs, a), pct_[a], it.pb[a]);
      it.max[a] = box_size(cs, max_of(cs, a), pct_[a], it.pb[a]);
      float sz = box_size(cs, size_of(cs, a), pct_[a], it.pb[a]);
      it.size[a] = defined(sz) ? std::max(it.pb[a], clamp_size(sz, it.min[a], it.max[a])) : kUndefined;
    }
  }
  it.margin_main = margin_sum(it, m_);
  it.indefinite = indefinite_main(it);
  // Keyword sizes of the cross axis first: a row's main-axis content sizes
  // are measured at the cross size they give.
  if (cn.sizing_keywords) resolve_keywords(it, c_);
  it.min_is_auto = min_of(cs, m_).is_auto();
  it.grow = cs.flex_grow;
  it.shrink = cs.flex_shrink;
  it.align = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
  it.safety = cs.align_self == Align::Auto ? s.align_items_safety : cs.align_self_safety;
  if (it.align == Align::Baseline && !row_) it.align = Align::Start;

  // Cross size used while measuring content: definite size, or the stretched
  // size when a single line has a definite cross size.
  float kc = it.size[c_];
  if (!defined(kc) && it.align == Align::Stretch && !it.margin_auto[c_] && !it.margin_auto[c_ + 2] && !wrap_ &&
      defined(inner_[c_]) && size_of(cs, c_).is_auto()) {
    kc = std::max(it.pb[c_], clamp_size(inner_[c_] - margin_sum(it, c_), it.min[c_], it.max[c_]));
  }
  it.known_cross_for_content = kc;
  it.share_content = (cn.content_axes & (1U << m_)) == 0;
  if (cn.sizing_keywords) {
    resolve_keywords(it, m_);
    it.indefinite = indefinite_main(it);
  }

  // Flex base size.
  const Length& fb = cs.flex_basis;
  float basis = kUndefined;
  if (fb.unit == Unit::Px || fb.unit == Unit::Percent) {
    basis = resolve(fb, pct_[m_]);
    if (defined(basis) && cs.box_sizing == BoxSizing::ContentBox) basis += it.pb[m_];
  }
  const bool basis_is_size = !defined(basis) && fb.is_auto() && defined(it.size[m_]);
  it.basis_is_size = basis_is_size;
  if (!defined(basis) && fb.is_auto()) basis = it.size[m_];
  if ((fb.unit == Unit::Stretch || fb.unit == Unit::FitContent) && defined(inner_[m_])) {
    // Sized into the container's main size; without one they fall back to
    // the content size below.
    basis = stretch_fit(it, m_);
    if (fb.unit == Unit::FitContent) {
      basis = std::max(content_main(it, false, true), std::min(content_main(it, true, true), basis));
      it.content_basis = true;
    }
  }
  if (!defined(basis)) {
    bool min_content = fb.unit == Unit::MinContent || (fb.is_auto() && size_of(cs, m_).unit == Unit::MinContent);
    basis = content_main(it, !min_content, true);
    it.content_basis = !min_content;
  }
  it.basis = std::max(basis, it.pb[m_]);
  float lo = it.min_is_auto ? kUndefined : it.min[m_];
  float h = clamp_size(it.basis, lo, it.max[m_]);
  // The automatic minimum never exceeds a definite size or the maximum, so
  // with the basis taken from that size it cannot raise the result above
  // max(h, padding + border): no need to lay the item out for it here.
  if (it.min_is_auto && !it.content_basis && !basis_is_size) h = std::max(h, auto_min_main(it));
  it.hypo_main = std::max(h, it.pb[m_]);
}

// The item's min-content or max-content width, as its border-box size.
float FlexLayout::intrinsic_width(Item& it, bool max_content) {
  if (m_ == 0) return content_main(it, max_content, true);
  LayoutInput ci;
  ci.known_h = it.size[1];
  ci.parent_w = pct_[0];
  ci.parent_h = pct_[1];
  ci.avail_w = max_content ? AvailableSpace::max_content() : AvailableSpace::min_content();
  ci.avail_h = shrink_avail(inner_avail_[1], margin_sum(it, 1));
  ci.content_only = 1;
  ci.indefinite = it.indefinite;
  ci.axes = 1;
  return impl_.compute_node(it.id, ci).size.width;
}

// A sizing keyword as a border-box size on `axis`, or NaN where it acts as
// auto (or as no limit). `stretch` fills the container's content box less
// the item's margins. Widths take the content's min-content and max-content
// sizes; heights have one content size, which only a column's main axis
// knows before the item is laid out, so elsewhere a content keyword on
// min-height or max-height sets no limit, as in browsers.
float FlexLayout::keyword_size(Item& it, int axis, const Length& l, bool limit) {
  switch (l.unit) {
    case Unit::Stretch:
      return stretch_fit(it, axis);
    case Unit::MinContent:
    case Unit::MaxContent:
    case Unit::FitContent:
      break;
    default:
      return kUndefined;
  }
  if (axis == 1) return limit && m_ == 1 ? content_main(it, true, true) : kUndefined;
  if (l.unit == Unit::MinContent) return intrinsic_width(it, false);
  if (l.unit == Unit::MaxContent) return intrinsic_width(it, true);
  const float fill = stretch_fit(it, axis);
  if (defined(fill)) return std::max(intrinsic_width(it, false), std::min(intrinsic_width(it, true), fill));
  // In an intrinsic sizing pass fit-content is the content size asked for;
  // as a size it is left auto, which measures the same.
  if (!limit) return kUndefined;
  return intrinsic_width(it, inner_avail_[axis].kind != AvailableKind::MinContent);
}

// Replaces keyword size, min and max on `axis` with their resolved sizes.
void FlexLayout::resolve_keywords(Item& it, int axis) {
  const Style& cs = impl_.nodes[it.id].style;
  const float lo = keyword_size(it, axis, min_of(cs, axis), true);
  const float hi = keyword_size(it, axis, max_of(cs, axis), true);
  if (defined(lo)) it.min[axis] = lo;
  if (defined(hi)) it.max[axis] = hi;
  float sz = keyword_size(it, axis, size_of(cs, axis), false);
  if (!defined(sz)) sz = it.size[axis];
  // A size clamped before without the keyword limits stays correctly
  // clamped when clamped again with them.
  if (defined(sz)) it.size[axis] = std::max(it.pb[axis], clamp_size(sz, it.min[axis], it.max[axis]));
}

float FlexLayout::auto_min_main(Item& it) {
  if (defined(it.auto_min)) return it.auto_min;
  const Style& cs = impl_.nodes[it.id].style;
  float v;
  if (overflow_of(cs, m_) != Overflow::Visible) {
    v = it.pb[m_];
  } else {
    float content = content_main(it, false, true);
    if (defined(it.max[m_])) content = std::min(content, it.max[m_]);
    if (defined(it.size[m_])) content = std::min(content, it.size[m_]);
    v = std::max(content, it.pb[m_]);
  }
  it.auto_min = v;
  return v;
}

// The item's main size from a min- or max-content layout. Requests that
// differ only in content_only share one answer where that flag cannot matter.
float FlexLayout::content_main(Item& it, bool max_content, bool content_only) {
  const bool shared = it.share_content;
  if (shared && defined(it.content_main[max_content])) return it.content_main[max_content];
  const AvailableSpace ac = shrink_avail(inner_avail_[c_], margin_sum(it, c_));
  const AvailableSpace am = max_content ? AvailableSpace::max_content() : AvailableSpace::min_content();
  const LayoutOutput o = child_size(it, kUndefined, it.known_cross_for_content, am, ac, content_only, false, true);
  const float v = m_ == 0 ? o.size.width : o.size.height;
  if (shared) it.content_main[max_content] = v;
  return v;
}

float FlexLayout::content_contribution(Item& it, bool min_content) {
  // A column's height comes from laying the items out (their hypothetical
  // sizes); a row's width is an intrinsic inline size, where flex-basis
  // plays no part.
  if (!row_ && !min_content) return it.hypo_main + it.margin_main;
  float v;
  if (defined(it.size[m_])) {
    v = it.size[m_];
  } else {
    float content = content_main(it, !min_content, false);
    float lo = it.min_is_auto ? kUndefined : it.min[m_];
    v = std::max(it.pb[m_], clamp_size(content, lo, it.max[m_]));
  }
  return v + it.margin_main;
}

void FlexLayout::determine_main_size() {
  AvailableSpace avail = inner_avail_[m_];
  auto sum_contrib = [&](bool min_content) {
    float total = 0;
    float longest = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      float c = content_contribution(items_[i], min_content);
      total += c;
      longest = std::max(longest, c);
    }
    if (count_ > 1) total += gap_[m_] * static_cast<float>(count_ - 1);
    return (wrap_ && min_content) ? longest : total;
  };
  float size;
  if (avail.kind == AvailableKind::MinContent) {
    size = sum_contrib(true);
  } else {
    size = sum_contrib(false);
    if (avail.is_definite() && size > avail.value) size = std::max(avail.value, sum_contrib(true));
  }
  float outer = std::max(pb_[m_], clamp_size(size + pb_[m_], min_[m_], max_[m_]));
  inner_[m_] = outer - pb_[m_];
  known_[m_] = outer;
}

void FlexLayout::collect_lines() {
  line_count_ = 0;
  if (count_ == 0) return;
  if (!wrap_) {
    lines_[0] = Line{0, count_};
    line_count_ = 1;
    return;
  }
  float limit = inner_[m_];
  std::size_t begin = 0;
  float used = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    float outer = break_size(items_[i]);
    if (i > begin && used + gap_[m_] + outer > limit + 1e-3F) {
      lines_[line_count_++] = Line{begin, i};
      begin = i;
      used = outer;
    } else {
      used += (i > begin ? gap_[m_] : 0.0F) + outer;
    }
  }
  lines_[line_count_++] = Line{begin, count_};
  if (style().wrap_balance && line_count_ > 1) balance_lines();
}

// Rebreaks the items into the same number of lines so that line lengths are
// as even as possible (least sum of squared leftover space); on ties earlier
// lines stay longer. A line longer than the space must hold a single item.
void FlexLayout::balance_lines() {
  const std::size_t k = line_count_;
  const std::size_t n = count_;
  if (n > 256) return;  // quadratic; greedy lines are fine for huge lists
  const float limit = inner_[m_];
  std::vector<float> prefix(n + 1, 0.0F);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + break_size(items_[i]);
  auto len = [&](std::size_t b, std::size_t e) {
    return prefix[e] - prefix[b] + gap_[m_] * static_cast<float>(e - b - 1);
  };
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // cost[j][i]: best cost of the first i items in j lines; from[j][i]: start of the last line.
  std::vector<double> cost((k + 1) * (n + 1), kNone);
  std::vector<std::size_t> from((k + 1) * (n + 1), 0);
  auto at = [&](std::size_t j, std::size_t i) { return j * (n + 1) + i; };
  cost[at(0, 0)] = 0;
  for (std::size_t j = 1; j <= k; ++j) {
    for (std::size_t i = j; i <= n; ++i) {
      for (std::size_t p = i; p-- > j - 1;) {
        if (cost[at(j - 1, p)] == kNone) continue;
        float l = len(p, i);
        if (i - p > 1 && l > limit + 1e-3F) break;
        double slack = std::max(0.0F, limit - l);
        double c = cost[at(j - 1, p)] + slack * slack;
        if (c < cost[at(j, i)] - 1e-6) {
          cost[at(j, i)] = c;
          from[at(j, i)] = p;
        }
      }
    }
  }
  if (cost[at(k, n)] == kNone) return;
  std::size_t e = n;
  for (std::size_t j = k; j >= 1; --j) {
    std::size_t b = from[at(j, e)];
    lines_[j - 1] = Line{b, e};
    e = b;
  }
}

void FlexLayout::resolve_flexible_lengths(Line& line) {
  const float space = inner_[m_];
  float used = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) used += items_[i].hypo_main + items_[i].margin_main;
  const float gaps = gap_[m_] * static_cast<float>(line.end - line.begin - 1);
  used += gaps;
  const bool grow = used < space;

  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items_[i];
    float factor = grow ? it.grow : it.shrink;
    it.target = it.hypo_main;
    it.frozen = factor == 0 || (grow && it.basis > it.hypo_main) || (!grow && it.basis < it.hypo_main);
  }
  auto free_space = [&] {
    float f = space - gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items_[i];
      f -= (it.frozen ? it.target : it.basis) + it.margin_main;
    }
    return f;
  };
  const float initial_free = free_space();

  for (int guard = 0; guard < 64; ++guard) {
    bool any = false;
    float sum_factor = 0;
    float sum_scaled = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items_[i];
      if (it.frozen) continue;
      any = true;
      sum_factor += grow ? it.grow : it.shrink;
      sum_scaled += it.shrink * (it.basis - it.pb[m_]);
    }
    if (!any) break;
    float remaining = free_space();
    if (sum_factor < 1) {
      float scaled = initial_free * sum_factor;
      if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.frozen) continue;
        if (remaining != 0 && grow && sum_factor > 0) {
        it.target = it.basis + remaining * it.grow / sum_factor;
      } else if (remaining != 0 && !grow && sum_scaled > 0) {
        it.target = it.basis + remaining * (it.shrink * (it.basis - it.pb[m_])) / sum_scaled;
      } else {
        it.target = it.basis;
      }
    }
    float total_violation = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.frozen) continue;
      // A basis taken from the content is at least the min-content size, and one
      // taken from a definite size is at least the automatic minimum, which
      // that size caps; either way the minimum cannot raise a target at or
      // above the basis, so the item need not be laid out again to find it.
      const bool min_inert = it.min_is_auto && (it.content_basis || it.basis_is_size) && it.target >= it.basis;
      float clamped = std::max(it.pb[m_], clamp_size(it.target, min_inert ? kUndefined : min_main(it), it.max[m_]));
      it.violation = clamped - it.target;
      it.target = clamped;
      total_violation += it.violation;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.frozen) continue;
      if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
          (total_violation < 0 && it.violation < 0)) {
        it.frozen = true;
      }
    }
  }
}

void FlexLayout::determine_cross_sizes() {
  const Style& s = style();
  // Hypothetical cross sizes. Baselines are asked for only where one is
  // read: baseline-aligned items, and the item that gives this container
  // its own baseline when the caller wants it.
  const std::size_t pick = in_.baseline && line_count_ > 0 ? baseline_item() : count_;
  for (std::size_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    const float kc = it.known_cross_for_content;
    // An item whose cross size is known is only laid out here when it is the
    // first one; any other keeps no baseline and is aligned by its edge.
    const bool want_baseline = it.align == Align::Baseline || (i == pick && (i == 0 || !defined(kc)));
    if (!defined(kc) || want_baseline) {
      AvailableSpace ac = shrink_avail(inner_avail_[c_], margin_sum(it, c_));
      LayoutOutput o = child_size(it, it.target, kc, AvailableSpace::definite(it.target), ac, false, want_baseline);
      float c = c_ == 0 ? o.size.width : o.size.height;
      it.hypo_cross = std::max(it.pb[c_], clamp_size(c, it.min[c_], it.max[c_]));
      it.baseline = want_baseline ? o.baseline : kUndefined;
    } else if (i == 0) {
      // The size laying it out would give: a known border-box size is kept
      // (at least padding + border); a container rebuilds it from its
      // content box.
      float c = std::max(kc, it.pb[c_]);
      if (!impl_.nodes[it.id].has_measure) c = (c - it.pb[c_]) + it.pb[c_];
      it.hypo_cross = std::max(it.pb[c_], clamp_size(c, it.min[c_], it.max[c_]));
    } else {
      it.hypo_cross = kc;
    }
  }
  // Line cross sizes.
  for (std::size_t l = 0; l < line_count_; ++l) {
    Line& line = lines_[l];
    float largest = 0;
    float above = 0;
    float below = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      float outer = it.hypo_cross + margin_sum(it, c_);
      if (it.align == Align::Baseline && !it.margin_auto[c_] && !it.margin_auto[c_ + 2]) {
        float b = baseline_distance(it, it.hypo_cross);
        above = std::max(above, b);
        below = std::max(below, outer - b);
      } else {
        largest = std::max(largest, outer);
      }
    }
    line.max_baseline = above;
    line.cross = std::max(largest, above + below);
  }
  if (!wrap_ && line_count_ == 1 && defined(inner_[c_])) {
    lines_[0].cross = inner_[c_];
  } else if (!wrap_ && line_count_ == 1) {
    lines_[0].cross = std::max(0.0F, clamp_size(lines_[0].cross + pb_[c_], min_[c_], max_[c_]) - pb_[c_]);
  }
  if (!defined(inner_[c_])) {
    float total = 0;
    for (std::size_t l = 0; l < line_count_; ++l) total += lines_[l].cross;
    if (line_count_ > 1) total += gap_[c_] * static_cast<float>(line_count_ - 1);
    float outer = std::max(pb_[c_], clamp_size(total + pb_[c_], min_[c_], max_[c_]));
    inner_[c_] = outer - pb_[c_];
    known_[c_] = outer;
  }
  if (count_ == 0 || !(in_.perform || in_.baseline)) {
    // Percentage gaps may now resolve; nothing else to do.
    return;
  }
  // align-content: stretch.
  if (wrap_ && (s.align_content == Distribute::Normal || s.align_content == Distribute::Stretch)) {
    float total = 0;
    for (std::size_t l = 0; l < line_count_; ++l) total += lines_[l].cross;
    total += gap_[c_] * static_cast<float>(line_count_ - 1);
    float free = inner_[c_] - total;
    if (free > 0) {
      for (std::size_t l = 0; l < line_count_; ++l) lines_[l].cross += free / static_cast<float>(line_count_);
    }
  }
  // Stretched items.
  for (std::size_t l = 0; l < line_count_; ++l) {
    Line& line = lines_[l];
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      const Style& cs = impl_.nodes[it.id].style;
      it.cross = it.hypo_cross;
      if (it.align == Align::Stretch && size_of(cs, c_).is_auto() && !it.margin_auto[c_] && !it.margin_auto[c_ + 2]) {
        float c = std::max(it.pb[c_], clamp_size(line.cross - margin_sum(it, c_), it.min[c_], it.max[c_]));
        it.cross = c;
      }
    }
  }
}

void FlexLayout::align_main(Line& line) {
  const Style& s = style();
  const std::size_t n = line.end - line.begin;
  float used = gap_[m_] * static_cast<float>(n - 1);
  int autos = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    const Item& it = items_[i];
    used += it.target + margin_sum(it, m_);
    autos += static_cast<int>(it.margin_auto[m_]) + static_cast<int>(it.margin_auto[m_ + 2]);
  }
  float free = inner_[m_] - used;
  // Margins on the main-start / main-end sides in flow order.
  const int ms = main_rev_ ? m_ + 2 : m_;
  const int me = main_rev_ ? m_ : m_ + 2;
  float lead = 0;
  float between = gap_[m_];
  if (autos > 0 && free > 0) {
    float each = free / static_cast<float>(autos);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      if (it.margin_auto[m_]) it.margin[m_] = each;
      if (it.margin_auto[m_ + 2]) it.margin[m_ + 2] = each;
    }
  } else if (autos == 0 || free <= 0) {
    Distribute j = s.justify_content;
    if (free < 0 && s.justify_content_safety == OverflowAlign::Safe) j = Distribute::Start;
    distribute_free(j, free, n, dir_reverse_, lead, between);
  }
  float pos = lead;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items_[i];
    pos += it.margin[ms];
    it.main_off = pos;
    pos += it.target + it.margin[me] + between;
  }
}

void FlexLayout::align_cross() {
  const Style& s = style();
  // Lines.
  float total = 0;
  for (std::size_t l = 0; l < line_count_; ++l) total += lines_[l].cross;
  if (line_count_ > 1) total += gap_[c_] * static_cast<float>(line_count_ - 1);
  float free = inner_[c_] - total;
  float lead = 0;
  float between = gap_[c_];
  const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  if (wrap_ && line_count_ > 0) {
    Distribute a = s.align_content;
    if (free < 0 && s.align_content_safety == OverflowAlign::Safe) a = Distribute::Start;
    distribute_free(a, free, line_count_, wrap_reverse, lead, between);
  }
  float pos = lead;
  for (std::size_t l = 0; l < line_count_; ++l) {
    lines_[l].cross_off = pos;
    pos += lines_[l].cross + between;
  }

  // Items within their lines.
  const int cs_side = cross_rev_ ? c_ + 2 : c_;
  const int ce_side = cross_rev_ ? c_ : c_ + 2;
  for (std::size_t l = 0; l < line_count_; ++l) {
    Line& line = lines_[l];
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items_[i];
      float outer = it.cross + margin_sum(it, c_);
      float f = line.cross - outer;
      float off = 0;
      bool auto_s = it.margin_auto[cs_side];
      bool auto_e = it.margin_auto[ce_side];
      if (auto_s || auto_e) {
        if (f > 0) {
          if (auto_s && auto_e) {
            it.margin[cs_side] = f / 2;
            it.margin[ce_side] = f / 2;
          } else if (auto_s) {
            it.margin[cs_side] = f;
          } else {
            it.margin[ce_side] = f;
          }
        } else if (auto_s && auto_e) {
          it.margin[ce_side] += f;  // start margin stays 0
        }
        off = it.margin[cs_side];
      } else {
        Align a = it.align;
        if (f < 0 && it.safety == OverflowAlign::Safe) a = Align::Start;
        bool item_rtl = impl_.nodes[it.id].rtl;
        bool self_flip = !row_ && item_rtl != node().rtl;
        switch (a) {
          case Align::FlexEnd:
            off = f;
            break;
          case Align::Center:
            off = f / 2;
            break;
          case Align::Start:
            off = wrap_reverse ? f : 0;
            break;
          case Align::End:
            off = wrap_reverse ? 0 : f;
            break;
          case Align::SelfStart:
            off = (wrap_reverse != self_flip) ? f : 0;
            break;
          case Align::SelfEnd:
            off = (wrap_reverse != self_flip) ? 0 : f;
            break;
          case Align::Baseline: {
            off = line.max_baseline - baseline_distance(it, it.cross);
            break;
          }
          default:
            off = 0;
            break;
        }
        off += it.margin[cs_side];
      }
      it.cross_off = line.cross_off + off;
    }
  }
}

float FlexLayout::static_offset(float free, bool main_axis, Align self_align, Distribute justify, bool item_rtl) const {
  const Style& s = impl_.nodes[id_].style;
  const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
  if (main_axis) {
    switch (justify) {
      case Distribute::Start:
        return dir_reverse_ ? free : 0;
      case Distribute::End:
        return dir_reverse_ ? 0 : free;
      case Distribute::FlexEnd:
        return free;
      case Distribute::Center:
      case Distribute::SpaceAround:
      case Distribute::SpaceEvenly:
        return free / 2;
      default:
        return 0;
    }
  }
  bool self_flip = !row_ && item_rtl != impl_.nodes[id_].rtl;
  switch (self_align) {
    case Align::FlexEnd:
      return free;
    case Align::Center:
      return free / 2;
    case Align::Start:
      return wrap_reverse ? free : 0;
    case Align::End:
      return wrap_reverse ? 0 : free;
    case Align::SelfStart:
      return (wrap_reverse != self_flip) ? free : 0;
    case Align::SelfEnd:
      return (wrap_reverse != self_flip) ? 0 : free;
    default:
      return 0;
  }
}

void FlexLayout::place_absolute(NodeId child) {
  impl_.touch(child);  // its direction is read before it is laid out
  const Style& s = style();
  const Style& cs = impl_.nodes[child].style;
  // Containing block: this node's padding box.
  const float cb[2] = {known_[0] - box_.bor[0] - box_.bor[2], known_[1] - box_.bor[1] - box_.bor[3]};
  Box cbox = resolve_box(cs, cb[0]);
  float margin[4];
  bool margin_auto[4];
  float inset[4];
  for (int i = 0; i < 4; ++i) {
    margin_auto[i] = side(cs.margin, i).is_auto();
    margin[i] = or_zero(resolve(side(cs.margin, i), cb[0]));
    inset[i] = resolve(side(cs.inset, i), cb[i % 2]);
  }
  float pb[2] = {cbox.pb(0), cbox.pb(1)};
  float size[2];
  float mn[2];
  float mx[2];
  AvailableSpace avail[2];
  // Keyword limits: stretch fills the space between the insets, content
  // keywords take the content's widths (on heights they set no limit).
  auto keyword_limit = [&](const Length& l, int a, float fill) {
    if (l.unit == Unit::Stretch) return fill;
    const bool content = l.unit == Unit::MinContent || l.unit == Unit::MaxContent || l.unit == Unit::FitContent;
    if (!content || a == 1) return kUndefined;
    auto width = [&](AvailableSpace space) {
      LayoutInput wi;
      wi.parent_w = cb[0];
      wi.parent_h = cb[1];
      wi.avail_w = space;
      wi.content_only = 1;
      wi.axes = 1;
      return impl_.compute_node(child, wi).size.width;
    };
    const float lo = width(AvailableSpace::min_content());
    if (l.unit == Unit::MinContent) return lo;
    const float hi = width(AvailableSpace::max_content());
    return l.unit == Unit::MaxContent ? hi : std::max(lo, std::min(hi, fill));
  };
  for (int a = 0; a < 2; ++a) {
    float margins = margin[a] + margin[a + 2];
    const float fill = std::max(0.0F, cb[a] - or_zero(inset[a]) - or_zero(inset[a + 2]) - margins);
    mn[a] = box_size(cs, min_of(cs, a), cb[a], pb[a]);
    mx[a] = box_size(cs, max_of(cs, a), cb[a], pb[a]);
    if (impl_.nodes[child].sizing_keywords) {
      if (!defined(mn[a])) mn[a] = keyword_limit(min_of(cs, a), a, fill);
      if (!defined(mx[a])) mx[a] = keyword_limit(max_of(cs, a), a, fill);
    }
    size[a] = box_size(cs, size_of(cs, a), cb[a], pb[a]);
    const Unit u = size_of(cs, a).unit;
    if (!defined(size[a]) && defined(inset[a]) && defined(inset[a + 2]) &&
        (u == Unit::Auto || u == Unit::Stretch)) {
      size[a] = cb[a] - inset[a] - inset[a + 2] - margins;
    } else if (!defined(size[a]) && u == Unit::Stretch) {
      size[a] = cb[a] - or_zero(inset[a]) - or_zero(inset[a + 2]) - margins;
    }
    if (defined(size[a])) size[a] = std::max(pb[a], clamp_size(size[a], mn[a], mx[a]));
    avail[a] = AvailableSpace::definite(fill);
  }
  if (size_of(cs, 0).unit == Unit::MaxContent) avail[0] = AvailableSpace::max_content();
  if (size_of(cs, 0).unit == Unit::MinContent) avail[0] = AvailableSpace::min_content();
  LayoutInput ci;
  ci.known_w = size[0];
  ci.known_h = size[1];
  ci.parent_w = cb[0];
  ci.parent_h = cb[1];
  ci.avail_w = avail[0];
  ci.avail_h = avail[1];
  if (!defined(size[0]) || !defined(size[1])) {
    LayoutOutput o = impl_.compute_node(child, ci);
    if (!defined(size[0])) size[0] = std::max(pb[0], clamp_size(o.size.width, mn[0], mx[0]));
    if (!defined(size[1])) size[1] = std::max(pb[1], clamp_size(o.size.height, mn[1], mx[1]));
    ci.known_w = size[0];
    ci.known_h = size[1];
  }
  ci.avail_w = AvailableSpace::definite(size[0]);
  ci.avail_h = AvailableSpace::definite(size[1]);
  ci.perform = true;

  float pos[2];
  for (int a = 0; a < 2; ++a) {
    float outer = size[a] + margin[a] + margin[a + 2];
    if (defined(inset[a]) && defined(inset[a + 2]) && (margin_auto[a] || margin_auto[a + 2])) {
      float f = cb[a] - inset[a] - inset[a + 2] - outer;
      if (margin_auto[a] && margin_auto[a + 2]) {
        margin[a] = f / 2;
        margin[a + 2] = f / 2;
      } else if (margin_auto[a]) {
        margin[a] = f;
      } else {
        margin[a + 2] = f;
      }
    }
    if (defined(inset[a])) {
      pos[a] = box_.bor[a] + inset[a] + margin[a];
    } else if (defined(inset[a + 2])) {
      pos[a] = box_.bor[a] + cb[a] - inset[a + 2] - margin[a + 2] - size[a];
    } else {
      // Static position: as if the sole item of this container.
      bool main_axis = a == m_;
      bool rev = main_axis ? main_rev_ : cross_rev_;
      float free = inner_[a] - outer;
      Align al = cs.align_self == Align::Auto ? s.align_items : cs.align_self;
      if (al == Align::Stretch) al = Align::FlexStart;
      if (al == Align::Baseline) al = Align::Start;
      const OverflowAlign safety = cs.align_self == Align::Auto ? s.align_items_safety : cs.align_self_safety;
      // Browsers honour `safe` here for align-self only.
      if (free < 0 && !main_axis && safety == OverflowAlign::Safe) al = Align::Start;
      float off = static_offset(free, main_axis, al, s.justify_content, impl_.nodes[child].rtl);
      int start_side = rev ? a + 2 : a;
      off += margin[start_side];
      pos[a] = rev ? box_.start(a) + inner_[a] - off - size[a] : box_.start(a) + off;
    }
  }
  Layout& cl = impl_.unrounded[child];
  cl.x = pos[0];
  cl.y = pos[1];
  cl.width = size[0];
  cl.height = size[1];
  cl.margin_left = margin[0];
  cl.margin_top = margin[1];
  cl.margin_right = margin[2];
  cl.margin_bottom = margin[3];
  impl_.perform_parent = frame_;
  impl_.compute_node(child, ci);
}


// std::round (half away from zero) without the library call; exact for
// every float.
float round_half_away(float v) {
  if (!(std::fabs(v) < 8388608.0F)) return v;  // 2^23 and up are whole; inf, NaN
  float t = static_cast<float>(static_cast<std::int32_t>(v));
  const float d = v - t;  // exact
  if (d >= 0.5F) {
    t += 1.0F;
  } else if (d <= -0.5F) {
    t -= 1.0F;
  }
  return std::copysign(t, v);
}

float Tree::Impl::snap(float v) const {
  if (!round) return v;
  if (scale == 1.0F) return round_half_away(v);  // v * 1 / 1 == v exactly
  return round_half_away(v * scale) / scale;
}

namespace {

// round_half_away on four lanes at once, lane for lane the same operations.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

F4 round_half_away4(F4 v) {
  const I4 bits = reinterpret_cast<I4>(v);
  const I4 sign = bits & static_cast<std::int32_t>(0x80000000U);
  const F4 mag = reinterpret_cast<F4>(bits & 0x7FFFFFFF);
  const I4 small = mag < 8388608.0F;  // false for inf and NaN, which stay as they are
  const F4 vs = small ? v : F4{};     // keeps the conversion in range
  F4 t = __builtin_convertvector(__builtin_convertvector(vs, I4), F4);
  const F4 d = vs - t;
  t = d >= 0.5F ? t + 1.0F : t;
  t = d <= -0.5F ? t - 1.0F : t;
  const F4 r = reinterpret_cast<F4>((reinterpret_cast<I4>(t) & 0x7FFFFFFF) | sign);
  return small ? r : v;
}

// Layout's box-edge fields, content_width through margin_bottom, are snapped
// as one block.
constexpr std::size_t kEdgeFields = 14;
static_assert(sizeof(Layout) == (4 + kEdgeFields) * sizeof(float));
static_assert(offsetof(Layout, content_width) == 4 * sizeof(float));

}  // namespace

Tree::Impl::Frame Tree::Impl::round_node(NodeId id, const Frame& f) {
  const Layout& u = unrounded[id];
  Layout& r = rounded[id];
  const float ax = f.abs_x + u.x;
  const float ay = f.abs_y + u.y;
  // Lanes: left, top, right, bottom edges, then the edge fields.
  F4 v[5];
  float* lanes = reinterpret_cast<float*>(v);
  lanes[0] = ax;
  lanes[1] = ay;
  lanes[2] = ax + u.width;
  lanes[3] = ay + u.height;
  std::memcpy(lanes + 4, reinterpret_cast<const char*>(&u) + offsetof(Layout, content_width),
              kEdgeFields * sizeof(float));
  lanes[18] = 0.0F;
  lanes[19] = 0.0F;
  if (round) {
    if (scale == 1.0F) {
      // v * 1 / 1 == v exactly, so the common scale skips both.
      for (F4& x : v) x = round_half_away4(x);
    } else {
      const float sc = scale;
      for (F4& x : v) x = round_half_away4(x * sc) / sc;
    }
  }
  r.x = lanes[0] - f.snapped_x;
  r.y = lanes[1] - f.snapped_y;
  r.width = lanes[2] - lanes[0];
  r.height = lanes[3] - lanes[1];
  std::memcpy(reinterpret_cast<char*>(&r) + offsetof(Layout, content_width), lanes + 4,
              kEdgeFields * sizeof(float));
  return {id, ax, ay, lanes[0], lanes[1]};
}

void Tree::Impl::round_subtree(NodeId id, const Frame& parent) {
  std::vector<Frame>& frames = round_frames;
  frames.clear();
  frames.push_back({id, parent.abs_x, parent.abs_y, parent.snapped_x, parent.snapped_y});
  while (!frames.empty()) {
    Frame f = frames.back();
    frames.pop_back();
    Frame self = round_node(f.id, f);
    for (NodeId c = nodes[f.id].first_child; c != kNoNode; c = nodes[c].next) {
      frames.push_back({c, self.abs_x, self.abs_y, self.snapped_x, self.snapped_y});
    }
  }
}

namespace {

// The root's used width (and height where it is fixed) when its size, min or
// max uses a sizing keyword: the viewport is its containing block, as for a
// block, so stretch fills it and fit-content shrinks to fit it.
void size_keyword_root(Tree::Impl& impl, NodeId root, LayoutInput& in) {
  const Style& rs = impl.nodes[root].style;
  const Box b = resolve_box(rs, in.parent_w);
  const AvailableSpace avail[2] = {in.avail_w, in.avail_h};
  auto content_width = [&](AvailableKind kind) {
    LayoutInput wi;
    wi.parent_w = in.parent_w;
    wi.parent_h = in.parent_h;
    wi.avail_w = {kind, 0.0F};
    wi.content_only = 1;
    wi.axes = 1;
    return impl.compute_node(root, wi).size.width;
  };
  // Heights have no content size before layout: content keywords act as
  // auto there, and as no limit on min-height and max-height.
  auto value = [&](const Length& l, int a) {
    const float fill = avail[a].is_definite() ? avail[a].value : kUndefined;
    switch (l.unit) {
      case Unit::Stretch:
        return fill;
      case Unit::MinContent:
        return a == 0 ? content_width(AvailableKind::MinContent) : kUndefined;
      case Unit::MaxContent:
        return a == 0 ? content_width(AvailableKind::MaxContent) : kUndefined;
      case Unit::FitContent: {
        if (a == 1) return kUndefined;
        if (avail[0].kind == AvailableKind::MinContent) return content_width(AvailableKind::MinContent);
        const float hi = content_width(AvailableKind::MaxContent);
        return defined(fill) ? std::max(content_width(AvailableKind::MinContent), std::min(hi, fill)) : hi;
      }
      default:
        return box_size(rs, l, a == 0 ? in.parent_w : in.parent_h, b.pb(a));
    }
  };
  for (int a = 0; a < 2; ++a) {
    const float lo = value(min_of(rs, a), a);
    const float hi = value(max_of(rs, a), a);
    float sz = value(size_of(rs, a), a);
    if (!defined(sz) && a == 0) {
      // An auto width fills the viewport, like a block; else the content's.
      sz = size_of(rs, 0).is_auto() && avail[0].is_definite()
               ? avail[0].value
               : content_width(avail[0].kind == AvailableKind::MinContent ? AvailableKind::MinContent
                                                                          : AvailableKind::MaxContent);
    }
    if (!defined(sz) && (defined(lo) || defined(hi))) {
      LayoutInput hi_in = in;
      hi_in.content_only = 2;
      hi_in.axes = 2;
      sz = impl.compute_node(root, hi_in).size.height;
    }
    if (!defined(sz)) continue;
    const float v = std::max(b.pb(a), clamp_size(sz, lo, hi));
    (a == 0 ? in.known_w : in.known_h) = v;
  }
}

}  // namespace

void Tree::Impl::run(NodeId root, AvailableSpace width, AvailableSpace height, const ComputeOptions& options) {
  ++pass;
  if (pass == 0) {
    // Counter wrapped: make sure no stale cache looks current.
    for (Node& n : nodes) n.cache_pass = n.bits_pass = 0;
    pass = 1;
  }
  stats = {};
  reuse.begin_pass();
  round = options.round;
  scale = options.pixel_scale > 0 ? options.pixel_scale : 1.0F;

  touch(root);

  const Style& rs = nodes[root].style;
  const float cb_w = width.is_definite() ? width.value : kUndefined;
  const float cb_h = height.is_definite() ? height.value : kUndefined;
  float margin[4];
  for (int i = 0; i < 4; ++i) margin[i] = or_zero(resolve(side(rs.margin, i), cb_w));
  LayoutInput in;
  in.parent_w = cb_w;
  in.parent_h = cb_h;
  in.avail_w = shrink_avail(width, margin[0] + margin[2]);
  in.avail_h = shrink_avail(height, margin[1] + margin[3]);
  if (nodes[root].sizing_keywords && rs.display != Display::None) {
    size_keyword_root(*this, root, in);
  } else if (rs.width.is_auto() && in.avail_w.is_definite() && rs.display != Display::None) {
    // An auto-width root fills the viewport width, like a block.
    Box b = resolve_box(rs, cb_w);
    float w = clamp_size(in.avail_w.value, box_size(rs, rs.min_width, cb_w, b.pb(0)),
                         box_size(rs, rs.max_width, cb_w, b.pb(0)));
    in.known_w = std::max(w, b.pb(0));
  }
  // The used width is definite for the final layout (as in CSS), the height
  // only if it was definite to begin with: percentages of an auto height
  // stay unresolved.
  LayoutOutput sized;
  if (!defined(in.known_w)) {
    sized = compute_node(root, in);
    in.known_w = sized.size.width;
  }
  // Final layout rounds each node as it goes; the root's position is known
  // now, its size only afterwards.
  Layout& rl = unrounded[root];
  rl.x = margin[0];
  rl.y = margin[1];
  rl.margin_left = margin[0];
  rl.margin_top = margin[1];
  rl.margin_right = margin[2];
  rl.margin_bottom = margin[3];
  in.perform = true;
  perform_parent = {root, 0, 0, 0, 0};
  sized = compute_node(root, in);
  Layout& rl2 = unrounded[root];
  rl2.width = sized.size.width;
  rl2.height = sized.size.height;
  round_node(root, {root, 0, 0, 0, 0});
}

}  // namespace engine::layout
