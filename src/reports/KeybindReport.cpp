// The keybind reports.
#include "reports/KeybindReport.h"

#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "reports/ReportCommon.h"
#include "text/ShortHash.h"
#include "text/Text.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

// Adds what a keybind line holds: its address's record, then its binding.
void AddKeybind(DataStore& store, const KeybindFields& fields) {
    const int position = store.KeybindEntries.FindOrAdd(fields.Address, fields.AddressHash,
                                                        fields.Name, fields.Record);
    if (position < 0) {
        ReportKeySet& dropped = store.ReportDropped.Records;
        if (!dropped.contains(fields.Address)) {
            dropped.emplace(fields.Address);
        }
        return;
    }
    if (fields.HasBinding) {
        // a further binding of a full address is dropped without a message
        store.KeybindEntries.AddBindingText(position, fields.Binding, fields.BindingHash,
                                            fields.Item);
    }
}

} // namespace

namespace {

// Where the text after position p (Pos's count from 1, 0 when nothing was found) and
// one character more begins: Sub(s, p + 2, s.size()) as an offset; s.size() when that
// is empty.
std::size_t AfterHit(std::string_view s, const char* hit) {
    const std::size_t from = hit == nullptr ? 1 : static_cast<std::size_t>(hit - s.data()) + 2;
    return from < s.size() ? from : s.size();
}

// The first c in s; null when there is none.
const char* Find(std::string_view s, char c) {
    const char* const end = s.data() + s.size();
    const char* const hit = FindFirstOf(s.data(), end, c);
    return hit == end ? nullptr : hit;
}

// Sub(s, 1, Pos(s, c) - 1): the text before the first c; empty when there is none.
std::string_view Before(std::string_view s, const char* hit) {
    return hit == nullptr ? std::string_view()
                          : s.substr(0, static_cast<std::size_t>(hit - s.data()));
}

} // namespace

namespace {

#if defined(__SSE2__)
// Bits at and above bit from (none from 64 on).
std::uint64_t BitsFrom(unsigned from) {
    return from >= 64 ? 0 : ~std::uint64_t{0} << from;
}

// The places of the bytes "," and ":" (and "]" with kCloses) among the 64 bytes of line
// from base on, bit i for byte base + i, found 16 bytes a compare; false when fewer than
// 16 bytes lie there.
template <bool kCloses>
[[gnu::always_inline]] inline bool MarkFieldBytes(std::string_view line, std::size_t base,
                                                  std::uint64_t& closes, std::uint64_t& commas,
                                                  std::uint64_t& colons) {
    const std::size_t size = line.size();
    if (size < base + 16) {
        return false;
    }
    const __m128i close = _mm_set1_epi8(']');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i colon = _mm_set1_epi8(':');
    closes = 0;
    commas = 0;
    colons = 0;
    const auto mark = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
        const auto bits = [&](__m128i c) {
            return static_cast<std::uint64_t>(
                       static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c))))
                   << (at - base);
        };
        if constexpr (kCloses) {
            closes |= bits(close);
        }
        commas |= bits(comma);
        colons |= bits(colon);
    };
    if (size >= base + 64) {
        mark(base);
        mark(base + 16);
        mark(base + 32);
        mark(base + 48);
        return true;
    }
    std::size_t at = base;
    for (; at + 16 <= size; at += 16) {
        mark(at);
    }
    if (at < size) {
        mark(size - 16); // the last bytes, over some marked already
    }
    return true;
}

// The fields of a line whose "]", its two "," and the ":" of its address lie among its
// first 64 bytes, or, when nameAt is given (the line opens with a marker that ends with
// its first "]"), whose two "," and ":" lie among the 64 bytes from nameAt on (almost
// every keybind line), found from the marks alone; false for any other line, which the
// searches below take apart.
bool SplitByMarks(std::string_view line, std::size_t nameAt, std::string_view& name,
                  std::string_view& address, std::string_view& rest) {
    std::uint64_t closes = 0;
    std::uint64_t commas = 0;
    std::uint64_t colons = 0;
    // each field starts two bytes after the mark before it, as the searches take it
    unsigned nameFrom = 0;
    std::size_t base = 0;
    if (nameAt != 0) {
        base = nameAt;
        if (!MarkFieldBytes<false>(line, base, closes, commas, colons)) {
            return false;
        }
    } else {
        if (!MarkFieldBytes<true>(line, 0, closes, commas, colons) || closes == 0) {
            return false;
        }
        nameFrom = static_cast<unsigned>(std::countr_zero(closes)) + 2;
    }
    const std::uint64_t nameEnds = commas & BitsFrom(nameFrom);
    if (nameEnds == 0) {
        return false;
    }
    const auto nameEnd = static_cast<unsigned>(std::countr_zero(nameEnds));
    const unsigned addressFrom = nameEnd + 2;
    const std::uint64_t addressEnds = commas & BitsFrom(addressFrom);
    const std::uint64_t ports = colons & BitsFrom(addressFrom);
    if (addressEnds == 0 || ports == 0) {
        return false;
    }
    const auto addressEnd = static_cast<unsigned>(std::countr_zero(addressEnds));
    const auto port = static_cast<unsigned>(std::countr_zero(ports));
    if (port > addressEnd) {
        return false;
    }
    name = line.substr(base + nameFrom, nameEnd - nameFrom);
    address = line.substr(base + addressFrom, port - addressFrom);
    rest = line.substr(std::min<std::size_t>(base + addressEnd + 2, line.size()));
    return true;
}
#else
bool SplitByMarks(std::string_view, std::size_t, std::string_view&, std::string_view&,
                  std::string_view&) {
    return false;
}
#endif

