/*
 * Builds the general help, each command's help and the man page from the command table and the
 * declared options, so all three list the same commands, synopses and options. watch and fetch
 * read their own options, so they are added by hand after the parsed commands. ManPage turns the
 * same texts into roff through Roff, whose output always ends in a newline, so roff requests can
 * simply be appended after it. UsageError prints the general usage and returns 2.
 */
#include "cli/Help.h"

#include "cli/FetchCommand.h"
#include "cli/WatchArguments.h"
#include "commands/CommandOptions.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tovra::cli {

namespace {

constexpr std::string_view kDescription =
    "Reads the .log files of an Unreal Tournament server and writes the same\n"
    "files as the window's menu items. Every message the window would show is\n"
    "printed to stderr as \"CAPTION: TEXT\"; a one-line summary goes to stdout.\n";

constexpr std::string_view kExitStatus =
    "Exit status: 0 output written, 1 output not written (the message says why),\n"
    "2 usage error. who: 0 something matched, 1 nothing did or an --import\n"
    "failed, 2 usage error. A history that cannot be read or written makes the\n"
    "status 1; the command's own output is still written. bans: 0 written or no\n"
    "change needed, 1 the ini was refused or a file could not be read or\n"
    "written, 2 usage error.\n";

constexpr std::string_view kWatchSummary =
    "follows the logs and prints an alert when a flagged player connects";

// "--dir DIR", "--json", "QUERY"
std::string NameAndValue(const DeclaredOption& declared) {
    // Name "--dir" with Value "DIR" gives "--dir DIR"; a flag has an empty Value and gives its
    // name alone.
    std::string text(declared.Name);
    if (!declared.Value.empty()) {
        text += ' ';
        text += declared.Value;
    }
    return text;
}

void PrintOptions(std::FILE* to, const std::vector<Option>& options) {
    std::fputs("Options:\n", to);
    for (const Option option : options) {
        const DeclaredOption& declared = Declared(option);
        const std::string name = NameAndValue(declared);
        // Names are padded to 15 columns. A longer name gets one extra space, so two spaces still
        // separate it from its help.
        std::fprintf(to, "  %-15s %s%s\n", name.c_str(), name.size() > 15 ? " " : "",
                     std::string(declared.Help).c_str());
    }
}

// Every option, in the order of `tovra --help`.
std::vector<Option> OptionsInHelpOrder() {
    std::vector<Option> options;
    for (const DeclaredOption& declared : OptionTable()) {
        options.push_back(declared.Id);
    }
    std::sort(options.begin(), options.end(),
              [](Option a, Option b) { return Declared(a).PlaceInHelp < Declared(b).PlaceInHelp; });
    return options;
}

// who and bans give the exit statuses their own meanings; every other command shares the general
// wording.
std::string_view CommandExitStatus(const CommandEntry& command) {
    switch (command.Kind) {
    case CommandKind::Who:
        return "\nExit status: 0 something matched, 1 nothing did or an --import failed,\n"
               "2 usage error.\n";
    case CommandKind::Bans:
        return "\nExit status: 0 written or no change needed (addresses left out are\n"
               "named, not errors), 1 the ini was refused or a file could not be read or\n"
               "written, 2 usage error.\n";
    default:
        return "\n"
               "Exit status: 0 output written, 1 output not written (the message says why),\n"
               "2 usage error.\n";
    }
}

// A text as roff: each line a line of its own, backslashes and leading dots escaped,
// the help's indentation gone.
std::string Roff(std::string_view text) {
    // Tracing "  .x\y-z": the spaces are dropped, the leading "." gets "\&", "\" becomes "\e" and
    // "-" becomes "\-". The result is "\&.x\ey\-z" plus a final newline.
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lineStart) {
            while (i < text.size() && text[i] == ' ') {
                ++i;
            }
            // Spaces after the last newline produce nothing, so no blank line is left at the end.
            if (i == text.size()) {
                break;
            }
            // A line starting with "." or "'" would be read by roff as a request; "\&" makes it
            // plain text.
            if (text[i] == '.' || text[i] == '\'') {
                out += "\\&";
            }
        }
        const char d = text[i];
        lineStart = d == '\n';
        if (d == '\\') {
            out += "\\e";
        } else if (d == '-') {
            out += "\\-";
        } else {
            out += d;
        }
    }
    // The final newline lets the caller append ".br", ".TP" or ".SH" directly after this text.
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out;
}

} // namespace

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "Usage: tovra COMMAND [OPTIONS]\n\n%s\nCommands (menu item they stand for):\n",
                 std::string(kDescription).c_str());
    for (const CommandEntry* command : ParsedCommands()) {
        std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", std::string(command->CliName).c_str(),
                     Headline(*command).c_str(), "", Synopsis(*command).c_str());
    }
    // The empty %-17s field indents the synopsis line under the summary line above it.
    std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", "watch", std::string(kWatchSummary).c_str(), "",
                 kWatchSynopsis);
    std::fprintf(to, "  %-17s %s\n  %-17s   %s\n", "fetch", std::string(kFetchSummary).c_str(), "",
                 kFetchSynopsis);
    std::fputs("\n", to);
    PrintOptions(to, OptionsInHelpOrder());
    std::fprintf(to, "\n\"tovra COMMAND --help\" describes one command.\n\n%s",
                 std::string(kExitStatus).c_str());
}

