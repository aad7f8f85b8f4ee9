#include "core/json/internal/page_mapping.hpp"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace tovik::detail {

namespace {

std::atomic<MappingRefusal> refusal{nullptr};

void* map_space(std::size_t length, int protection, int flags) noexcept {
    const MappingRefusal refuse = refusal.load(std::memory_order_relaxed);
    if (refuse != nullptr && refuse(length)) return MAP_FAILED;
    return ::mmap(nullptr, length, protection, flags, -1, 0);
}

// Space of `size` bytes that starts on a huge-page boundary, taken with a huge
// page's slack and trimmed; null where the slack is refused.
char* map_aligned(std::size_t size, int protection, int flags) noexcept {
    const std::size_t slack = huge_page - page_size();
    if (size > static_cast<std::size_t>(-1) - slack) return nullptr;
    void* mapped = map_space(size + slack, protection, flags);
    if (mapped == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + (huge_page - address % huge_page) % huge_page;
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t after = slack - static_cast<std::size_t>(aligned - start);
    if (after != 0) ::munmap(aligned + size, after);
    return aligned;
}

}  // namespace

std::size_t page_size() noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void refuse_mappings(MappingRefusal refuse) noexcept { refusal.store(refuse, std::memory_order_relaxed); }

char* map_pages(std::size_t size, bool writable, std::size_t huge_bytes) noexcept {
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_NONE;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (writable ? 0 : MAP_NORESERVE);
    const bool huge = huge_bytes != 0 && huge_page % page_size() == 0;
    char* start = huge ? map_aligned(size, protection, flags) : nullptr;
    if (start == nullptr) {
        // Short of address space the start goes unaligned: huge pages still back
        // the aligned stretches inside it.
        void* mapped = map_space(size, protection, flags);
        if (mapped == MAP_FAILED) return nullptr;
        start = static_cast<char*>(mapped);
    }
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(start, huge_bytes, MADV_HUGEPAGE);
#endif
    return start;
}

}  // namespace tovik::detail
