// tovra: the command-line front end.
#include "cli/Cli.h"
#include "cli/ProcessEnd.h"
#include "platform/FileServices.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    tovra::PrepareCommandLineProcess();
    // UTF-8 on every system (on Windows from the UTF-16 command line).
    std::vector<std::string> arguments = tovra::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    tovra::cli::SetProcessEndsAfterRun(true);
    return tovra::cli::RunCli(static_cast<int>(arguments.size()), pointers.data(), stdout, stderr);
}
