// One fetch as a test runs it: its exit status, its summary line and its messages.
#pragma once

#include "remote/Fetch.h"
#include "support/ScriptedHost.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tovra::remote {

struct FetchRun {
    int status = -1;
    std::string out;
    std::unique_ptr<testing::ScriptedHost> host = std::make_unique<testing::ScriptedHost>();

    // Each message with its reason, a line each.
    std::string Messages() const {
        std::string all;
        for (const testing::RecordedMessage& message : host->messages) {
            all += message.Text + " (" + message.Reason + ")\n";
        }
        return all;
    }
};

inline FetchRun RunFetchForTest(const FetchOptions& options, const FetchEnvironment& environment) {
    FetchRun run;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    run.status = RunFetch(options, *run.host, out, environment);
    std::fclose(out);
    run.out.assign(buffer, size);
    std::free(buffer);
    return run;
}

} // namespace tovra::remote
