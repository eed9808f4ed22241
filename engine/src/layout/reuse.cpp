// The reuse cache of engine::layout::Tree (results kept across passes for
// subtrees with a content hash) and the style hash content hashes are built
// from.

#include "internal.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace engine::layout {

namespace {

// The result depends on the order of the calls as well as on the values, so swapping two mixed
// fields changes the hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

// One bit pattern per value: -0 hashes as 0, every NaN as one NaN.
std::uint64_t float_bits(float v) {
  if (std::isnan(v)) return 0x7fc00000U;
  // Adding positive zero turns -0 into +0 and leaves other values as they are; 1.0F gives
  // 0x3f800000.
  return std::bit_cast<std::uint32_t>(v + 0.0F);
}

std::uint64_t mix_length(std::uint64_t h, const Length& l) {
  // The shift by 8 leaves the low byte to the unit, so equal numbers in different units hash
  // apart: 1.0 with unit value 2 gives 0x3f80000002.
  return mix(h, (float_bits(l.value) << 8) | static_cast<std::uint64_t>(l.unit));
}

std::uint64_t mix_edges(std::uint64_t h, const Edges& e) {
  return mix_length(mix_length(mix_length(mix_length(h, e.left), e.top), e.right), e.bottom);
}

}  // namespace

// A new field of Style must be hashed below; the size catches one added.
static_assert(sizeof(Style) == 228, "style_hash must cover every field of Style");

std::uint64_t style_hash(const Style& s) {
  auto e = [](auto v) { return static_cast<std::uint64_t>(v); };
  std::uint64_t h = 0x51a7e5ULL;
  // Each field gets a byte of its own in the word, which holds only while its values stay below
  // 256.
  h = mix(h, e(s.display) | e(s.position) << 8 | e(s.direction) << 16 | e(s.box_sizing) << 24 |
                 e(s.flex_direction) << 32 | e(s.flex_wrap) << 40 | e(s.wrap_balance) << 48);
  h = mix(h, e(s.align_items) | e(s.align_self) << 8 | e(s.align_content) << 16 | e(s.justify_content) << 24 |
                 e(s.align_items_safety) << 32 | e(s.align_self_safety) << 40 | e(s.align_content_safety) << 48 |
                 e(s.justify_content_safety) << 56);
  // float_bits returns 64 bits, so the second pattern can move to the upper half without losing
  // any.
  h = mix(h, float_bits(s.flex_grow) | float_bits(s.flex_shrink) << 32);
  h = mix_length(h, s.flex_basis);
  h = mix_length(h, s.width);
  h = mix_length(h, s.height);
  h = mix_length(h, s.min_width);
  h = mix_length(h, s.min_height);
  h = mix_length(h, s.max_width);
  h = mix_length(h, s.max_height);
  h = mix_edges(h, s.margin);
  h = mix_edges(h, s.padding);
  h = mix_edges(h, s.border);
  h = mix_length(mix_length(mix_length(mix_length(h, s.inset.left), s.inset.top), s.inset.right), s.inset.bottom);
  h = mix_length(h, s.row_gap);
  h = mix_length(h, s.column_gap);
  h = mix(h, e(s.overflow_x) | e(s.overflow_y) << 8);
  return h;
}

