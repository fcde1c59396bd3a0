/*
 * Writes and reads an address's packed names and findings, and merges two packed values into one.
 * Numbers go out as base-128 varints through a small Numbers buffer, and AppendEntry lays out an
 * entry's texts and then its numbers. PackedReader walks a value one entry at a time and marks it
 * damaged at the first malformed part. MergePacked walks two key-ordered values in step and joins
 * entries with equal keys through MergeSeen.
 */
#include "history/PackedEvidence.h"

#include <array>
#include <cstring>

namespace tovra {

namespace {

// Numbers are put in a small buffer first and appended together: one append per entry
// part instead of one per byte.
struct Numbers {
    // Ten bytes hold any 64-bit varint, and nine numbers fit: a name's count plus two places of
    // four numbers each.
    char bytes[10 * 9];
    std::size_t size = 0;

    void Add(std::uint64_t value) {
        // Seven bits per byte, high bit set while more follow: 300 becomes 0xAC (44 with the flag)
        // then 0x02 (300 >> 7).
        while (value >= 0x80) {
            bytes[size++] = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        bytes[size++] = static_cast<char>(value);
    }
    void Add(const StoredPlace& place) {
        Add(place.Time);
        Add(place.Log);
        Add(place.Line);
        Add(place.Offset);
    }
    void AppendTo(std::string& to) {
        to.append(bytes, size);
        size = 0;
    }
};

void AppendText(std::string& to, std::string_view text) {
    Numbers length;
    length.Add(text.size());
    length.AppendTo(to);
    to.append(text);
}

template <class Entry> void MergePlaces(Entry& held, const Entry& seen) {
    // The held first place is replaced only when both times are nonzero and the new one is
    // earlier; a zero time on either side keeps what is held.
    if (seen.First.Time != 0 && held.First.Time != 0 && seen.First.Time < held.First.Time) {
        held.First = seen.First;
    }
    // Equal times, or a zero time on either side, let the seen place become the last.
    if (!(seen.Last.Time != 0 && held.Last.Time != 0 && seen.Last.Time < held.Last.Time)) {
        held.Last = seen.Last;
    }
}

template <class Entry>
bool MergePacked(std::string_view held, std::string_view seen, std::string& to) {
    PackedReader a(held);
    PackedReader b(seen);
    Entry x, y;
    bool hasX = a.Next(x);
    bool hasY = b.Next(y);
    // Both inputs must already be in key order, and the output keeps that order. An equal key is
    // merged into x and written once. A damaged side stops early, the rest of the other side is
    // still copied, and the result is false.
    while (hasX || hasY) {
        if (hasX && (!hasY || x.Key() < y.Key())) {
            x.AppendTo(to);
            hasX = a.Next(x);
        } else if (!hasX || y.Key() < x.Key()) {
            y.AppendTo(to);
            hasY = b.Next(y);
        } else {
            MergeSeen(x, y);
            x.AppendTo(to);
            hasX = a.Next(x);
            hasY = b.Next(y);
        }
    }
    return !a.Damaged() && !b.Damaged();
}

} // namespace

namespace {

// An entry whose texts are short is put together on the stack and appended in one piece:
// an append per entry instead of one per part.
constexpr std::size_t kShortTexts = 160;

// The bytes of an entry's text: its length and its bytes.
void PutText(Numbers& numbers, char* buffer, std::size_t& size, std::string_view text) {
    numbers.Add(text.size());
    std::memcpy(buffer + size, numbers.bytes, numbers.size);
    size += numbers.size;
    numbers.size = 0;
    std::memcpy(buffer + size, text.data(), text.size());
    size += text.size();
}

// Appends an entry: each of its texts (its length, then its bytes), then its numbers.
template <std::size_t kTexts, class... Values>
void AppendEntry(std::string& bytes, const std::array<std::string_view, kTexts>& texts,
                 const Values&... values) {
    std::size_t textBytes = 0;
    for (const std::string_view text : texts) {
        textBytes += text.size();
    }
    Numbers numbers;
    if (textBytes <= kShortTexts) {
        // Up to 10 length bytes per text, at most kShortTexts text bytes, and room for all the
        // numbers.
        char buffer[10 * kTexts + kShortTexts + sizeof numbers.bytes];
        std::size_t size = 0;
        for (const std::string_view text : texts) {
            PutText(numbers, buffer, size, text);
        }
        (numbers.Add(values), ...);
        std::memcpy(buffer + size, numbers.bytes, numbers.size);
        bytes.append(buffer, size + numbers.size);
        return;
    }
    for (const std::string_view text : texts) {
        AppendText(bytes, text);
    }
    (numbers.Add(values), ...);
    numbers.AppendTo(bytes);
}

} // namespace

void PackedName::AppendTo(std::string& bytes) const {
    AppendEntry<1>(bytes, {Name}, Count, First, Last);
}

void PackedFinding::AppendTo(std::string& bytes) const {
    AppendEntry<2>(bytes, {Type, Name}, First, Last);
}

bool PackedReader::Number(std::uint64_t& value) {
    value = 0;
    // At most ten bytes are read. Running out of bytes, or still having the continuation bit on
    // the tenth byte, returns false.
    for (int shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes_[at_++]);
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

bool PackedReader::Text(std::string_view& text) {
    std::uint64_t length = 0;
    // The length is checked against the bytes left, so an oversized length counts as damage
    // instead of reading past the end.
    if (!Number(length) || length > bytes_.size() - at_) {
        return false;
    }
    text = bytes_.substr(at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    return true;
}

bool PackedReader::Place(StoredPlace& place) {
    return Number(place.Time) && Number(place.Log) && Number(place.Line) && Number(place.Offset);
}

bool PackedReader::Damage() {
    damaged_ = true;
    return false;
}

bool PackedReader::Next(PackedName& name) {
    // An exact end is a clean false; once damaged, every later call also returns false.
    if (at_ >= bytes_.size() || damaged_) {
        return false;
    }
    // Damage sets the flag and returns false, so any part that fails to read ends the value as
    // damaged rather than as finished.
    return (Text(name.Name) && Number(name.Count) && Place(name.First) && Place(name.Last)) ||
           Damage();
}

bool PackedReader::Next(PackedFinding& finding) {
    if (at_ >= bytes_.size() || damaged_) {
        return false;
    }
    return (Text(finding.Type) && Text(finding.Name) && Place(finding.First) &&
            Place(finding.Last)) ||
           Damage();
}

void MergeSeen(PackedName& held, const PackedName& seen) {
    MergePlaces(held, seen);
    held.Count += seen.Count;
}

void MergeSeen(PackedFinding& held, const PackedFinding& seen) {
    MergePlaces(held, seen);
}

bool MergePackedNames(std::string_view held, std::string_view seen, std::string& to) {
    return MergePacked<PackedName>(held, seen, to);
}

bool MergePackedFindings(std::string_view held, std::string_view seen, std::string& to) {
    return MergePacked<PackedFinding>(held, seen, to);
}

} // namespace tovra
