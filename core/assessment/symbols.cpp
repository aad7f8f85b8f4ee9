#include "core/assessment/symbols.hpp"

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
    const std::uint64_t hash = keyed_hash(text);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && entry.text.size() == text.size() &&
            (text.empty() || std::memcmp(entry.text.data(), text.data(), text.size()) == 0)) {
            return slots_[slot] - 1;
        }
    }
    if (entries_.size() >= kNoSymbol) internal_stop("specification holds more texts than symbols");
    const auto symbol = static_cast<Symbol>(entries_.size());
    entries_.push_back(Entry{text, hash, text != kFailureCode && is_identifier(text)});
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
