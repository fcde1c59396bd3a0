/*
 * Texts are carved out of 64 KiB blocks: Room bumps free_ inline, and NewRoom starts a fresh
 * shared block when the newest lacks room. NewRoom gives a text over a quarter block a block of
 * its own, leaving free_ and left_ unchanged.
 */
#include "store/TextArena.h"

#include <cstring>

namespace tovra {

char* TextArena::NewRoom(std::size_t size) {
    // For example, 20000 bytes exceeds 16384 and gets its own block, while 16384 bytes goes into a
    // new shared block.
    if (size > kBlock / 4) {
        // A long text gets a block of its own; the newest shared block stays in use.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        capacity_ += size;
        return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    capacity_ += kBlock;
    char* const to = blocks_.back().get();
    // Whatever was left at the end of the previous shared block is never used again.
    free_ = to + size;
    left_ = kBlock - size;
    return to;
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        // Leaves the source arena empty, as the header promises.
        other.blocks_.clear();
    }
    return *this;
}

void TextArena::Clear() {
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    free_ = nullptr;
    left_ = 0;
    capacity_ = 0;
}

} // namespace tovra
