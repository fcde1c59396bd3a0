/*
 * Writes the command-line host's messages and its file-reading progress to one stream. Each
 * message first ends any progress line left open, so it starts on a line of its own. It then adds
 * one to the count returned by MessageCount and is flushed at once. Of the progress bars, only
 * Files is kept; calls for any other bar are ignored. The progress line is redrawn in place with a
 * carriage return and is ended once the position reaches the maximum.
 */
#include "cli/CliHost.h"

#include "platform/FileServices.h"

namespace tovra::cli {

// Whether err is a terminal is decided once, here; when it is not, ShowProgress never writes
// anything.
CliHost::CliHost(std::FILE* err) : err_(err), showProgress_(IsTerminal(err)) {}

// A newline is written only while a carriage-return progress line is on screen, so messages never
// start in the middle of it.
void CliHost::EndProgressLine() {
    if (progressShown_) {
        std::fputc('\n', err_);
        progressShown_ = false;
    }
}

void CliHost::ShowMessage(std::string_view text, std::string_view caption, Buttons) {
    EndProgressLine();
    ++messages_;
    // The %.*s forms take an explicit length because a string_view need not end in a null
    // character.
    std::fprintf(err_, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(err_);
}

void CliHost::ShowFileError(std::string_view text, std::string_view caption,
                            std::string_view reason) {
    EndProgressLine();
    ++messages_;
    std::fprintf(err_, "%.*s: %.*s (%.*s)\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data(), static_cast<int>(reason.size()),
                 reason.data());
    std::fflush(err_);
}

void CliHost::SetProgressRange(Progress bar, int minimum, int maximum) {
    if (bar == Progress::Files) {
        files_.SetRange(minimum, maximum);
    }
}

void CliHost::SetProgressStep(Progress bar, int step) {
    if (bar == Progress::Files) {
        files_.Step = step;
    }
}

void CliHost::SetProgressPosition(Progress bar, int position) {
    if (bar == Progress::Files) {
        files_.SetPosition(position);
    }
}

void CliHost::StepProgress(Progress bar) {
    if (bar == Progress::Files) {
        files_.StepIt();
        ShowProgress();
    }
}

void CliHost::ShowProgress() {
    if (!showProgress_) {
        return;
    }
    std::fprintf(err_, "\rReading log file %d of %d", files_.Position, files_.Max);
    progressShown_ = true;
    // With Max 5, the fifth step draws "5 of 5" and then ends the line, so later output does not
    // overwrite it.
    if (files_.Position >= files_.Max) {
        EndProgressLine();
    }
    std::fflush(err_);
}

} // namespace tovra::cli
