// Texts kept one after the other in large blocks instead of one allocation each: the
// bindings and pairs of the report tables, where a run adds hundreds of thousands of
// short texts and never removes one before it forgets them all.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

class TextArena {
  public:
    TextArena() = default;
    // The texts' places are the table's business: a copy of a table adds its texts to
    // its own arena anew, so an arena is never copied, and one moved from is empty.
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&& other) noexcept { *this = std::move(other); }
    TextArena& operator=(TextArena&& other) noexcept;

    // A copy of text followed by suffix, valid until Clear.
    std::string_view Add(std::string_view text, std::string_view suffix = {}) {
        const std::size_t size = text.size() + suffix.size();
        char* const to = Room(size);
        if (!text.empty()) {
            std::memcpy(to, text.data(), text.size());
        }
        if (!suffix.empty()) {
            std::memcpy(to + text.size(), suffix.data(), suffix.size());
        }
        return std::string_view(to, size);
    }
    // Add(text, "\r\n"), the suffix's copy two stores.
    std::string_view AddLine(std::string_view text) { return Add(text, "\r\n"); }
    // Room for size bytes that the caller fills, valid until Clear: inline while the
    // newest block has it.
    char* Room(std::size_t size) {
        if (size > left_) {
            return NewRoom(size);
        }
        char* const to = free_;
        free_ += size;
        left_ -= size;
        return to;
    }
    // Forgets every text and gives the memory back.
    void Clear();
    // The bytes held in blocks, used or not.
    std::size_t Capacity() const { return capacity_; }

  private:
    char* NewRoom(std::size_t size);
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr; // the unused end of the newest block of kBlock bytes
    std::size_t left_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace tovra
