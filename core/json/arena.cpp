#include "core/json/arena.hpp"

#include <algorithm>
#include <new>

#include <sys/mman.h>

#include "core/json/internal/page_mapping.hpp"

namespace tovik {

namespace {

// Large chunks are mapped directly, so a released document goes back to the
// system at once instead of staying in the allocator's heap; smaller ones come
// from the heap, where the next document finds their pages already in place.
constexpr std::size_t mapped_from = std::size_t{4} << 20;
// A doubling arena that reaches chunks of this size continues in reserved space.
constexpr std::size_t grown_from = std::size_t{1} << 20;

// Large mappings start on a huge-page boundary and ask for huge pages: a few
// faults instead of hundreds, and fewer TLB misses while the tree is written.
using detail::huge_page;
using detail::page_size;
using detail::whole_pages;

// Whether a mapping of `size` bytes is worth huge pages.
bool huge_sized(std::size_t size) { return size >= 2 * huge_page && huge_page % page_size() == 0; }

// Makes [start, start + size) writable and faults its pages in at once, as they
// are about to be written: one call instead of a fault per page. Where the
// kernel or its headers lack the request, the pages fault in as they are written.
// False, and nothing changes, where the system refuses them.
bool make_writable(char* start, std::size_t size) noexcept {
    if (size == 0) return true;
    if (::mprotect(start, size, PROT_READ | PROT_WRITE) != 0) return false;
#ifdef MADV_POPULATE_WRITE
    ::madvise(start, size, MADV_POPULATE_WRITE);
#endif
    return true;
}

}  // namespace

JsonArena::~JsonArena() {
    while (last_ != nullptr) {
        Chunk* previous = last_->previous;
        if (last_->mapped) {
            ::munmap(last_, last_->size);
        } else {
            ::operator delete(last_);
        }
        last_ = previous;
    }
}

// Address space of `size` bytes (whole pages), inaccessible until made ready, so
// that space reserved but never used is charged to no commit limit; null, and
// nothing taken, where the system refuses it.
JsonArena::Chunk* JsonArena::map_chunk(std::size_t size, bool huge, std::size_t first_use) noexcept {
    size = whole_pages(size);
    char* start = detail::map_pages(size, false, huge ? size : 0);
    if (start == nullptr) return nullptr;
    std::size_t ready = std::max(first_use, sizeof(Chunk));
    ready = std::min(size, huge ? (ready + huge_page - 1) / huge_page * huge_page : whole_pages(ready));
    if (!make_writable(start, ready)) {
        ::munmap(start, size);
        return nullptr;
    }
    auto* chunk = reinterpret_cast<Chunk*>(start);
    chunk->size = size;
    chunk->ready = ready;
    chunk->mapped = true;
    chunk->huge = huge;
    reserved_ += ready;
    return chunk;
}

// A chunk of `size` bytes or, where the system refuses the space, of half as
// much and so on while that still holds `least`; null where even that is
// refused. Huge pages where `huge` allows and the size is worth them.
JsonArena::Chunk* JsonArena::map_chunk_within(std::size_t size, std::size_t least, bool huge,
                                              std::size_t first_use) noexcept {
    for (; size != 0; size = size / 2 >= least ? size / 2 : 0) {
        if (Chunk* chunk = map_chunk(size, huge && huge_sized(whole_pages(size)), first_use)) return chunk;
    }
    return nullptr;
}

// Grows the usable part of a mapped chunk to cover `bytes` from its start: by a
// quarter of what it was, from 256 KB up to a huge page at a time (in whole huge
// pages where they are asked for), and never past the chunk. The pages are
// written as they are made ready, so a small step keeps what the tree never
// reaches from being touched.
void JsonArena::make_ready(Chunk* chunk, std::size_t bytes) {
    if (bytes <= chunk->ready) return;
    const std::size_t step = std::clamp(chunk->ready / 4, std::size_t{256} << 10, huge_page);
    std::size_t wanted = std::max(bytes, chunk->ready + step);
    wanted = chunk->huge ? (wanted + huge_page - 1) / huge_page * huge_page : whole_pages(wanted);
    wanted = std::min(chunk->size, wanted);
    if (!make_writable(reinterpret_cast<char*>(chunk) + chunk->ready, wanted - chunk->ready)) throw std::bad_alloc();
    reserved_ += wanted - chunk->ready;
    chunk->ready = wanted;
}

JsonArena::Chunk* JsonArena::new_chunk(std::size_t size) {
    if (size >= mapped_from) {
        Chunk* chunk = map_chunk(size, huge_sized(whole_pages(size)), size);
        if (chunk == nullptr) throw std::bad_alloc();
        return chunk;
    }
    auto* chunk = static_cast<Chunk*>(::operator new(size));
    chunk->size = size;
    chunk->ready = size;
    chunk->mapped = false;
    chunk->huge = false;
    reserved_ += size;
    return chunk;
}

void JsonArena::reserve(std::size_t bytes, std::size_t first_use) noexcept {
    if (last_ != nullptr || bytes < mapped_from) return;
    // Huge pages only where the first use alone comes near one.
    const bool huge = first_use >= huge_page / 2;
    const std::size_t least = std::max(first_use + sizeof(Chunk), mapped_from);
    // Tried once: where even the least is refused, ordinary chunks follow, as a
    // small text takes.
    opened_reserved_ = true;
    if (Chunk* chunk = map_chunk_within(bytes, least, huge, first_use + sizeof(Chunk))) open_reserved(chunk);
}

// The chunk becomes the current one, blocks carved from it as it is made ready.
void JsonArena::open_reserved(Chunk* chunk) noexcept {
    chunk->previous = last_;
    last_ = chunk;
    reserved_chunk_ = chunk;
    opened_reserved_ = true;
    cursor_ = reinterpret_cast<char*>(chunk + 1);
    end_ = reinterpret_cast<char*>(chunk) + chunk->ready;
}

void JsonArena::trim() noexcept {
    Chunk* chunk = reserved_chunk_;
    if (chunk == nullptr) return;
    const std::size_t kept = whole_pages(static_cast<std::size_t>(cursor_ - reinterpret_cast<char*>(chunk)));
    if (kept < chunk->size) ::munmap(reinterpret_cast<char*>(chunk) + kept, chunk->size - kept);
    if (chunk->ready > kept) reserved_ -= chunk->ready - kept;
    chunk->size = kept;
    chunk->ready = std::min(chunk->ready, kept);
    end_ = reinterpret_cast<char*>(chunk) + chunk->ready;
    reserved_chunk_ = nullptr;
}

void* JsonArena::allocate_apart(std::size_t bytes) {
    if (!opened_reserved_ && later_chunks_ == 0 && next_chunk_ >= grown_from) {
        // An arena that has grown this far, not knowing its size, goes on in
        // address space reserved for many times what it holds, made ready a huge
        // page at a time: the further chunks would each be faulted in page by page.
        // Short of address space, less is reserved, or none and the chunks go on.
        const std::size_t room = std::max(bytes + sizeof(Chunk), std::max(reserved_ * 16, std::size_t{64} << 20));
        const std::size_t least = std::max(bytes + sizeof(Chunk), mapped_from);
        opened_reserved_ = true;
        if (Chunk* chunk = map_chunk_within(room, least, true, bytes + sizeof(Chunk))) open_reserved(chunk);
    }
    if (Chunk* chunk = reserved_chunk_) {
        auto* start = reinterpret_cast<char*>(chunk);
        const auto wanted = static_cast<std::size_t>(cursor_ + bytes - start);
        if (wanted <= chunk->size) {
            // The reserved chunk goes on.
            make_ready(chunk, wanted);
            end_ = start + chunk->ready;
            void* out = cursor_;
            cursor_ += bytes;
            return out;
        }
    }
    if (last_ != nullptr && bytes >= next_chunk_ / 2) {
        // A chunk of its own, listed behind the current one.
        Chunk* chunk = new_chunk(bytes + sizeof(Chunk));
        chunk->previous = last_->previous;
        last_->previous = chunk;
        return chunk + 1;
    }
    reserved_chunk_ = nullptr;
    Chunk* chunk = new_chunk(std::max(next_chunk_, bytes + sizeof(Chunk)));
    chunk->previous = last_;
    last_ = chunk;
    cursor_ = reinterpret_cast<char*>(chunk + 1);
    end_ = reinterpret_cast<char*>(chunk) + chunk->size;
    next_chunk_ = later_chunks_ != 0 ? later_chunks_ : std::min<std::size_t>(next_chunk_ * 2, std::size_t{4} << 20);
    void* out = cursor_;
    cursor_ += bytes;
    return out;
}

bool JsonArena::extend(const char* end, std::size_t bytes) {
    if (end != cursor_) return false;
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
        Chunk* chunk = reserved_chunk_;
        if (chunk == nullptr) return false;
        auto* start = reinterpret_cast<char*>(chunk);
        const auto wanted = static_cast<std::size_t>(cursor_ + bytes - start);
        if (wanted > chunk->size) return false;
        make_ready(chunk, wanted);
        end_ = start + chunk->ready;
    }
    cursor_ += bytes;
    return true;
}

