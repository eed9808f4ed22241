// Node arena of engine::layout::Tree: creation, linking and style access.

#include "internal.hpp"

#include <cassert>
#include <utility>

namespace engine::layout {

Tree::Tree() : impl_(std::make_unique<Impl>()) {}
// Defaulted here rather than in the class because destroying impl_ needs the complete Impl.
Tree::~Tree() = default;
// The moved-from tree is left without an Impl, so it may only be destroyed or assigned to.
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

// A NodeId is an index into all these parallel arrays, so they must grow together. A new per-node
// array also belongs in reset_slot, clear and reserve.
NodeId Tree::Impl::add_slot() {
  auto id = static_cast<NodeId>(nodes.size());
  nodes.emplace_back();
  caches.emplace_back();
  unrounded.emplace_back();
  rounded.emplace_back();
  measures.emplace_back();
  baselines.emplace_back();
  performed.emplace_back();
  return id;
}

// Also drops the callbacks, and with them whatever they hold on to.
void Tree::Impl::reset_slot(NodeId id) {
  nodes[id] = Node{};
  unrounded[id] = Layout{};
  rounded[id] = Layout{};
  measures[id] = nullptr;
  baselines[id] = nullptr;
  performed[id] = Performed{};
}

// Freed ids are reused last in, first out: after destroying 3 and then 7, the next node is 7. An
// id kept after its node's destruction may therefore come to name another node.
NodeId Tree::create_node(const Style& style) {
  NodeId id;
  if (!impl_->free_ids.empty()) {
    id = impl_->free_ids.back();
    impl_->free_ids.pop_back();
    impl_->reset_slot(id);
  } else {
    id = impl_->add_slot();
  }
  // Taken only after add_slot, which may move the whole array.
  Node& n = impl_->nodes[id];
  n.style = style;
  n.alive = true;
  ++impl_->live;
  return id;
}

// The children are not destroyed; they become parentless nodes. Unlinking has to come first, as
// reset_slot wipes the links it follows.
void Tree::destroy_node(NodeId node) {
  assert(is_valid(node));
  if (impl_->nodes[node].parent != kNoNode) remove_child(impl_->nodes[node].parent, node);
  remove_all_children(node);
  impl_->reset_slot(node);
  impl_->free_ids.push_back(node);
  --impl_->live;
}

// Walks with the shared stack in Impl instead of recursing, so depth costs no call stack. Node 1
// with children 2 and 3 is freed in the order 1, 3, 2.
void Tree::destroy_subtree(NodeId node) {
  assert(is_valid(node));
  // Only the top node needs unlinking, since everything below it goes too.
  if (impl_->nodes[node].parent != kNoNode) remove_child(impl_->nodes[node].parent, node);
  std::vector<NodeId>& stack = impl_->stack;
  stack.clear();
  stack.push_back(node);
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    // Children are pushed before the reset below clears first_child; their own next links stay
    // intact until they are popped.
    for (NodeId c = impl_->nodes[id].first_child; c != kNoNode; c = impl_->nodes[c].next) stack.push_back(c);
    impl_->reset_slot(id);
    impl_->free_ids.push_back(id);
    --impl_->live;
  }
}

// Ids start again from 0, so every earlier id is void. The reuse cache is kept.
void Tree::clear() {
  impl_->nodes.clear();
  impl_->caches.clear();
  impl_->unrounded.clear();
  impl_->rounded.clear();
  impl_->measures.clear();
  impl_->baselines.clear();
  impl_->performed.clear();
  impl_->derived_from.clear();
  // Leftover free ids would make create_node index past the emptied arrays.
  impl_->free_ids.clear();
  impl_->live = 0;
}

// Sets aside capacity only; no ids are created and node_count stays the same.
void Tree::reserve(std::size_t nodes) {
  impl_->nodes.reserve(nodes);
  impl_->caches.reserve(nodes);
  impl_->unrounded.reserve(nodes);
  impl_->rounded.reserve(nodes);
  impl_->measures.reserve(nodes);
  impl_->baselines.reserve(nodes);
  impl_->performed.reserve(nodes);
}

std::size_t Tree::node_count() const { return impl_->live; }

// The range check must come first, as it guards the array access.
bool Tree::is_valid(NodeId node) const { return node < impl_->nodes.size() && impl_->nodes[node].alive; }

void Tree::append_child(NodeId parent, NodeId child) { insert_child(parent, child, kNoNode); }

