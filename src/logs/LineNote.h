// What a line handler works out of a line on the reading thread, while the handler is
// still busy with earlier lines: where the line's fields lie, their hashes and a number,
// so that the handler only applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovra {

struct LineNote {
    // A part of the line, by its offset from the line's first byte and its length (a
    // line held by the reader is far shorter than 4 GiB).
    struct Piece {
        std::uint32_t Offset = 0;
        std::uint32_t Length = 0;
    };
    // What the handler made of the line; 0 when it holds nothing the handler wants.
    std::uint32_t Kind = 0;
    std::uint32_t Value = 0;
    Piece Pieces[3];
    std::uint64_t Hashes[2] = {};

    // Piece i of line: part must lie within line.
    void Set(int i, std::string_view line, std::string_view part) {
        Pieces[i].Offset = part.empty() ? 0 : static_cast<std::uint32_t>(part.data() - line.data());
        Pieces[i].Length = static_cast<std::uint32_t>(part.size());
    }
    std::string_view Get(int i, std::string_view line) const {
        return line.substr(Pieces[i].Offset, Pieces[i].Length);
    }
};

} // namespace tovra