// Hashes the first 32 bytes of the key, so keys that compare equal must also be equal byte for
// byte, or they would start probing at different slots. The final mask needs a power-of-two table
// size, which rebuild keeps by only doubling the 1024 or doubled size it is given.
std::size_t ReuseCache::slot_of(std::uint64_t hash, const CacheKey& key, bool perform) const {
  std::uint64_t words[4];
  std::memcpy(words, &key, sizeof(words));
  std::uint64_t h = hash ^ (perform ? 0x8000000000000001ULL : 0);
  for (std::uint64_t w : words) h = mix(h, w);
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

// Counts an entry once per pass, however often it is found. The two totals tell begin_pass how
// much of the cache was really in use.
void ReuseCache::stamp(ReuseEntry& e) {
  if (e.gen == gen_) return;
  e.gen = gen_;
  ++used_;
  used_children_ += e.child_count;
}

// Linear probing that wraps at the table's end. A hash of 0 marks an empty slot, so callers need a
// non-zero one. The returned pointer holds until the next rebuild, which a later put may cause.
ReuseEntry* ReuseCache::find(std::uint64_t hash, const CacheKey& key, bool perform) {
  // The table may have no slots yet, and then the mask below would be meaningless.
  if (count_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(hash, key, perform);; i = (i + 1) & mask) {
    ReuseEntry& e = slots_[i];
    if (e.hash == 0) return nullptr;
    if (e.hash == hash && e.perform == perform && e.key == key) {
      stamp(e);
      return &e;
    }
  }
}

// With 1024 slots the 512th entry still fits (512 * 2 = 1024), and the 513th doubles the table
// first. The returned reference lasts until the next rebuild.
ReuseEntry& ReuseCache::put(std::uint64_t hash, const CacheKey& key, bool perform) {
  // At most half full, so probes stay short and always end at an empty slot.
  if ((count_ + 1) * 2 > slots_.size()) rebuild(std::max<std::size_t>(1024, slots_.size() * 2), false);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = slot_of(hash, key, perform);
  for (; slots_[i].hash != 0; i = (i + 1) & mask) {
    ReuseEntry& e = slots_[i];
    if (e.hash == hash && e.perform == perform && e.key == key) {
      // Children already counted in this pass leave the total here, because add_children will
      // count the new ones.
      if (e.gen == gen_) used_children_ -= e.child_count;
      e.gen = 0;
      e.child_count = 0;
      stamp(e);
      return e;
    }
  }
  ReuseEntry& e = slots_[i];
  e = ReuseEntry{};
  e.hash = hash;
  e.key = key;
  e.perform = perform;
  ++count_;
  stamp(e);
  return e;
}

// Call it right after put, which leaves child_count at 0. The records are appended as one run, and
// c must not point into children itself, as the insert may move that storage.
void ReuseCache::add_children(ReuseEntry& e, const ReuseChild* c, std::size_t n) {
  e.first_child = static_cast<std::uint32_t>(children.size());
  e.child_count = static_cast<std::uint32_t>(n);
  children.insert(children.end(), c, c + n);
  used_children_ += n;
}

void ReuseCache::rebuild(std::size_t capacity, bool drop_stale) {
  std::size_t survivors = 0;
  for (const ReuseEntry& e : slots_) {
    // An entry survives if the current generation or the one before used it: with gen_ 7, those
    // stamped 7 and 6 stay and 5 goes.
    if (e.hash != 0 && !(drop_stale && e.gen + 1 < gen_)) ++survivors;
  }
  while (capacity < 2 * (survivors + 1)) capacity *= 2;
  std::vector<ReuseEntry> old(capacity);
  // Swapping comes before reinserting because slot_of masks by the size of slots_.
  old.swap(slots_);
  std::vector<ReuseChild> old_children;
  if (drop_stale) {
    // Only dropping entries compacts the child records; plain growth leaves them alone, so every
    // first_child stays right.
    old_children.swap(children);
    children.reserve(old_children.size());
  }
  count_ = 0;
  const std::size_t mask = slots_.size() - 1;
  for (const ReuseEntry& e : old) {
    if (e.hash == 0) continue;
    if (drop_stale && e.gen + 1 < gen_) continue;
    std::size_t i = slot_of(e.hash, e.key, e.perform);
    while (slots_[i].hash != 0) i = (i + 1) & mask;
    ReuseEntry& n = slots_[i];
    n = e;
    if (drop_stale) {
      n.first_child = static_cast<std::uint32_t>(children.size());
      children.insert(children.end(), old_children.begin() + e.first_child,
                      old_children.begin() + e.first_child + e.child_count);
    }
    ++count_;
  }
}

void ReuseCache::begin_pass() {
  // Compacting only between passes keeps entries and their child records in
  // place while a pass replays them.
  const std::size_t keep = 2 * used_ + 512;
  // This must run before the counters are reset, since it judges by the pass just ended: after 300
  // used entries, more than 1112 stored ones trigger a rebuild.
  if (count_ > keep || children.size() > 2 * used_children_ + 4096) rebuild(1024, true);
  ++gen_;
  if (gen_ == 0) {
    // Wrapped: nothing may look used.
    for (ReuseEntry& e : slots_) e.gen = 0;
    // Starting at 2 makes entries of generation 0 stale for the next compaction (0 + 1 < 2).
    gen_ = 2;
  }
  used_ = 0;
  used_children_ = 0;
}

}  // namespace engine::layout
