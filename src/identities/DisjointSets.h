// Disjoint sets of numbered items in one vector: parent[i] == i for a set's root.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovra {

inline int RootOf(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        int& up = parent[static_cast<std::size_t>(i)];
        up = parent[static_cast<std::size_t>(up)]; // path halving
        i = up;
    }
    return i;
}

// Joins the sets of a and b. The lower root stays the root, so a set hangs from its
// lowest item.
inline void Join(std::vector<int>& parent, int a, int b) {
    a = RootOf(parent, a);
    b = RootOf(parent, b);
    if (a != b) {
        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
}

} // namespace tovra
