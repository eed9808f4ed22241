/*
 * Builds element trees: factories make an element of one kind, chained setters fill its data, and
 * moves hand that data on without copying it. The data comes from a per-thread pool and returns
 * there when the element is destroyed or overwritten, along with the buffers of its child and
 * click lists. Dropping a parent drops its children through the same pool, so the drop path is
 * re-entered. Once a thread's pool is gone, plain new and delete take over.
 */
#include "engine/element.hpp"

#include <atomic>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif
#include <memory>
#include <new>
#include <vector>

#include "engine/window.hpp"
#include "prefetch.hpp"

namespace engine {

namespace L = engine::layout;

// Ids start at 1 and rise, and the atomic counter keeps them distinct across threads. Copies of a
// handle share one state through the pointer.
FocusHandle FocusHandle::create() {
  static std::atomic<std::uint64_t> next{1};
  FocusHandle h;
  h.state_ = std::make_shared<detail::FocusState>();
  h.state_->id = next++;
  return h;
}

void FocusHandle::focus(Window& window) const { window.focus(*this); }
bool FocusHandle::is_focused(const Window& window) const { return window.is_focused(*this); }

namespace {

// Element storage is recycled: a page builds and drops thousands of ~1 KB
// elements every frame, sizes that malloc serves slowly. Blocks come from
// operator new, so a plain delete of one stays correct.
class DataPool {
 public:
  DataPool() = default;
  DataPool(const DataPool&) = delete;
  DataPool& operator=(const DataPool&) = delete;
  // The blocks hold no live objects, so only their storage is released; each is unpoisoned before
  // the allocator gets it back.
  ~DataPool() {
    for (void* block : free_) {
      ASAN_UNPOISON_MEMORY_REGION(block, sizeof(ElementData));
      ::operator delete(block);
    }
  }
  // Reuses the block freed last, or allocates if none is free. Either way a fresh ElementData is
  // constructed, so no value of the previous element shows through.
  ElementData* make() {
    ElementData* d = nullptr;
    if (free_.empty()) {
      d = new ElementData();
    } else {
      void* block = free_.back();
      free_.pop_back();
      ASAN_UNPOISON_MEMORY_REGION(block, sizeof(ElementData));
      d = ::new (block) ElementData();
      // The next element is made soon after; its block is likely cold.
      if (!free_.empty()) detail::prefetch_lines(static_cast<const ElementData*>(free_.back()), true);
    }
    // Children and click lists keep their capacity from element to element:
    // most elements have a few of each, and growing them is most of what a
    // page allocates.
    if (!spare_children_.empty()) {
      // Parked lists are empty, so the element starts without children and only gains room for
      // them.
      d->children = std::move(spare_children_.back());
      spare_children_.pop_back();
    }
    if (!spare_clicks_.empty()) {
      d->click_listeners = std::move(spare_clicks_.back());
      spare_clicks_.pop_back();
    }
    return d;
  }
  // Takes over d, which must hold a live object. While the pool has room, a div with two text
  // children ends up as three free blocks with the div's on top, because the children are dropped
  // before it.
  void drop(ElementData* d) {
    // Emptied here rather than by the destructor so that their buffers outlive
    // it; dropping the children comes back here, so nothing of d is held across.
    std::vector<Element> children = std::move(d->children);
    std::vector<ClickListener> clicks = std::move(d->click_listeners);
    // A child's destructor calls drop() again on this pool, so free_ and the spare lists can
    // change here. The recursion goes as deep as the tree.
    children.clear();
    clicks.clear();
    std::destroy_at(d);
    keep(spare_children_, std::move(children));
    keep(spare_clicks_, std::move(clicks));
    if (free_.size() < kKeep) {
      // A use after drop still trips the address sanitizer.
      ASAN_POISON_MEMORY_REGION(d, sizeof(ElementData));
      free_.push_back(d);
    } else {
      ::operator delete(d);
    }
  }

