#include "core/json/internal/page_mapping.hpp"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace tovik::detail {

std::size_t page_size() noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

char* map_pages(std::size_t size, bool writable, std::size_t huge_bytes) {
    const bool aligned_start = huge_bytes != 0 && huge_page % page_size() == 0;
    const std::size_t slack = aligned_start ? huge_page - page_size() : 0;
    if (size > static_cast<std::size_t>(-1) - slack) throw std::bad_alloc();
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_NONE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (writable ? 0 : MAP_NORESERVE);
    void* mapped = ::mmap(nullptr, size + slack, protection, flags, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    if (!aligned_start) return start;
    // Keep the aligned part and hand the rest back.
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + (huge_page - address % huge_page) % huge_page;
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t after = slack - static_cast<std::size_t>(aligned - start);
    if (after != 0) ::munmap(aligned + size, after);
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, huge_bytes, MADV_HUGEPAGE);
#endif
    return aligned;
}

}  // namespace tovik::detail
