/*
 * Turns a tree of elements into a frame and keeps that frame until a change calls for another. A
 * render asks the root view for elements, flattens them into nodes with parents ahead of their
 * children, computes the layout and derives window coordinates, which painting, hit testing and
 * the inspection calls then read. Press, release, wheel and key events first bring the frame up to
 * date, then find a node and its ancestors and run their listeners inside an app update. While
 * listeners run no new frame is made, so the node indices held by the dispatch loops stay valid.
 */
#include "engine/window.hpp"

#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "frame.hpp"
#include "hash.hpp"
#include "prefetch.hpp"
#include "text_internal.hpp"

namespace engine {

namespace L = engine::layout;
using detail::float_key;
using detail::mix_key;
using detail::string_key;
using detail::text_style_key;

namespace {

bool is_scroll(const L::Style& s) { return s.overflow_x == L::Overflow::Scroll || s.overflow_y == L::Overflow::Scroll; }

// True when the element overrides no text property, which lets build() share the parent's style
// instead of copying it. A property added to the refinement has to be tested here too, or an
// element that sets just that one would lose it.
bool refines_nothing(const TextStyleRefinement& r) {
  return !r.families && !r.size && !r.weight && !r.color && !r.align && !r.wrap && !r.strikethrough && !r.line_height &&
         !r.break_anywhere;
}

// Depends on the id alone, not on parent or position, so an element with an id keeps its key when
// it moves within the tree. Elements that share an id share a key.
std::uint64_t id_key(const std::string& id) { return mix_key(0x1d0c5e7a11ULL, std::hash<std::string>{}(id)); }
// Seed of the positional keys. A node without an id mixes its parent's key with its child number,
// and the root has no parent to take a key from.
constexpr std::uint64_t kRootKey = 0x726f6f74ULL;

}  // namespace

// State that outlives a single frame, with the steps that build and query one. Node indices mean
// something just within the frame they came from; what has to be recognised in a later frame is
// remembered by key or id.
struct Window::Impl {
  Window& self;
  AnyView root;
  float width = 800.0F;
  float height = 600.0F;
  // The frame that painting and events use; null until the first render.
  std::unique_ptr<Frame> frame;
  std::unique_ptr<Frame> spare;  // the frame before, emptied; its storage is reused
  // Set by refresh() and cleared by render(). It starts true so that the first prepare() renders.
  bool dirty = true;
  // Makes prepare() return at once, as the running dispatch loop still indexes into the current
  // frame.
  bool dispatching = false;
  // Read after a node's listeners have all run: stopping spares the outer nodes, not the other
  // listeners of the same node.
  bool stop = false;
  // Worked out anew by each render: true if some animation repeats or has not reached its end. It
  // keeps needs_render() true, so the next prepare() renders again.
  bool animating = false;
  std::uint64_t renders = 0;
  std::uint64_t paints = 0;
  std::weak_ptr<void> focused_state;  // the focused handle's state
  // Zero stands for no focus. Holding an id rather than a node lets the focus carry over from
  // frame to frame.
  std::uint64_t focused_id = 0;
  // Last known pointer position, empty after the pointer left. It is kept because a render or a
  // scroll can move other nodes under a pointer that stays still.
  std::optional<Point> mouse;
  // Keys of the hovered path, innermost first, to compare with the path found next time, perhaps
  // in another frame.
  std::vector<std::uint64_t> hover_keys;
  CursorStyle cursor = CursorStyle::Arrow;
  // Clickable node that took the last left press. A key, because a render may come between press
  // and release and renumber the nodes.
  std::optional<std::uint64_t> pressed_key;
  // Start time by animation id. A render that does not meet an id drops its entry, so an animation
  // that comes back starts from the beginning.
  std::map<std::string, Instant> animation_starts;
  // Scroll states of containers that have an id but no handle of their own. The offset survives
  // renders, even those in which the container is absent.
  std::unordered_map<std::string, std::shared_ptr<detail::ScrollState>> id_scrolls;
  int memo_depth = 0;  // memo elements around the one being built
  int animated_depth = 0;  // animated elements around (or at) the one being built
  PaintedTiles shown;      // what take_damage() last saw
  std::uint64_t looks = 1;        // bumped by every render and repaint request
  std::uint64_t shown_looks = 0;  // `looks` when take_damage() last looked

  explicit Impl(Window& w) : self(w) {}

  App& app() { return self.app_; }

  // ---- building the frame -------------------------------------------------

