// What the fuzz targets share: invariant checks that report the failing input's
// property, a host that answers the save dialog with a scratch file, the line reader's
// byte-by-byte model, and small helpers for files.
//
// The targets are plain functions, so that the same code runs under libFuzzer (built by
// ./fuzz with clang and the sanitizers) and in the test that replays the stored corpus.
#pragma once

#include "platform/Host.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::fuzz {

// Reports a broken invariant. Under libFuzzer it prints the check and aborts, which
// makes libFuzzer keep the input; the corpus replay test installs a handler that
// throws instead, so that one bad input fails its test and the others still run.
[[noreturn]] void Fail(const char* file, int line, const char* check, const std::string& detail);
using FailureHandler = std::function<void(const std::string& message)>;
void SetFailureHandler(FailureHandler handler);

// A short printable form of bytes for failure messages.
std::string Printable(std::string_view bytes);

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::tovra::fuzz::Fail(__FILE__, __LINE__, #condition, {});                               \
        }                                                                                          \
    } while (0)

#define FUZZ_CHECK_EQ(a, b)                                                                        \
    do {                                                                                           \
        const auto& fuzzA_ = (a);                                                                  \
        const auto& fuzzB_ = (b);                                                                  \
        if (!(fuzzA_ == fuzzB_)) {                                                                 \
            ::tovra::fuzz::Fail(__FILE__, __LINE__, #a " == " #b,                                  \
                                ::tovra::fuzz::Describe(fuzzA_) + " vs " +                         \
                                    ::tovra::fuzz::Describe(fuzzB_));                              \
        }                                                                                          \
    } while (0)

std::string Describe(std::string_view text);
std::string Describe(const std::string& text);
std::string Describe(const char* text);
std::string Describe(long long value);
std::string Describe(unsigned long long value);
std::string Describe(int value);
std::string Describe(unsigned value);
std::string Describe(long value);
std::string Describe(unsigned long value);
std::string Describe(bool value);

// Takes parameters from the front of a fuzz input; what is left is the payload.
class InputCursor {
  public:
    InputCursor(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // One byte (0 when the input is used up).
    std::uint8_t Byte();
    // Two bytes, little-endian.
    std::uint16_t Word();
    // The next count bytes, or fewer at the end.
    std::string_view Take(std::size_t count);
    std::string_view Rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// The lines ReadLine returns for a file of these bytes: read byte by byte, NUL bytes
// dropped, each line ending with LF, a last line without LF never returned.
std::vector<std::string> ReferenceLines(std::string_view bytes);

// True when every LF is preceded by CR and the text is empty or ends with CR LF.
bool CrLfOnly(std::string_view text);

// A directory of this process for the files the targets write, removed at exit. On
// tmpfs when the machine has one, since every output file is synced.
const std::string& ScratchDir();

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
// Removes the file if it exists.
void RemoveFile(const std::string& path);
// Names in ScratchDir() other than the files the targets write there on purpose: the
// temporary files that a write left behind.
std::vector<std::string> StrayScratchFiles();

// A file descriptor over bytes held in memory, positioned at the start.
int MemoryFile(std::string_view bytes);

// A host that answers the file-name requests from a queue and keeps the messages shown.
class FuzzHost : public Host {
  public:
    struct Message {
        std::string Text;
        std::string Caption;
    };

    void Answer(std::string path) { answers.push_back(std::move(path)); }

    void ShowMessage(std::string_view text, std::string_view caption, Buttons) override;
    std::optional<std::string> AskFileName(const FileRequest& request) override;
    void Show(Shown, std::string_view) override {}
    void SetProgressRange(Progress, int, int) override {}
    void SetProgressStep(Progress, int) override {}
    void SetProgressPosition(Progress, int) override {}
    void StepProgress(Progress) override {}

    std::deque<std::string> answers;
    std::vector<Message> messages;
};

} // namespace tovra::fuzz
