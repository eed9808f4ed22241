#pragma once

// Private state of engine::layout::Tree shared by the arena code and the
// flex algorithm.

#include "engine/layout.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace engine::layout {

struct LayoutInput {
  float known_w = kUndefined;  // border box
  float known_h = kUndefined;
  float parent_w = kUndefined;  // containing block (content box) for percentages
  float parent_h = kUndefined;
  AvailableSpace avail_w{};  // for the border box
  AvailableSpace avail_h{};
  bool perform = false;  // place children and write their results
  // The caller reads the first baseline of the result. Not part of the cache
  // key: an entry computed with a baseline answers requests without one.
  bool baseline = false;
  // Bit per axis (1 = width, 2 = height): size the content as if that axis'
  // width/height and min/max were auto (content size suggestions).
  std::uint8_t content_only = 0;
  // Bit per axis: the known size is used for layout, but percentages of
  // children resolve as if it were indefinite.
  std::uint8_t indefinite = 0;
  // Bit per axis: the sizes the caller reads. Not part of the cache key: an
  // entry answers requests for the axes it has.
  std::uint8_t axes = 3;
};

struct LayoutOutput {
  Size size{};
  float baseline = kUndefined;  // first baseline from the border-box top
  std::uint8_t axes = 3;  // bit per axis: which of size is computed
};

// The cache key of a normalised LayoutInput (everything but perform and
// baseline), compared as raw bytes: floats are canonical (one NaN, no -0) so
// byte equality is the same as comparing the inputs value by value.
struct CacheKey {
  float known_w;
  float known_h;
  float parent_w;
  float parent_h;
  float avail_w;
  float avail_h;
  AvailableKind kind_w;
  AvailableKind kind_h;
  std::uint8_t content_only;
  std::uint8_t indefinite;
  std::uint32_t zero;  // keeps the struct free of padding

  friend bool operator==(const CacheKey& a, const CacheKey& b) { return std::memcmp(&a, &b, sizeof(CacheKey)) == 0; }
};
static_assert(sizeof(CacheKey) == 32);

inline float key_float(float v) { return std::isnan(v) ? kUndefined : v + 0.0F; }  // -0 + 0 is +0

struct CacheEntry {
  CacheKey key;
  LayoutOutput output;
  bool baseline = false;  // output.baseline was computed
};

inline constexpr std::size_t kCacheSlots = 6;

// Left uninitialised when a slot is added (every node adds one each frame):
// only the first Node::cache_used entries of the current pass are read, and
// each is written whole first.
struct NodeCache {
  NodeCache() {}  // NOLINT(modernize-use-equals-default): = default would zero the entries
  CacheEntry* entries() { return std::launder(reinterpret_cast<CacheEntry*>(raw)); }
  const CacheEntry* entries() const { return std::launder(reinterpret_cast<const CacheEntry*>(raw)); }
  alignas(CacheEntry) unsigned char raw[sizeof(CacheEntry) * kCacheSlots];
};

// Results kept across passes (and Tree::clear()) for subtrees with a content
// hash, keyed by (hash, CacheKey, final layout or not). A sizing entry holds
// the output; a final-layout entry also holds the node's own unrounded fields
// and, per child, its unrounded position and the input it was laid out with,
// so a hit replays them and the children hit one level down.
struct ReuseChild {
  enum Kind : std::uint8_t {
    Performed,    // positioned, then laid out with `input`
    ZeroSubtree,  // display none: the whole subtree gets an empty layout
    ZeroSelf,     // a child of a measured leaf: only the child is emptied
  };
  float pos[8];  // x, y, width, height, margin left, top, right, bottom
  LayoutInput input;
  Kind kind = Performed;
};

struct ReuseEntry {
  std::uint64_t hash = 0;  // 0: empty slot
  CacheKey key{};
  LayoutOutput output{};
  std::uint32_t gen = 0;  // pass generation that last used it
  std::uint32_t first_child = 0;  // into ReuseCache::children
  std::uint32_t child_count = 0;
  bool perform = false;
  bool baseline = false;  // output.baseline was computed
  float own[10] = {};  // Layout from content_width through padding_bottom
};

class ReuseCache {
 public:
  // The entry for the key, stamped as used this generation; null if none.
  ReuseEntry* find(std::uint64_t hash, const CacheKey& key, bool perform);
  // Adds or replaces the entry for the key.
  ReuseEntry& put(std::uint64_t hash, const CacheKey& key, bool perform);
  // Gives a final-layout entry its child records.
  void add_children(ReuseEntry& e, const ReuseChild* c, std::size_t n);
  // Starts a pass generation; drops entries unused in the last two once
  // they make up too much of the table.
  void begin_pass();
  std::size_t size() const { return count_; }
  std::vector<ReuseChild> children;  // pool the entries index into

 private:
  std::size_t slot_of(std::uint64_t hash, const CacheKey& key, bool perform) const;
  void rebuild(std::size_t capacity, bool drop_stale);
  void stamp(ReuseEntry& e);

  std::vector<ReuseEntry> slots_;  // open addressing, power-of-two size
  std::size_t count_ = 0;
  std::size_t used_ = 0;  // entries stamped this generation
  std::size_t used_children_ = 0;  // their children
  std::uint32_t gen_ = 1;
};

