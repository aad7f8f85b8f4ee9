#pragma once
// Tests of the JSON layer under address space that runs short.
#include <cstddef>

#include "core/json/internal/page_mapping.hpp"

namespace tovik::testing_support {

// The system's refusals of mappings, as when address space runs short, for one scope.
struct RefusedMappings {
    explicit RefusedMappings(detail::MappingRefusal refuse) { detail::refuse_mappings(refuse); }
    ~RefusedMappings() { detail::refuse_mappings(nullptr); }
    RefusedMappings(const RefusedMappings&) = delete;
    RefusedMappings& operator=(const RefusedMappings&) = delete;
};

constexpr std::size_t megabytes = std::size_t{1} << 20;

}  // namespace tovik::testing_support
