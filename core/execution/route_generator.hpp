#pragma once
// The router's random generator: ChaCha with 12 rounds, seeded by a 64-bit seed
// (PCG32 expansion) or from system entropy, behind a mutex with a poisoned mark.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tovik {

class RouteGenerator {
public:
    explicit RouteGenerator(const std::array<std::uint32_t, 8>& key);
    // The next 64-bit number of the keystream (caller holds the lock).
    std::uint64_t next_u64();

    std::mutex lock;
    bool poisoned = false;

private:
    std::array<std::uint32_t, 8> key_;
    std::uint64_t block_counter_ = 0;
    std::uint64_t stream_ = 0;
    std::array<std::uint32_t, 64> buffer_{};
    std::size_t position_ = 64;
};

using GeneratorHandle = std::shared_ptr<RouteGenerator>;

GeneratorHandle new_route_generator(std::optional<std::uint64_t> seed);

// One ChaCha block: 16 output words for the given key, counter and stream, `rounds` rounds (8, 12, 20).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds);

}  // namespace tovik
