/*
 * Produces the 64-bit random draws that route choices use, from ChaCha with 12 rounds computed
 * four blocks at a time in vector lanes. Each RouteGenerator keeps a key, a stream, a block
 * counter and a word buffer; refill fills the buffer and next_u64 drains it two words at a time.
 * When a seed is given, seed_key derives the key, so the same seed repeats the same draws.
 * Otherwise the key comes from a per-thread ChaCha source that is keyed from the operating system
 * and rekeyed periodically and after fork.
 */
#include "core/execution/route_generator.hpp"

#include <atomic>
#include <bit>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include "core/json/internal_error.hpp"

namespace tovik {

namespace {

constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"

// Four 32-bit lanes in one vector register, one block per lane.
using Lanes4 = std::uint32_t __attribute__((vector_size(16)));

// Correct only for shifts of 1 to 31 bits; the quarter round passes only 16, 12, 8 and 7. With
// Lanes4 the shifts act on each lane separately.
template <typename Word>
inline Word rotate_left(Word x, int bits) {
    return (x << bits) | (x >> (32 - bits));
}

template <typename Word>
inline void quarter_round(Word& a, Word& b, Word& c, Word& d) {
    a += b; d = rotate_left(d ^ a, 16);
    c += d; b = rotate_left(b ^ c, 12);
    a += b; d = rotate_left(d ^ a, 8);
    c += d; b = rotate_left(b ^ c, 7);
}

// The block function on 16 words, each a single word or a vector of lanes.
template <typename Word>
void chacha_rounds(const Word (&initial)[16], Word (&x)[16], int rounds) {
    for (int i = 0; i < 16; ++i) x[i] = initial[i];
    // Each pass runs a column round and then a diagonal round, so 12 rounds take six passes and an
    // odd count is rounded up.
    for (int round = 0; round < rounds; round += 2) {
        quarter_round(x[0], x[4], x[8], x[12]);
        quarter_round(x[1], x[5], x[9], x[13]);
        quarter_round(x[2], x[6], x[10], x[14]);
        quarter_round(x[3], x[7], x[11], x[15]);
        quarter_round(x[0], x[5], x[10], x[15]);
        quarter_round(x[1], x[6], x[11], x[12]);
        quarter_round(x[2], x[7], x[8], x[13]);
        quarter_round(x[3], x[4], x[9], x[14]);
    }
    // Adding the input words back after the rounds is part of the block function, not an optional
    // step.
    for (int i = 0; i < 16; ++i) x[i] += initial[i];
}

// Blocks counter to counter + 3 with 12 rounds into `out`, block after block.
void chacha12_four_blocks(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream, std::uint32_t* out) {
    Lanes4 initial[16];
    for (int i = 0; i < 4; ++i) initial[i] = Lanes4{} + kSigma[i];
    for (int i = 0; i < 8; ++i) initial[4 + i] = Lanes4{} + key[i];
    // Only the counter words differ between lanes; with counter 8 the lanes compute blocks 8, 9,
    // 10 and 11. The 64-bit sum is taken before splitting, so a carry reaches the high word.
    for (int l = 0; l < 4; ++l) {
        const std::uint64_t block = counter + static_cast<std::uint64_t>(l);
        initial[12][l] = static_cast<std::uint32_t>(block);
        initial[13][l] = static_cast<std::uint32_t>(block >> 32);
    }
    initial[14] = Lanes4{} + static_cast<std::uint32_t>(stream);
    initial[15] = Lanes4{} + static_cast<std::uint32_t>(stream >> 32);
    Lanes4 x[16];
    chacha_rounds(initial, x, 12);
    // Transposes the lanes so that lane l's words land at out[16l] onward, giving four consecutive
    // blocks.
    for (int l = 0; l < 4; ++l)
        for (int i = 0; i < 16; ++i) out[l * 16 + i] = x[i][l];
}

// ---- System entropy ----

void fill_from_system(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop continues until the buffer is full;
    // a zero return or any error other than EINTR or ENOSYS stops the run.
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
    // O_CLOEXEC keeps the descriptor out of programs that a forked child executes.
    const int device = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) internal_stop("system entropy source failed");
    while (filled < length) {
        // A read of zero bytes stops the run rather than looping forever.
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
    // A function-local static is initialised once even when threads race, so the child handler is
    // registered only once per process.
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
            // Rekeys on first use, after kRekeyBlocks blocks, or when a fork happened since the
            // last keying, so a forked child's copy of this thread's state does not repeat the
            // parent's words.
            if (!keyed_ || counter_ >= kRekeyBlocks || generation != generation_) {
                fill_from_system(key_.data(), sizeof key_);
                counter_ = 0;
                keyed_ = true;
                generation_ = generation;
            }
            chacha12_four_blocks(key_, counter_, 0, buffer_.data());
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
    // Starts equal to the buffer's size, so the first draw refills.
    std::size_t position_ = 64;
};

ChaChaKey entropy_key() {
    watch_forks_once();
    // Each thread has its own source, so keys are drawn without locking.
    thread_local ThreadEntropy entropy;
    return entropy.next_key();
}

}  // namespace

// Uses the same word layout as the four-block form (constants, key, 64-bit counter, 64-bit stream,
// each low half first), but takes any round count and computes one block.
std::array<std::uint32_t, 16> chacha_block(const ChaChaKey& key, std::uint64_t counter, std::uint64_t stream,
                                           int rounds) {
    std::uint32_t initial[16];
    for (int i = 0; i < 4; ++i) initial[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) initial[4 + i] = key[i];
    initial[12] = static_cast<std::uint32_t>(counter);
    initial[13] = static_cast<std::uint32_t>(counter >> 32);
    initial[14] = static_cast<std::uint32_t>(stream);
    initial[15] = static_cast<std::uint32_t>(stream >> 32);
    std::uint32_t x[16];
    chacha_rounds(initial, x, rounds);
    std::array<std::uint32_t, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = x[i];
    return out;
}

// Deterministic: each of the eight words comes from one wrapping multiply-add on a 64-bit state,
// followed by an xor of shifted state bits rotated right by the state's top five bits (0 to 31).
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

void RouteGenerator::poisoned_stop() { internal_stop("random generator lock poisoned"); }

bool RouteGenerator::poisoned() {
    std::lock_guard<std::mutex> hold(mutex_);
    return poisoned_;
}

// Advancing the counter by four after each refill means no block is ever produced twice for one
// key and stream.
void RouteGenerator::refill() {
    chacha12_four_blocks(key_, block_counter_, stream_, buffer_.data());
    block_counter_ += 4;
    position_ = 0;
}

// The first word becomes the low half. position_ moves by two from zero after each refill, so as
// long as the buffer's size is even, a pair never straddles a refill.
std::uint64_t RouteGenerator::next_u64() {
    if (position_ == buffer_.size()) refill();
    const std::uint64_t low = buffer_[position_];
    const std::uint64_t high = buffer_[position_ + 1];
    position_ += 2;
    return low | (high << 32);
}

// Without a seed, every generator gets its own freshly drawn key, so its draws cannot be
// reproduced.
GeneratorHandle new_route_generator(std::optional<std::uint64_t> seed) {
    return std::make_shared<RouteGenerator>(seed ? seed_key(*seed) : entropy_key());
}

}  // namespace tovik