// Where the name's field starts in a line that opens with marker: two bytes past the
// marker's first "]" when that is its last byte (so the first of the line); 0 when the
// marker has none there.
std::size_t NameAfterMarker(std::string_view marker) {
    const std::size_t close = marker.find(']');
    return close != std::string_view::npos && close + 1 == marker.size() ? marker.size() + 1 : 0;
}

// SplitKeybindLine with NameAfterMarker(marker).
bool SplitLine(std::string_view line, std::string_view marker, std::size_t nameAfterMarker,
               KeybindFields& fields) {
    // The marker opens almost every line the loop hands over.
    const bool opens = SameShortText(line.substr(0, marker.size()), marker);
    if (!opens && line.find(marker) == std::string_view::npos) {
        return false;
    }
    std::string_view rest;
    if (!SplitByMarks(line, opens ? nameAfterMarker : 0, fields.Name, fields.Address, rest)) {
        // SplitTaggedLine, its searches made once each.
        std::string_view s = line.substr(AfterHit(line, Find(line, ']')));
        const char* comma = Find(s, ',');
        fields.Name = Before(s, comma);
        s = s.substr(AfterHit(s, comma));
        comma = Find(s, ',');
        const std::string_view address = Before(s, comma);
        fields.Address = Before(address, Find(address, ':'));
        rest = s.substr(AfterHit(s, comma));
    }
    fields.AddressHash = KeybindTable::KeyHash(fields.Address);
    // A binding is its text up to the line end; a line that ends right after the
    // address's field still has one, empty.
    fields.HasBinding = !rest.empty();
    fields.Binding = StripLineEnd(rest);
    fields.BindingHash = KeybindTable::BindingHash(fields.Binding);
    fields.Record = -1;
    fields.Item = -1;
    return true;
}

} // namespace

bool SplitKeybindLine(std::string_view line, std::string_view marker, KeybindFields& fields) {
    return SplitLine(line, marker, NameAfterMarker(marker), fields);
}

void ParseKeybindLine(DataStore& store, std::string_view line, std::string_view marker) {
    KeybindFields fields;
    if (SplitKeybindLine(line, marker, fields)) {
        AddKeybind(store, fields);
    }
}

KeybindLines::KeybindLines(DataStore& store, std::string_view marker)
    : store_(store), marker_(marker), nameAfterMarker_(NameAfterMarker(marker)) {}

void KeybindLines::operator()(std::string_view line) {
    if (const KeybindFields* fields = ahead_.Take(line)) {
        AddKeybind(store_, *fields);
        return;
    }
    KeybindFields fields;
    if (SplitLine(line, marker_, nameAfterMarker_, fields)) {
        AddKeybind(store_, fields);
    }
}

void KeybindLines::Prepare(std::string_view line, const LineNote* /*note*/, int stage) {
    // Each line is put here at the farthest distance; the lines put before it move a
    // step on at every put, so the loop's nearer stages have nothing left to do.
    if (stage != 0) {
        return;
    }
    KeybindFields* fields = ahead_.Put(line);
    if (fields == nullptr) {
        return;
    }
    if (!SplitLine(line, marker_, nameAfterMarker_, *fields)) {
        ahead_.Unput();
        return;
    }
    // The puts between two steps give the memory a step fetched time to arrive.
    constexpr std::size_t kRecordStep = 4;
    constexpr std::size_t kBindingStep = 8;
    constexpr std::size_t kTextStep = 10;
    const KeybindTable& table = store_.KeybindEntries;
    table.PrefetchAddress(fields->AddressHash);
    if (KeybindFields* earlier = ahead_.Back(kRecordStep)) {
        earlier->Record = table.RecordCandidate(earlier->AddressHash, earlier->BindingHash);
    }
    if (KeybindFields* earlier = ahead_.Back(kBindingStep);
        earlier != nullptr && earlier->Record >= 0) {
        earlier->Item = table.BindingCandidate(earlier->Record, earlier->BindingHash);
    }
    if (KeybindFields* earlier = ahead_.Back(kTextStep); earlier != nullptr && earlier->Item >= 0) {
        table.PrefetchBinding(static_cast<std::size_t>(earlier->Item), true);
    }
}

