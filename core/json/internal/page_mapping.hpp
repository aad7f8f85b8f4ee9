#pragma once
// Address space straight from the system, for the arena's chunks and the large
// tables: whole pages, started on a huge-page boundary where huge pages are
// asked for.
#include <cstddef>

namespace tovik::detail {

inline constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t page_size() noexcept;
inline std::size_t whole_pages(std::size_t bytes) noexcept {
    return (bytes + page_size() - 1) / page_size() * page_size();
}

// `size` bytes (whole pages), writable or, when not `writable`, inaccessible and
// charged to no commit limit until made so. Unless `huge_bytes` is 0, the space
// asks for huge pages in its first `huge_bytes`, and starts on a huge-page
// boundary unless only the space itself is left (a refusal of huge pages leaves
// ordinary ones). Null, and nothing taken, where the system refuses the space.
char* map_pages(std::size_t size, bool writable, std::size_t huge_bytes) noexcept;

// Where set, asked before each mapping of `length` bytes, which it refuses by
// giving true, as the system would when short of address space: a test's way
// onto the paths taken then.
using MappingRefusal = bool (*)(std::size_t length);
void refuse_mappings(MappingRefusal refuse) noexcept;

}  // namespace tovik::detail