 private:
  // 32768 blocks, which at about 1 KB each caps one thread's free storage near 32 MB. The same
  // count limits each kind of spare list.
  static constexpr std::size_t kKeep = std::size_t{1} << 15;
  // Lists grown past this are let go: one huge list is not worth keeping.
  static constexpr std::size_t kKeepCapacity = 64;

  template <class T>
  static void keep(std::vector<std::vector<T>>& spares, std::vector<T>&& list) {
    // A list without capacity has nothing to reuse. A capacity of 64 is still kept, 65 is not; a
    // refused list stays with the caller, whose local variable frees it.
    if (list.capacity() == 0 || list.capacity() > kKeepCapacity || spares.size() >= kKeep) return;
    spares.push_back(std::move(list));
  }

  std::vector<void*> free_;
  // Lists here must be empty, since make() gives them to new elements as they are.
  std::vector<std::vector<Element>> spare_children_;
  std::vector<std::vector<ClickListener>> spare_clicks_;
};

// Trivially destructible, so still readable while the thread's pool is torn down.
thread_local bool thread_pool_gone = false;
// The destructor body runs before the pool member is destroyed, so an element that dies during or
// after the teardown sees the flag and uses plain delete.
struct ThreadPool {
  DataPool pool;
  ~ThreadPool() { thread_pool_gone = true; }
};
// One pool per thread needs no lock. An element dropped on another thread than the one that made
// it leaves its block in the dropping thread's pool.
thread_local ThreadPool thread_pool;

ElementData* make_data() { return thread_pool_gone ? new ElementData() : thread_pool.pool.make(); }
// Leaves data null in every case, so a second drop does nothing; a moved-from element arrives here
// with null too. The pointer is released first because the pool now decides what happens to the
// block.
void drop_data(std::unique_ptr<ElementData>& data) {
  if (!data) return;
  if (thread_pool_gone) {
    data.reset();
  } else {
    thread_pool.pool.drop(data.release());
  }
}

}  // namespace

Element::Element() : data_(make_data()) {}
Element::Element(ElementKind kind) : data_(make_data()) { data_->kind = kind; }
// The source is left with a null data_ and may then only be destroyed or assigned to; kind() would
// read through null.
Element::Element(Element&&) noexcept = default;
// Sends the old data to the pool, which a defaulted assignment would bypass by deleting it. The
// self check keeps an element from dropping its own data. The source must not sit inside this
// element's own tree, because that tree is dropped before the source is read.
Element& Element::operator=(Element&& other) noexcept {
  if (this != &other) {
    drop_data(data_);
    data_ = std::move(other.data_);
  }
  return *this;
}
Element::~Element() { drop_data(data_); }
ElementKind Element::kind() const { return data_->kind; }

Element div() { return Element(ElementKind::Div); }
Element text(std::string s) {
  Element e(ElementKind::Text);
  e.data().text = std::move(s);
  return e;
}
// The path goes into the same field that holds a text element's string, so the kind tells which of
// the two it is.
Element img(std::string path) {
  Element e(ElementKind::Image);
  e.data().text = std::move(path);
  return e;
}
Element svg(std::string path) {
  Element e(ElementKind::Svg);
  e.data().text = std::move(path);
  return e;
}
Element canvas(CanvasPaint paint, std::uint64_t look) {
  Element e(ElementKind::Canvas);
  e.data().paint = std::move(paint);
  e.data().canvas_look = look;
  return e;
}
Element view(AnyView v) {
  Element e(ElementKind::View);
  e.data().view = std::move(v);
  return e;
}

namespace {
// A fraction becomes a percentage, so 0.5 turns into percent(50). Auto leaves the switch, and with
// no default label a compiler can warn when a new kind is added.
L::Length to_layout(Length l) {
  switch (l.kind) {
    case Length::Kind::Px: return L::Length::px(l.value);
    case Length::Kind::Fraction: return L::Length::percent(l.value * 100.0F);
    case Length::Kind::Auto: break;
  }
  return L::Length::automatic();
}
}  // namespace

// Defines one chainable setter for lvalues, with d as the element's data and s as its layout
// style. The body is variadic because commas inside braces, as in Corners{r, r, r, r}, split it
// into several macro arguments.
#define SET(NAME, PARAMS, ...)      \
  Element& Element::NAME PARAMS& {   \
    [[maybe_unused]] auto& d = *data_; \
    [[maybe_unused]] auto& s = d.box.layout; \
    __VA_ARGS__;                     \
    return *this;                    \
  }

// Listener and child setters append, so repeated calls add up in call order. The others overwrite
// just the fields they name, so the last call wins: p(8) then pl(2) gives 2 on the left and 8 on
// the other sides, while pl(2) then p(8) gives 8 all round. Length arguments go through to_layout.
// flex_1 uses a basis of 0, so items share space by grow factor and not by content size.
SET(id, (std::string v), d.id = std::move(v))
SET(memo, (std::uint64_t key), d.memo = key)
SET(on_click, (ClickListener l), d.click_listeners.push_back(std::move(l)))
SET(on_mouse_down, (MouseButton b, MouseDownListener l), d.mouse_down_listeners.emplace_back(b, std::move(l)))
SET(on_key_down, (KeyDownListener l), d.key_down_listeners.push_back(std::move(l)))
SET(on_scroll, (ScrollListener l), d.scroll_listeners.push_back(std::move(l)))
SET(track_focus, (const FocusHandle& h), d.focus = h)
SET(track_scroll, (const ScrollHandle& h), d.scroll = h)
SET(hover, (std::function<void(Element&)> f), d.hover = std::move(f))
SET(with_animation, (std::string i, Animation a, AnimationStep st),
    d.animation = std::make_unique<AnimationSpec>(AnimationSpec{std::move(i), std::move(a), std::move(st)}))
SET(child, (Element c), d.children.push_back(std::move(c)))
SET(children, (std::vector<Element> cs), for (auto& c : cs) d.children.push_back(std::move(c)))

SET(flex, (), (void)0)
SET(flex_row, (), s.flex_direction = L::FlexDirection::Row)
SET(flex_col, (), s.flex_direction = L::FlexDirection::Column)
SET(flex_wrap, (), s.flex_wrap = L::FlexWrap::Wrap)
SET(flex_nowrap, (), s.flex_wrap = L::FlexWrap::NoWrap)
SET(flex_1, (), s.flex_grow = 1.0F; s.flex_shrink = 1.0F; s.flex_basis = L::Length::px(0))
SET(flex_none, (), s.flex_grow = 0.0F; s.flex_shrink = 0.0F; s.flex_basis = L::Length::automatic())
SET(flex_grow, (float g), s.flex_grow = g)
SET(flex_shrink, (float v), s.flex_shrink = v)
SET(flex_shrink_0, (), s.flex_shrink = 0.0F)
SET(flex_basis, (Length b), s.flex_basis = to_layout(b))
SET(items_start, (), s.align_items = L::Align::FlexStart)
SET(items_center, (), s.align_items = L::Align::Center)
SET(items_end, (), s.align_items = L::Align::FlexEnd)
SET(items_stretch, (), s.align_items = L::Align::Stretch)
SET(self_start, (), s.align_self = L::Align::FlexStart)
SET(self_center, (), s.align_self = L::Align::Center)
SET(self_end, (), s.align_self = L::Align::FlexEnd)
SET(self_stretch, (), s.align_self = L::Align::Stretch)
SET(content_start, (), s.align_content = L::Distribute::FlexStart)
SET(content_center, (), s.align_content = L::Distribute::Center)
SET(content_end, (), s.align_content = L::Distribute::FlexEnd)
SET(content_between, (), s.align_content = L::Distribute::SpaceBetween)
SET(content_stretch, (), s.align_content = L::Distribute::Stretch)
SET(justify_start, (), s.justify_content = L::Distribute::FlexStart)
SET(justify_center, (), s.justify_content = L::Distribute::Center)
SET(justify_end, (), s.justify_content = L::Distribute::FlexEnd)
SET(justify_between, (), s.justify_content = L::Distribute::SpaceBetween)
SET(gap, (float v), s.row_gap = L::Length::px(v); s.column_gap = L::Length::px(v))
SET(gap_x, (float v), s.column_gap = L::Length::px(v))
SET(gap_y, (float v), s.row_gap = L::Length::px(v))

SET(p, (float v), s.padding = L::Edges::all(L::Length::px(v)))
SET(px, (float v), s.padding.left = s.padding.right = L::Length::px(v))
SET(py, (float v), s.padding.top = s.padding.bottom = L::Length::px(v))
SET(pt, (float v), s.padding.top = L::Length::px(v))
SET(pr, (float v), s.padding.right = L::Length::px(v))
SET(pb, (float v), s.padding.bottom = L::Length::px(v))
SET(pl, (float v), s.padding.left = L::Length::px(v))
SET(m, (float v), s.margin = L::Edges::all(L::Length::px(v)))
SET(mx, (float v), s.margin.left = s.margin.right = L::Length::px(v))
SET(my, (float v), s.margin.top = s.margin.bottom = L::Length::px(v))
SET(mt, (float v), s.margin.top = L::Length::px(v))
SET(mr, (float v), s.margin.right = L::Length::px(v))
SET(mb, (float v), s.margin.bottom = L::Length::px(v))
SET(ml, (float v), s.margin.left = L::Length::px(v))
SET(m_auto, (), s.margin = L::Edges::all(L::Length::automatic()))
SET(mx_auto, (), s.margin.left = s.margin.right = L::Length::automatic())
SET(my_auto, (), s.margin.top = s.margin.bottom = L::Length::automatic())
SET(mt_auto, (), s.margin.top = L::Length::automatic())
SET(mr_auto, (), s.margin.right = L::Length::automatic())
SET(mb_auto, (), s.margin.bottom = L::Length::automatic())
SET(ml_auto, (), s.margin.left = L::Length::automatic())

SET(w, (float v), s.width = L::Length::px(v))
SET(w, (Length v), s.width = to_layout(v))
SET(h, (float v), s.height = L::Length::px(v))
SET(h, (Length v), s.height = to_layout(v))
SET(size, (float v), s.width = s.height = L::Length::px(v))
SET(size, (Length v), s.width = s.height = to_layout(v))
SET(w_full, (), s.width = L::Length::percent(100))
SET(h_full, (), s.height = L::Length::percent(100))
SET(size_full, (), s.width = s.height = L::Length::percent(100))
SET(min_w, (float v), s.min_width = L::Length::px(v))
SET(min_w, (Length v), s.min_width = to_layout(v))
SET(min_h, (float v), s.min_height = L::Length::px(v))
SET(min_h, (Length v), s.min_height = to_layout(v))
SET(max_w, (float v), s.max_width = L::Length::px(v))
SET(max_w, (Length v), s.max_width = to_layout(v))
SET(max_h, (float v), s.max_height = L::Length::px(v))
SET(max_h, (Length v), s.max_height = to_layout(v))

SET(relative, (), s.position = L::Position::Relative)
SET(absolute, (), s.position = L::Position::Absolute)
SET(top, (float v), s.inset.top = L::Length::px(v))
SET(right, (float v), s.inset.right = L::Length::px(v))
SET(bottom, (float v), s.inset.bottom = L::Length::px(v))
SET(left, (float v), s.inset.left = L::Length::px(v))
SET(inset, (float v), s.inset = L::Insets{L::Length::px(v), L::Length::px(v), L::Length::px(v), L::Length::px(v)})

SET(overflow_hidden, (), s.overflow_x = s.overflow_y = L::Overflow::Hidden)
SET(overflow_x_hidden, (), s.overflow_x = L::Overflow::Hidden)
SET(overflow_y_hidden, (), s.overflow_y = L::Overflow::Hidden)
SET(overflow_scroll, (), s.overflow_x = s.overflow_y = L::Overflow::Scroll)
SET(overflow_x_scroll, (), s.overflow_x = L::Overflow::Scroll)
SET(overflow_y_scroll, (), s.overflow_y = L::Overflow::Scroll)

SET(bg, (Rgba c), d.box.background = c)
SET(border, (float v), s.border = L::Edges::all(L::Length::px(v)))
SET(border_t, (float v), s.border.top = L::Length::px(v))
SET(border_r, (float v), s.border.right = L::Length::px(v))
SET(border_b, (float v), s.border.bottom = L::Length::px(v))
SET(border_l, (float v), s.border.left = L::Length::px(v))
SET(border_x, (float v), s.border.left = s.border.right = L::Length::px(v))
SET(border_y, (float v), s.border.top = s.border.bottom = L::Length::px(v))
SET(border_color, (Rgba c), d.box.border_color = c)
SET(rounded, (float r), d.box.radius = Corners{r, r, r, r})
SET(rounded_full, (), d.box.radius = Corners{9999, 9999, 9999, 9999})
SET(rounded_tl, (float r), d.box.radius.top_left = r)
SET(rounded_tr, (float r), d.box.radius.top_right = r)
SET(rounded_br, (float r), d.box.radius.bottom_right = r)
SET(rounded_bl, (float r), d.box.radius.bottom_left = r)
SET(shadow, (BoxShadow v), d.box.shadow = v)
SET(opacity, (float v), d.box.opacity = v)
SET(cursor, (CursorStyle c), d.box.cursor = c)
SET(cursor_pointer, (), d.box.cursor = CursorStyle::PointingHand)
SET(cursor_text, (), d.box.cursor = CursorStyle::IBeam)

SET(font_family, (std::string f), d.text_style.families = FontFamilies({std::move(f)}))
SET(font_families, (FontFamilies f), d.text_style.families = std::move(f))
SET(text_size, (float v), d.text_style.size = v)
SET(font_weight, (int v), d.text_style.weight = v)
SET(text_color, (Rgba c), d.text_style.color = c)
SET(text_left, (), d.text_style.align = TextAlign::Left)
SET(text_right, (), d.text_style.align = TextAlign::Right)
SET(text_center, (), d.text_style.align = TextAlign::Center)
SET(whitespace_nowrap, (), d.text_style.wrap = false)
SET(whitespace_normal, (), d.text_style.wrap = true)
SET(line_through, (), d.text_style.strikethrough = true)
SET(break_anywhere, (), d.text_style.break_anywhere = true)
SET(line_height, (float v), d.text_style.line_height = v)
SET(caret, (std::size_t offset, CaretStyle style), d.caret = std::make_unique<TextCaret>(TextCaret{offset, style}))
SET(selection, (std::size_t start, std::size_t end, Rgba color),
    d.selection = std::make_unique<TextSelection>(TextSelection{start, end, color}))

#undef SET

const FontFamilies& FontFamilies::defaults() {
  // Built once on first use, which the language makes thread-safe, and shared by later calls.
  static const FontFamilies families{"Inter", "Vazirmatn"};
  return families;
}
const std::vector<std::string>& FontFamilies::no_families() {
  static const std::vector<std::string> none;
  return none;
}

// Fields set in r replace the ones here and unset fields keep their value. Size 16 and weight 400
// refined with only size 20 ends as size 20, weight 400. When several refinements are applied in a
// row, the last one that sets a field wins.
void TextStyle::refine(const TextStyleRefinement& r) {
  if (r.families) families = *r.families;
  if (r.size) size = *r.size;
  if (r.weight) weight = *r.weight;
  if (r.color) color = *r.color;
  if (r.align) align = *r.align;
  // The test is for a value being present, so an explicit false is applied too.
  if (r.wrap) wrap = *r.wrap;
  if (r.strikethrough) strikethrough = *r.strikethrough;
  if (r.break_anywhere) break_anywhere = *r.break_anywhere;
  // Copied without unwrapping, because the target can be unset as well; this can set a line height
  // but not clear one.
  if (r.line_height) line_height = r.line_height;
}

}  // namespace engine