namespace {

// A stretch of the report: the blocks of records [first, last), whose bindings start at
// order[from].
struct ReportPiece {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t from = 0;
};

// About this many bindings make a piece: some 150 KB of text, written in one call.
constexpr std::size_t kPieceBindings = 8192;

std::vector<ReportPiece> CutIntoPieces(const KeybindTable& table, std::size_t records) {
    std::vector<ReportPiece> pieces;
    ReportPiece piece;
    std::size_t bindings = 0;
    for (std::size_t i = 0; i < records; ++i) {
        bindings += table[i].BindingCount;
        if (bindings >= kPieceBindings || i + 1 == records) {
            piece.last = i + 1;
            pieces.push_back(piece);
            piece.first = i + 1;
            piece.from += bindings;
            bindings = 0;
        }
    }
    return pieces;
}

// Puts the blocks of piece into text: "<address>, <name>:", the bindings one per line,
// then an empty line.
void FormatPiece(const KeybindTable& table, const std::vector<std::uint32_t>& order,
                 const ReportPiece& piece, std::string& text) {
    // The bindings of a record were added at different times and lie apart: each one's
    // item and text are fetched some bindings before it is written.
    constexpr std::size_t kItemAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    text.clear();
    std::size_t next = piece.from;
    for (std::size_t i = piece.first; i < piece.last; ++i) {
        const KeybindRecord& record = table[i];
        text += record.IP;
        text += ", ";
        text += record.Name;
        text += ":\r\n";
        for (std::size_t end = next + record.BindingCount; next < end; ++next) {
            if (next + kItemAhead < order.size()) {
                table.PrefetchBinding(order[next + kItemAhead], false);
            }
            if (next + kTextAhead < order.size()) {
                table.PrefetchBinding(order[next + kTextAhead], true);
            }
            text += table.BindingText(order[next]);
        }
        text += "\r\n";
    }
}

// Formats two pieces of every three (1, 2, 4, 5...) on a thread of its own while the
// caller formats the others (0, 3, 6...) and writes all of them in order, the writing
// being about half the caller's share. It runs at most three of its pieces ahead of
// the writing, so no more than three of them are ever held.
class PieceFormatter {
  public:
    PieceFormatter(const KeybindTable& table, const std::vector<std::uint32_t>& order,
                   const std::vector<ReportPiece>& pieces)
        : table_(table), order_(order), pieces_(pieces) {
        thread_ = std::thread([this] {
            NameCurrentThread("tovra-format");
            Run();
        });
    }
    ~PieceFormatter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PieceFormatter(const PieceFormatter&) = delete;
    PieceFormatter& operator=(const PieceFormatter&) = delete;

    // Whether piece is one of this thread's.
    static bool Formats(std::size_t piece) { return piece % 3 != 0; }

    // The text of piece (one of this thread's), once formatted; valid until Done(piece).
    const std::string& Wait(std::size_t piece) {
        const std::size_t mine = Mine(piece);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return formatted_ > mine || failure_ != nullptr; });
        if (failure_ != nullptr && formatted_ <= mine) {
            std::rethrow_exception(failure_);
        }
        return texts_[mine % kHeld];
    }
    // The text of piece is written: its room may take the next one.
    void Done(std::size_t piece) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            written_ = Mine(piece) + 1;
        }
        changed_.notify_all();
    }

  private:
    static constexpr std::size_t kHeld = 3;
    // This thread's mine-th piece, and the reverse.
    static std::size_t Piece(std::size_t mine) { return mine + mine / 2 + 1; }
    static std::size_t Mine(std::size_t piece) { return piece - piece / 3 - 1; }

    void Run() {
        try {
            for (std::size_t mine = 0; Piece(mine) < pieces_.size(); ++mine) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || mine < written_ + kHeld; });
                    if (stop_) {
                        return;
                    }
                }
                FormatPiece(table_, order_, pieces_[Piece(mine)], texts_[mine % kHeld]);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    formatted_ = mine + 1;
                }
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    const KeybindTable& table_;
    const std::vector<std::uint32_t>& order_;
    const std::vector<ReportPiece>& pieces_;
    std::string texts_[kHeld];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t formatted_ = 0; // of this thread's pieces
    std::size_t written_ = 0;   // of this thread's pieces
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace

FileContent KeybindReportContent(const DataStore& store, int count) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), store.KeybindEntries.size());
    return [&store, records](OutputFile& out) {
        const KeybindTable& table = store.KeybindEntries;
        const std::vector<std::uint32_t> order = table.BindingsByRecord(records);
        const std::vector<ReportPiece> pieces = CutIntoPieces(table, records);
        std::unique_ptr<PieceFormatter> helper;
        if (pieces.size() > 1) {
            try {
                helper = std::make_unique<PieceFormatter>(table, order, pieces);
            } catch (const std::system_error&) {
                // no thread to be had: every piece is formatted here
            }
        }
        std::string text;
        for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
            if (helper != nullptr && PieceFormatter::Formats(piece)) {
                out.Write(helper->Wait(piece));
                helper->Done(piece);
                continue;
            }
            FormatPiece(table, order, pieces[piece], text);
            out.Write(text);
        }
    };
}

void ResetKeybindTable(DataStore& store) {
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();
}

void ReportDroppedKeybinds(DataStore& store, Reporter& reporter) {
    ShowDroppedFindings(reporter, {{store.ReportDropped.Records.size(), "address", "addresses",
                                    kMaxKeybindEntries, "in one report"}});
}

} // namespace tovra
