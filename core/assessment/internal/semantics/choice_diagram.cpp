/*
 * Builds and combines families in the shared diagram. Every node that is not suppressed passes
 * through node(), which returns an existing node with the same item and children. It looks first
 * in a short chain kept per item and later in an open-addressing unique table, so equal families
 * share one id. apply() unites or intersects two families with an explicit frame stack. It caches
 * each answered pair in a memo per operation that is never cleared, since a node never changes
 * once made.
 */
#include "core/assessment/internal/semantics/choice_diagram.hpp"

#include <algorithm>
#include <limits>

#include "core/json/text_map.hpp"

namespace tovik {

namespace {

// Map counts can exceed 64 bits in large diagrams, so the sum sticks at the maximum instead of
// wrapping: max - 1 plus 2 gives max.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Both operations are symmetric, so a pair is stored with its smaller family first.
std::uint64_t pair_key(Family a, Family b) {
    // apply stores only pairs that are distinct and both non-empty, so the smaller family is at
    // least 1 and the key is never the zero that marks a free memo slot.
    return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

}  // namespace

// Ids 0 and 1 are the two terminals, with sizes 0 and 1 and item 0, which lies below every real
// item. item_nodes_ gets a slot for item 0 so that new_item's push keeps it indexed by item. The
// unique table's size stays a power of two, so a mask replaces a modulo.
ChoiceDiagram::ChoiceDiagram(std::size_t expected_nodes) {
    nodes_.reserve(expected_nodes + 2);
    nodes_.push_back(Node{0, kNoMaps, kNoMaps, kNoMaps, 0});
    nodes_.push_back(Node{0, kNoMaps, kNoMaps, kNoMaps, 1});
    item_nodes_.push_back(ItemNodes{});
    item_nodes_.reserve(expected_nodes + 1);
    unique_.assign(64, 0);
}

// The empty map holds no item, so it can only be reached by taking the side without the item at
// every level; the walk ends on a terminal and reports whether that terminal is kEmptyMap.
bool ChoiceDiagram::holds_empty_map(Family f) const {
    while (f > kEmptyMap) f = nodes_[f].lo;
    return f == kEmptyMap;
}

std::uint64_t ChoiceDiagram::node_hash(Item item, Family lo, Family hi) {
    return detail::mix(((std::uint64_t{item} << 32) ^ lo) * 0x9e3779b97f4a7c15ULL ^ hi);
}

// Linear probing starts from the hash's low bits, and the stored tag screens out most slots before
// a node is read. Returns the slot of the equal node or the first free one; a free slot always
// exists because add_unique keeps the table at most half full.
std::size_t ChoiceDiagram::unique_slot(std::uint64_t hash, Item item, Family lo, Family hi) const {
    const std::size_t mask = unique_.size() - 1;
    const std::uint64_t tag = hash >> 32;
    std::size_t slot = hash & mask;
    for (; unique_[slot] != 0; slot = (slot + 1) & mask) {
        if ((unique_[slot] >> 32) != tag) continue;
        const Node& n = nodes_[static_cast<Family>(unique_[slot])];
        if (n.item == item && n.lo == lo && n.hi == hi) break;
    }
    return slot;
}

// Only the tag is stored, so each node's hash is recomputed for its new slot; the entries are
// distinct, so placing them needs no equality check.
void ChoiceDiagram::grow_unique(std::size_t slots) {
    std::vector<std::uint64_t> old(slots, 0);
    old.swap(unique_);
    const std::size_t mask = unique_.size() - 1;
    for (std::uint64_t stored : old) {
        if (stored == 0) continue;
        const Node& n = nodes_[static_cast<Family>(stored)];
        std::size_t slot = node_hash(n.item, n.lo, n.hi) & mask;
        while (unique_[slot] != 0) slot = (slot + 1) & mask;
        unique_[slot] = stored;
    }
}

// A node whose side with the item is empty is skipped, and the family is just its other side. An
// item with fewer than kChainLimit nodes is searched along its chain. The eighth node fills the
// chain and all eight move into the hash table; the count then stays at kChainLimit, so later
// lookups use the table.
Family ChoiceDiagram::node(Item item, Family lo, Family hi) {
    if (hi == kNoMaps) return lo;  // no map holds the item: it is suppressed
    ++work_;
    ItemNodes& of_item = item_nodes_[item];
    const auto id = static_cast<Family>(nodes_.size());
    if (of_item.count < kChainLimit) {
        for (Family at = of_item.newest; at != kNoMaps; at = nodes_[at].next_with_item) {
            if (nodes_[at].lo == lo && nodes_[at].hi == hi) return at;
        }
        // id was taken before this push, so it is the new node's index; its size is the sum of
        // both sides' map counts.
        nodes_.push_back(Node{item, lo, hi, of_item.newest, saturating_sum(nodes_[lo].size, nodes_[hi].size)});
        of_item.newest = id;
        if (++of_item.count < kChainLimit) return id;
        // The chain is full: its nodes move to the hash table.
        for (Family at = id; at != kNoMaps; at = nodes_[at].next_with_item) add_unique(at);
        return id;
    }
    const std::uint64_t hash = node_hash(item, lo, hi);
    const std::size_t slot = unique_slot(hash, item, lo, hi);
    if (unique_[slot] != 0) return static_cast<Family>(unique_[slot]);
    nodes_.push_back(Node{item, lo, hi, kNoMaps, saturating_sum(nodes_[lo].size, nodes_[hi].size)});
    add_unique(id);
    return id;
}

// Growth doubles the table once it is over half full: the 33rd entry in 64 slots makes it 128.
void ChoiceDiagram::add_unique(Family id) {
    const Node& n = nodes_[id];
    const std::uint64_t hash = node_hash(n.item, n.lo, n.hi);
    unique_[unique_slot(hash, n.item, n.lo, n.hi)] = (hash >> 32 << 32) | id;
    if (++unique_count_ * 2 > unique_.size()) grow_unique(unique_.size() * 2);
}

// Allocated on first use. Returns the stored slot for `pair`, or the free slot where probing
// stopped, which the caller fills.
ChoiceDiagram::MemoSlot& ChoiceDiagram::Memo::slot(std::uint64_t pair) {
    if (slots.empty()) slots.assign(64, MemoSlot{0, kNoMaps});
    const std::size_t mask = slots.size() - 1;
    std::size_t at = detail::mix(pair) & mask;
    while (slots[at].pair != 0 && slots[at].pair != pair) at = (at + 1) & mask;
    return slots[at];
}

void ChoiceDiagram::Memo::grow() {
    std::vector<MemoSlot> old(slots.size() * 2, MemoSlot{0, kNoMaps});
    old.swap(slots);
    for (const MemoSlot& stored : old) {
        if (stored.pair != 0) slot(stored.pair) = stored;
    }
}

// Equal families give themselves under both operations. With one side empty, union gives the other
// (kNoMaps is 0, so max picks it) and intersection gives the empty family: unite(0, 7) is 7.
bool ChoiceDiagram::trivial(Op op, Family a, Family b, Family& result) const {
    if (a == b) {
        result = a;
        return true;
    }
    if (a == kNoMaps || b == kNoMaps) {
        result = op == Op::Unite ? std::max(a, b) : kNoMaps;
        return true;
    }
    return false;
}

// Splits both families by the higher of their top items (the one without it
// keeps all its maps on the side without the item) and combines the halves.
Family ChoiceDiagram::apply(Op op, Family a, Family b) {
    // Post-order walk. An unexpanded frame is answered by a trivial case or the memo, or else
    // split and marked expanded below its two child pairs. An expanded frame pops its two child
    // results and builds its node.
    Memo& memo = op == Op::Unite ? unite_memo_ : intersect_memo_;
    frames_.clear();
    results_.clear();
    frames_.push_back(Frame{a, b, 0, false});
    while (!frames_.empty()) {
        const Frame frame = frames_.back();
        if (frame.expanded) {
            // The lo pair was pushed last and so finished first, which leaves its result beneath
            // the hi result.
            const Family hi = results_.back();
            results_.pop_back();
            const Family lo = results_.back();
            results_.pop_back();
            const Family result = node(frame.item, lo, hi);
            // The slot reference is written before grow, which moves the slots.
            MemoSlot& stored = memo.slot(pair_key(frame.a, frame.b));
            stored = MemoSlot{pair_key(frame.a, frame.b), result};
            if (++memo.count * 2 > memo.slots.size()) memo.grow();
            results_.push_back(result);
            frames_.pop_back();
            continue;
        }
        Family result = kNoMaps;
        if (trivial(op, frame.a, frame.b, result)) {
            results_.push_back(result);
            frames_.pop_back();
            continue;
        }
        const MemoSlot& known = memo.slot(pair_key(frame.a, frame.b));
        if (known.pair != 0) {
            results_.push_back(known.result);
            frames_.pop_back();
            continue;
        }
        ++work_;
        // Later items sit nearer the root, so the split uses the larger top item; terminals carry
        // item 0 and always fall to split's second branch.
        const Item item = std::max(nodes_[frame.a].item, nodes_[frame.b].item);
        auto split = [&](Family f, Family& lo, Family& hi) {
            if (nodes_[f].item == item) {
                lo = nodes_[f].lo;
                hi = nodes_[f].hi;
            } else {
                lo = f;
                hi = kNoMaps;
            }
        };
        Family a_lo, a_hi, b_lo, b_hi;
        split(frame.a, a_lo, a_hi);
        split(frame.b, b_lo, b_hi);
        frames_.back() = Frame{frame.a, frame.b, item, true};
        // The halves without the item come out first, below the halves with it.
        frames_.push_back(Frame{a_hi, b_hi, 0, false});
        frames_.push_back(Frame{a_lo, b_lo, 0, false});
    }
    return results_.back();
}

}  // namespace tovik
