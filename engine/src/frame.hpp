#pragma once

// The laid-out frame of a window: the rendered element tree, its layout nodes
// and the geometry used by painting and hit-testing.

#include <deque>
#include <memory>
#include <string>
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

struct FrameNode {
  ElementData* d = nullptr;
  int parent = -1;
  std::vector<int> children;
  layout::NodeId lid = layout::kNoNode;
  TextStyle text;          // resolved text style
  std::string key;         // identity across frames: the id, or the parent's key and child index
  Bounds bounds{};         // border box in window coordinates (scroll applied)
  Bounds clip{};           // what ancestors leave visible
  std::shared_ptr<detail::ScrollState> scroll;  // for scroll containers
  bool hovered = false;
  // Text leaves: measurements memoised for this frame's layout passes.
  std::shared_ptr<const ShapedText> unbounded;
  std::shared_ptr<const ShapedText> wrapped;  // at last_wrap
  float last_wrap = -1.0F;
};

struct Frame {
  std::deque<Element> storage;  // rendered roots (the window's and embedded views')
  std::vector<FrameNode> nodes;   // pre-order = paint order
  layout::Tree tree;
  std::unordered_map<std::string, int> by_id;
  std::unordered_set<std::uint64_t> views;  // entities rendered into this frame
  TextSystem* text_system = nullptr;
  ImageCache* images = nullptr;
  AssetSource* assets = nullptr;
  float scale = 1.0F;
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

void paint_frame(Frame& frame, QPainter& painter);

}  // namespace engine
