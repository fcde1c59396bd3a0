#include "cli/Parser.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

namespace tovra::cli {

namespace {

class Parser {
  public:
    explicit Parser(Request& request) : request_(request) {
        app_.set_help_flag();
        app_.add_flag("-h,--help", request.help);
        app_.add_flag(std::string(Declared(Option::Version).Name), request.version);
        app_.require_subcommand(0, 1);
        // "tovra help [COMMAND]", kept from the first versions of the tool.
        CLI::App* help = app_.add_subcommand("help")->group("");
        help->add_option("command", helpTopic_);
        for (const CommandEntry* command : ParsedCommands()) {
            AddCommand(*command);
        }
    }

    // Returns the usage error, or the empty text when the command line was read.
    std::string Parse(int argc, const char* const* argv) {
        try {
            app_.parse(argc, argv);
        } catch (const CLI::ArgumentMismatch& error) {
            // The only mismatch an option of one value can meet: the command line ended
            // before its value.
            const std::string text = error.what();
            for (const DeclaredOption& declared : OptionTable()) {
                if (declared.Name.starts_with("--") && !declared.Value.empty() &&
                    text.starts_with(std::string(declared.Name) + ":")) {
                    return std::string(declared.Name) + " needs a value";
                }
            }
            return text;
        } catch (const CLI::ExtrasError& error) {
            return Extras(error, argc, argv);
        } catch (const CLI::ParseError& error) {
            return error.what();
        }
        request_.command = Chosen();
        if (request_.command != nullptr && request_.command->Kind == CommandKind::Who) {
            if (std::string error = WhoQueries(); !error.empty()) {
                return error;
            }
        }
        if (app_.got_subcommand("help")) {
            request_.help = true;
            for (const CommandEntry* command : ParsedCommands()) {
                if (command->CliName == helpTopic_) {
                    request_.command = command;
                }
            }
        }
        return "";
    }

  private:
    void AddCommand(const CommandEntry& command) {
        CLI::App* sub =
            app_.add_subcommand(std::string(command.CliName), std::string(Headline(command)));
        sub->set_help_flag();
        if (command.Kind == CommandKind::Who) {
            // Clan-tagged names start with "-" ("-=Clan=-Bob"): who keeps what it does
            // not know as a QUERY and sorts it out after the parse. "-h" alone still
            // asks for help, but "-hx" is a query, not help followed by "-x".
            sub->add_flag("--help", request_.help);
            sub->allow_extras();
        } else {
            sub->add_flag("-h,--help", request_.help);
        }
        for (const Option option : AcceptedOptions(command)) {
            const DeclaredOption& declared = Declared(option);
            const std::size_t at = static_cast<std::size_t>(option);
            if (option == Option::Query) {
                sub->add_option("query", request_.values[at], std::string(declared.Help));
            } else if (declared.Value.empty()) {
                sub->add_flag(std::string(declared.Name), request_.flags[at],
                              std::string(declared.Help));
            } else {
                sub->add_option(std::string(declared.Name), request_.values[at],
                                std::string(declared.Help))
                    ->expected(1)
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            }
        }
        subcommands_.emplace_back(&command, sub);
    }

    std::string Extras(const CLI::ExtrasError& error, int argc, const char* const* argv) {
        const CommandEntry* command = Chosen();
        const std::vector<std::string> extras = app_.remaining(true);
        if (extras.empty()) {
            return error.what();
        }
        if (command == nullptr) {
            return "unknown command '" + extras.front() + "'";
        }
        // No command takes an argument after "--", which ends the options.
        const bool afterOptions =
            std::find(argv, argv + argc, std::string_view("--")) != argv + argc;
        return (afterOptions ? "unexpected argument '" : "unknown option '") + extras.front() +
               "' for " + std::string(command->CliName);
    }

    // Before "--", a token that starts with "--" is an option; one who does not take is
    // a usage error, not a query.
    std::string WhoQueries() {
        for (const std::string& extra : Sub(*request_.command).remaining()) {
            if (extra == "--") {
                continue; // the end of the options, kept by CLI11 among the extras
            }
            if (extra == "-h") {
                request_.help = true;
            } else if (extra.starts_with("--")) {
                return "unknown option '" + extra +
                       "' for who (a QUERY that starts with \"--\" goes after \"--\")";
            } else {
                request_.values[static_cast<std::size_t>(Option::Query)].push_back(extra);
            }
        }
        return "";
    }

    CLI::App& Sub(const CommandEntry& command) {
        for (const auto& [entry, sub] : subcommands_) {
            if (entry == &command) {
                return *sub;
            }
        }
        return app_;
    }

    const CommandEntry* Chosen() {
        for (const auto& [entry, sub] : subcommands_) {
            if (sub->parsed()) {
                return entry;
            }
        }
        return nullptr;
    }

    Request& request_;
    CLI::App app_{"", "tovra"};
    std::vector<std::pair<const CommandEntry*, CLI::App*>> subcommands_;
    std::string helpTopic_;
};

} // namespace

std::string ParseCommandLine(int argc, const char* const* argv, Request& request) {
    Parser parser(request);
    return parser.Parse(argc, argv);
}

} // namespace tovra::cli
