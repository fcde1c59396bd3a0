/*
 * Runs `tovra fetch`. It reads its own options from argv[2] on and, with --server, takes the URL
 * and directory from a servers.ini profile. It fills remote::FetchOptions and hands them to
 * remote::RunFetch with a host that draws file and byte progress on a terminal. Every usage
 * problem prints the fetch usage on err and returns 2.
 */
#include "cli/FetchCommand.h"

#include "cli/CliHost.h"
#include "platform/FileServices.h"
#include "remote/Fetch.h"
#include "remote/ServerProfiles.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovra::cli {

// The same text as the synopsis of the build without libcurl, so the help reads the same in both
// builds.
const char* const kFetchSynopsis = "(--from URL --dir DIR | --server NAME [--dir DIR])\n"
                                   "                    [--accept-new-host] [--ca-file FILE]";

namespace {

// The command line's host with the fetch's progress: files and bytes, on stderr when it
// is a terminal.
class FetchHost : public CliHost {
  public:
    // FetchHost keeps its own stream, progress state and line flag. Because it overrides range,
    // position and step, CliHost's own "Reading log file" line is never drawn during a fetch.
    explicit FetchHost(std::FILE* err) : CliHost(err), err_(err), terminal_(IsTerminal(err)) {}

    void SetProgressRange(Progress bar, int minimum, int maximum) override {
        if (bar == Progress::Files) {
            files_.SetRange(minimum, maximum);
        }
    }
    void SetProgressPosition(Progress bar, int position) override {
        if (bar == Progress::Files) {
            files_.SetPosition(position);
        }
    }
    void StepProgress(Progress bar) override {
        if (bar == Progress::Files) {
            files_.StepIt();
            Draw();
        }
    }
    // The byte count is stored on every call, but the line is redrawn only on every 64th call,
    // which limits how often the terminal is written. Each redraw shows the latest count.
    void ShowBytesRead(std::uint64_t bytes) override {
        bytes_ = bytes;
        if (++calls_ % 64 == 0) {
            Draw();
        }
    }
    // The base class ends only its own progress line, so this host ends the fetch line first; only
    // then does the message start at column zero.
    void ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override {
        EndLine();
        CliHost::ShowMessage(text, caption, buttons);
    }
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override {
        EndLine();
        CliHost::ShowFileError(text, caption, reason);
    }
    // Public so that RunFetchCommand can close the progress line after the fetch returns.
    void EndLine() {
        if (shown_) {
            std::fputc('\n', err_);
            shown_ = false;
        }
    }

  private:
    void Draw() {
        if (!terminal_) {
            return;
        }
        // The carriage return redraws the line in place. The cast matches %llu whatever type
        // std::uint64_t is on the platform.
        std::fprintf(err_, "\rFetching log file %d of %d, %llu bytes read", files_.Position,
                     files_.Max, static_cast<unsigned long long>(bytes_));
        std::fflush(err_);
        shown_ = true;
    }

    std::FILE* err_;
    bool terminal_;
    bool shown_ = false;
    ProgressState files_;
    std::uint64_t bytes_ = 0;
    unsigned calls_ = 0;
};

// Prints the fetch usage rather than the general one, and returns the usage exit status 2.
int UsageError(std::FILE* err, const std::string& text) {
    std::fprintf(err, "tovra: %s\n\n", text.c_str());
    PrintFetchUsage(err);
    return 2;
}

} // namespace

void PrintFetchUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: tovra fetch %s\n"
                 "\n"
                 "Mirrors every .log file of a remote directory into DIR (made when missing),\n"
                 "reading again only what changed: a grown file is continued, a rotated or\n"
                 "shorter one read whole, a file gone from the server kept.\n"
                 "\n"
                 "  --from URL         ftp://[USER@]HOST[:PORT]/PATH/, ftps://... (explicit TLS)\n"
                 "                     or sftp://[USER@]HOST[:PORT]/PATH/\n"
                 "  --dir DIR          the local directory\n"
                 "  --server NAME      the logs URL and directory of a server of servers.ini\n"
                 "  --accept-new-host  SFTP: add an unknown server's host key to known_hosts\n"
                 "  --ca-file FILE     FTPS: trust the certificates of this CA file\n"
                 "\n"
                 "The password comes from ~/.netrc, else TOVRA_PASSWORD, else it is asked on\n"
                 "the terminal; never put it in the URL. SFTP also uses the SSH agent and\n"
                 "~/.ssh/id_*. Exit status: 0 every log fetched, 1 one failed, 2 usage error.\n",
                 kFetchSynopsis);
}

int RunFetchCommand(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    remote::FetchOptions options;
    std::optional<std::string> from, dir, server, caFile;
    // argv[0] and argv[1] are skipped; options start at index 2.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--")) {
            // "--dir=/tmp/logs" becomes arg "--dir" with inline value "/tmp/logs". Only tokens
            // starting with "--" are split this way.
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Returns a problem text, or empty text when the value was taken. A repeated option is
        // refused. Without an inline value the next token is consumed, even one starting with
        // "--", and i moves past it. An empty value such as "--dir=" is refused.
        auto value = [&](std::optional<std::string>& into) -> std::string {
            if (into) {
                return arg + " given more than once";
            }
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < argc) {
                into = argv[++i];
            } else {
                return arg + " needs a value";
            }
            return into->empty() ? arg + " needs a non-empty value" : std::string();
        };
        std::string problem;
        // An inline value disqualifies a flag: "--help=x" falls through to the unknown-option
        // case.
        if ((arg == "-h" || arg == "--help") && !inlineValue) {
            PrintFetchUsage(out);
            return 0;
        } else if (arg == "--accept-new-host" && !inlineValue) {
            options.AcceptNewHost = true;
        } else if (arg == "--from") {
            problem = value(from);
        } else if (arg == "--dir") {
            problem = value(dir);
        } else if (arg == "--server") {
            problem = value(server);
        } else if (arg == "--ca-file") {
            problem = value(caFile);
        } else {
            // argv[i] is used rather than arg, so the message shows the token as typed, "=value"
            // included.
            problem = "unknown option " + std::string(argv[i]);
        }
        if (!problem.empty()) {
            return UsageError(err, problem);
        }
    }
    // The profile's Logs URL stands in for --from. Its Dir is used only when no --dir was given,
    // so --dir always wins over the profile.
    if (server) {
        if (from) {
            return UsageError(err, "--server stands for --from: give one of them");
        }
        const remote::ProfileLookup lookup =
            remote::FindServerProfile(remote::ServerProfilesPath(), *server);
        if (!lookup.Profile) {
            return UsageError(err, "--server: " + lookup.Error);
        }
        if (lookup.Profile->Logs.empty()) {
            return UsageError(err, "--server: the server \"" + *server + "\" has no logs URL");
        }
        from = lookup.Profile->Logs;
        if (!dir && !lookup.Profile->Dir.empty()) {
            dir = lookup.Profile->Dir;
        }
    }
    // Checked only after the profile lookup, since --server can supply both --from and --dir.
    if (!from) {
        return UsageError(err, "--from URL (or --server NAME) is required");
    }
    if (!dir) {
        return UsageError(err, "--dir DIR is required");
    }
    options.From = *from;
    options.Dir = *dir;
    // An absent --ca-file is passed as empty text.
    options.CaFile = caFile.value_or("");
    FetchHost host(err);
    const int status = remote::RunFetch(options, host, out);
    // The progress line is closed before anything else is printed. A status 2 from RunFetch gets a
    // blank line and the fetch usage, as a usage error found here does.
    host.EndLine();
    if (status == 2) {
        std::fputc('\n', err);
        PrintFetchUsage(err);
    }
    return status;
}

} // namespace tovra::cli
