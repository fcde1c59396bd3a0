// identity-truth: how well the identities find people on generated servers whose truth
// is known (see IdentityTruth.h), under the rules of today and of before.
//
//   identity-truth [--addresses N] [--names N] [--alts N] [--popular N] [--renames X]
//                  [--seed N]
#include "truth/IdentityTruth.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

using namespace tovra;
using namespace tovra::bench;

// Options come in flag and value pairs, so a lone trailing argument is ignored. Values go through
// atoll, or atof for --renames, and text that is not a number reads as 0. An unknown flag ends the
// run with exit status 2.
int main(int argc, char** argv) {
    TruthOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        const long long value = std::atoll(argv[i + 1]);
        if (arg == "--addresses") {
            options.addresses = static_cast<int>(value);
        } else if (arg == "--names") {
            options.namesPerAddress = static_cast<int>(value);
        } else if (arg == "--alts") {
            options.plantedAlts = static_cast<int>(value);
        } else if (arg == "--renames") {
            options.renameShare = std::atof(argv[i + 1]);
        } else if (arg == "--popular") {
            options.popularNames = static_cast<int>(value);
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint64_t>(value);
        } else {
            std::fprintf(stderr, "identity-truth: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    constexpr int kNoLimit = std::numeric_limits<int>::max();
    struct Rule {
        const char* name;
        IdentityRules rules;
    };
    // Each rule's values follow its label in the order spread, bound, share; kNoLimit switches a
    // limit off.
    const Rule rules[] = {
        {"spread 10 (before)", {10, kNoLimit, 0}},
        {"bound 50 alone", {kNoLimit, 50, 0}},
        {"spread 10 + bound 50", {10, 50, 0}},
        {"spread 10 + bound 50 + share 1/2 (chosen)", {10, 50, 0.5}},
        {"spread 10 + bound 50 + share 1", {10, 50, 1}},
    };
    std::printf("| server | rule | addresses | identities | precision | recall | largest | "
                "alts linked | alts flagged |\n|---|---|--:|--:|--:|--:|--:|--:|--:|\n");
    // Both servers use the same options and seed. Each is built once and scored under every rule,
    // so the rows of one server differ only by rule. The alts columns give linked or flagged pairs
    // out of the planted count.
    for (const ServerKind kind : {ServerKind::PersonalNames, ServerKind::SharedPool}) {
        options.kind = kind;
        const TruthServer server = MakeTruthServer(options);
        for (const Rule& rule : rules) {
            const Identities identities = Identities::Build(server.store, rule.rules);
            const TruthScore score = Score(server, identities);
            std::printf("| %s | %s | %d | %d | %.3f | %.3f | %d | %d/%zu | %d/%zu |\n",
                        kind == ServerKind::PersonalNames ? "personal names" : "shared pool",
                        rule.name, identities.AddressCount(), score.identities, score.precision,
                        score.recall, score.largestIdentity, score.altsLinked, server.alts.size(),
                        score.altsFlagged, server.alts.size());
        }
    }
    return 0;
}
