// A generator of server log directories for the benchmarks and for the test that
// compares the plain line loop with the fast one. The files look like the logs of a
// busy Unreal Tournament server running the anti-cheat mod and its package checker:
// mostly engine lines without any marker, plus every tagged line form the commands
// read, in proportions like those of real logs. The output depends only on the
// options (the seed included), never on the machine.
#pragma once

#include <cstdint>
#include <string>

namespace tovra::bench {

struct CorpusOptions {
    std::uint64_t seed = 1;
    std::uint64_t totalBytes = 64ull << 20; // stops after the line that reaches this
    int files = 0;                          // 0: one file per 32 MiB, at least one
    int addresses = 35000;                  // distinct client addresses
    int packages = 500;                     // distinct package names
    bool crlf = true;                       // CR LF line ends, or LF alone
    // Every n-th file (counting from the first) written as 16-bit little-endian text
    // with a byte-order mark, as some servers write their logs; 0 for none.
    int utf16EveryNth = 0;
    // Share of lines (0 to 1) with a NUL byte put at a random place, markers included.
    double nulLineShare = 0;
    // Adds the awkward cases to every file: a line longer than any read block, lines
    // with two markers, near-misses of every marker, a CR alone inside a line, an
    // empty line, a last line without its line end.
    bool edgeCases = false;
    // 0: the usual mix, where most addresses carry one name. N > 0: every address is
    // seen under 1 to 2N - 1 names (N on average; a few under more than the 50 a player
    // record keeps), as NAT gateways, internet cafes and players who rename are, and
    // "Client IP " and key-binding lines each make about 5 % of the lines, so that the
    // busy addresses fill their name slots and gather up to the 200 bindings kept.
    // Ten alts are planted among them (CorpusResult::plantedAlts).
    int namesPerAddress = 0;
};

struct CorpusResult {
    bool ok = false;
    std::string error;
    std::uint64_t bytes = 0; // bytes written, all files
    int files = 0;
    std::uint64_t lines = 0;
    // Name-rich logs (namesPerAddress > 0, 200 addresses or more): the planted alts,
    // one line each, "NAME ADDRESS-WITH-FINDING OTHER-ADDRESS".
    std::string plantedAlts;
};

// Writes the files Server-NNNNN.log into directory, which must exist.
CorpusResult WriteCorpus(const std::string& directory, const CorpusOptions& options);

// Parses a size such as "1G", "128M", "512K" or "4096"; 0 when it cannot.
std::uint64_t ParseSize(const std::string& text);

} // namespace tovra::bench
