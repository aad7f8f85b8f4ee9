#include "core/json/large_blocks.hpp"

#include <new>

#include <sys/mman.h>

#include "core/json/internal/page_mapping.hpp"

namespace tovik {

void* allocate_large_block(std::size_t bytes) {
    // Only its whole huge pages ask for huge pages, so the tail takes no more than it uses.
    const std::size_t size = detail::whole_pages(bytes);
    char* block = detail::map_pages(size, true, size / detail::huge_page * detail::huge_page);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void free_large_block(void* block, std::size_t bytes) noexcept {
    if (block != nullptr) ::munmap(block, detail::whole_pages(bytes));
}

}  // namespace tovik
