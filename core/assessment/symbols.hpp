#pragma once
// The texts that name nodes and flows, each distinct text interned once by the
// structural walk into a dense number, so that every check after the walk
// compares and indexes numbers instead of hashing and comparing texts.
#include <cstddef>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "core/json/large_blocks.hpp"

namespace tovik {

using Symbol = std::uint32_t;
// A table of the assessment, as large as the specification.
template <class T>
using FactList = std::vector<T, LargeBlockAllocator<T>>;
using SymbolList = FactList<Symbol>;

// No text: the member is absent or not a String.
inline constexpr Symbol kNoSymbol = std::numeric_limits<Symbol>::max();
// The empty text, interned before any other.
inline constexpr Symbol kEmptyText = 0;

// The texts viewed in the specification, which outlives the table; one keyed
// hash per text interned.
class SymbolTable {
public:
    SymbolTable();
    // Room for about `texts` distinct texts without growing.
    void reserve(std::size_t texts);

    Symbol intern(std::string_view text);

    std::size_t size() const { return entries_.size(); }
    std::string_view text(Symbol symbol) const { return entries_[symbol].text; }
    // The text can name a node: a valid identifier other than the reserved failure id.
    bool names_node(Symbol symbol) const { return (entries_[symbol].hash & kNamesNode) != 0; }

private:
    struct Entry {
        std::string_view text;
        std::uint64_t hash;  // the text's hash below the top bit, kNamesNode in it
    };
    static constexpr std::uint64_t kNamesNode = std::uint64_t{1} << 63;
    void rehash(std::size_t slots);
    Symbol follow_on(std::string_view text);
    Symbol intern_new(std::string_view text);

    // The symbol a lookup found last in the large table, and how far around it
    // the next lookup looks first.
    static constexpr std::size_t kFollowBehind = 2;
    static constexpr std::size_t kFollowAhead = 3;
    Symbol last_found_ = 0;
    bool following_ = false;  // the last lookup in the large table found its text

    // The texts met lately, by their first bytes and length: a reference to a node
    // defined or named a little earlier, as most are, is found here without
    // hashing the text or reaching into the large table. Colliding texts only
    // displace each other.
    struct Recent {
        std::uint64_t head = 0;
        std::size_t size = static_cast<std::size_t>(-1);
        Symbol symbol = 0;
    };
    std::array<Recent, 256> recent_{};

    FactList<Entry> entries_;
    FactList<Symbol> slots_;  // symbol + 1; 0 is free
};

}  // namespace tovik
