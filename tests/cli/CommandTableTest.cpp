// README.md's table from menu item and `tovra` command to code against the command
// table that the window's menus and the command line are built from.
#include "commands/CommandTable.h"
#include "commands/CommandOptions.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovra {
namespace {

struct Row {
    std::string item;     // "Player List > Parse Log Files"
    std::string commands; // "`parse`", "`who`, `identities`", "(none)"
    std::string file;     // the first `...` of the file cell
};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The rows of the table that starts with "| menu item | `tovra` command | file |".
std::vector<Row> ReadmeRows() {
    const std::string readme =
        testing::ReadFile(std::string(TOVRA_FIXTURES_DIR) + "/../../README.md");
    const std::string header = "| menu item | `tovra` command | file |\n| --- | --- | --- |\n";
    std::size_t at = readme.find(header);
    EXPECT_NE(at, std::string::npos) << "README.md has no command table";
    std::vector<Row> rows;
    if (at == std::string::npos) {
        return rows;
    }
    at += header.size();
    while (at < readme.size() && readme[at] == '|') {
        const std::size_t end = readme.find('\n', at);
        const std::string line = readme.substr(at + 1, end - at - 1);
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t bar = line.find('|'); bar != std::string::npos;
             bar = line.find('|', start)) {
            cells.push_back(Trim(line.substr(start, bar - start)));
            start = bar + 1;
        }
        EXPECT_EQ(cells.size(), 3u) << line;
        if (cells.size() == 3) {
            const std::size_t open = cells[2].find('`');
            const std::size_t close = cells[2].find('`', open + 1);
            rows.push_back({cells[0], cells[1], cells[2].substr(open + 1, close - open - 1)});
        }
        at = end + 1;
    }
    return rows;
}

TEST(CommandTable, TheReadmeTableListsEveryCommandWithItsFile) {
    // The table's rows, one per menu item, in the table's order.
    std::vector<Row> expected;
    for (const CommandEntry& entry : CommandTable()) {
        // Built by append: GCC 12 sees a false overlap in "`" + string.
        const std::string_view name = !entry.CliName.empty() ? entry.CliName : entry.CliOption;
        std::string command = "(none)";
        if (!name.empty()) {
            command = "`";
            command.append(name);
            command += '`';
        }
        // Commands of one menu item share its row; each command without one has its own.
        if (!expected.empty() && !entry.Menu.empty() && expected.back().item == MenuPath(entry)) {
            expected.back().commands += ", " + command;
            continue;
        }
        expected.push_back({MenuPath(entry), command, std::string(entry.Source)});
    }
    const std::vector<Row> rows = ReadmeRows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].item, expected[i].item);
        EXPECT_EQ(rows[i].commands, expected[i].commands) << rows[i].item;
        EXPECT_EQ(rows[i].file, expected[i].file) << rows[i].item;
        EXPECT_TRUE(
            std::filesystem::exists(std::string(TOVRA_FIXTURES_DIR) + "/../../" + expected[i].file))
            << expected[i].file;
    }
}

TEST(CommandTable, TheReadmeHoldsTheGeneratedTable) {
    // README.md's table is `tovra --generate command-table`: paste it there when it changes.
    const std::string readme =
        testing::ReadFile(std::string(TOVRA_FIXTURES_DIR) + "/../../README.md");
    const std::string table = CommandTableMarkdown();
    EXPECT_NE(readme.find(table + "\n"), std::string::npos) << "README.md should hold:\n" << table;
    const auto generated = testing::RunTovra({"--generate", "command-table"});
    EXPECT_EQ(generated.exitCode, 0);
    EXPECT_EQ(generated.out, table);
}

// The man page is made from the same declaration as the help: every command and every
// option is in it, as roff that no help text can break.
TEST(CommandTable, TheManPageHasEveryCommandAndOption) {
    const auto result = testing::RunTovra({"--generate", "man"});
    ASSERT_EQ(result.exitCode, 0);
    const std::string& page = result.out;
    EXPECT_EQ(page.rfind(".TH TOVRA 1 ", 0), 0u);
    const auto roff = [](std::string_view text) {
        std::string escaped;
        for (const char c : text) {
            escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        return escaped;
    };
    for (const CommandEntry& entry : CommandTable()) {
        if (!entry.CliName.empty()) {
            EXPECT_NE(page.find(".B tovra " + roff(entry.CliName) + "\n"), std::string::npos)
                << entry.CliName;
        }
    }
    for (const DeclaredOption& option : OptionTable()) {
        EXPECT_NE(page.find(".B " + roff(option.Name)), std::string::npos) << option.Name;
    }
    std::size_t lineStart = 0;
    while (lineStart < page.size()) {
        const std::size_t end = page.find('\n', lineStart);
        const std::string_view line(page.data() + lineStart, end - lineStart);
        // A line that starts with a dot or quote is a request: only the page's own.
        if (line.starts_with(".") || line.starts_with("'")) {
            EXPECT_TRUE(line.starts_with(".TH ") || line.starts_with(".SH ") || line == ".TP" ||
                        line == ".br" || line.starts_with(".B "))
                << line;
        }
        EXPECT_EQ(line.find_first_not_of(' '), 0u) << "no indentation left: " << line;
        lineStart = end + 1;
    }
}

TEST(CommandTable, EveryEntryCanBeRunAndNamesAreUnique) {
    std::map<std::string, int> cliNames;
    std::map<std::string, std::string> items; // object name -> caption
    for (const CommandEntry& entry : CommandTable()) {
        SCOPED_TRACE(MenuPath(entry));
        EXPECT_EQ(entry.Kind == CommandKind::Steps, entry.Run != nullptr);
        if (!entry.CliName.empty()) {
            EXPECT_EQ(++cliNames[std::string(entry.CliName)], 1);
        }
        std::string visible(entry.Caption);
        std::erase(visible, '&');
        EXPECT_EQ(visible, entry.Item);
        const auto [it, added] =
            items.emplace(std::string(entry.ObjectName), std::string(entry.Caption));
        EXPECT_TRUE(added || it->second == entry.Caption) << "one object name, one item";
    }
}

} // namespace
} // namespace tovra
