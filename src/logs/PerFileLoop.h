// The loop every log-reading command runs: one progress step per log file, each file
// opened without sharing, every line handed to the command's line handler.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

#include <string_view>
#include <type_traits>
#include <utility>

namespace tovra {

// Open-failure texts of the commands; the file's path follows the text.
inline constexpr std::string_view kZakmOpenFailure = "Could not open a ZAKM log file. FileName: ";
inline constexpr std::string_view kSeekFailure =
    "Could not initialize the File Pointer to the beginning of the file.";
inline constexpr std::string_view kFileErrorCaption = "File Error";

class LineSink {
  public:
    virtual ~LineSink() = default;
    // Handles one line (with its line end); false ends the whole run at once.
    virtual bool OnLine(std::string_view line) = 0;
};

// Focuses the main window, sets up ProgressBar1 for store.LogFiles and reads every
// log file, line by line, into sink. A file that cannot be opened or positioned is
// reported with openFailureText + path (or the seek message) and skipped. Pending
// events are processed before every line read. Returns false when the sink ended the
// run; the file being read is closed before this returns.
bool RunPerFileLoop(DataStore& store, Host& host, std::string_view openFailureText, LineSink& sink);

// The same loop with a callable `bool(std::string_view)` or `void(std::string_view)`.
template <class Handler>
bool ForEachLogLine(DataStore& store, Host& host, std::string_view openFailureText,
                    Handler&& handler) {
    struct Sink final : LineSink {
        explicit Sink(Handler& h) : handler(h) {}
        bool OnLine(std::string_view line) override {
            if constexpr (std::is_same_v<decltype(handler(line)), void>) {
                handler(line);
                return true;
            } else {
                return handler(line);
            }
        }
        Handler& handler;
    } sink(handler);
    return RunPerFileLoop(store, host, openFailureText, sink);
}

} // namespace tovra
