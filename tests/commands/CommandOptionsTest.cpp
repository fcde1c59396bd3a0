// The declaration of the command line's options and the hand-over of what a command
// built.
#include "commands/CommandOptions.h"
#include "commands/CommandOutput.h"
#include "support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tovra {
namespace {

TEST(CommandOptions, EachOptionStandsAtItsOwnPlaceOnce) {
    const std::vector<DeclaredOption>& table = OptionTable();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kOptionCount));
    std::set<std::string_view> names;
    std::vector<int> places;
    for (int i = 0; i < kOptionCount; ++i) {
        const Option option = static_cast<Option>(i);
        // Declared() finds an option by its place: a row out of order would answer for another.
        EXPECT_EQ(Declared(option).Id, option) << i;
        EXPECT_TRUE(names.insert(Declared(option).Name).second) << Declared(option).Name;
        places.push_back(Declared(option).PlaceInHelp);
    }
    // `tovra --help` lists each option once.
    std::sort(places.begin(), places.end());
    for (int i = 0; i < kOptionCount; ++i) {
        EXPECT_EQ(places[static_cast<std::size_t>(i)], i);
    }
}

TEST(CommandOptions, WhatACommandShowsItAlsoTakes) {
    for (const CommandEntry* command : ParsedCommands()) {
        SCOPED_TRACE(command->CliName);
        const std::vector<Option> shown = OptionsOf(*command);
        const std::vector<Option> taken = AcceptedOptions(*command);
        for (const Option option : shown) {
            EXPECT_NE(std::find(taken.begin(), taken.end(), option), taken.end())
                << Declared(option).Name;
        }
        // Its input is among them.
        if (command->Input == CommandInput::LogDirectory) {
            EXPECT_NE(Synopsis(*command).find("--dir DIR"), std::string::npos);
        }
        if (command->Output) {
            EXPECT_NE(Synopsis(*command).find("--output FILE"), std::string::npos);
        }
    }
}

struct Counted {
    explicit Counted(int& alive) : alive_(alive) { ++alive_; }
    ~Counted() { --alive_; }
    int& alive_;
};

TEST(CommandOutput, WhatACommandBuiltIsHandedOverOnceOrFreed) {
    testing::ScriptedHost host;
    int alive = 0;
    {
        // No hand-over: freed when the command is done with it.
        const CommandOutput output{host, stdout, stderr};
        auto built = std::make_unique<Counted>(alive);
        const LetGoAtScopeEnd letGo(built, output);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);

    std::vector<std::shared_ptr<void>> kept;
    {
        const CommandOutput output{host, stdout, stderr, [&kept](std::shared_ptr<void> built) {
                                       kept.push_back(std::move(built));
                                   }};
        auto built = std::make_unique<Counted>(alive);
        const LetGoAtScopeEnd letGo(built, output);
        std::unique_ptr<Counted> none;
        const LetGoAtScopeEnd nothing(none, output); // nothing built: nothing handed over
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(alive, 1); // kept by the front end, not freed
    kept.clear();
    EXPECT_EQ(alive, 0); // and freed as its own type when the front end lets go
}

} // namespace
} // namespace tovra