void PrintCommandUsage(std::FILE* to, const CommandEntry& command) {
    std::fprintf(to, "Usage: tovra %s %s\n\n", std::string(command.CliName).c_str(),
                 Synopsis(command).c_str());
    // A Steps command is described by its menu path; any other command prints its own Description.
    if (command.Kind == CommandKind::Steps) {
        std::fprintf(to, "Does what the window's menu item \"%s\" does.\n\n",
                     MenuPath(command).c_str());
    } else {
        std::fprintf(to, "%s\n", std::string(command.Description).c_str());
    }
    std::vector<Option> options = OptionsOf(command);
    // --help is appended here, so every command's help lists it.
    options.push_back(Option::Help);
    PrintOptions(to, options);
    std::fputs(std::string(CommandExitStatus(command)).c_str(), to);
}

int UsageError(std::FILE* err, const std::string& text) {
    std::fprintf(err, "tovra: %s\n\n", text.c_str());
    PrintUsage(err);
    return 2;
}

std::string ManPage() {
    std::string page = ".TH TOVRA 1 \"\" \"Tovra\" \"User Commands\"\n"
                       ".SH NAME\ntovra \\- the command line of Tovra Log Parser\n"
                       ".SH SYNOPSIS\n.B tovra\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
                       ".SH DESCRIPTION\n";
    page += Roff(kDescription);
    page += ".SH COMMANDS\n";
    for (const CommandEntry* command : ParsedCommands()) {
        // Roff ends the command name with a newline, so the synopsis starts a new line inside the
        // same .TP paragraph.
        page += ".TP\n.B tovra " + Roff(command->CliName);
        page += Roff(Synopsis(*command));
        page += ".br\n" + Roff(Headline(*command));
        if (!command->Description.empty()) {
            page += ".br\n" + Roff(command->Description);
        }
    }
    page += ".TP\n.B tovra watch\n" + Roff(kWatchSynopsis) + ".br\n" + Roff(kWatchSummary);
    page += ".TP\n.B tovra fetch\n" + Roff(kFetchSynopsis) + ".br\n" + Roff(kFetchSummary);
    page += ".SH OPTIONS\n";
    for (const Option option : OptionsInHelpOrder()) {
        const DeclaredOption& declared = Declared(option);
        page += ".TP\n.B " + Roff(NameAndValue(declared)) + Roff(declared.Help);
    }
    page += ".SH \"EXIT STATUS\"\n" + Roff(kExitStatus);
    // This text bypasses Roff, so its dashes are escaped as "\-" by hand.
    page += ".SH \"SEE ALSO\"\n\\fBtovra watch \\-\\-help\\fR, \\fBtovra fetch \\-\\-help\\fR, \\fBtovra COMMAND \\-\\-help\\fR\n";
    return page;
}

} // namespace tovra::cli
