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
// starts on a huge-page boundary and its first `huge_bytes` ask for huge pages;
// a refusal leaves ordinary pages. Throws std::bad_alloc when none is left.
char* map_pages(std::size_t size, bool writable, std::size_t huge_bytes);

}  // namespace tovik::detail
