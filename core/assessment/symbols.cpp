#include "core/assessment/symbols.hpp"

#include <algorithm>
#include <cstring>

#include "core/assessment/internal/structural_fields.hpp"
#include "core/assessment/vocabulary.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/keyed_hash.hpp"

namespace tovik {

SymbolTable::SymbolTable() {
    slots_.assign(16, 0);
    intern(std::string_view{});
}

void SymbolTable::reserve(std::size_t texts) {
    entries_.reserve(texts);
    std::size_t slots = slots_.size();
    while (slots < texts * 2) slots *= 2;
    if (slots != slots_.size()) rehash(slots);
}

Symbol SymbolTable::intern(std::string_view text) {
    // The first bytes as one word, read without a store the load would wait for.
    std::uint64_t head = 0;
    if (text.size() >= sizeof head) {
        std::memcpy(&head, text.data(), sizeof head);
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {
            head |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
    }
    Recent& recent = recent_[((head * 0x9e3779b97f4a7c15ULL) ^ text.size()) >> 56];
    if (recent.size == text.size() && recent.head == head &&
        (text.size() <= sizeof head || entries_[recent.symbol].text.substr(sizeof head) == text.substr(sizeof head))) {
        return recent.symbol;
    }
    const Symbol symbol = follow_on(text);
    recent = Recent{head, text.size(), symbol};
    return symbol;
}

// Lists of references often name their nodes in the order of another list (the
// branches of a fan-out, then the nodes they lead to, then the inputs that
// collect them): while lookups find texts met long ago, the texts interned next
// to the one found last are tried first.
Symbol SymbolTable::follow_on(std::string_view text) {
    if (following_) {
        const std::size_t first = last_found_ >= kFollowBehind ? last_found_ - kFollowBehind : 0;
        const std::size_t end = std::min(entries_.size(), static_cast<std::size_t>(last_found_) + kFollowAhead + 1);
        for (std::size_t candidate = first; candidate < end; ++candidate) {
            // Texts of one list mostly differ in their first or last byte: those go first.
            const std::string_view known = entries_[candidate].text;
            if (known.size() != text.size() || text.empty()) continue;
            if (known.front() != text.front() || known.back() != text.back()) continue;
            if (known == text) {
                last_found_ = static_cast<Symbol>(candidate);
                return last_found_;
            }
        }
    }
    const std::size_t before = entries_.size();
    const Symbol symbol = intern_new(text);
    following_ = symbol < before;
    if (following_) last_found_ = symbol;
    return symbol;
}

Symbol SymbolTable::intern_new(std::string_view text) {
    const std::uint64_t hash = keyed_hash(text) & ~kNamesNode;
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if ((entry.hash & ~kNamesNode) == hash && entry.text == text) return slots_[slot] - 1;
    }
    if (entries_.size() >= kNoSymbol - 1) internal_stop("specification holds more texts than symbols");
    const auto symbol = static_cast<Symbol>(entries_.size());
    entries_.push_back(Entry{text, hash | (text != kFailureCode && is_identifier(text) ? kNamesNode : 0)});
    slots_[slot] = symbol + 1;
    if (entries_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return symbol;
}

void SymbolTable::rehash(std::size_t slots) {
    slots_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t n = 0; n < entries_.size(); ++n) {
        std::size_t slot = entries_[n].hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<Symbol>(n + 1);
    }
}

}  // namespace tovik
