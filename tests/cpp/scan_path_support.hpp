#pragma once
// The reader's tests run once per path of its scans: a suite derived from
// OnEachScanPath and instantiated with TOVIK_ON_EACH_SCAN_PATH has an instance
// per path, named by it (Suite.Test/avx2, /sse2, /word), whatever path the
// processor would choose. A path the processor cannot take is skipped, saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "core/json/internal/scans.hpp"

namespace tovik::detail {

// Failures name the path, not its byte.
inline void PrintTo(ScanPath path, std::ostream* out) { *out << scan_path_name(path); }

}  // namespace tovik::detail

namespace tovik::testing_support {

class OnEachScanPath : public ::testing::TestWithParam<detail::ScanPath> {
protected:
    void SetUp() override {
        if (!detail::set_scan_path(GetParam())) {
            GTEST_SKIP() << "no " << detail::scan_path_name(GetParam()) << " scans on this processor";
        }
    }
    // Back to the path chosen at load for the tests after.
    void TearDown() override { detail::set_scan_path(detail::scan_paths().front()); }
};

inline std::string scan_path_test_name(const ::testing::TestParamInfo<detail::ScanPath>& info) {
    return std::string(detail::scan_path_name(info.param));
}

// Runs `body` on every path this processor can take, the path named in the
// failures and in the log; the path chosen at load is taken again after.
template <class Body>
void on_every_scan_path(Body&& body) {
    std::string names;
    for (detail::ScanPath path : detail::scan_paths()) {
        names.append(names.empty() ? "" : " ").append(detail::scan_path_name(path));
    }
    std::printf("[ scans    ] %s\n", names.c_str());
    struct Restore {
        ~Restore() { detail::set_scan_path(detail::scan_paths().front()); }
    } restore;
    for (detail::ScanPath path : detail::scan_paths()) {
        SCOPED_TRACE(std::string("scans: ").append(detail::scan_path_name(path)));
        detail::set_scan_path(path);
        body(path);
    }
}

}  // namespace tovik::testing_support

#define TOVIK_ON_EACH_SCAN_PATH(suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(ScanPaths, suite, ::testing::ValuesIn(::tovik::detail::all_scan_paths), \
                             ::tovik::testing_support::scan_path_test_name)
