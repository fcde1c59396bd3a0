// make-corpus: writes a directory of generated server logs (see Corpus.h).
#include "corpus/Corpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

void Usage(std::FILE* to) {
    std::fputs("Usage: make-corpus --dir DIR [--size SIZE] [--files N] [--addresses N]\n"
               "                   [--packages N] [--seed N] [--lf] [--utf16-every N]\n"
               "                   [--nul-share X] [--edge-cases] [--names N]\n"
               "\n"
               "Writes DIR/Server-NNNNN.log, about SIZE bytes in all (default 64M; K, M\n"
               "and G suffixes), the same bytes for the same options on every machine.\n"
               "  --files N        number of files (default: one per 32 MiB)\n"
               "  --addresses N    distinct client addresses (default 35000)\n"
               "  --packages N     distinct package names (default 500)\n"
               "  --seed N         seed of the generator (default 1)\n"
               "  --lf             LF line ends instead of CR LF\n"
               "  --utf16-every N  every N-th file as 16-bit little-endian text\n"
               "  --nul-share X    share of lines (0..1) with a NUL byte somewhere\n"
               "  --edge-cases     a long line, double markers, near misses, a last\n"
               "                   line without line end, in every file\n"
               "  --names N        every address seen under 1 to 2N-1 names, and about\n"
               "                   5 % Client IP and 5 % key-binding lines (default 0:\n"
               "                   mostly one name per address); ten alts are planted,\n"
               "                   listed in DIR/planted-alts.txt\n",
               to);
}

} // namespace

int main(int argc, char** argv) {
    tovra::bench::CorpusOptions options;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop goes on at the next
        // option; a trailing option without a value ends the program with status 2, the same
        // status as other usage errors.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "make-corpus: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--dir") {
            dir = value();
        } else if (arg == "--size") {
            // ParseSize gives 0 for text it cannot read, and the check after the loop turns that 0
            // into a usage error.
            options.totalBytes = tovra::bench::ParseSize(value());
        } else if (arg == "--files") {
            // atoi gives 0 for text that is not a number, which here means the default of one file
            // per 32 MiB, so a mistyped count goes unnoticed.
            options.files = std::atoi(value().c_str());
        } else if (arg == "--addresses") {
            options.addresses = std::atoi(value().c_str());
        } else if (arg == "--packages") {
            options.packages = std::atoi(value().c_str());
        } else if (arg == "--seed") {
            // Base 10 only, so "0x10" reads as 0 and is used as seed 0.
            options.seed = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--lf") {
            options.crlf = false;
        } else if (arg == "--utf16-every") {
            options.utf16EveryNth = std::atoi(value().c_str());
        } else if (arg == "--nul-share") {
            // atof gives 0 for unreadable text, which means no NUL lines.
            options.nulLineShare = std::atof(value().c_str());
        } else if (arg == "--names") {
            options.namesPerAddress = std::atoi(value().c_str());
        } else if (arg == "--edge-cases") {
            options.edgeCases = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "make-corpus: unknown option %s\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    // Rejects a missing directory, an unreadable or zero size, and address or package counts that
    // are 0, negative or not numbers; file counts and the UTF-16 interval are passed on unchecked.
    if (dir.empty() || options.totalBytes == 0 || options.addresses <= 0 || options.packages <= 0 ||
        options.namesPerAddress < 0) {
        Usage(stderr);
        return 2;
    }
    ::mkdir(dir.c_str(), 0755);
    // The result of mkdir is not checked, so an existing directory is fine; if the directory still
    // cannot be used, the failure shows up as WriteCorpus's error and exit status 1.
    const tovra::bench::CorpusResult result = tovra::bench::WriteCorpus(dir, options);
    if (!result.ok) {
        std::fprintf(stderr, "make-corpus: %s\n", result.error.c_str());
        return 1;
    }
    // The 64-bit counts are cast to unsigned long long so that %llu matches on every platform.
    std::printf("%s: %d files, %llu bytes, %llu lines\n", dir.c_str(), result.files,
                static_cast<unsigned long long>(result.bytes),
                static_cast<unsigned long long>(result.lines));
    // WriteCorpus fills plantedAlts only for name-rich logs with at least 200 addresses, so no
    // list file is written otherwise.
    if (!result.plantedAlts.empty()) {
        // Beside the logs, not among them: only ".log" files are read.
        const std::string path = dir + "/planted-alts.txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // fclose is checked too, because buffered data may only fail to reach the disk when the
        // file is closed.
        if (file == nullptr ||
            std::fwrite(result.plantedAlts.data(), 1, result.plantedAlts.size(), file) !=
                result.plantedAlts.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "make-corpus: %s could not be written\n", path.c_str());
            return 1;
        }
        std::printf("planted alts (name, address with a finding, its alt) in %s\n", path.c_str());
    }
    return 0;
}