  void build(Frame& f, Element& el, int parent, std::uint64_t key, std::unordered_set<std::string>& seen_anims,
             Instant now) {
    ElementData* d = &el.data();
    // A view gets no node of its own: what it renders takes its place under the same parent and
    // with the same key. Its entity id is noted so that on_notified() can tell whether the frame
    // shows it.
    if (d->kind == ElementKind::View) {
      if (!d->view.cell || !d->view.render) return;
      f.views.insert(d->view.entity_id());
      // The frame keeps the rendered element, since nodes hold pointers into its data long after
      // this call.
      f.storage.push_back(d->view.render(self, app()));
      build(f, f.storage.back(), parent, key, seen_anims, now);
      return;
    }
    const bool animated = d->animation != nullptr;
    if (animated) {
      ++animated_depth;
      auto& spec = *d->animation;
      seen_anims.insert(spec.id);
      // emplace() leaves an existing entry alone, so the clock starts at the first render that
      // meets the id and later renders read that same start.
      const Instant start = animation_starts.emplace(spec.id, now).first->second;
      // At least 1, so that a zero duration does not divide by zero.
      const double total = std::max<double>(1.0, static_cast<double>(spec.animation.duration.count()));
      double t = static_cast<double>((now - start).count()) / total;
      // A repeating animation keeps the fraction of its progress: 500 elapsed with a duration of
      // 200 gives 2.5, so t becomes 0.5. One that does not repeat stays at 1 once its time is over
      // and stops asking for frames.
      if (spec.animation.repeat) {
        t = t - std::floor(t);
        animating = true;
      } else if (t >= 1.0) {
        t = 1.0;
      } else {
        animating = true;
      }
      float eased = static_cast<float>(t);
      // Easing gets progress already limited to the range 0 to 1; its own result is passed to the
      // step as it is.
      if (spec.animation.easing) eased = spec.animation.easing(eased);
      if (spec.step) spec.step(el, eased);
      // The step had the whole element to change, so its data is fetched again before the node
      // stores the pointer.
      d = &el.data();
    }
    // Memo elements inside another are taken with it, never on their own.
    const int index = static_cast<int>(f.nodes.size());
    const bool memo = d->memo != 0 && memo_depth == 0;
    // Notes both the element and its node: take_memo() moves the element out, while memo_size()
    // reads the layout of the node.
    if (memo) f.memos.emplace(d->memo, Frame::Memo{&el, index});
    if (d->memo != 0) ++memo_depth;
    // The node is added before its children are built, so nodes lie in depth-first order and a
    // parent's index is below those of its descendants. update_geometry() and hit() depend on this
    // order.
    f.nodes.emplace_back();
    {
      FrameNode& n = f.nodes.back();
      n.d = d;
      n.parent = parent;
      n.key = d->id.empty() ? key : id_key(d->id);
      const TextStyle* inherited = parent >= 0 ? f.nodes[static_cast<std::size_t>(parent)].text : nullptr;
      if (inherited != nullptr && refines_nothing(d->text_style)) {
        n.text = inherited;
      } else {
        // Nodes, and children that refine nothing, point straight into this storage, so a style
        // must keep its address while later ones are added.
        TextStyle& style = f.styles.emplace_back(inherited != nullptr ? *inherited : TextStyle{});
        style.refine(d->text_style);
        n.text = &style;
      }
      const L::Direction dir = d->box.layout.direction;
      // An inherited direction takes the parent's resolved value, not its declared one, so a
      // single Rtl reaches down any number of levels. A root that inherits is not right-to-left.
      n.rtl = dir == L::Direction::Rtl ||
              (dir == L::Direction::Inherit && parent >= 0 && f.nodes[static_cast<std::size_t>(parent)].rtl);
      n.lid = f.tree.create_node(d->box.layout);
      f.tree.set_context(n.lid, static_cast<std::uintptr_t>(index));
    }
    // Children form a linked list of node indices. last_child lets a child be added without
    // walking the list, and the layout tree receives the children in the same order.
    if (parent >= 0) {
      FrameNode& p = f.nodes[static_cast<std::size_t>(parent)];
      if (p.last_child >= 0) {
        f.nodes[static_cast<std::size_t>(p.last_child)].next_sibling = index;
      } else {
        p.first_child = index;
      }
      p.last_child = index;
      ++p.child_count;
      f.tree.append_child(p.lid, f.nodes[static_cast<std::size_t>(index)].lid);
    }
    // Measuring happens later, during compute(), when nodes may have moved because more were
    // added. The callbacks therefore hold the frame and an index, not a reference to the node.
    Frame* fp = &f;
    const L::NodeId lid = f.nodes[static_cast<std::size_t>(index)].lid;
    switch (d->kind) {
      case ElementKind::Text:
        f.tree.set_measure(lid, [fp, index](const L::MeasureInput& in) { return measure_text(*fp, index, in); });
        break;
      case ElementKind::Image:
      case ElementKind::Svg:
        f.tree.set_measure(lid, [fp, index](const L::MeasureInput& in) { return measure_image(*fp, index, in); });
        break;
      default: break;
    }
    // The element's own handle comes first, then the state stored under its id. With neither, the
    // container gets a new state in each frame, so its offset does not outlast the next render.
    if (is_scroll(d->box.layout)) {
      std::shared_ptr<detail::ScrollState> state;
      if (d->scroll) {
        state = d->scroll->state();
      } else if (!d->id.empty()) {
        auto& slot = id_scrolls[d->id];
        if (!slot) slot = std::make_shared<detail::ScrollState>();
        state = slot;
      } else {
        state = std::make_shared<detail::ScrollState>();
      }
      f.nodes[static_cast<std::size_t>(index)].scroll = std::move(state);
    }
    std::uint64_t child_no = 0;
    // Copied out now, because the recursive calls add nodes and could leave a reference into the
    // vector dangling.
    const std::uint64_t my_key = f.nodes[static_cast<std::size_t>(index)].key;
    // Children are built one after another: ask for their storage ahead.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = d->children.size();
    // With six children this asks for 0 to 3; the loop below then asks for 4 while building 0 and
    // for 5 while building 1.
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) detail::prefetch_lines(&d->children[i].data());
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) detail::prefetch_lines(&d->children[i + kAhead].data());
      // Numbering starts at 1 and counts siblings with ids too. Inserting a child shifts the keys
      // of later siblings without an id, while those with one keep theirs.
      build(f, d->children[i], index, mix_key(my_key, ++child_no), seen_anims, now);
    }
    // Has to follow the children, whose hashes are read back from the tree. A change deep down
    // thereby alters the hash of each ancestor.
    f.tree.set_content_hash(lid, content_hash(f, index));
    if (d->memo != 0) --memo_depth;
    if (animated) --animated_depth;
  }

  // Everything the layout of the node's subtree depends on, so that layout can
  // reuse the results of an earlier frame for it. The children are built.
  std::uint64_t content_hash(const Frame& f, int index) const {
    const FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
    const ElementData& d = *n.d;
    // The style hash is stored in the element, so one carried over to a later frame as a memo need
    // not hash its style again. Zero means not computed yet.
    std::uint64_t style = d.layout_hash;
    if (style == 0) {
      // Setting the lowest bit keeps a computed hash from being zero, which would read as missing.
      style = L::style_hash(d.box.layout) | 1;
      // An animation step may restyle the element (or its children) every frame.
      if (animated_depth == 0) n.d->layout_hash = style;
    }
    // The direction sits above the kind's bits: a kind numbered 2 contributes 0x2, or 0x102 when
    // it is right-to-left.
    std::uint64_t h = mix_key(style, static_cast<std::uint64_t>(d.kind) | (n.rtl ? 0x100U : 0U));
    switch (d.kind) {
      case ElementKind::Text:
        // The font generation is part of the key because other fonts can change the size of a text
        // whose words and style stayed the same.
        h = mix_key(mix_key(h, string_key(d.text)), text_style_key(*n.text, f.text_system->font_generation()));
        break;
      case ElementKind::Image:
      case ElementKind::Svg: {
        // The natural size, not just the path: a new asset source can change it.
        const auto size = f.images->natural_size(f.assets, d.text, d.kind == ElementKind::Svg);
        h = mix_key(h, string_key(d.text));
        // The height is shifted 32 bits up, beside the width. An image whose size is not known
        // hashes by path alone, so its hash changes once the size is there.
        if (size) h = mix_key(h, float_key(size->width) | float_key(size->height) << 32);
        break;
      }
      default: break;
    }
    for (int c = n.first_child; c >= 0; c = f.nodes[static_cast<std::size_t>(c)].next_sibling) {
      h = mix_key(h, f.tree.content_hash(f.nodes[static_cast<std::size_t>(c)].lid));
    }
    h = mix_key(h, static_cast<std::uint64_t>(n.child_count));
    return h != 0 ? h : 1;
  }

  // An unchanged text at the same place in the frame before has the same shapes.
  static bool take_old_shapes(Frame& f, int index) {
    FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
    // Matches by node index, which is quick but only a guess: after an insertion the index may
    // belong to another text. Font generation, kind, text and style are therefore all compared,
    // and a mismatch just means shaping anew. There is a previous frame only while render() is
    // running.
    const FrameNode* old = f.previous != nullptr && static_cast<std::size_t>(index) < f.previous->nodes.size()
                               ? &f.previous->nodes[static_cast<std::size_t>(index)]
                               : nullptr;
    if (old == nullptr || !old->unbounded || old->unbounded->font_generation != f.text_system->font_generation() ||
        old->d->kind != ElementKind::Text || old->d->text != n.d->text || !(*old->text == *n.text)) {
      return false;
    }
    // The three go together: wrapped is the shape for the width in last_wrap, and measure_text()
    // trusts that pair.
    n.unbounded = old->unbounded;
    n.wrapped = old->wrapped;
    n.last_wrap = old->last_wrap;
    return true;
  }

  // Shapes the text once without a width limit and answers from those metrics as long as it can;
  // only text that really breaks, and whose height is wanted, is shaped a second time.
  static L::Size measure_text(Frame& f, int index, const L::MeasureInput& in) {
    FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
    TextSystem& ts = *f.text_system;
    const TextStyle& style = *n.text;
    if (!n.unbounded) {
      // An unchanged page puts the same text at the same place: take its shape from
      // the frame before instead of looking it up.
      if (!take_old_shapes(f, index)) n.unbounded = ts.shape(n.d->text, style, INFINITY);
    }
    const TextMetrics& full = n.unbounded->metrics;
    float w = 0.0F;
    // NaN marks a width the layout has not fixed. A fixed one is taken as it is, even if it is
    // narrower than the longest unbreakable part.
    if (!std::isnan(in.known_width)) {
      w = in.known_width;
    } else if (!style.wrap) {
      w = full.max_content;
    } else if (in.available_width.kind == L::AvailableKind::MinContent) {
      w = full.min_content;
    } else if (in.available_width.kind == L::AvailableKind::MaxContent) {
      w = full.max_content;
    } else {
      // Takes the offered width, but no less than the text's minimum and no more than its full
      // length. With a minimum of 40 and a maximum of 200, an offer of 120 gives 120, 20 gives 40
      // and 500 gives 200.
      w = std::min(full.max_content, std::max(full.min_content, in.available_width.value));
    }
    if (!style.wrap || fits_on_one_line(full, w)) return {w, full.height};
    if (!(in.axes & 2U)) return {w, 0.0F};  // the height is not read: no need to wrap
    // Just the latest wrapped shape is kept, so repeated questions about one width cost a single
    // shaping, and a different width replaces it.
    if (n.last_wrap != w || !n.wrapped) {
      n.last_wrap = w;
      n.wrapped = ts.shape(n.d->text, style, w);
    }
    return {w, n.wrapped->metrics.height};
  }

  static L::Size measure_image(Frame& f, int index, const L::MeasureInput& in) {
    const FrameNode& n = f.nodes[static_cast<std::size_t>(index)];
    const auto size = f.images->natural_size(f.assets, n.d->text, n.d->kind == ElementKind::Svg);
    // An image of unknown or empty size takes no room by itself. The test also keeps zero out of
    // the divisions below.
    if (!size || size->width <= 0 || size->height <= 0) return {0.0F, 0.0F};
    // Height over width: a 200 by 100 image has 0.5, so a known width of 300 gives a height of
    // 150, and a known height of 50 gives a width of 100. If both are known, the width decides.
    const float aspect = size->height / size->width;
    if (!std::isnan(in.known_width)) return {in.known_width, in.known_width * aspect};
    if (!std::isnan(in.known_height)) return {in.known_height / aspect, in.known_height};
    return {size->width, size->height};
  }

  // Builds the new frame beside the old one, which has to stay intact until layout is done: the
  // layout cache and text shapes are taken from it, and its nodes still point at elements that
  // memos have moved over.
  void render() {
    std::unique_ptr<Frame> f = spare ? std::move(spare) : std::make_unique<Frame>();
    f->previous = frame.get();
    if (frame) {
      // The last frame's node count is the best guess for this one and saves growing step by step.
      f->nodes.reserve(frame->nodes.size());
      f->tree.reserve(frame->nodes.size());
    }
    if (frame) f->tree.take_reuse_cache(frame->tree);
    f->text_system = &app().text_system();
    f->images = &app().images();
    f->assets = app().assets();
    f->scale = self.scale_factor();
    // Cleared before the build, which sets it again for each animation that needs more frames.
    animating = false;
    std::unordered_set<std::string> seen;
    const Instant now = app().dispatcher().now();
    if (root.render) {
      f->views.insert(root.entity_id());
      app().begin_update();
      f->storage.push_back(root.render(self, app()));
      // The root element fills the window unless it sizes itself.
      build(*f, f->storage.back(), -1, kRootKey, seen, now);
      app().end_update();
    }
    // Must come after the build, when seen holds the animation ids of the whole tree.
    std::erase_if(animation_starts, [&](const auto& kv) { return !seen.contains(kv.first); });
    if (!f->nodes.empty()) {
      L::ComputeOptions opts;
      opts.round = true;
      opts.pixel_scale = f->scale;
      f->tree.compute(f->nodes.front().lid, L::AvailableSpace::definite(width), L::AvailableSpace::definite(height),
                      opts);
      // Text whose layout came from an earlier frame was not measured; painting
      // wants its shapes.
      for (std::size_t i = 0; i < f->nodes.size(); ++i) {
        const FrameNode& n = f->nodes[i];
        if (n.d->kind == ElementKind::Text && !n.unbounded) take_old_shapes(*f, static_cast<int>(i));
      }
    }
    f->text_system->end_frame();
    // Only borrowed for the build and layout; cleared before the old frame it points to is
    // emptied.
    f->previous = nullptr;
    // The old frame moves to spare first. Assigning to frame before that would destroy it along
    // with the storage meant for reuse.
    spare = std::move(frame);
    frame = std::move(f);
    // The old frame's elements go now (their listeners may hold views); its storage stays for the next render.
    if (spare) spare->clear();
    ++renders;
    ++looks;
    dirty = false;
    // New content may be shorter than what was scrolled through, so offsets are clamped to the new
    // limits. Hover comes after, since it needs the new bounds, and requests no repaint because
    // looks has already been raised.
    update_geometry(/*clamp=*/true);
    refresh_hover(false);
  }

  // Turns layout positions, which are relative to the parent, into window coordinates. One forward
  // pass is enough, as a parent's bounds and clip are final before its children come up. Needs no
  // new layout, so a scroll can call it alone.
  void update_geometry(bool clamp) {
    if (!frame) return;
    Frame& f = *frame;
    for (std::size_t i = 0; i < f.nodes.size(); ++i) {
      FrameNode& n = f.nodes[i];
      const L::Layout& l = f.tree.layout(n.lid);
      float ox = 0.0F;
      float oy = 0.0F;
      Bounds clip = kEverywhere;
      if (n.parent >= 0) {
        const FrameNode& p = f.nodes[static_cast<std::size_t>(n.parent)];
        const L::Layout& pl = f.tree.layout(p.lid);
        // A child at y 50 in a parent at y 100 that is scrolled by 30 ends up at 100 - 30 + 50 =
        // 120.
        ox = p.bounds.x;
        oy = p.bounds.y;
        if (p.scroll && n.d->box.layout.position != L::Position::Absolute) {
          ox -= p.scroll->offset.x;
          oy -= p.scroll->offset.y;
        } else if (p.scroll) {
          ox -= p.scroll->offset.x;
          oy -= p.scroll->offset.y;
        }
        clip = p.clip;
        const auto& ps = p.d->box.layout;
        Bounds pad{p.bounds.x + pl.border_left, p.bounds.y + pl.border_top,
                   p.bounds.width - pl.border_left - pl.border_right, p.bounds.height - pl.border_top - pl.border_bottom};
        // Each axis clips on its own, at the inner edge of the parent's border. Where only y is
        // cut, the x range of the clip passed down stays, so wide content can still stick out
        // sideways.
        if (ps.overflow_x != L::Overflow::Visible) clip = intersect(clip, {pad.x, clip.y, pad.width, clip.height});
        if (ps.overflow_y != L::Overflow::Visible) clip = intersect(clip, {clip.x, pad.y, clip.width, pad.height});
      }
      n.bounds = {ox + l.x, oy + l.y, l.width, l.height};
      n.clip = clip;
      if (n.scroll) {
        const auto& s = n.d->box.layout;
        // How far the content exceeds the room inside the borders: content 500 high in a box of
        // 200 with borders of 1 leaves 198, so the offset goes up to 302. An axis that does not
        // scroll gets 0.
        const float pad_w = l.width - l.border_left - l.border_right;
        const float pad_h = l.height - l.border_top - l.border_bottom;
        n.scroll->max_offset = {s.overflow_x == L::Overflow::Scroll ? std::max(0.0F, l.content_width - pad_w) : 0.0F,
                                s.overflow_y == L::Overflow::Scroll ? std::max(0.0F, l.content_height - pad_h) : 0.0F};
        if (clamp) {
          n.scroll->offset.x = std::clamp(n.scroll->offset.x, 0.0F, n.scroll->max_offset.x);
          n.scroll->offset.y = std::clamp(n.scroll->offset.y, 0.0F, n.scroll->max_offset.y);
        }
        n.scroll->bounds = n.bounds;
      }
    }
  }

  // Goes backwards through the nodes, so a child is found before its parent and a later sibling
  // before an earlier one. The clip test leaves out parts that are scrolled or cut away.
  int hit(Point p) const {
    if (!frame) return -1;
    const auto& nodes = frame->nodes;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
      const FrameNode& n = nodes[static_cast<std::size_t>(i)];
      if (n.d->box.layout.display == L::Display::None) continue;
      if (n.bounds.contains(p) && n.clip.contains(p)) return i;
    }
    return -1;
  }

  // Starts with the node itself and ends at the root; a negative index gives an empty path.
  std::vector<int> path_of(int index) const {
    std::vector<int> path;
    while (index >= 0) {
      path.push_back(index);
      index = frame->nodes[static_cast<std::size_t>(index)].parent;
    }
    return path;  // innermost first
  }

  // Recomputes hover and cursor from the last pointer position.
  void refresh_hover(bool repaint_on_change) {
    if (!frame) return;
    std::vector<std::uint64_t> keys;
    CursorStyle new_cursor = CursorStyle::Arrow;
    bool cursor_set = false;
    bool hover_styles = false;
    for (auto& n : frame->nodes) {
      // Nodes the pointer is leaving count as well, since their hover look has to be painted away.
      if (n.hovered && n.d->hover) hover_styles = true;
      n.hovered = false;
    }
    if (mouse) {
      const int target = hit(*mouse);
      if (target >= 0) {
        for (int i : path_of(target)) {
          FrameNode& n = frame->nodes[static_cast<std::size_t>(i)];
          n.hovered = true;
          keys.push_back(n.key);
          if (n.d->hover) hover_styles = true;
          // The path runs outwards, so the innermost node that names a cursor wins and outer ones
          // are not asked.
          if (!cursor_set) {
            std::optional<CursorStyle> c = n.d->box.cursor;
            if (n.d->hover) {
              // The hover callback runs on a scratch element holding a copy of the box, which
              // leaves the frame's element in its plain style. A cursor set there takes precedence
              // over the plain one.
              Element tmp;
              tmp.data().box = n.d->box;
              n.d->hover(tmp);
              if (tmp.data().box.cursor) c = tmp.data().box.cursor;
            }
            if (c) {
              new_cursor = *c;
              cursor_set = true;
            }
          }
        }
      }
    }
    const bool changed = keys != hover_keys;
    hover_keys = std::move(keys);
    if (new_cursor != cursor) {
      cursor = new_cursor;
      if (self.surface_) self.surface_->set_cursor(cursor);
    }
    // Moving between nodes without hover styling changes no pixel, so it asks for no repaint.
    if (repaint_on_change && changed && hover_styles) self.request_paint();
  }

  int focused_node() const {
    if (!frame || focused_id == 0) return -1;
    for (std::size_t i = 0; i < frame->nodes.size(); ++i) {
      if (frame->nodes[i].d->focus.id() == focused_id) return static_cast<int>(i);
    }
    return -1;
  }

  // Looks outwards from the target, so a click on a label inside a button finds the button.
  int innermost_clickable(int target) const {
    if (target < 0) return -1;
    for (int i : path_of(target)) {
      if (!frame->nodes[static_cast<std::size_t>(i)].d->click_listeners.empty()) return i;
    }
    return -1;
  }

  ElementInfo info(int index) const {
    const FrameNode& n = frame->nodes[static_cast<std::size_t>(index)];
    ElementInfo out;
    out.id = n.d->id;
    out.kind = n.d->kind;
    out.bounds = n.bounds;
    out.visible = intersect(n.bounds, n.clip);
    out.box = n.d->box;
    out.text_style = *n.text;
    // Nodes keep their plain style, so the hover refinement is applied again here to report what a
    // hovered element looks like.
    if (n.hovered && n.d->hover) {
      Element tmp;
      tmp.data().box = n.d->box;
      n.d->hover(tmp);
      out.box = tmp.data().box;
      out.text_style.refine(tmp.data().text_style);
    }
    out.hovered = n.hovered;
    out.focused = focused_id != 0 && n.d->focus.id() == focused_id;
    out.child_count = n.child_count;
    if (n.d->kind == ElementKind::Image || n.d->kind == ElementKind::Svg) out.asset = n.d->text;
    if (n.d->kind == ElementKind::Text && (n.d->caret || n.d->selection)) {
      const TextPlacement place = place_text(*frame, n, *n.text);
      out.caret = place.caret;
      if (n.d->selection) {
        for (const QRectF& r : selection_rects(*place.shaped, n.d->text, n.d->selection->start, n.d->selection->end)) {
          out.selection.push_back(Bounds{place.origin.x + static_cast<float>(r.x()),
                                         place.origin.y + static_cast<float>(r.y()), static_cast<float>(r.width()),
                                         static_cast<float>(r.height())});
        }
        // Sorted from top to bottom, then left to right, so the result does not depend on the
        // order in which the shaper returns the pieces.
        std::sort(out.selection.begin(), out.selection.end(),
                  [](const Bounds& a, const Bounds& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
      }
    }
    collect_text(index, out.text);
    return out;
  }

  void collect_text(int index, std::string& out) const {
    const FrameNode& n = frame->nodes[static_cast<std::size_t>(index)];
    // Depth first, in child order and with nothing put between the pieces: "Save" followed by
    // "All" gives "SaveAll".
    if (n.d->kind == ElementKind::Text) out += n.d->text;
    for (int c = n.first_child; c >= 0; c = frame->nodes[static_cast<std::size_t>(c)].next_sibling) collect_text(c, out);
  }
};

Window::Window(App& app, WindowOptions options)
    : app_(app), options_(std::move(options)), impl_(std::make_unique<Impl>(*this)) {
  // Reads the member, because the parameter has been moved from by now.
  impl_->width = options_.width;
  impl_->height = options_.height;
}

// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
Window::~Window() = default;

void Window::set_root(AnyView root) {
  impl_->root = std::move(root);
  refresh();
}
const AnyView& Window::root() const { return impl_->root; }
void Window::set_surface(std::unique_ptr<PlatformSurface> surface) { surface_ = std::move(surface); }

void Window::set_viewport(float width, float height) {
  // Without this, a surface that repeats its size would cause a render each time.
  if (width == impl_->width && height == impl_->height) return;
  impl_->width = width;
  impl_->height = height;
  refresh();
}
float Window::width() const { return impl_->width; }
float Window::height() const { return impl_->height; }
float Window::scale_factor() const { return surface_ ? surface_->scale_factor() : 1.0F; }
void Window::set_title(const std::string& title) {
  options_.title = title;
  if (surface_) surface_->set_title(title);
}
void Window::activate() {
  if (surface_) surface_->activate();
}

// For changes to what views render: the next prepare() builds a new frame. request_paint() is the
// cheaper call for changes the current frame can already show, such as hover and scrolling.
void Window::refresh() {
  impl_->dirty = true;
  if (surface_) surface_->request_redraw();
}
void Window::request_paint() {
  ++impl_->looks;
  if (surface_) surface_->request_redraw();
}
bool Window::needs_render() const { return impl_->dirty || impl_->animating; }

void Window::prepare() {
  if (impl_->dispatching) return;  // listeners run against the frame they were found in
  if (needs_render() || !impl_->frame) impl_->render();
}

void Window::paint(QPainter& painter) {
  prepare();
  // Here an empty list stands for the whole frame, which is why the overload that takes areas
  // returns early when it gets none.
  paint_areas(painter, {});
}

// Draws covered boxes too, for comparison with the normal painting. It neither counts as a paint
// nor asks for a further redraw.
void Window::paint_reference(QPainter& painter) {
  prepare();
  if (impl_->frame) paint_frame(*impl_->frame, painter, {}, /*skip_covered=*/false);
}

// Calling this has a lasting effect: the current frame counts as seen, so the caller has to
// repaint what is returned. A second call right after it, with no animation running, returns
// nothing.
std::vector<Bounds> Window::take_damage() {
  prepare();
  if (!impl_->frame) return {};
  // Nothing rendered or asked to repaint since the last look: nothing changed.
  if (impl_->looks == impl_->shown_looks && impl_->shown.width == impl_->width &&
      impl_->shown.height == impl_->height && impl_->shown.scale == impl_->frame->scale) {
    return {};
  }
  impl_->shown_looks = impl_->looks;
  return damaged_areas(*impl_->frame, impl_->width, impl_->height, impl_->shown);
}

void Window::paint(QPainter& painter, std::span<const Bounds> areas) {
  prepare();
  if (areas.empty()) return;
  // Unless the root is sure to paint over every pixel, old ones could show through, so the areas
  // are first reset to white.
  if (!covers_viewport()) {
    for (const Bounds& a : areas) painter.fillRect(QRectF(a.x, a.y, a.width, a.height), Qt::white);
  }
  paint_areas(painter, areas);
}

void Window::paint_areas(QPainter& painter, std::span<const Bounds> areas) {
  ++impl_->paints;
  if (impl_->frame) paint_frame(*impl_->frame, painter, areas);
  // Keeps a running animation going: each paint asks for the next one, whose prepare() then
  // renders a new step.
  if (impl_->animating && surface_) surface_->request_redraw();
}

std::optional<Element> Window::take_memo(std::uint64_t key) {
  if (key == 0 || !impl_->frame) return std::nullopt;
  auto& memos = impl_->frame->memos;
  const auto it = memos.find(key);
  if (it == memos.end() || it->second.element == nullptr) return std::nullopt;
  // Leaves null behind, so the same memo cannot be handed out twice from one frame.
  Element* el = std::exchange(it->second.element, nullptr);
  if (el->moved_from()) return std::nullopt;
  // The frame on screen keeps pointing at the element's storage until the new
  // frame replaces it; moving the handle leaves that storage where it is.
  return std::move(*el);
}

std::optional<layout::Size> Window::memo_size(std::uint64_t key) const {
  if (key == 0 || !impl_->frame) return std::nullopt;
  const auto it = impl_->frame->memos.find(key);
  if (it == impl_->frame->memos.end()) return std::nullopt;
  const Frame& f = *impl_->frame;
  // Goes by the node, not the element, so it still answers after take_memo() has moved the element
  // out. The size is the one before rounding to pixels.
  const L::Layout& l = f.tree.unrounded_layout(f.nodes[static_cast<std::size_t>(it->second.node)].lid);
  return layout::Size{l.width, l.height};
}

bool Window::covers_viewport() const {
  if (!impl_->frame || impl_->frame->nodes.empty()) return false;
  const FrameNode& root = impl_->frame->nodes.front();
  const BoxStyle& box = root.d->box;
  // Each condition rules out a way for something beneath to show: a translucent colour, reduced
  // opacity, round corners, a hover style that might replace the background, or a root smaller
  // than the window.
  return box.background && box.background->a >= 1.0F && box.opacity >= 1.0F && !box.radius.any() && !root.d->hover &&
         root.bounds.x <= 0.0F && root.bounds.y <= 0.0F && root.bounds.right() >= impl_->width &&
         root.bounds.bottom() >= impl_->height;
}

bool Window::animating() const { return impl_->animating; }

// A render is needed only if one of the notified views is part of the frame. The first match
// settles it, and a window that is already dirty has nothing to add.
void Window::on_notified(const std::unordered_set<std::uint64_t>& ids) {
  if (impl_->dirty) return;
  if (!impl_->frame) {
    refresh();
    return;
  }
  for (auto id : ids) {
    if (impl_->frame->views.contains(id)) {
      refresh();
      return;
    }
  }
}

void Window::stop_propagation() { impl_->stop = true; }

void Window::focus(const FocusHandle& handle) {
  if (impl_->focused_id == handle.id()) return;
  impl_->focused_id = handle.id();
  // A full render and not just a repaint, since views can ask is_focused() while they build their
  // elements.
  refresh();
}
void Window::blur() {
  if (impl_->focused_id == 0) return;
  impl_->focused_id = 0;
  refresh();
}
bool Window::is_focused(const FocusHandle& handle) const { return handle && impl_->focused_id == handle.id(); }

void Window::dispatch_mouse_down(const MouseDownEvent& event) {
  prepare();
  impl_->mouse = event.position;
  impl_->refresh_hover(true);
  const int target = impl_->hit(event.position);
  if (target < 0) return;
  const auto path = impl_->path_of(target);
  // Focus moves before the listeners run, to the innermost node with a handle. If there is none on
  // the path, the focus stays where it was.
  for (int i : path) {
    const auto& focus = impl_->frame->nodes[static_cast<std::size_t>(i)].d->focus;
    if (focus) {
      focus.focus(*this);
      break;
    }
  }
  const int clickable = impl_->innermost_clickable(target);
  // Any press on a node drops an earlier pending one, so a right press between left press and
  // release cancels the click.
  impl_->pressed_key.reset();
  if (clickable >= 0 && event.button == MouseButton::Left) {
    impl_->pressed_key = impl_->frame->nodes[static_cast<std::size_t>(clickable)].key;
  }
  impl_->dispatching = true;
  impl_->stop = false;
  app_.update([&](App& app) {
    for (int i : path) {
      // Copy: a listener may drop the element's listeners by notifying.
      auto listeners = impl_->frame->nodes[static_cast<std::size_t>(i)].d->mouse_down_listeners;
      for (auto& [button, fn] : listeners) {
        if (button == event.button && fn) fn(event, *this, app);
      }
      if (impl_->stop) break;
    }
  });
  impl_->dispatching = false;
}

void Window::dispatch_mouse_up(const MouseUpEvent& event) {
  prepare();
  impl_->mouse = event.position;
  auto pressed = std::move(impl_->pressed_key);
  // Needed after the move, because a moved-from optional still counts as set. The press is used up
  // whatever the release turns out to be.
  impl_->pressed_key.reset();
  if (!pressed || event.button != MouseButton::Left) return;
  const int clickable = impl_->innermost_clickable(impl_->hit(event.position));
  // A click needs press and release on the same clickable node; dragging off it and letting go
  // elsewhere does nothing.
  if (clickable < 0 || impl_->frame->nodes[static_cast<std::size_t>(clickable)].key != *pressed) return;
  ClickEvent click;
  click.down.position = event.position;
  click.down.button = event.button;
  click.down.modifiers = event.modifiers;
  click.up = event;
  impl_->dispatching = true;
  app_.update([&](App& app) {
    // Only this node's listeners run: a click is not passed on to outer clickable nodes.
    auto listeners = impl_->frame->nodes[static_cast<std::size_t>(clickable)].d->click_listeners;
    for (auto& fn : listeners) {
      if (fn) fn(click, *this, app);
    }
  });
  impl_->dispatching = false;
}

void Window::dispatch_mouse_move(const MouseMoveEvent& event) {
  impl_->mouse = event.position;
  // Does not render first: hover is worked out on the frame at hand, and a later render does it
  // again with the stored position.
  if (!impl_->frame) return;
  impl_->refresh_hover(true);
}

void Window::dispatch_mouse_leave() {
  impl_->mouse.reset();
  impl_->refresh_hover(true);
}

void Window::dispatch_key_down(const KeyDownEvent& event) {
  prepare();
  if (!impl_->frame || impl_->frame->nodes.empty()) return;
  int start = impl_->focused_node();
  // With nothing focused, or the focused element not in the frame, keys go to the root node alone.
  if (start < 0) start = 0;
  const auto path = impl_->path_of(start);
  impl_->dispatching = true;
  impl_->stop = false;
  app_.update([&](App& app) {
    for (int i : path) {
      auto listeners = impl_->frame->nodes[static_cast<std::size_t>(i)].d->key_down_listeners;
      for (auto& fn : listeners) {
        if (fn) fn(event, *this, app);
      }
      if (impl_->stop) break;
    }
  });
  impl_->dispatching = false;
}

void Window::dispatch_scroll_wheel(const ScrollWheelEvent& event) {
  prepare();
  impl_->mouse = event.position;
  const int target = impl_->hit(event.position);
  if (target < 0) return;
  // Shift turns a plain wheel sideways.
  Point delta = event.delta;
  if (event.modifiers.shift && delta.x == 0.0F) delta = {delta.y, 0.0F};
  // Each axis goes to the innermost container that can still move along it: a
  // row that scrolls sideways inside a page that scrolls down takes only the
  // sideways part of a diagonal swipe.
  bool moved = false;
  for (int i : impl_->path_of(target)) {
    if (delta.x == 0.0F && delta.y == 0.0F) break;
    FrameNode& n = impl_->frame->nodes[static_cast<std::size_t>(i)];
    if (!n.scroll) continue;
    auto& s = *n.scroll;
    // An axis that moved at all is used up: at offset 95 of 100, a delta of 20 moves 5 and the
    // other 15 go nowhere. An axis that could not move keeps its delta for the next container
    // outwards.
    const Point old = s.offset;
    s.offset.x = std::clamp(s.offset.x + delta.x, 0.0F, s.max_offset.x);
    s.offset.y = std::clamp(s.offset.y + delta.y, 0.0F, s.max_offset.y);
    if (s.offset.x != old.x) delta.x = 0.0F;
    if (s.offset.y != old.y) delta.y = 0.0F;
    moved = moved || s.offset != old;
  }
  if (!moved) return;
  // Scrolling shifts nodes without changing their layout, so no render is needed. The offsets were
  // clamped above; bounds must be updated before hover is, as other nodes may now lie under the
  // pointer.
  impl_->update_geometry(false);
  impl_->refresh_hover(false);
  request_paint();
  // Listeners along the path learn that something under the pointer scrolled.
  const auto path = impl_->path_of(target);
  impl_->dispatching = true;
  app_.update([&](App& app) {
    for (int i : path) {
      auto listeners = impl_->frame->nodes[static_cast<std::size_t>(i)].d->scroll_listeners;
      for (auto& fn : listeners) {
        if (fn) fn(event, *this, app);
      }
    }
  });
  impl_->dispatching = false;
}

// Like the other queries below, it reports the last rendered frame and does not render, even if
// the window is dirty.
std::optional<ElementInfo> Window::element(std::string_view id) const {
  if (!impl_->frame) return std::nullopt;
  const int index = impl_->frame->find_id(id);
  if (index < 0) return std::nullopt;
  return impl_->info(index);
}

std::vector<std::string> Window::ids() const {
  std::vector<std::string> out;
  if (!impl_->frame) return out;
  for (const auto& n : impl_->frame->nodes) {
    if (!n.d->id.empty()) out.push_back(n.d->id);
  }
  return out;
}

std::optional<ElementInfo> Window::hit_test(Point p) const {
  const int i = impl_->hit(p);
  if (i < 0) return std::nullopt;
  return impl_->info(i);
}

CursorStyle Window::cursor() const { return impl_->cursor; }
std::uint64_t Window::render_count() const { return impl_->renders; }
std::uint64_t Window::paint_count() const { return impl_->paints; }
const Frame* Window::frame() const { return impl_->frame.get(); }
const layout::ComputeStats& Window::layout_stats() const {
  // Gives the reference something to point at before the first frame. Otherwise it points into the
  // current frame and should not be kept across a render.
  static const layout::ComputeStats none{};
  return impl_->frame ? impl_->frame->tree.stats() : none;
}

}  // namespace engine