// What layout reads on every visit. Rarely used data (callbacks, results,
// the size cache) lives in parallel arrays of Tree::Impl, indexed by id, so
// walking the tree touches fewer cache lines.
struct Node {
  Style style;
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId next = kNoNode;
  NodeId prev = kNoNode;
  std::uint32_t child_count = 0;
  bool alive = false;
  bool rtl = false;  // resolved direction for the current pass
  bool has_measure = false;
  bool has_baseline = false;
  // Style summaries for cache keys. percent_inside is redone every pass (it
  // depends on the children); the rest when the style changed (see `derived`).
  bool percent_self = true;  // own size/padding/border use percentages
  bool percent_inside = true;  // children or gaps use percentages of this box
  std::uint8_t content_axes = 3;  // axes where LayoutInput::content_only matters
  bool percent_margin = true;  // margins use percentages
  // Per-pass size cache state; valid when cache_pass == the tree's pass counter.
  std::uint8_t cache_used = 0;
  std::uint8_t cache_next = 0;
  std::uint32_t cache_pass = 0;
  std::uintptr_t context = 0;
  // Style values resolved where they use no percentages (see percent_self /
  // percent_margin): border-box sizes, or NaN when not definite.
  float pad[4] = {};  // left, top, right, bottom
  float bor[4] = {};
  float pb[2] = {};  // padding + border per axis
  float margin[4] = {};  // auto resolves to 0
  float min_size[2] = {};
  float max_size[2] = {};
  float size[2] = {};
  float item_size[2] = {};  // size clamped by min/max and padding + border
  bool margin_auto[4] = {};
  // Which style lengths use percentages, for the pass in bits_pass.
  std::uint8_t style_bits = 0;
  std::uint32_t bits_pass = 0;
  bool has_inset = false;  // some inset is not auto
  bool sizing_keywords = false;  // some size, min or max is min-content, max-content, fit-content or stretch
  bool derived = false;  // the style summaries were taken in an earlier pass
  bool kept_style = false;  // Tree::Impl::derived_from holds the style they were taken from
  std::uint64_t hash = 0;  // content hash (Tree::set_content_hash); 0 = none
};

// The last final-layout input of a node, for recording its parent's results.
struct Performed {
  std::uint32_t pass = 0;
  LayoutInput input;
};

struct Tree::Impl {
  std::vector<Node> nodes;
  // Parallel to `nodes`.
  std::vector<NodeCache> caches;
  std::vector<Layout> unrounded;
  std::vector<Layout> rounded;
  std::vector<MeasureFunc> measures;
  std::vector<BaselineFunc> baselines;
  std::vector<Performed> performed;
  // Copy of each node's style as of its last style summary, from its second
  // pass on (grown on demand).
  std::vector<Style> derived_from;
  ReuseCache reuse;

  std::vector<NodeId> free_ids;
  std::size_t live = 0;
  std::uint32_t pass = 0;
  ComputeStats stats{};

  // Rounding settings of the current pass.
  bool round = true;
  float scale = 1.0F;

  // Scratch reused between passes to avoid allocation.
  std::vector<NodeId> stack;
  struct Frame {
    NodeId id;
    float abs_x;  // unrounded absolute position of the parent's border box
    float abs_y;
    float snapped_x;  // rounded absolute position of the parent's border box
    float snapped_y;
  };
  std::vector<Frame> round_frames;
  std::vector<ReuseChild> reuse_scratch;
  // The parent's absolute position, handed to a child's final layout so it
  // can round its own results (id unused).
  Frame perform_parent{};

  NodeId add_slot();
  void reset_slot(NodeId id);
  // First visit of a node in a pass sets up its per-pass state.
  void touch(NodeId id) {
    if (nodes[id].cache_pass != pass) first_touch(id);
  }
  void first_touch(NodeId id);
  LayoutOutput compute_node(NodeId id, const LayoutInput& in);
  [[gnu::noinline]] LayoutOutput layout_node(NodeId id, const LayoutInput& raw, const CacheKey& key);
  [[gnu::noinline]] LayoutOutput layout_reused(NodeId id, const LayoutInput& raw, const CacheKey& key);
  void remember(NodeId id, const CacheKey& key, bool baseline, const LayoutOutput& out);
  // Final layout from a reuse entry: writes the recorded results, lays the
  // children out with their recorded inputs and rounds.
  LayoutOutput replay(NodeId id, const ReuseEntry& e);
  // Records the final layout just done of `id` unless it cannot be replayed.
  void record(NodeId id, const CacheKey& key, const LayoutInput& in, const LayoutOutput& out);
  LayoutOutput layout_leaf(NodeId id, const LayoutInput& in);
  void run(NodeId root, AvailableSpace width, AvailableSpace height, const ComputeOptions& options);
  float snap(float v) const;
  // Rounds the results of `id` from its parent's absolute position; returns
  // its own absolute unrounded and rounded origin.
  Frame round_node(NodeId id, const Frame& parent);
  // Rounds the whole subtree of `id` (nodes that final layout did not visit).
  void round_subtree(NodeId id, const Frame& parent);
};

}  // namespace engine::layout
