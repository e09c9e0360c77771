/*
 * Checks how command-line words become an app::Invocation or an app::UsageError, and that the
 * installed desktop entry fits that parser. Two parameterized suites feed tables of argument lists
 * to app::parse_arguments, one for lists it must accept and one for lists it must refuse. The
 * desktop entry tests read the real file named by DATACHECK_DESKTOP_ENTRY, turn its Exec line into
 * arguments as a launcher would, and pass them through the same parser. A change to the options or
 * to the entry therefore shows up here if the two stop agreeing.
 */
#include "app/invocation.h"

#include <gtest/gtest.h>

#include <QString>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool ask;
    std::optional<fs::path> target;
    // GoogleTest finds this friend through the argument's type and prints the case's name in
    // failure messages instead of the struct's raw content.
    friend void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }
};

class Arguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(Arguments, GiveTheFolderOrFileAndWhetherToAsk) {
    const auto parsed = app::parse_arguments(GetParam().arguments);
    const auto* invocation = std::get_if<app::Invocation>(&parsed);
    // The right-hand side is evaluated only when the assertion fails, so std::get meets a
    // UsageError exactly when one is held.
    ASSERT_NE(invocation, nullptr) << std::get<app::UsageError>(parsed).text.toStdString();
    EXPECT_EQ(invocation->ask, GetParam().ask);
    EXPECT_EQ(invocation->target, GetParam().target);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, without duplicates.
INSTANTIATE_TEST_SUITE_P(
    Lines, Arguments,
    testing::Values(
        ArgumentsCase{"None", {}, false, std::nullopt},
        ArgumentsCase{"Ask", {"--ask"}, true, std::nullopt},
        ArgumentsCase{"Folder", {"/home/标注"}, false, fs::path(u8"/home/标注")},
        ArgumentsCase{"AskAndFile",
                      {"--ask", "/home/本周 标注.xlsx"},
                      true,
                      fs::path(u8"/home/本周 标注.xlsx")},
        ArgumentsCase{"FileThenAsk", {"a.xls", "--ask"}, true, fs::path(u8"a.xls")},
        ArgumentsCase{"EmptyFieldFromALauncher", {"--ask", ""}, true, std::nullopt},
        ArgumentsCase{"DashesEndTheOptions", {"--", "-x.xls"}, false, fs::path(u8"-x.xls")},
        ArgumentsCase{"AskAfterDashesIsAName", {"--", "--ask"}, false, fs::path(u8"--ask")}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return std::string(info.param.name); });

// This plain test belongs to suite "Arguments", while the cases above run as "Lines/Arguments", so
// the shared name does not clash.
TEST(Arguments, HelpAsksForTheUsageAlone) {
    // The first list spells out its type because the loop deduces the element type from it; the
    // bare braces after it could not supply one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--ask", "a.xls", "--help"}}) {
        const auto parsed = app::parse_arguments(arguments);
        const auto* invocation = std::get_if<app::Invocation>(&parsed);
        ASSERT_NE(invocation, nullptr) << arguments.back();
        EXPECT_TRUE(invocation->help) << arguments.back();
    }
    // After "--" it is a name like any other.
    const auto named = app::parse_arguments(std::vector<std::string>{"--", "--help"});
    EXPECT_FALSE(std::get<app::Invocation>(named).help);
    const QString usage = app::usage_text();
    EXPECT_TRUE(usage.startsWith(QStringLiteral("用法：datacheck [--ask] [工作簿或文件夹]\n")));
    for (const char* option : {"--ask", "--help", ".xlsm"}) {
        EXPECT_TRUE(usage.contains(QString::fromLatin1(option))) << option;
    }
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // For a bad option this is the option itself; for two paths it is the sentence that explains
    // the limit.
    const char* named;  // what the warning must point at
    friend void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsRefusedWithWhatWasWrong) {
    const auto parsed = app::parse_arguments(GetParam().arguments);
    const auto* error = std::get_if<app::UsageError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text.contains(QString::fromUtf8(GetParam().named)))
        << error->text.toStdString();
    // The refusal carries the usage line as well as the cause.
    EXPECT_TRUE(error->text.contains(QStringLiteral("用法：datacheck [--ask] [工作簿或文件夹]")));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Usage,
    testing::Values(
        // Qt's own options stay off: the program reads its arguments itself.
        UsageCase{"QtOption", {"-reverse"}, "-reverse"},
        UsageCase{"QtOptionWithValue", {"-platform", "xcb"}, "-platform"},
        UsageCase{"UnknownLongOption", {"--asked"}, "--asked"},
        UsageCase{"TwoPaths", {"a.xls", "b.xls"}, "只能给出一个工作簿或文件夹"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The arguments the desktop entry's Exec line gives, %f replaced by file or left out.
std::vector<std::string> desktop_entry_arguments(const std::optional<std::string>& file) {
    std::ifstream entry(DATACHECK_DESKTOP_ENTRY);
    std::string line;
    // rfind with position 0 tests the start of the line only, so a line such as "TryExec=" is
    // passed over.
    while (std::getline(entry, line) && line.rfind("Exec=", 0) != 0) {
    }
    std::istringstream words(line.substr(5));
    std::vector<std::string> arguments;
    std::string word;
    words >> word;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(word, "datacheck");
    while (words >> word) {
        if (word != "%f") {
            arguments.push_back(word);
        } else if (file) {
            // Added after the split into words, so a path with spaces stays one argument.
            arguments.push_back(*file);
        }
    }
    return arguments;
}

TEST(DesktopEntry, OpensTheFileItIsGivenAndAsksWhenItHasNone) {
    const auto with_file = app::parse_arguments(desktop_entry_arguments("/home/u/本周.xlsx"));
    ASSERT_TRUE(std::holds_alternative<app::Invocation>(with_file));
    EXPECT_EQ(std::get<app::Invocation>(with_file).target, fs::path(u8"/home/u/本周.xlsx"));

    const auto from_menu = app::parse_arguments(desktop_entry_arguments(std::nullopt));
    ASSERT_TRUE(std::holds_alternative<app::Invocation>(from_menu));
    // Nothing was added to the Exec line's own words, so the wish to ask must be written in the
    // entry itself.
    EXPECT_TRUE(std::get<app::Invocation>(from_menu).ask);
    EXPECT_FALSE(std::get<app::Invocation>(from_menu).target.has_value());
}

TEST(DesktopEntry, OffersToOpenEveryKindOfWorkbook) {
    const std::string entry = apptest::read_bytes(DATACHECK_DESKTOP_ENTRY);
    // The leading newline ties the match to the start of a line.
    const std::size_t start = entry.find("\nMimeType=");
    ASSERT_NE(start, std::string::npos);
    // The search starts one past the newline just matched, or it would find that one again and
    // give an empty string. When this is the last line without a newline, substr stops at the end
    // of the text.
    const std::string types = entry.substr(start, entry.find('\n', start + 1) - start);
    // The closing semicolon matters: without it, the macroEnabled type, which begins with the same
    // characters, would satisfy this check too.
    EXPECT_NE(types.find("application/vnd.ms-excel;"), std::string::npos);
    EXPECT_NE(types.find("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"),
              std::string::npos);
    EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.12;"), std::string::npos);
}

}  // namespace
