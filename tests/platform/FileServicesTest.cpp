// The POSIX file services' parts that the commands reach only in passing: a read at an
// offset beside sequential reads, the errors that mean a directory is not there, and
// the check of a file before a command takes it.
#include "platform/FileServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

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

TEST(FileServices, TheArgumentsAreArgvAsGiven) {
    char program[] = "tovra";
    char dir[] = "/srv/Server Logs/\xC3\x9C"
                 "ber";
    char* argv[] = {program, dir, nullptr};
    EXPECT_EQ(ProgramArguments(2, argv), (std::vector<std::string>{"tovra", dir}));
}

} // namespace
} // namespace tovra
