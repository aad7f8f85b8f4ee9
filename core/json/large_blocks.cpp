#include "core/json/large_blocks.hpp"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace tovik {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t page_size() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t whole_pages(std::size_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size(); }

}  // namespace

void* allocate_large_block(std::size_t bytes) {
    // The block starts on a huge-page boundary; only its whole huge pages ask for
    // huge pages, so the tail takes no more than it uses.
    const std::size_t size = whole_pages(bytes);
    const std::size_t slack = huge_page % page_size() == 0 ? huge_page - page_size() : 0;
    if (size > static_cast<std::size_t>(-1) - slack) throw std::bad_alloc();
    void* mapped = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    if (slack == 0) return start;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* aligned = start + (huge_page - address % huge_page) % huge_page;
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t after = slack - static_cast<std::size_t>(aligned - start);
    if (after != 0) ::munmap(aligned + size, after);
#ifdef MADV_HUGEPAGE
    if (const std::size_t whole = size / huge_page * huge_page; whole != 0) {
        ::madvise(aligned, whole, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
    }
#endif
    return aligned;
}

void free_large_block(void* block, std::size_t bytes) noexcept {
    if (block != nullptr) ::munmap(block, whole_pages(bytes));
}

}  // namespace tovik
