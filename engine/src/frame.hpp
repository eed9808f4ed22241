#pragma once

// The laid-out frame of a window: the rendered element tree, its layout nodes
// and the geometry used by painting and hit-testing.

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/element.hpp"
#include "engine/layout.hpp"
#include "engine/text.hpp"

class QPainter;
class QImage;

namespace engine {

class ImageCache;

// The clip of a node that nothing clips.
inline constexpr Bounds kEverywhere{-1.0e7F, -1.0e7F, 2.0e7F, 2.0e7F};

// The overlap of two boxes (zero-sized where they don't meet).
inline Bounds intersect(Bounds a, Bounds b) {
  const float x0 = std::max(a.x, b.x);
  const float y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.right(), b.right());
  const float y1 = std::min(a.bottom(), b.bottom());
  return {x0, y0, std::max(0.0F, x1 - x0), std::max(0.0F, y1 - y0)};
}

struct FrameNode {
  ElementData* d = nullptr;
  int parent = -1;
  int first_child = -1;  // children are linked, in paint order
  int last_child = -1;
  int next_sibling = -1;
  int child_count = 0;
  layout::NodeId lid = layout::kNoNode;
  const TextStyle* text = nullptr;  // resolved text style (shared with the parent when unrefined)
  std::uint64_t key = 0;            // identity across frames: a hash of the id, or of the parent's key and child index
  Bounds bounds{};                  // border box in window coordinates (scroll applied)
  Bounds clip{};                    // what ancestors leave visible
  std::shared_ptr<detail::ScrollState> scroll;  // for scroll containers
  bool hovered = false;
  bool rtl = false;                 // resolved layout direction
  // Text leaves: measurements memoised for this frame's layout passes.
  std::shared_ptr<const ShapedText> unbounded;
  std::shared_ptr<const ShapedText> wrapped;  // at last_wrap
  float last_wrap = -1.0F;
};

// A list whose elements stay where they are as it grows, and whose blocks
// are kept when it is cleared, for the next frame.
template <class T>
class StableList {
 public:
  template <class... A>
  T& emplace_back(A&&... args) {
    const std::size_t block = size_ / kBlock;
    if (block == blocks_.size()) blocks_.push_back(std::make_unique<std::optional<T>[]>(kBlock));
    std::optional<T>& slot = blocks_[block][size_ % kBlock];
    slot.emplace(std::forward<A>(args)...);
    ++size_;
    return *slot;
  }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) blocks_[i / kBlock][i % kBlock].reset();
    size_ = 0;
  }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kBlock = 256;
  std::vector<std::unique_ptr<std::optional<T>[]>> blocks_;
  std::size_t size_ = 0;
};

struct Frame {
  std::deque<Element> storage;  // rendered roots (the window's and embedded views')
  std::vector<FrameNode> nodes;   // pre-order = paint order
  StableList<TextStyle> styles;   // resolved text styles the nodes point at
  layout::Tree tree;
  std::unordered_set<std::uint64_t> views;  // entities rendered into this frame
  // Element::memo keys, outermost only: the element (null once taken) and its node.
  struct Memo {
    Element* element = nullptr;
    int node = -1;
  };
  std::unordered_map<std::uint64_t, Memo> memos;
  TextSystem* text_system = nullptr;
  ImageCache* images = nullptr;
  AssetSource* assets = nullptr;
  float scale = 1.0F;
  const Frame* previous = nullptr;  // while this frame is built and laid out: the one it replaces

  // The first node with the id, or -1. The index is built on the first
  // lookup: most frames are never asked.
  int find_id(std::string_view id) const {
    if (!by_id_built) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].d->id.empty()) by_id.emplace(nodes[i].d->id, static_cast<int>(i));
      }
      by_id_built = true;
    }
    const auto it = by_id.find(id);
    return it == by_id.end() ? -1 : it->second;
  }

  // Empties the frame but keeps its storage for the next one.
  void clear() {
    nodes.clear();
    storage.clear();
    styles.clear();
    tree.clear();
    by_id.clear();
    by_id_built = false;
    views.clear();
    memos.clear();
    previous = nullptr;
  }

 private:
  // Keys view the elements' ids, which live as long as the frame's storage.
  mutable std::unordered_map<std::string_view, int> by_id;
  mutable bool by_id_built = false;
};

// Decoded images and rasterised SVGs, by asset path and device size.
class ImageCache {
 public:
  ImageCache();
  ~ImageCache();
  // Natural size in pixels; nullopt when the asset is missing or unreadable.
  std::optional<Bounds> natural_size(AssetSource* assets, const std::string& path, bool is_svg);
  // The image scaled smoothly to `width` x `height` device pixels (null image when missing).
  const QImage& scaled(AssetSource* assets, const std::string& path, bool is_svg, int width, int height);
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Paints the frame; with `areas`, only inside them (each clipped to), so that
// a retained surface can repaint just what changed. What opaque boxes painted
// later cover is not drawn, unless `skip_covered` is off.
void paint_frame(Frame& frame, QPainter& painter, std::span<const Bounds> areas = {}, bool skip_covered = true);

// What a retained surface last showed, tile by tile: a hash of everything
// painted into each tile, in paint order.
struct PaintedTiles {
  float width = 0.0F;
  float height = 0.0F;
  float scale = 0.0F;
  int columns = 0;
  int rows = 0;
  std::vector<std::uint64_t> tiles;
  std::uint64_t unkeyed_canvases = 0;  // canvases without a look key are new every frame
};

// The parts of a `width` x `height` window whose pixels differ between what
// `shown` holds and `frame` (everything when there is nothing to compare
// with); `shown` then holds the frame. Each area lies on whole device pixels.
std::vector<Bounds> damaged_areas(Frame& frame, float width, float height, PaintedTiles& shown);

// Where a text node's text is drawn: its shape, the top-left of that shape and
// the caret's bar, in window coordinates. Painting and queries agree through it.
struct TextPlacement {
  std::shared_ptr<const ShapedText> shaped;
  Point origin{};
  std::optional<Bounds> caret;
};
TextPlacement place_text(const Frame& frame, const FrameNode& n, const TextStyle& style);

}  // namespace engine
