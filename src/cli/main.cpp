// tovra: the command-line front end.
#include "cli/Cli.h"
#include "platform/FileServices.h"

#include <csignal>
#include <unistd.h>

namespace {

// An interrupted run must not leave its half-written temporary file behind; the
// target file is only ever replaced by a complete one.
void OnTerminate(int signal) {
    const char* temporary = tovra::CurrentTemporaryFile();
    if (temporary[0] != '\0') {
        ::unlink(temporary);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnTerminate);
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGHUP, OnTerminate);
    // A file-size limit makes the write fail (and the output be abandoned cleanly)
    // instead of killing the process mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    return tovra::cli::RunCli(argc, argv, stdout, stderr);
}
