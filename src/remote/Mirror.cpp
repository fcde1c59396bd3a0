/*
 * Mirrors the remote directory's log files into a local directory one file at a time, and keeps a
 * state file of what each fetch saw. Run makes the directory and lists the source. It keeps only
 * safe, distinct .log file names and reads the state written for the same source name. FetchOne
 * then decides per file whether to skip it, append the remote tail to the local copy, or read it
 * whole again. Each transfer passes through Counted, which totals the bytes and ends the transfer
 * on a stop request. Only Run changes the state, and it writes it back once at the end, and only
 * when an entry changed.
 */
#include "remote/Mirror.h"

#include "platform/FileServices.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

namespace tovra::remote {

namespace {

// Followed by the source name, this makes the state file's first line; ReadState drops the whole
// file when that line differs, so a state kept for another source never makes a file look
// unchanged.
constexpr std::string_view kStateHeader = "tovra-fetch 1\t";
constexpr std::string_view kCaption = "Fetch";

// What the last fetch saw of a remote file.
struct Seen {
    std::uint64_t Size = 0;
    std::string Time;
};

// Adds a '/' only when the directory is not empty and does not already end in a separator: "logs"
// and "a.log" give "logs/a.log", "logs/" gives the same, and "" gives just "a.log".
std::string Join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (!path.empty() && !IsPathSeparator(path.back())) {
        path += '/';
    }
    path += name;
    return path;
}

// The time as the state file keeps it: no tab or line end inside.
std::string CleanTime(std::string_view time) {
    std::string clean;
    // Keeps at most the first 64 bytes and turns each control byte, tabs and line ends included,
    // into a space, so "12:00\t1" becomes "12:00 1"; FetchOne cleans the listing's time the same
    // way, so it compares equal to the stored one.
    for (const char c : time.substr(0, 64)) {
        const auto byte = static_cast<unsigned char>(c);
        clean.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    return clean;
}

// The state file: a header line with the source, then "SIZE\tTIME\tNAME" per file. A
// file of another source, or one that cannot be read, is no state at all.
std::map<std::string, Seen> ReadState(const std::string& path, std::string_view sourceName) {
    std::map<std::string, Seen> state;
    std::string bytes;
    int error = 0;
    // A state file that is missing, unreadable or over 64 MiB yields an empty map, so every file
    // is checked against its local copy as if never fetched.
    if (ReadWholeFile(path, std::size_t{64} << 20, bytes, &error) != ReadWhole::Read) {
        return state;
    }
    std::string_view rest = bytes;
    const std::size_t headerEnd = rest.find('\n');
    // The first line must be exactly the header followed by this source name; any other first line
    // discards the whole state.
    if (headerEnd == std::string_view::npos ||
        rest.substr(0, headerEnd) != std::string(kStateHeader) + std::string(sourceName)) {
        return state;
    }
    rest.remove_prefix(headerEnd + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            break; // a line without its end was not written whole
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t tab1 = line.find('\t');
        // The name takes everything after the second tab, so only the size and time are bounded by
        // tabs; a line with fewer than two tabs is skipped.
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) {
            continue;
        }
        std::uint64_t size = 0;
        // The size must be all digits up to the first tab: a line such as "12x\tT\tname", or one
        // with an empty size, is skipped rather than read as 12 or 0.
        const auto [sizeEnd, sizeError] = std::from_chars(line.data(), line.data() + tab1, size);
        if (sizeError != std::errc() || sizeEnd != line.data() + tab1) {
            continue;
        }
        // A later line for the same name replaces an earlier one.
        state[std::string(line.substr(tab2 + 1))] =
            Seen{size, std::string(line.substr(tab1 + 1, tab2 - tab1 - 1))};
    }
    return state;
}

bool WriteState(const std::string& path, std::string_view sourceName,
                const std::map<std::string, Seen>& state, int& error) {
    // Written through OutputFile and finished by Commit; when Open or Commit fails, error gets the
    // system code for the caller's message.
    OutputFile out(path);
    if (!out.Open()) {
        error = out.Error();
        return false;
    }
    out.Write(kStateHeader);
    out.Write(sourceName);
    out.Write("\n");
    // The map is ordered by name, so lines come out sorted; times went through CleanTime and names
    // through UnsafeNameReason, which refuses control bytes, so no field holds a tab or line end
    // that would break ReadState.
    for (const auto& [name, seen] : state) {
        out.Write(std::to_string(seen.Size));
        out.Write("\t");
        out.Write(seen.Time);
        out.Write("\t");
        out.Write(name);
        out.Write("\n");
    }
    if (!out.Commit()) {
        error = out.Error();
        return false;
    }
    return true;
}

// What the local copy holds: its size and its first line (at most kFirstLineCheck bytes).
struct LocalCopy {
    bool Exists = false;
    std::uint64_t Size = 0;
    std::string FirstLine;
};

std::optional<LocalCopy> ReadLocalCopy(const std::string& path, std::string& reason) {
    // A missing file is no error: it comes back with Exists false and FetchOne downloads it fresh.
    if (!FileExists(path)) {
        return LocalCopy{};
    }
    int error = 0;
    FileHandle file = OpenForReading(path, &error);
    if (!file.IsValid()) {
        reason = SystemReason(error);
        return std::nullopt;
    }
    LocalCopy copy;
    copy.Exists = true;
    // A negative size means the path is no regular file, such as a directory of that name, and the
    // file is then reported as failed.
    const long long size = RegularFileSize(file.Get());
    if (size < 0) {
        reason = "not a regular file";
        return std::nullopt;
    }
    copy.Size = static_cast<std::uint64_t>(size);
    // Only min(size, kFirstLineCheck) bytes are read: a 10-byte file reads 10, a 1 MiB one reads
    // 4096. An empty file gives an empty FirstLine, which BeginsWith takes as matching anything.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(copy.Size, kFirstLineCheck)),
                     '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so this loops until the buffer is full or the file
    // ends early; a short read leaves head trimmed to what arrived.
    while (got < head.size()) {
        const long long n = ReadFromFile(file.Get(), head.data() + got, head.size() - got, &error);
        if (n < 0) {
            reason = SystemReason(error);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    // Cuts after the first '\n', keeping it: "abc\ndef" gives "abc\n"; with no '\n' in the bytes
    // read, all of them are kept.
    if (const std::size_t lf = head.find('\n'); lf != std::string::npos) {
        head.resize(lf + 1);
    }
    copy.FirstLine = std::move(head);
    return copy;
}

class Mirror {
  public:
    Mirror(RemoteSource& source, const std::string& directory, Reporter& reporter)
        : source_(source), directory_(directory), reporter_(reporter) {}

    MirrorSummary Run(std::string_view sourceName);

  private:
    // What FetchOne did for one file; Run counts each outcome except Failed, which Fail has
    // already counted.
    enum class Result { New, Grown, Replaced, Unchanged, Failed };

    Result FetchOne(const RemoteEntry& entry, std::optional<Seen>& seen);
    bool Download(const std::string& name, const std::string& path, std::string& reason);
    bool Continue(const std::string& name, const std::string& path, std::uint64_t from,
                  std::string& reason);
    // Whether the remote file begins with bytes; nothing when it could not be read.
    std::optional<bool> BeginsWith(const std::string& name, const std::string& bytes,
                                   std::string& reason);
    bool Counted(std::size_t bytes);
    void Fail(std::string_view name, std::string_view reason);

    RemoteSource& source_;
    // A reference: the string given to the constructor must outlive the Mirror.
    const std::string& directory_;
    Reporter& reporter_;
    MirrorSummary summary_;
};

// Adds every byte received, including the bytes BeginsWith discards, to BytesRead and shows the
// total; a sink returning false ends the transfer, so a stop request cuts the current file short.
bool Mirror::Counted(std::size_t bytes) {
    summary_.BytesRead += bytes;
    reporter_.ShowBytesRead(summary_.BytesRead);
    return !reporter_.Stop().StopRequested();
}

void Mirror::Fail(std::string_view name, std::string_view reason) {
    ++summary_.Failed;
    reporter_.ShowFileError("Could not fetch " + std::string(name), kCaption, reason);
}

// Reads the whole file from offset 0 with no limit; the sink ends the transfer on the first write
// error or stop request.
bool Mirror::Download(const std::string& name, const std::string& path, std::string& reason) {
    OutputFile out(path);
    if (!out.Open()) {
        reason = SystemReason(out.Error());
        return false;
    }
    const bool read = source_.Read(
        name, 0, 0,
        [&](std::string_view piece) {
            out.Write(piece);
            return out.Error() == 0 && Counted(piece.size());
        },
        reason);
    // A write error replaces the source's reason, since the source only saw its sink refuse;
    // either way the output is aborted rather than committed.
    if (!read || out.Error() != 0) {
        if (out.Error() != 0) {
            reason = SystemReason(out.Error());
        }
        out.Abort();
        return false;
    }
    if (!out.Commit()) {
        reason = SystemReason(out.Error());
        return false;
    }
    return true;
}

// Appends the remote bytes from offset from, which is the local copy's size, straight onto the
// existing file.
bool Mirror::Continue(const std::string& name, const std::string& path, std::uint64_t from,
                      std::string& reason) {
    int error = 0;
    FileHandle file = OpenForAppending(path, false, &error);
    if (!file.IsValid()) {
        reason = SystemReason(error);
        return false;
    }
    int writeError = 0;
    const bool read = source_.Read(
        name, from, 0,
        [&](std::string_view piece) {
            return AppendToFile(file.Get(), piece, &writeError) && Counted(piece.size());
        },
        reason);
    // A local write error is reported ahead of the source's reason.
    if (writeError != 0) {
        reason = SystemReason(writeError);
        return false;
    }
    // The file is flushed even when the read failed, so the part already appended reaches the
    // disk; the result is still false, and Run then drops the state entry so the next fetch checks
    // this file again.
    if (!FlushToDisk(file.Get(), &error)) {
        reason = SystemReason(error);
        return false;
    }
    return read;
}

std::optional<bool> Mirror::BeginsWith(const std::string& name, const std::string& bytes,
                                       std::string& reason) {
    // An empty local first line, as from an empty local file, matches any remote file.
    if (bytes.empty()) {
        return true;
    }
    std::string head;
    // The limit asks for just the compared bytes; the sink keeps at most that many and ends the
    // transfer once it has them, so a Read reporting failure after that still gives an answer.
    const bool read = source_.Read(
        name, 0, bytes.size(),
        [&](std::string_view piece) {
            head.append(piece.substr(0, bytes.size() - head.size()));
            const bool goOn = Counted(piece.size());
            return goOn && head.size() < bytes.size();
        },
        reason);
    // Failure counts only when too few bytes arrived. Example: local first line "abc\n" (4 bytes)
    // against a remote start "abd\n" gives false, and FetchOne reads the file whole.
    if (!read && head.size() < bytes.size()) {
        return std::nullopt;
    }
    return head == bytes;
}

// seen comes in as the state's entry and goes out as what this fetch saw; on failure it is left
// for Run to clear.
Mirror::Result Mirror::FetchOne(const RemoteEntry& entry, std::optional<Seen>& seen) {
    const std::string path = Join(directory_, entry.Name);
    std::string reason;
    const std::optional<LocalCopy> local = ReadLocalCopy(path, reason);
    if (!local) {
        Fail(entry.Name, reason);
        return Result::Failed;
    }
    const Seen now{entry.Size, CleanTime(entry.Time)};
    if (!local->Exists) {
        if (!Download(entry.Name, path, reason)) {
            Fail(entry.Name, reason);
            return Result::Failed;
        }
        seen = now;
        return Result::New;
    }
    // Skips the file without reading anything only when the listing's size and time equal the
    // state's and the local copy still has that size: state 1000/"t1", listing 1000/"t1", local
    // 1000 bytes.
    if (seen && seen->Size == now.Size && seen->Time == now.Time && local->Size == now.Size) {
        return Result::Unchanged;
    }
    // A remote file at least as long as the copy may be the copy grown: with a 1000-byte copy and
    // a 1500-byte remote file whose start matches, Continue reads the 500 new bytes from offset
    // 1000. A shorter remote file skips this and is read whole.
    if (now.Size >= local->Size) {
        const std::optional<bool> same = BeginsWith(entry.Name, local->FirstLine, reason);
        if (!same) {
            Fail(entry.Name, reason);
            return Result::Failed;
        }
        if (*same && now.Size == local->Size) {
            // The same size and the same beginning: the copy is the file, its time moved.
            seen = now;
            return Result::Unchanged;
        }
        if (*same) {
            if (!Continue(entry.Name, path, local->Size, reason)) {
                Fail(entry.Name, reason);
                return Result::Failed;
            }
            seen = now;
            return Result::Grown;
        }
    }
    // Reached when the remote file is shorter than the copy or begins differently, as after a
    // rotation.
    if (!Download(entry.Name, path, reason)) {
        Fail(entry.Name, reason);
        return Result::Failed;
    }
    seen = now;
    return Result::Replaced;
}

MirrorSummary Mirror::Run(std::string_view sourceName) {
    int error = 0;
    // MakeParentFolders makes the folders above a path, so joining a dummy "x" makes the directory
    // itself.
    if (!IsDirectory(directory_) && !MakeParentFolders(Join(directory_, "x"), &error)) {
        summary_.ListFailed = true;
        ++summary_.Failed;
        reporter_.ShowFileError("Could not make the directory " + directory_, kCaption,
                                SystemReason(error));
        return summary_;
    }
    std::vector<RemoteEntry> entries;
    std::string reason;
    if (!source_.List(entries, reason)) {
        summary_.ListFailed = true;
        // A listing cut short by the stop request is marked Stopped as well as failed.
        summary_.Stopped = reporter_.Stop().StopRequested();
        ++summary_.Failed;
        reporter_.ShowFileError("Could not list the remote directory", kCaption, reason);
        return summary_;
    }
    std::vector<const RemoteEntry*> logs;
    for (const RemoteEntry& entry : entries) {
        // Only file entries whose names end in .log in any case are fetched; all others are passed
        // over without a message.
        if (!entry.IsFile || !HasLogExtension(entry.Name)) {
            continue;
        }
        // An unsafe name is counted both in RefusedNames and, through Fail, in Failed.
        if (const std::string unsafe = UnsafeNameReason(entry.Name); !unsafe.empty()) {
            ++summary_.RefusedNames;
            Fail(entry.Name, "refused: the name would leave the directory (" + unsafe + ")");
            continue;
        }
        // The pointers stay valid because entries is not changed again in this call.
        logs.push_back(&entry);
    }
    // A name listed twice is fetched once.
    std::sort(logs.begin(), logs.end(),
              [](const RemoteEntry* a, const RemoteEntry* b) { return a->Name < b->Name; });
    // std::unique keeps the first of each run of equal names; as std::sort is not stable, which
    // listed entry of a doubled name survives is not fixed.
    logs.erase(
        std::unique(logs.begin(), logs.end(),
                    [](const RemoteEntry* a, const RemoteEntry* b) { return a->Name == b->Name; }),
        logs.end());

    const std::string statePath = Join(directory_, kFetchStateName);
    std::map<std::string, Seen> state = ReadState(statePath, sourceName);
    // The range is the number of log files left after refusals and duplicates, one step each.
    reporter_.SetProgressRange(Progress::Files, 0, static_cast<int>(logs.size()));
    reporter_.SetProgressStep(Progress::Files, 1);
    reporter_.SetProgressPosition(Progress::Files, 0);
    bool stateChanged = false;
    for (std::size_t index = 0; index < logs.size(); ++index) {
        const RemoteEntry* entry = logs[index];
        if (reporter_.Stop().StopRequested()) {
            summary_.Stopped = true;
            break;
        }
        std::optional<Seen> seen;
        if (const auto found = state.find(entry->Name); found != state.end()) {
            seen = found->second;
        }
        // The state's entry before this file, to tell afterwards whether the state changed.
        const std::optional<Seen> before = seen;
        switch (FetchOne(*entry, seen)) {
        case Result::New:
            ++summary_.New;
            break;
        case Result::Grown:
            ++summary_.Grown;
            break;
        case Result::Replaced:
            ++summary_.Replaced;
            break;
        case Result::Unchanged:
            ++summary_.Unchanged;
            break;
        case Result::Failed:
            // A failed file loses its state entry, so the next fetch cannot take it as unchanged.
            seen.reset();
            break;
        }
        if (seen) {
            // Only a new or different size or time marks the state changed, so a run in which
            // every file is unchanged writes nothing.
            if (!before || before->Size != seen->Size || before->Time != seen->Time) {
                state[entry->Name] = *seen;
                stateChanged = true;
            }
        } else if (before) {
            state.erase(entry->Name);
            stateChanged = true;
        }
        reporter_.StepProgress(Progress::Files);
        // seen is empty only after a failure. When the source says the server is gone and files
        // remain, they are counted as NotTried and failed without a try: with 10 logs and a
        // failure at index 3, NotTried is 6.
        if (!seen && source_.Unreachable() && index + 1 < logs.size()) {
            summary_.NotTried = static_cast<int>(logs.size() - index - 1);
            summary_.Failed += summary_.NotTried;
            reporter_.ShowMessage("The server can no longer be reached: the other " +
                                      std::to_string(summary_.NotTried) +
                                      " files were not fetched and are left as they were",
                                  kCaption, Buttons::Ok);
            break;
        }
    }
    // Catches a stop requested during the last file, which the loop's own check does not see.
    if (reporter_.Stop().StopRequested()) {
        summary_.Stopped = true;
    }
    if (stateChanged && !WriteState(statePath, sourceName, state, error)) {
        // Only the next fetch's speed depends on it: each file is checked again then.
        reporter_.ShowFileError("Could not write " + statePath, kCaption, SystemReason(error));
    }
    return summary_;
}

} // namespace

// The Mirror lives only for this call, so the directory reference it holds stays valid.
MirrorSummary MirrorDirectory(RemoteSource& source, std::string_view sourceName,
                              const std::string& directory, Reporter& reporter) {
    Mirror mirror(source, directory, reporter);
    return mirror.Run(sourceName);
}

std::string SummaryLine(const MirrorSummary& summary) {
    return std::to_string(summary.New) + " new, " + std::to_string(summary.Grown) + " grown, " +
           std::to_string(summary.Replaced) + " replaced, " + std::to_string(summary.Unchanged) +
           " unchanged, " + std::to_string(summary.Failed) + " failed; " +
           std::to_string(summary.BytesRead) + " bytes read";
}

} // namespace tovra::remote
