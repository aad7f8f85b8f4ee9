#include "core/execution/route_generator.hpp"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include "core/internal_error.hpp"

namespace tovik {

namespace {

constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"

// `Lanes` consecutive blocks computed side by side, so that the compiler can keep one
// block per vector lane; block k of the output takes counter + k.
template <std::size_t Lanes>
struct ChaChaLanes {
    std::uint32_t x[16][Lanes];

    void quarter(int a, int b, int c, int d) {
        for (std::size_t l = 0; l < Lanes; ++l) {
            x[a][l] += x[b][l]; x[d][l] = std::rotl(x[d][l] ^ x[a][l], 16);
            x[c][l] += x[d][l]; x[b][l] = std::rotl(x[b][l] ^ x[c][l], 12);
            x[a][l] += x[b][l]; x[d][l] = std::rotl(x[d][l] ^ x[a][l], 8);
            x[c][l] += x[d][l]; x[b][l] = std::rotl(x[b][l] ^ x[c][l], 7);
        }
    }

    void blocks(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream, int rounds, std::uint32_t* out) {
        std::uint32_t initial[16][Lanes];
        for (std::size_t l = 0; l < Lanes; ++l) {
            const std::uint64_t block = counter + l;
            for (int i = 0; i < 4; ++i) initial[i][l] = kSigma[i];
            for (int i = 0; i < 8; ++i) initial[4 + i][l] = key[i];
            initial[12][l] = static_cast<std::uint32_t>(block);
            initial[13][l] = static_cast<std::uint32_t>(block >> 32);
            initial[14][l] = static_cast<std::uint32_t>(stream);
            initial[15][l] = static_cast<std::uint32_t>(stream >> 32);
        }
        std::memcpy(x, initial, sizeof x);
        for (int round = 0; round < rounds; round += 2) {
            quarter(0, 4, 8, 12);
            quarter(1, 5, 9, 13);
            quarter(2, 6, 10, 14);
            quarter(3, 7, 11, 15);
            quarter(0, 5, 10, 15);
            quarter(1, 6, 11, 12);
            quarter(2, 7, 8, 13);
            quarter(3, 4, 9, 14);
        }
        for (std::size_t l = 0; l < Lanes; ++l)
            for (int i = 0; i < 16; ++i) out[l * 16 + i] = x[i][l] + initial[i][l];
    }
};

// ---- System entropy ----

void fill_from_system(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == ENOSYS) {
            break;  // a kernel without getrandom: read the device instead
        } else {
            internal_stop("system entropy source failed");
        }
    }
    if (filled == length) return;
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) internal_stop("system entropy source failed");
    while (filled < length) {
        const ssize_t got = ::read(device, bytes + filled, length - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (!(got < 0 && errno == EINTR)) {
            ::close(device);
            internal_stop("system entropy source failed");
        }
    }
    ::close(device);
}

// Bumped in every child after fork, so that a child never repeats its parent's stream.
std::atomic<std::uint64_t> fork_generation{0};

void note_fork_in_child() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

void watch_forks_once() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, note_fork_in_child);
        return true;
    }();
    (void)registered;
}

// The per-thread source of router keys: ChaCha with 12 rounds, keyed from the system
// and rekeyed after every 64 KiB of output.
class ThreadEntropy {
public:
    ChaChaKey next_key() {
        ChaChaKey key;
        for (auto& word : key) word = next_word();
        return key;
    }

private:
    static constexpr std::uint64_t kRekeyBlocks = 1024;

    std::uint32_t next_word() {
        if (position_ == buffer_.size()) {
            const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
            if (!keyed_ || counter_ >= kRekeyBlocks || generation != generation_) {
                fill_from_system(key_.data(), sizeof key_);
                counter_ = 0;
                keyed_ = true;
                generation_ = generation;
            }
            ChaChaLanes<4>().blocks(key_, counter_, 0, 12, buffer_.data());
            counter_ += 4;
            position_ = 0;
        }
        return buffer_[position_++];
    }

    bool keyed_ = false;
    std::uint64_t generation_ = 0;
    ChaChaKey key_{};
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, 64> buffer_{};
    std::size_t position_ = 64;
};

ChaChaKey entropy_key() {
    watch_forks_once();
    thread_local ThreadEntropy entropy;
    return entropy.next_key();
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream,
                                           int rounds) {
    std::array<std::uint32_t, 16> out;
    ChaChaLanes<1>().blocks(key, counter, stream, rounds, out.data());
    return out;
}

ChaChaKey seed_key(std::uint64_t seed) {
    ChaChaKey key;
    std::uint64_t state = seed;
    for (auto& word : key) {
        state = state * 0x5851f42d4c957f2dULL + 0xa17654e46fbe17f3ULL;
        const auto xorshifted = static_cast<std::uint32_t>(((state >> 45) ^ (state >> 27)) & 0xffffffffULL);
        word = std::rotr(xorshifted, static_cast<int>(state >> 59));
    }
    return key;
}

RouteGenerator::RouteGenerator(const ChaChaKey& key) : key_(key) {}

RouteGenerator::Guard::Guard(RouteGenerator& generator)
    : generator_(generator), lock_(generator.mutex_), exceptions_on_entry_(std::uncaught_exceptions()) {
    if (generator_.poisoned_) internal_stop("random generator lock poisoned");
}

RouteGenerator::Guard::~Guard() {
    // Still holding the lock here: the unique_lock member is released after this body.
    if (std::uncaught_exceptions() > exceptions_on_entry_) generator_.poisoned_ = true;
}

bool RouteGenerator::poisoned() {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
}

void RouteGenerator::refill() {
    ChaChaLanes<4>().blocks(key_, block_counter_, stream_, 12, buffer_.data());
    block_counter_ += 4;
    position_ = 0;
}

std::uint64_t RouteGenerator::next_u64() {
    if (position_ == buffer_.size()) refill();
    const std::uint64_t low = buffer_[position_];
    const std::uint64_t high = buffer_[position_ + 1];
    position_ += 2;
    return low | (high << 32);
}

GeneratorHandle new_route_generator(std::optional<std::uint64_t> seed) {
    return std::make_shared<RouteGenerator>(seed ? seed_key(*seed) : entropy_key());
}

}  // namespace tovik