char* JsonArena::open_block(std::size_t limit, std::size_t first_use) {
    // Ordinary pages: most such blocks stay far below a huge page. Short of
    // address space the block's limit comes down, to its first use at least.
    const std::size_t least = std::min(limit, first_use) + sizeof(Chunk);
    Chunk* chunk = map_chunk_within(limit + sizeof(Chunk), least, false, first_use + sizeof(Chunk));
    if (chunk == nullptr) throw std::bad_alloc();
    // Listed behind the current chunk, or as the only one.
    if (last_ == nullptr) {
        chunk->previous = nullptr;
        last_ = chunk;
    } else {
        chunk->previous = last_->previous;
        last_->previous = chunk;
    }
    return reinterpret_cast<char*>(chunk + 1);
}

std::size_t JsonArena::ready_block(char* block, std::size_t bytes) {
    Chunk* chunk = reinterpret_cast<Chunk*>(block) - 1;
    make_ready(chunk, bytes + sizeof(Chunk));
    return chunk->ready - sizeof(Chunk);
}

void JsonArena::close_block(char* block, std::size_t bytes) noexcept {
    Chunk* chunk = reinterpret_cast<Chunk*>(block) - 1;
    const std::size_t kept = whole_pages(bytes + sizeof(Chunk));
    if (kept < chunk->size) ::munmap(reinterpret_cast<char*>(chunk) + kept, chunk->size - kept);
    if (chunk->ready > kept) reserved_ -= chunk->ready - kept;
    chunk->size = std::min(chunk->size, kept);
    chunk->ready = std::min(chunk->ready, kept);
}

}  // namespace tovik
