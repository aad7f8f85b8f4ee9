#pragma once
// Memory for the large tables of one assessment (per-node facts, symbols,
// graph tables). A block of a few MB is mapped on its own with its whole huge
// pages asked for: a fault of an ordinary page costs about as much as clearing
// a huge one, and tables are written once from end to end. Freeing a block
// unmaps it, so its memory goes back to the system at once; smaller blocks come
// from the ordinary heap.
#include <cstddef>
#include <new>

namespace tovik {

// Blocks of `large_block_from` bytes or more are mapped.
inline constexpr std::size_t large_block_from = std::size_t{2} << 20;

void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargeBlockAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    using value_type = T;

    LargeBlockAllocator() noexcept = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < large_block_from) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(allocate_large_block(bytes));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < large_block_from) {
            ::operator delete(block);
        } else {
            free_large_block(block, bytes);
        }
    }

    template <class U>
    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace tovik
