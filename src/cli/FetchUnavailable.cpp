// `tovra fetch` in a build without libcurl (the Windows build for now).
#include "cli/FetchCommand.h"

namespace tovra::cli {

// The same synopsis as where it runs, so that the help is the same in every build.
const char* const kFetchSynopsis = "(--from URL --dir DIR | --server NAME [--dir DIR])\n"
                                   "                    [--accept-new-host] [--ca-file FILE]";

void PrintFetchUsage(std::FILE* to) {
    std::fputs("Usage: tovra fetch --from URL --dir DIR\n"
               "\n"
               "This build of tovra cannot fetch logs: it was built without libcurl.\n",
               to);
}

int RunFetchCommand(int, const char* const*, std::FILE*, std::FILE* err) {
    std::fputs("tovra: fetch is not available in this build (built without libcurl)\n", err);
    return 2;
}

} // namespace tovra::cli
