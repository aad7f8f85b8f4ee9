#pragma once
// The router's random generator: ChaCha with 12 rounds, seeded by a 64-bit seed
// (PCG32 expansion) or from system entropy, behind a mutex with a poisoned mark.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tovik {

using ChaChaKey = std::array<std::uint32_t, 8>;

// One ChaCha block: 16 output words for the given key, 64-bit block counter and 64-bit
// stream number (each low half first), with `rounds` rounds (an even count: 8, 12, 20).
std::array<std::uint32_t, 16> chacha_block(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream,
                                           int rounds);

// The eight key words that a 64-bit seed expands to (PCG32 with the XSH-RR output).
ChaChaKey seed_key(std::uint64_t seed);

class RouteGenerator {
public:
    explicit RouteGenerator(const ChaChaKey& key);
    RouteGenerator(const RouteGenerator&) = delete;
    RouteGenerator& operator=(const RouteGenerator&) = delete;

    // The keystream, handed to the holder of the lock.
    class Draws {
    public:
        // The next 64-bit number of the keystream.
        std::uint64_t next_u64() { return generator_.next_u64(); }

    private:
        friend class RouteGenerator;
        explicit Draws(RouteGenerator& generator) : generator_(generator) {}
        RouteGenerator& generator_;
    };

    // Runs `section` with the lock held, taken by blocking. A poisoned lock stops with
    // "random generator lock poisoned"; an exception leaving `section` poisons the lock
    // for the rest of the generator's life.
    template <typename Section>
    auto locked(Section&& section) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (poisoned_) poisoned_stop();
        Draws draws(*this);
        try {
            return section(draws);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    bool poisoned();

private:
    std::uint64_t next_u64();
    void refill();
    [[noreturn]] static void poisoned_stop();

    std::mutex mutex_;
    bool poisoned_ = false;
    ChaChaKey key_;
    std::uint64_t block_counter_ = 0;
    std::uint64_t stream_ = 0;
    std::array<std::uint32_t, 64> buffer_{};
    std::size_t position_ = 64;  // 64: every word used
};

using GeneratorHandle = std::shared_ptr<RouteGenerator>;

// From the seed when given, else from a key drawn from the per-thread entropy generator.
GeneratorHandle new_route_generator(std::optional<std::uint64_t> seed);

}  // namespace tovik
