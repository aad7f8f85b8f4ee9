#pragma once
// Keyed hashing of texts that come from input: SipHash-1-3 under a random key
// drawn once per process, so crafted keys cannot force collisions in any of the
// hash indexes built over them (object members, repeated-key detection).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovik {

struct HashKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

// The process's key, drawn from system entropy on first use.
const HashKey& process_hash_key() noexcept;

inline std::uint64_t keyed_hash(std::string_view text, const HashKey& key) noexcept {
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    const char* bytes = text.data();
    const std::size_t size = text.size();
    const std::size_t whole = size & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        v3 ^= word;
        round();
        v0 ^= word;
    }
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = whole; i < size; ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
    }
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xFF;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

inline std::uint64_t keyed_hash(std::string_view text) noexcept { return keyed_hash(text, process_hash_key()); }

// The one hash for standard containers keyed by texts from the input, under the process's key;
// transparent, so that a container of strings is searched with a view.
struct KeyedTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return static_cast<std::size_t>(keyed_hash(text)); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace tovik
