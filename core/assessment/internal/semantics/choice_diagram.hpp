#pragma once
// Families of gate-choice maps held as one shared zero-suppressed decision
// diagram. An item is one (gate, target) choice; a family is a set of choice
// maps, each map a set of items. Nodes are unique, so two families are equal
// exactly when their ids are. Items made later sit nearer the root: a gate
// visited after every gate whose choice its states carry puts its item on top
// of a family in one step, and the families that rejoin after it differ only
// near the root. Every operation walks with a stack on the heap.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovik {

using Family = std::uint32_t;
inline constexpr Family kNoMaps = 0;     // the empty family
inline constexpr Family kEmptyMap = 1;   // the family holding only the map without choices

class ChoiceDiagram {
public:
    using Item = std::uint32_t;

    // `expected_nodes`: how many nodes to make room for at once.
    explicit ChoiceDiagram(std::size_t expected_nodes = 0);

    // A new item, above every item made before it.
    Item new_item() {
        item_nodes_.push_back(ItemNodes{});
        return ++last_item_;
    }

    // Every map of `below` with `item` added; `item` must lie above every item of `below`.
    Family with_item(Item item, Family below) { return node(item, kNoMaps, below); }

    Family unite(Family a, Family b) { return apply(Op::Unite, a, b); }
    Family intersect(Family a, Family b) { return apply(Op::Intersect, a, b); }

    // The maps of a family all of whose maps hold its top item, with that item removed.
    Family without_top(Family f) const { return nodes_[f].hi; }
    Item top(Family f) const { return nodes_[f].item; }
    bool holds_empty_map(Family f) const;

    // The number of maps, saturating at the largest 64-bit number.
    std::uint64_t size(Family f) const { return nodes_[f].size; }

    // Steps taken so far: one per node looked up and one per pair of families
    // combined that neither the memo nor a trivial case answered.
    std::size_t work() const { return work_; }

private:
    enum class Op : std::uint8_t { Unite, Intersect };

    // The four 32-bit fields before the count: 24 bytes a node, without padding.
    struct Node {
        Item item;  // 0 for the two terminals
        Family lo;  // the maps without `item`
        Family hi;  // the maps with `item`, less `item`
        Family next_with_item;  // the node made before it with the same item, while its item is chained
        std::uint64_t size;
    };
    // The nodes of one item: a short chain, searched in place, until the item
    // has more than kChainLimit of them; from then on in the hash table.
    struct ItemNodes {
        Family newest = kNoMaps;
        std::uint32_t count = 0;
    };
    static constexpr std::uint32_t kChainLimit = 8;

    Family node(Item item, Family lo, Family hi);
    Family apply(Op op, Family a, Family b);
    bool trivial(Op op, Family a, Family b, Family& result) const;

    // Open-addressing tables; a zero slot is free. The unique table holds node
    // ids (never a terminal, so never zero); a memo slot holds a pair of families, the smaller
    // one first, with the result.
    struct MemoSlot {
        std::uint64_t pair;
        Family result;
    };
    struct Memo {
        std::vector<MemoSlot> slots;
        std::size_t count = 0;
        // The slot for `pair`: its result when stored, else a free slot to fill.
        MemoSlot& slot(std::uint64_t pair);
        void grow();
    };
    static std::uint64_t node_hash(Item item, Family lo, Family hi);
    std::size_t unique_slot(std::uint64_t hash, Item item, Family lo, Family hi) const;
    void grow_unique(std::size_t slots);
    void add_unique(Family id);

    std::vector<Node> nodes_;
    // (hash tag << 32 | node id), so that a probe reads a node only when its tag matches.
    std::vector<std::uint64_t> unique_;
    std::size_t unique_count_ = 0;
    Memo unite_memo_;
    Memo intersect_memo_;
    std::vector<ItemNodes> item_nodes_;  // by item
    Item last_item_ = 0;
    std::size_t work_ = 0;

    struct Frame {
        Family a;
        Family b;
        Item item;
        bool expanded;
    };
    std::vector<Frame> frames_;
    std::vector<Family> results_;
};

}  // namespace tovik
