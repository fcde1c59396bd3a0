// The evidence of one address as the history keeps it: all its names in one value and
// all its findings in another, so that a run writes a row per address it touched
// rather than one per name. Plain bytes; the database only stores them.
//
// Every number is a base-128 varint, low group first; a text is its length and its
// bytes. A place is its time (LocalTime::Key(), 0 for none), its log's id, its line and
// the line's offset. The names come in the order of their bytes, each with its count
// and its first and last place; the findings in the order of their cheat types, each
// with the name it was first counted with and its first and last place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

struct StoredPlace {
    std::uint64_t Time = 0; // LocalTime::Key(), 0 for none
    std::uint64_t Log = 0;  // the id of the log in the history
    std::uint64_t Line = 0;
    std::uint64_t Offset = 0;
};

// A name seen from an address.
struct PackedName {
    std::string_view Name;
    std::uint64_t Count = 0;
    StoredPlace First;
    StoredPlace Last;

    std::string_view Key() const { return Name; }
    void AppendTo(std::string& bytes) const;
};

// A finding of an address: its cheat type and the name it was first counted with.
struct PackedFinding {
    std::string_view Type;
    std::string_view Name;
    StoredPlace First;
    StoredPlace Last;

    std::string_view Key() const { return Type; }
    void AppendTo(std::string& bytes) const;
};

// Reads the packed entries of one value in turn; the texts view the bytes.
class PackedReader {
  public:
    explicit PackedReader(std::string_view bytes) : bytes_(bytes) {}
    // The next entry; false at the end or when the bytes are damaged (Damaged()).
    bool Next(PackedName& name);
    bool Next(PackedFinding& finding);
    bool Damaged() const { return damaged_; }

  private:
    bool Number(std::uint64_t& value);
    bool Text(std::string_view& text);
    bool Place(StoredPlace& place);
    bool Damage();
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool damaged_ = false;
};

// The same thing seen again: the held first place stays unless the new one has an
// earlier time; the new last place replaces the held one unless both have times and the
// held one's is later. Without times nothing tells which came first: what the history
// held keeps its first place, and the run read last gives the last. A name's counts
// add up; a finding keeps the name it was first counted with.
void MergeSeen(PackedName& held, const PackedName& seen);
void MergeSeen(PackedFinding& held, const PackedFinding& seen);

// held and seen (both packed names, or both packed findings) merged into to, in order;
// false when either is damaged.
bool MergePackedNames(std::string_view held, std::string_view seen, std::string& to);
bool MergePackedFindings(std::string_view held, std::string_view seen, std::string& to);

} // namespace tovra