// Links child in front of before, or last when before is kNoNode. A child that has a parent is
// moved, also within the same parent. The caller must make sure that before is not child itself
// and that parent does not lie inside child's subtree.
void Tree::insert_child(NodeId parent, NodeId child, NodeId before) {
  assert(is_valid(parent) && is_valid(child) && parent != child);
  auto& nodes = impl_->nodes;
  // Unlinking first keeps the ends read below correct: appending A to its own parent with children
  // A, B gives B, A.
  if (nodes[child].parent != kNoNode) remove_child(nodes[child].parent, child);
  Node& p = nodes[parent];
  Node& c = nodes[child];
  c.parent = parent;
  if (before == kNoNode) {
    c.prev = p.last_child;
    c.next = kNoNode;
    if (p.last_child != kNoNode) nodes[p.last_child].next = child;
    else p.first_child = child;
    p.last_child = child;
  } else {
    assert(nodes[before].parent == parent);
    c.next = before;
    c.prev = nodes[before].prev;
    // With no previous sibling, before was the first child, so the parent's head link changes
    // instead.
    if (c.prev != kNoNode) nodes[c.prev].next = child;
    else p.first_child = child;
    nodes[before].prev = child;
  }
  ++p.child_count;
}

// The child stays alive with its own subtree and can be inserted again. Nothing happens when it
// belongs to another parent.
void Tree::remove_child(NodeId parent, NodeId child) {
  assert(is_valid(parent) && is_valid(child));
  auto& nodes = impl_->nodes;
  Node& c = nodes[child];
  if (c.parent != parent) return;
  Node& p = nodes[parent];
  if (c.prev != kNoNode) nodes[c.prev].next = c.next;
  else p.first_child = c.next;
  if (c.next != kNoNode) nodes[c.next].prev = c.prev;
  else p.last_child = c.prev;
  c.parent = c.prev = c.next = kNoNode;
  --p.child_count;
}

void Tree::remove_all_children(NodeId parent) {
  assert(is_valid(parent));
  auto& nodes = impl_->nodes;
  NodeId c = nodes[parent].first_child;
  while (c != kNoNode) {
    // Read before the next line clears it.
    NodeId next = nodes[c].next;
    nodes[c].parent = nodes[c].prev = nodes[c].next = kNoNode;
    c = next;
  }
  nodes[parent].first_child = nodes[parent].last_child = kNoNode;
  nodes[parent].child_count = 0;
}

NodeId Tree::parent(NodeId node) const { return impl_->nodes[node].parent; }
NodeId Tree::first_child(NodeId node) const { return impl_->nodes[node].first_child; }
NodeId Tree::last_child(NodeId node) const { return impl_->nodes[node].last_child; }
NodeId Tree::next_sibling(NodeId node) const { return impl_->nodes[node].next; }
NodeId Tree::previous_sibling(NodeId node) const { return impl_->nodes[node].prev; }
std::size_t Tree::child_count(NodeId node) const { return impl_->nodes[node].child_count; }

const Style& Tree::style(NodeId node) const { return impl_->nodes[node].style; }
// The reference holds only until the node array grows, as create_node may make it do. Writing
// through it leaves the content hash as it was, so a caller that uses one must update it.
Style& Tree::mutable_style(NodeId node) { return impl_->nodes[node].style; }
void Tree::set_style(NodeId node, const Style& style) { impl_->nodes[node].style = style; }

void Tree::set_measure(NodeId node, MeasureFunc measure) {
  // The flag is taken before the move, which leaves measure in an unspecified state.
  impl_->nodes[node].has_measure = static_cast<bool>(measure);
  impl_->measures[node] = std::move(measure);
}
void Tree::clear_measure(NodeId node) {
  impl_->nodes[node].has_measure = false;
  impl_->measures[node] = nullptr;
}
bool Tree::has_measure(NodeId node) const { return impl_->nodes[node].has_measure; }
void Tree::set_baseline(NodeId node, BaselineFunc baseline) {
  impl_->nodes[node].has_baseline = static_cast<bool>(baseline);
  impl_->baselines[node] = std::move(baseline);
}
void Tree::set_context(NodeId node, std::uintptr_t context) { impl_->nodes[node].context = context; }
std::uintptr_t Tree::context(NodeId node) const { return impl_->nodes[node].context; }

void Tree::set_content_hash(NodeId node, std::uint64_t hash) { impl_->nodes[node].hash = hash; }
std::uint64_t Tree::content_hash(NodeId node) const { return impl_->nodes[node].hash; }
// This tree's own cached results are discarded for those of from.
void Tree::take_reuse_cache(Tree& from) {
  // Without this check the reset below would empty the tree's own cache.
  if (&from == this) return;
  impl_->reuse = std::move(from.impl_->reuse);
  // A move empties the vectors but may leave the plain counters, and find would then probe a table
  // without slots.
  from.impl_->reuse = ReuseCache{};
}
std::size_t Tree::reuse_cache_size() const { return impl_->reuse.size(); }

void Tree::compute(NodeId root, AvailableSpace width, AvailableSpace height, const ComputeOptions& options) {
  assert(is_valid(root));
  impl_->run(root, width, height, options);
}

// Holds default values for a new node until a compute fills them in.
const Layout& Tree::layout(NodeId node) const { return impl_->rounded[node]; }
const Layout& Tree::unrounded_layout(NodeId node) const { return impl_->unrounded[node]; }
const ComputeStats& Tree::stats() const { return impl_->stats; }

}  // namespace engine::layout
