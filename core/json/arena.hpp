#pragma once
// A bump allocator for the values of one parsed document: blocks are carved
// from a few large chunks and all of them are released at once.
#include <cstddef>
#include <cstdint>

namespace tovik {

class JsonArena {
public:
    // Chunks start at `first_chunk` bytes and double up to a few MB; with
    // `later_chunks` every chunk after the first takes that size instead.
    explicit JsonArena(std::size_t first_chunk = 4096, std::size_t later_chunks = 0) noexcept
        : next_chunk_(first_chunk < 256 ? 256 : first_chunk), later_chunks_(later_chunks) {}
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;
    ~JsonArena();

    // `bytes` rounded up to 8, aligned to 8.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
        void* out = cursor_;
        cursor_ += bytes;
        return out;
    }
    // Bytes taken from the system for chunks so far.
    std::size_t reserved() const noexcept { return reserved_; }

private:
    struct Chunk {
        Chunk* previous;
        std::size_t size;
    };
    void grow(std::size_t bytes);

    char* cursor_ = nullptr;
    char* end_ = nullptr;
    Chunk* last_ = nullptr;
    std::size_t next_chunk_;
    std::size_t later_chunks_;
    std::size_t reserved_ = 0;
};

}  // namespace tovik
