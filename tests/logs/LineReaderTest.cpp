#include "logs/LineReader.h"
#include "logs/MarkedLineReader.h"
#include "platform/FileServices.h"
#include "support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ReadAll(const std::string& path, std::size_t blockSize) {
    FileHandle file(::open(path.c_str(), O_RDONLY));
    LineReader reader(file.Get(), blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
        lines.emplace_back(line);
    }
    EXPECT_FALSE(reader.Next(line)) << "the end of the file stays the end";
    return lines;
}

// The lines reading byte by byte would give: up to each LF, NULs dropped, an
// unterminated last line lost.
std::vector<std::string> ByteByByte(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string current;
    for (const char c : bytes) {
        if (c == '\0') {
            continue;
        }
        current.push_back(c);
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        }
    }
    return lines;
}

TEST(LineReader, ReturnsTheLinesOfByteByByteReading) {
    const std::string longLine = std::string(200000, 'x') + "\r\n";
    std::string utf16;
    for (const char c : std::string("\xFF\xFE"
                                    "ab\r\nc\r\n")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"CR LF then an unterminated line", "a\r\nb", {"a\r\n"}},
        {"a lone LF", "\n", {"\n"}},
        {"empty file", "", {}},
        {"NUL bytes inside a line", std::string("a\0b\0\r\n\0", 8), {"ab\r\n"}},
        {"a line of NULs only", std::string("\0\0\n", 3), {"\n"}},
        {"16-bit little-endian text",
         utf16,
         {"\xFF\xFE"
          "ab\r\n",
          "c\r\n"}},
        {"LF-only lines", "one\ntwo\n", {"one\n", "two\n"}},
        {"CR alone is no line end", "a\rb\r", {}},
        {"a line longer than the buffer", longLine + "z\n", {longLine, "z\n"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "case.log";
        WriteFile(path, c.bytes);
        EXPECT_EQ(ByteByByte(c.bytes), c.expected) << c.name;
        for (const std::size_t block : {std::size_t{16}, std::size_t{17}, std::size_t{1} << 16}) {
            EXPECT_EQ(ReadAll(path, block), c.expected) << c.name << ", block " << block;
        }
    }
}

TEST(LineReader, LinesSplitAcrossBlockBoundariesMatchByteByByte) {
    // Lines of every length from 1 to 40 with NULs sprinkled in, read with small odd
    // blocks so that every split position occurs.
    std::string bytes;
    for (int length = 1; length <= 40; ++length) {
        for (int i = 0; i < length; ++i) {
            bytes.push_back(i % 7 == 3 ? '\0' : static_cast<char>('a' + i % 26));
        }
        bytes += (length % 2 == 0) ? "\r\n" : "\n";
    }
    bytes += "tail without end";
    TempDir dir;
    const std::string path = dir / "split.log";
    WriteFile(path, bytes);
    for (const std::size_t block : {16, 19, 23, 64, 4096}) {
        EXPECT_EQ(ReadAll(path, block), ByteByByte(bytes)) << "block " << block;
    }
}

TEST(LineReader, AReadErrorEndsTheFileAndIsReported) {
    TempDir dir;
    WriteFile(dir / "a.log", "one\n");
    // Reading a directory fails (EISDIR); a file ends without error.
    FileHandle directory(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    FileHandle file(::open((dir / "a.log").c_str(), O_RDONLY));
    const MarkerSet markers{"one"};
    std::string_view line;

    LineReader failing(directory.Get());
    EXPECT_FALSE(failing.Next(line));
    EXPECT_EQ(failing.Error(), EISDIR);
    MarkedLineReader failingMarked(directory.Get(), markers);
    EXPECT_FALSE(failingMarked.Next(line));
    EXPECT_EQ(failingMarked.Error(), EISDIR);

    LineReader plain(file.Get());
    while (plain.Next(line)) {
    }
    EXPECT_EQ(plain.Error(), 0);
    ASSERT_TRUE(SeekToStart(file.Get()));
    MarkedLineReader marked(file.Get(), markers);
    ASSERT_TRUE(marked.Next(line));
    EXPECT_EQ(line, "one\n");
    EXPECT_FALSE(marked.Next(line));
    EXPECT_EQ(marked.Error(), 0);
}

} // namespace
} // namespace tovra
