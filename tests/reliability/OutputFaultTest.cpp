// The output cannot be completed: a file-size limit hit in the middle of the file, the
// target's directory missing or a file, the target itself a directory. For every
// command that writes a file: the file-operation message, exit status 1, the old file
// byte for byte, and no temporary file left behind.
#include "reliability/Child.h"
#include "reliability/Workloads.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tovra {
namespace {

using testing::ChildOptions;
using testing::CommandCase;
using testing::ListNames;
using testing::OutputCommands;
using testing::ReadFile;
using testing::RunTovraChild;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kOldBytes = "the old file, which must survive\r\n";
// The message of a failed write, with the system's reason.
std::string FileError(const std::string& reason) {
    return "File Error: Can't perform one of the following file operations: Open, Seek, Read, "
           "Close. (" +
           reason + ")\n";
}
constexpr long long kLimit = 100000;
constexpr int kItems = 12000;

// The message of the import that save-imported runs first.
std::string ImportMessages(const CommandCase& command, int items) {
    return command.Name == "save-imported"
               ? "Information: " + std::to_string(items) + " Player IP's were found.\n"
               : "";
}

class OutputFault : public ::testing::TestWithParam<CommandCase> {};

TEST_P(OutputFault, AFileSizeLimitHitMidFileKeepsTheOldFile) {
    const CommandCase& command = GetParam();
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    const std::string target = dir / ("out/" + command.OutputName);

    // Without the limit the output is past it by more than the 64 KiB that are written
    // at a time, so the limit is hit mid-file.
    const auto args = command.Prepare(dir, kItems, target);
    const auto free = RunTovraChild(args);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    ASSERT_GT(ReadFile(target).size(), static_cast<std::size_t>(kLimit + 65536));

    WriteFile(target, kOldBytes);
    ChildOptions limited;
    limited.fileSizeLimit = kLimit;
    const auto result = RunTovraChild(args, limited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err, ImportMessages(command, kItems) + FileError("File too large"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(target), kOldBytes);
    EXPECT_EQ(ListNames(dir / "out"), command.OutputName + "\n");
}

TEST_P(OutputFault, ATargetThatCannotBeCreatedKeepsEverythingAsItWas) {
    const CommandCase& command = GetParam();
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    WriteFile(dir / ("out/" + command.OutputName), kOldBytes);
    ASSERT_EQ(::mkdir((dir / ("out/" + command.DirectoryOut)).c_str(), 0755), 0);
    struct Case {
        const char* fault;
        std::string output;
        std::string reason;
    };
    const Case cases[] = {
        {"the target's directory is missing", dir / "out/missing/" + command.OutputName,
         "No such file or directory"},
        {"the target's directory is a file",
         dir / ("out/" + command.OutputName) + "/" + command.OutputName, "Not a directory"},
        {"the target is a directory", dir / ("out/" + command.DirectoryOut), "Is a directory"},
    };
    for (const Case& c : cases) {
        const auto result = RunTovraChild(command.Prepare(dir, 50, c.output));
        EXPECT_EQ(result.exitCode, 1) << c.fault;
        EXPECT_EQ(result.err, ImportMessages(command, 50) + FileError(c.reason)) << c.fault;
        EXPECT_EQ(ReadFile(dir / ("out/" + command.OutputName)), kOldBytes) << c.fault;
        EXPECT_EQ(ListNames(dir / "out"), command.DirectoryOut + "\n" + command.OutputName + "\n")
            << c.fault;
        EXPECT_EQ(ListNames(dir / ("out/" + command.DirectoryOut)), "") << c.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, OutputFault, ::testing::ValuesIn(OutputCommands()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             std::string name = info.param.Name;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

} // namespace

namespace testing {
void PrintTo(const CommandCase& command, std::ostream* out) {
    *out << command.Name;
}
} // namespace testing

} // namespace tovra
