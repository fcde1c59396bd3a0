// Room taken at once for a list that grows with a large run.
#pragma once

#include <cstddef>
#include <new>

namespace tovra {

// Called before adding items to list: once it holds from items or more and has no room
// for them, it takes room for most at once. The system maps that memory only as it is
// written, so that the list is neither copied nor touched anew as it grows; a system
// that commits all it hands out may refuse so much, and the list then grows as usual.
template <class List>
void ReserveForLargeRun(List& list, std::size_t adding, std::size_t from, std::size_t most) {
    const std::size_t size = list.size();
    if (size + adding > list.capacity() && size >= from && size + adding <= most) {
        try {
            list.reserve(most);
        } catch (const std::bad_alloc&) {
            // the list grows as it needs
        }
    }
}

} // namespace tovra
