// The lines of a block a report handler has taken apart a few lines ahead of their turn
// (LineSink::Prepare), oldest first, so that their table lookups can be fetched while
// earlier lines are handled. Lines are known by where they lie: every line put here is
// handed to the handler, in order, before the memory of its block is reused, as the
// loop does. The lines put before the newest are found by how many puts ago they came,
// so that each put can move the lookups of earlier lines a step on.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovra {

template <class Fields> class LinesAhead {
  public:
    // A place for line's fields behind the others; null when every place is taken.
    Fields* Put(std::string_view line) {
        if (count_ == kRing) {
            return nullptr;
        }
        Entry& entry = ring_[(front_ + count_) % kRing];
        entry.data = line.data();
        entry.size = line.size();
        ++count_;
        return &entry.fields;
    }
    // Takes back the place Put gave last.
    void Unput() { --count_; }
    // The fields of the line put back puts before the newest one (0: the newest) when
    // it is not yet taken; null otherwise.
    Fields* Back(std::size_t back) {
        if (back >= count_) {
            return nullptr;
        }
        return &ring_[(front_ + count_ - 1 - back) % kRing].fields;
    }
    // The fields of line when it is the oldest put here, taken out (valid until the next
    // Put); null otherwise.
    const Fields* Take(std::string_view line) {
        if (count_ == 0) {
            return nullptr;
        }
        const Entry& entry = ring_[front_];
        if (entry.data != line.data() || entry.size != line.size()) {
            return nullptr;
        }
        front_ = (front_ + 1) % kRing;
        --count_;
        return &entry.fields;
    }

  private:
    struct Entry {
        const char* data = nullptr;
        std::size_t size = 0;
        Fields fields{};
    };
    static constexpr std::size_t kRing = 32;
    Entry ring_[kRing];
    std::size_t front_ = 0;
    std::size_t count_ = 0;
};

} // namespace tovra
