// Arbitrary argument lists through the command-line parser: it always answers with a command
// or a failure text, never crashes, and its failure texts end with a line feed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "python/cli_definition.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tovik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments are separated by NUL bytes, as in /proc/<pid>/cmdline; the program path comes first.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    if (!fuzz::valid_utf8(all)) return -1;  // the interpreter hands over text
    std::vector<std::string> args{"tovik"};
    std::size_t start = 0;
    while (start <= all.size() && args.size() < 64) {
        const std::size_t nul = all.find('\0', start);
        args.emplace_back(all.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    auto result = cli::parse_command_line(args);
    if (auto* failure = std::get_if<cli::ParseFailure>(&result)) {
        if (failure->text.empty() || failure->text.back() != '\n') {
            std::fprintf(stderr, "BROKEN GUARANTEE: failure text without a final line feed\n");
            std::abort();
        }
    }
    return 0;
}
