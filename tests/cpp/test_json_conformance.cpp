/*
 * Runs parse_json, on each scan path, over the parsing files of an external conformance suite.
 * Each file's name prefix says whether a reader must accept it ("y_") or refuse it ("n_").
 * Accepted files must give a document. Refused ones must not, but only when their bytes are valid
 * UTF-8: is_valid_utf8 exempts the rest from that demand. Every file, of any prefix, must give a
 * document or at least one issue. The test is skipped when the suite's folder is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "tests/cpp/scan_path_support.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Decodes one sequence at a time, taking the length from the lead byte's high bits: 0xxxxxxx,
// 110xxxxx, 1110xxxx and 11110xxx give 1 to 4 bytes. It rejects any other lead, a sequence cut off
// by the end, a bad continuation byte, an overlong form, a surrogate value and anything above
// 0x10FFFF.
bool is_valid_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // 0x7F >> length keeps the lead byte's payload bits. For length 2 that is 0x1F, five bits;
        // for length 4, 0x07.
        char32_t point = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto continuation = static_cast<unsigned char>(text[i + k]);
            if ((continuation & 0xC0) != 0x80) return false;
            point = (point << 6) | (continuation & 0x3F);
        }
        // The smallest value each length may carry, indexed by length. Two bytes decoding below
        // 0x80, such as C0 80, are overlong and rejected.
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < minimum[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string read_file(const fs::path& path) {
    // Binary mode hands the bytes over unchanged, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each path of the reader's scans reads the suite.
class JsonTestSuite : public testing_support::OnEachScanPath {};
TOVIK_ON_EACH_SCAN_PATH(JsonTestSuite);

TEST_P(JsonTestSuite, ParsingFiles) {
    const fs::path folder = fs::path(TOVIK_CONFORMANCE_DIR) / "test_parsing";
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "JSON Test Suite not found at " << folder.string()
                     << " (it sits beside the project only in the development checkout)";
    }
    int accepted = 0;
    int refused = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = read_file(entry.path());
        ParseOutcome outcome = parse_json(text);
        // Every outcome is a value or at least one issue, never both a value and a failure.
        EXPECT_TRUE(outcome.has_document() || !outcome.issues().empty()) << name;
        // rfind with position 0 only tests whether the name starts with the prefix.
        if (name.rfind("y_", 0) == 0) {
            EXPECT_TRUE(outcome.has_document()) << name << ": " << outcome.issues().at(0).message;
            ++accepted;
        } else if (name.rfind("n_", 0) == 0 && is_valid_utf8(text)) {
            EXPECT_FALSE(outcome.has_document()) << name;
            ++refused;
        }
    }
    // Requiring both counts above zero keeps an empty or misnamed folder from passing unnoticed.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tovik
