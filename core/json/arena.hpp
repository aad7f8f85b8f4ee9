#pragma once
// A bump allocator for the values of one parsed document: blocks are carved
// from a few large chunks and all of them are released at once.
#include <cstddef>
#include <cstdint>

namespace tovik {

class JsonArena {
public:
    // Chunks start at `first_chunk` bytes and double; with `later_chunks` every
    // chunk after the first takes that size instead. Doubling chunks that reach
    // 1 MB give way to reserved space, as reserve() gives, for the rest, where
    // the system grants it.
    explicit JsonArena(std::size_t first_chunk = 4096, std::size_t later_chunks = 0) noexcept
        : next_chunk_(first_chunk < 256 ? 256 : first_chunk), later_chunks_(later_chunks) {}
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;
    ~JsonArena();

    // `bytes` rounded up to 8, aligned to 8. A request of half a chunk or more
    // that does not fit takes a chunk of its own, and the current one stays in use.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end_ - cursor_) < bytes) return allocate_apart(bytes);
        void* out = cursor_;
        cursor_ += bytes;
        return out;
    }

    // Lengthens the latest block, which ends at `end`, by `bytes` (a multiple
    // of 8) where room follows it; false, and nothing changes, where none does.
    bool extend(const char* end, std::size_t bytes);
    // Gives back the last `bytes` (a multiple of 8) of the latest block, which
    // ends at `end`; false where it is not the latest.
    bool shrink(const char* end, std::size_t bytes) noexcept {
        if (end != cursor_) return false;
        cursor_ -= bytes;
        return true;
    }

    // On a new arena: address space for about `bytes` of blocks as its first
    // chunk, whose pages are made usable (as huge pages where the system offers
    // them) only as the blocks reach them, `first_use` bytes at once to begin
    // with. Small sizes are left to ordinary chunks; where the system refuses
    // the space, less is reserved, or none and ordinary chunks follow.
    void reserve(std::size_t bytes, std::size_t first_use) noexcept;
    // Hands back the pages of the reserved chunk that no block reached.
    void trim() noexcept;

    // One block that grows in place up to `limit` bytes, for a container whose
    // size is not known until it closes, with `first_use` bytes usable at once:
    // its start, aligned to 8. Where the system refuses that much space the
    // block may stop short of `limit`, never of `first_use`.
    char* open_block(std::size_t limit, std::size_t first_use);
    // Makes at least the first `bytes` of an open block usable, as far as its
    // space goes; gives how many are.
    std::size_t ready_block(char* block, std::size_t bytes);
    // The block's final size; the rest of its space goes back.
    void close_block(char* block, std::size_t bytes) noexcept;

    // Bytes of memory taken from the system for blocks so far.
    std::size_t reserved() const noexcept { return reserved_; }

private:
    struct Chunk {
        Chunk* previous;
        std::size_t size;   // bytes mapped or allocated, header included
        std::size_t ready;  // of a mapped chunk: the bytes usable from its start
        bool mapped;
        bool huge;  // ready in whole huge pages
    };
    void* allocate_apart(std::size_t bytes);
    Chunk* new_chunk(std::size_t size);
    Chunk* map_chunk(std::size_t size, bool huge, std::size_t first_use) noexcept;
    Chunk* map_chunk_within(std::size_t size, std::size_t least, bool huge, std::size_t first_use) noexcept;
    void make_ready(Chunk* chunk, std::size_t bytes);
    void open_reserved(Chunk* chunk) noexcept;

    char* cursor_ = nullptr;
    char* end_ = nullptr;      // end of the current chunk's usable memory
    Chunk* reserved_chunk_ = nullptr;  // the current chunk while it is reserved space
    Chunk* last_ = nullptr;    // the current chunk heads the list of all of them
    std::size_t next_chunk_;
    std::size_t later_chunks_;
    std::size_t reserved_ = 0;
    bool opened_reserved_ = false;  // reserved space is tried once at most
};

}  // namespace tovik
