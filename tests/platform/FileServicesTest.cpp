// The POSIX file services' parts that the commands reach only in passing: a read at an
// offset beside sequential reads, the errors that mean a directory is not there, and
// the check of a file before a command takes it; a mapping of a file that is truncated
// under it.
#include "platform/FileServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FileServices, AReadAtAnOffsetLeavesThePositionOfTheSequentialReads) {
    TempDir dir;
    WriteFile(dir / "a.log", "0123456789");
    FileHandle file = OpenForReading(dir / "a.log");
    ASSERT_TRUE(file.IsValid());
    char bytes[16] = {};
    ASSERT_EQ(ReadFromFile(file.Get(), bytes, 3), 3);
    EXPECT_EQ(ReadFromFileAt(file.Get(), bytes, 4, 6), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(FilePosition(file.Get()), 3);
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 7);
    EXPECT_EQ(std::string(bytes, 7), "3456789");
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 0);
    EXPECT_EQ(RegularFileSize(file.Get()), 10);
    ASSERT_TRUE(SeekToStart(file.Get()));
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "01");
}

// Sums the bytes of a mapped range, as a scan does.
struct SumScan {
    const MappedRange* range = nullptr;
    std::size_t sum = 0;
    static void Run(void* self) {
        auto* scan = static_cast<SumScan*>(self);
        for (std::size_t i = 0; i < scan->range->Size(); ++i) {
            scan->sum += static_cast<unsigned char>(scan->range->Data()[i]);
        }
    }
};

TEST(FileServices, AMappingTruncatedUnderAScanEndsTheScanNotTheProcess) {
    TempDir dir;
    const std::string path = dir / "big.log";
    WriteFile(path, std::string(1 << 20, 'a'));
    FileHandle file = OpenForReading(path);
    ASSERT_TRUE(file.IsValid());
    // At an offset that is not on a page boundary.
    const MappedRange range = MapForReading(file.Get(), 100, (1 << 20) - 100);
    ASSERT_TRUE(range.IsValid());
    SumScan whole{&range};
    EXPECT_TRUE(RunMappedScan(&SumScan::Run, &whole));
    EXPECT_EQ(whole.sum, std::size_t{'a'} * ((1 << 20) - 100));

    ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
    SumScan cut{&range};
    EXPECT_FALSE(RunMappedScan(&SumScan::Run, &cut));
    EXPECT_GE(cut.sum, std::size_t{'a'} * (5000 - 100)) << "the bytes still in the file were read";
    // The guard is over: the thread goes on, and guards again.
    SumScan again{&range};
    EXPECT_FALSE(RunMappedScan(&SumScan::Run, &again));

    // Outside a guard the same touch still ends the process, as it always did.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        volatile char c = range.Data()[(1 << 20) - 200];
        (void)c;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the touch went unnoticed";
}

TEST(FileServices, AMissingDirectoryIsToldFromAnUnreadableOne) {
    TempDir dir;
    WriteFile(dir / "file.log", "x\n");
    for (const std::string& missing : {dir / "none/", dir / "file.log/"}) {
        std::vector<DirEntry> entries;
        int error = 0;
        EXPECT_FALSE(ListDirectory(missing, entries, &error)) << missing;
        EXPECT_TRUE(IsMissingDirectoryError(error)) << missing << ": " << SystemReason(error);
    }
    EXPECT_FALSE(IsMissingDirectoryError(EACCES));
}

TEST(FileServices, OnlyARegularFileIsReadable) {
    TempDir dir;
    WriteFile(dir / "a.log", "x\n");
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    EXPECT_EQ(ReadableError(dir / "a.log"), 0);
    EXPECT_EQ(ReadableError(dir / "none.log"), ENOENT);
    EXPECT_EQ(ReadableError(dir.Path()), EISDIR);
    EXPECT_EQ(ReadableError(dir / "pipe.log"), EINVAL);
}

TEST(FileServices, ANewFileIsPlacedOnlyWhereNoFileIsYet) {
    TempDir dir;
    const std::string from = NameBeside(dir / "h", "building");
    EXPECT_EQ(from.rfind(dir / "h.building-", 0), 0u) << from;
    EXPECT_EQ(from.size(), (dir / "h.building-").size() + 6);
    WriteFile(from, "new");
    WriteFile(dir / "taken", "theirs");
    int error = 0;
    EXPECT_FALSE(PlaceNewFile(from, dir / "taken", &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(testing::ReadFile(dir / "taken"), "theirs") << "never replaced";
    EXPECT_EQ(testing::ReadFile(from), "new") << "left where it was";
    ASSERT_TRUE(PlaceNewFile(from, dir / "h", &error)) << error;
    EXPECT_EQ(testing::ReadFile(dir / "h"), "new");
    EXPECT_FALSE(FileExists(from));
    EXPECT_TRUE(RemoveFile(dir / "h"));
    EXPECT_FALSE(RemoveFile(dir / "h"));
}

TEST(FileServices, TheArgumentsAreArgvAsGiven) {
    char program[] = "tovra";
    char dir[] = "/srv/Server Logs/\xC3\x9C"
                 "ber";
    char* argv[] = {program, dir, nullptr};
    EXPECT_EQ(ProgramArguments(2, argv), (std::vector<std::string>{"tovra", dir}));
}

TEST(FileServices, PrefaultingKeepsWhatTheMemoryHolds) {
    // Half written, as a table being filled is; the range starts and ends inside pages.
    std::vector<char> table(std::size_t{3} << 20);
    for (std::size_t i = 0; i < table.size() / 2; ++i) {
        table[i] = static_cast<char>('a' + i % 26);
    }
    PrefaultForWriting(table.data() + 100, table.size() - 200);
    for (std::size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i], i < table.size() / 2 ? static_cast<char>('a' + i % 26) : '\0') << i;
    }
}

} // namespace
} // namespace tovra
