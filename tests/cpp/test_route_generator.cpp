/*
 * Tests the ChaCha block function and the RouteGenerator that draws from it. Helpers turn hex text
 * into bytes, pack 32 bytes into a key of eight little-endian words, and rebuild the expected
 * keystream straight from chacha_block, so generator draws can be checked byte for byte. The tests
 * cover known keystreams, the byte order of each 64-bit draw across refills, seed expansion
 * through seed_key and new_route_generator, and distinct keys for seedless generators. They also
 * check that an InternalError raised inside locked() poisons the generator for good, while an
 * exception after locked() returns does not.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/execution/route_generator.hpp"
#include "core/json/internal_error.hpp"

namespace tovik {
namespace {

// Reads two hex digits per byte. The loop needs i + 1 < size, so a trailing odd digit is dropped
// and empty input gives an empty vector. std::stoi throws std::invalid_argument if a pair has no
// hex digit.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

ChaChaKey key_from_bytes(const std::vector<std::uint8_t>& bytes) {
    ChaChaKey key{};
    // Byte i goes into word i / 4 at shift 8 * (i % 4), so bytes are little-endian within each
    // word. For example, byte 5 lands in bits 8 to 15 of word 1. Exactly 32 bytes are read, so the
    // caller must pass at least that many. The key starts zeroed so the ORs build each word from
    // nothing.
    for (std::size_t i = 0; i < 32; ++i) key[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    return key;
}

// The keystream of `blocks` consecutive blocks from counter 0, as bytes.
std::vector<std::uint8_t> keystream(const ChaChaKey& key, std::uint64_t stream, int rounds, int blocks) {
    std::vector<std::uint8_t> bytes;
    // The block index b is passed as the counter argument. Each output word is then emitted least
    // significant byte first, matching the packing in key_from_bytes.
    for (int b = 0; b < blocks; ++b)
        for (std::uint32_t word : chacha_block(key, b, stream, rounds))
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    return bytes;
}

std::uint64_t draw(RouteGenerator& generator) {
    // Every draw goes through locked(), which hands the callback the generator's Draws. Each call
    // here takes exactly one next_u64.
    return generator.locked([](RouteGenerator::Draws& draws) { return draws.next_u64(); });
}

const std::string kZeroKey(64, '0');
// Both strings are 64 hex digits, the 32 bytes key_from_bytes reads. kKeyBit sets only the first
// byte to 0x01, which lands in the low bits of key word 0.
const std::string kKeyBit = "01" + std::string(62, '0');

// The published ChaCha test vectors with the original 64-bit nonce (here the stream number):
// two blocks of keystream each, for 8, 12 and 20 rounds.
struct KnownAnswer {
    int rounds;
    std::string key;
    std::uint64_t stream;
    // Hex text for two 64-byte blocks, 128 bytes in all, compared against keystream(..., 2).
    std::string_view keystream;
};

const KnownAnswer kKnownAnswers[] = {
    {8, kZeroKey, 0,
     "3e00ef2f895f40d67f5bb8e81f09a5a12c840ec3ce9a7f3b181be188ef711a1e984ce172b9216f419f445367456d5619314a42a3da86b0"
     "01387bfdb80e0cfe42d2aefa0deaa5c151bf0adb6c01f2a5adc0fd581259f9a2aadcf20f8fd566a26b5032ec38bbc5da98ee0c6f568b87"
     "2a65a08abf251deb21bb4b56e5d8821e68aa"},
    {12, kZeroKey, 0,
     "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f0564f879d27ae3c02ce82834acfa8c793a629f2ca0de69"
     "19610be82f411326be0bd58841203e74fe86fc71338ce0173dc628ebb719bdcbcc151585214cc089b442258dcda14cf111c602b8971b8c"
     "c843e91e46ca905151c02744a6b017e69316"},
    {20, kZeroKey, 0,
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f41518a1"
     "1cc387b669b2ee65869f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b074d8"
     "39d531ed1f28510afb45ace10a1f4b794d6f"},
    {8, kKeyBit, 0,
     "cf5ee9a0494aa9613e05d5ed725b804b12f4a465ee635acc3a311de8740489ea289d04f43c7518db56eb4433e498a1238cd8464d3763dd"
     "bb9222ee3bd8fae3c8b4355a7d93dd8867089ee643558b95754efa2bd1a8a1e2d75bcdb32015542638291941feb49965587c4fdfe219cf"
     "0ec132a6cd4dc067392e67982fe53278c0b4"},
    {12, kKeyBit, 0,
     "12056e595d56b0f6eef090f0cd25a20949248c2790525d0f930218ff0b4ddd10a6002239d9a454e29e107a7d06fefdfef0210feba044f9"
     "f29b1772c960dc29c00c7366c5cbc604240e665eb02a69372a7af979b26fbb78092ac7c4b88029a7c854513bc217bbfc7d90432e308eba"
     "15afc65aeb48ef100d5601e6afba257117a9"},
    {20, kKeyBit, 0,
     "c5d30a7ce1ec119378c84f487d775a8542f13ece238a9455e8229e888de85bbd29eb63d0a17a5b999b52da22be4023eb07620a54f6fa6a"
     "d8737b71eb0464dac010f656e6d1fd55053e50c4875c9930a33f6d0263bd14dfd6ab8c70521c19338b2308b95cf8d0bb7d202d2102780e"
     "a3528f1cb48560f76b20f382b942500fceac"},
    {8, kZeroKey, 1,
     "2b8f4bb3798306ca5130d47c4f8d4ed13aa0edccc1be6942090faeeca0d7599b7ff0fe616bb25aa0153ad6fdc88b954903c22426d478b9"
     "7b22b8f9b1db00cf06470bdffbc488a8b7c701ebf4061d75c5969186497c95367809afa80bd843b040a79abc6e73a91757f1db73c8eacf"
     "a543b38f289d065ab2f3032d377b8c37fe46"},
    {12, kZeroKey, 1,
     "64b8bdf87b828c4b6dbaf7ef698de03df8b33f635714418f9836ade59be1296946c953a0f38ecffc9ecb98e81d5d99a5edfc8f9a0a45b9"
     "e41ef3b31f028f1d0f559db4a7f222c442fe23b9a2596a88285122ee4f1363896ea77ca150912ac723bff04b026a2f807e03b29c02077d"
     "7b06fc1ab9827c13c8013a6d83bd3b52a26f"},
    {20, kZeroKey, 1,
     "ef3fdfd6c61578fbf5cf35bd3dd33b8009631634d21e42ac33960bd138e50d32111e4caf237ee53ca8ad6426194a88545ddc497a0b466e"
     "7d6bbdb0041b2f586b5305e5e44aff19b235936144675efbe4409eb7e8e5f1430f5f5836aeb49bb5328b017c4b9dc11f8a03863fa803dc"
     "71d5726b2b6b31aa32708afe5af1d6b69058"},
};

TEST(ChaChaBlock, PublishedKeystreams) {
    for (const KnownAnswer& known : kKnownAnswers) {
        SCOPED_TRACE(std::to_string(known.rounds) + " rounds, key " + known.key + ", stream " +
                     std::to_string(known.stream));
        // The expected bytes come from chacha_block through the keystream helper, starting at
        // block counter 0.
        EXPECT_EQ(keystream(key_from_bytes(from_hex(known.key)), known.stream, known.rounds, 2), from_hex(known.keystream));
    }
}

// The block function vector with a 32-bit counter and a 96-bit nonce, laid onto the 64-bit
// counter (word 12 counter, word 13 nonce word 0) and the 64-bit stream (nonce words 1 and 2).
TEST(ChaChaBlock, BlockFunctionVectorWithWideCounter) {
    const ChaChaKey key = key_from_bytes(from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    const std::array<std::uint32_t, 16> expected = {
        0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
        0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9, 0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    // As the comment above lays out, the counter argument's low 32 bits fill word 12 and its high
    // 32 bits fill word 13. The stream argument fills words 14 and 15.
    EXPECT_EQ(chacha_block(key, 0x0900000000000001ULL, 0x4a000000ULL, 20), expected);
}

// The n-th draw is keystream bytes 8n to 8n+7, little-endian, across refills of four blocks.
TEST(RouteGenerator, DrawsReadTheTwelveRoundKeystream) {
    const ChaChaKey key = key_from_bytes(from_hex(kZeroKey));
    RouteGenerator generator(key);
    // Nine blocks give 576 bytes, which is 72 draws of 8 bytes. One refill of four blocks covers
    // 32 draws, so draws 0 to 31, 32 to 63 and 64 to 71 come from three separate refills.
    const std::vector<std::uint8_t> bytes = keystream(key, 0, 12, 9);
    for (std::size_t n = 0; n < 72; ++n) {
        std::uint64_t expected = 0;
        // Assembles bytes 8n+7 down to 8n, so byte 8n ends up least significant. For n = 1, byte 8
        // is the low byte and byte 15 the high byte.
        for (int i = 7; i >= 0; --i) expected = (expected << 8) | bytes[8 * n + i];
        ASSERT_EQ(draw(generator), expected) << "draw " << n;
    }
    // The first draws are the published 12-round vector itself.
    RouteGenerator fresh(key);
    EXPECT_EQ(draw(fresh), 0x53f955076a9af49bULL);
    EXPECT_EQ(draw(fresh), 0xd583265f12ce1f81ULL);
}

struct SeedCase {
    std::uint64_t seed;
    ChaChaKey key;
    // draw32 is the first draw after the first four-block refill is used up, so it checks the
    // second refill.
    std::uint64_t draw0, draw1, draw32;
};

// Worked out independently of this code from the seed expansion and the keystream order.
const SeedCase kSeedCases[] = {
    {0,
     {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7},
     0xbb2a3fb2cd2c6f7fULL, 0xc6017c948e27697bULL, 0xeadd98ee4c0bcc72ULL},
    {1,
     {0x721dd8ea, 0x4e10265d, 0xf83b9c89, 0x2e78ce42, 0xda03d3ba, 0xc2d29799, 0xac560212, 0x1bfb6673},
     0xf9681a64d3301861ULL, 0xb0f4d125cc0d694aULL, 0xf4c4c9f506cc05a3ULL},
    {42,
     {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4},
     0x86cc7763222724a2ULL, 0x8af00a133fad517dULL, 0xec0619b0ee66b7a9ULL},
    {0xffffffffffffffffULL,
     {0xe392472f, 0x102810d6, 0x952d5435, 0x435ef92c, 0x7b34e99a, 0x37c5dd03, 0xb0c77a63, 0x3e612043},
     0x0fa798482e3d5fb8ULL, 0x0a3370b44112469eULL, 0x7e139e29dc379ad1ULL},
};

TEST(RouteGenerator, SeedExpansionAndSeededDraws) {
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        // ChaChaKey is compared whole, so all eight expanded words must match.
        EXPECT_EQ(seed_key(c.seed), c.key);
        GeneratorHandle generator = new_route_generator(c.seed);
        std::vector<std::uint64_t> draws;
        // Thirty-three draws are taken so that index 32, the start of the second refill, exists.
        for (int n = 0; n < 33; ++n) draws.push_back(draw(*generator));
        EXPECT_EQ(draws[0], c.draw0);
        EXPECT_EQ(draws[1], c.draw1);
        EXPECT_EQ(draws[32], c.draw32);
    }
}

TEST(RouteGenerator, WithoutSeedKeysDifferAcrossGeneratorsAndThreads) {
    GeneratorHandle first = new_route_generator(std::nullopt);
    GeneratorHandle second = new_route_generator(std::nullopt);
    GeneratorHandle zero = new_route_generator(0);
    GeneratorHandle elsewhere;
    // The lambda captures elsewhere by reference and join() finishes before it is read, so the
    // handle is set on another thread and used here.
    std::thread([&] { elsewhere = new_route_generator(std::nullopt); }).join();
    const std::uint64_t a = draw(*first), b = draw(*second), z = draw(*zero), t = draw(*elsewhere);
    EXPECT_NE(a, b);
    // A seedless generator must differ from the one seeded with 0, at least in its first draw.
    EXPECT_NE(a, z);
    EXPECT_NE(a, t);
    EXPECT_NE(b, t);
}

// Enough seedless generators to take the per-thread source past its rekeying point.
TEST(RouteGenerator, WithoutSeedManyGeneratorsStayDistinct) {
    std::vector<std::uint64_t> firsts;
    // Each temporary generator is destroyed after its single draw. Sorting the 3000 first draws
    // puts any duplicates side by side for adjacent_find.
    for (int i = 0; i < 3000; ++i) firsts.push_back(draw(*new_route_generator(std::nullopt)));
    std::sort(firsts.begin(), firsts.end());
    EXPECT_EQ(std::adjacent_find(firsts.begin(), firsts.end()), firsts.end());
}

TEST(RouteGenerator, StopWhileHoldingTheLockPoisonsItForGood) {
    GeneratorHandle generator = new_route_generator(7);
    EXPECT_FALSE(generator->poisoned());
    draw(*generator);
    EXPECT_FALSE(generator->poisoned());
    // The lambda raises InternalError while the lock is held, and locked() lets it propagate to
    // the caller.
    EXPECT_THROW(generator->locked([](RouteGenerator::Draws&) { internal_stop("cannot sample empty range"); }),
                 InternalError);
    EXPECT_TRUE(generator->poisoned());
    // Two attempts show the poisoned state persists after a failed draw rather than clearing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            draw(*generator);
            ADD_FAILURE() << "a poisoned generator drew";
        } catch (const InternalError& error) {
            // Thirty is the length of the prefix "random generator lock poisoned", so the rest of
            // the message is ignored.
            EXPECT_EQ(std::string_view(error.what()).substr(0, 30), "random generator lock poisoned");
        }
    }
}

TEST(RouteGenerator, StopOutsideTheLockLeavesItUsable) {
    GeneratorHandle generator = new_route_generator(7);
    try {
        draw(*generator);
        // This exception is thrown after locked() has returned, so the lock is no longer held.
        throw std::runtime_error("after the draw");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(generator->poisoned());
    EXPECT_NO_THROW(draw(*generator));
}

}  // namespace
}  // namespace tovik
