/*
 * Represents families of maps as shared decision-diagram nodes and combines two families by union
 * or intersection. A node tests one item: lo holds the maps without it, hi the maps holding it,
 * and size counts them; larger items sit nearer the root. node() keeps one id per (item, lo, hi)
 * triple in unique_, so equal families have equal ids, which apply compares and memoises while
 * walking both families with explicit stacks.
 */
#include "core/graph/semantics/choice_diagram.hpp"

#include <algorithm>
#include <limits>

#include "core/graph/semantics/text_map.hpp"

namespace tovik {

namespace {

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Both operations are symmetric, so a pair is stored with its smaller family first.
std::uint64_t pair_key(Family a, Family b) {
    // The key is 0 only for the pair (0, 0), which trivial answers before any memo lookup, so 0
    // can mark a free memo slot.
    return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
}

}  // namespace

// Ids 0 and 1 are the terminals, counting 0 and 1 maps. No built node gets id 0, so 0 marks a free
// unique_ slot.
ChoiceDiagram::ChoiceDiagram() {
    nodes_.push_back(Node{0, kNoMaps, kNoMaps, 0});
    nodes_.push_back(Node{0, kNoMaps, kNoMaps, 1});
    unique_.assign(64, 0);
}

// Following lo leaves out every item, so the walk ends at the terminal for the map holding none of
// them. That terminal is kEmptyMap exactly when the family has the empty map.
bool ChoiceDiagram::holds_empty_map(Family f) const {
    while (f > kEmptyMap) f = nodes_[f].lo;
    return f == kEmptyMap;
}

std::size_t ChoiceDiagram::unique_slot(Item item, Family lo, Family hi) const {
    const std::size_t mask = unique_.size() - 1;
    std::size_t slot = detail::mix((std::uint64_t{item} << 32 ^ lo) * 0x9e3779b97f4a7c15ULL ^ hi) & mask;
    for (; unique_[slot] != 0; slot = (slot + 1) & mask) {
        const Node& n = nodes_[unique_[slot]];
        if (n.item == item && n.lo == lo && n.hi == hi) break;
    }
    return slot;
}

void ChoiceDiagram::grow_unique() {
    std::vector<Family> old(unique_.size() * 2, 0);
    old.swap(unique_);
    for (Family id : old) {
        if (id != 0) unique_[unique_slot(nodes_[id].item, nodes_[id].lo, nodes_[id].hi)] = id;
    }
}

Family ChoiceDiagram::node(Item item, Family lo, Family hi) {
    if (hi == kNoMaps) return lo;  // no map holds the item: it is suppressed
    ++work_;
    std::size_t slot = unique_slot(item, lo, hi);
    if (unique_[slot] != 0) return unique_[slot];
    const auto id = static_cast<Family>(nodes_.size());
    nodes_.push_back(Node{item, lo, hi, saturating_sum(nodes_[lo].size, nodes_[hi].size)});
    unique_[slot] = id;
    // The table grows once it is past half full, so probing in unique_slot always meets a free
    // slot.
    if (++unique_count_ * 2 > unique_.size()) grow_unique();
    return id;
}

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

// A family combined with itself is unchanged. With kNoMaps on one side, union gives the other side
// and intersection gives kNoMaps.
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
    Memo& memo = op == Op::Unite ? unite_memo_ : intersect_memo_;
    frames_.clear();
    results_.clear();
    frames_.push_back(Frame{a, b, 0, false});
    while (!frames_.empty()) {
        const Frame frame = frames_.back();
        if (frame.expanded) {
            const Family hi = results_.back();
            results_.pop_back();
            const Family lo = results_.back();
            results_.pop_back();
            const Family result = node(frame.item, lo, hi);
            // The slot is looked up again because inserts made while the halves ran may have grown
            // and rehashed the memo.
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
        // Example: unite X = (x, kNoMaps, kEmptyMap) with (y, kNoMaps, kEmptyMap) where y > x. X
        // goes whole to the lo side, so the lo pair (X, kNoMaps) gives X and the hi pair (kNoMaps,
        // kEmptyMap) gives kEmptyMap. node(y, X, kEmptyMap) is then the family of maps holding
        // just x or just y.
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
