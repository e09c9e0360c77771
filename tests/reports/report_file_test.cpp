#include "reports/report_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_test_util.h"

namespace {

using reports_test::kWorkbook;
using reports_test::read_bytes;

TEST(DataDir, DataBelowTheBaseOrTheWorkingDirectory) {
    EXPECT_EQ(reports::dataDir(), std::filesystem::path("data"));
    EXPECT_EQ(reports::dataDir("/srv/work"), std::filesystem::path("/srv/work") / "data");
}

TEST(AppendText, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"a\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\nb", "a\r\r\nb"},  // a carriage return already there is kept as it is
        {"a\rb", "a\rb"},
        {"甲\n乙\t丙", "甲\r\n乙\t丙"},
    };
    for (const auto& [text, bytes] : cases) {
        std::string report;
        reports::append_text(report, text);
        EXPECT_EQ(report, bytes);
    }
}

TEST(PrintErrorList, NumbersEveryItemFromZeroThenAnEmptyLine) {
    std::vector<std::string> list = {"标注格式错误:"};
    for (int k = 1; k <= 10; ++k) list.push_back("行" + std::to_string(k));
    list[3] = "两行\n文字";
    std::string report;
    reports::print_error_list(list, report);
    const std::string expected =
        "0 \t 标注格式错误:\r\n"
        "1 \t 行1\r\n"
        "2 \t 行2\r\n"
        "3 \t 两行\r\n文字\r\n"
        "4 \t 行4\r\n"
        "5 \t 行5\r\n"
        "6 \t 行6\r\n"
        "7 \t 行7\r\n"
        "8 \t 行8\r\n"
        "9 \t 行9\r\n"
        "10 \t 行10\r\n"
        "\r\n";
    EXPECT_EQ(report, expected);
}

TEST(PrintErrorList, HeadingLineInBytes) {
    std::string report;
    reports::print_error_list(std::vector<std::string>{"标注格式错误:"}, report);
    std::string expected = "\x30\x20\x09\x20";
    expected += "标注格式错误:";
    expected += "\x0D\x0A\x0D\x0A";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.size(), 4u + 19u + 4u);
}

class WriteReport : public reports_test::TempDir {};

TEST_F(WriteReport, ReplacesAnEarlierFileWholeThenOpensIt) {
    const auto file = dir() / u8"可疑标注.txt";
    ASSERT_FALSE(reports::write_report(file, std::string(1000, 'x'), kWorkbook, {}));
    std::vector<std::string> seen;
    const reports::Opener opener = [&](const std::filesystem::path& opened) {
        // Opened only after the file is closed: its whole content is there.
        seen.push_back(read_bytes(opened));
        EXPECT_EQ(opened, file);
    };
    EXPECT_FALSE(reports::write_report(file, "新\r\n", kWorkbook, opener));
    EXPECT_EQ(seen, std::vector<std::string>{"新\r\n"});
    EXPECT_EQ(read_bytes(file), "新\r\n");
}

TEST_F(WriteReport, MissingDirectoryIsAnErrorNamingTheFileAndNothingIsOpened) {
    const auto file = dir() / "gone" / u8"数据现况.txt";
    bool opened = false;
    const reports::WriteOutcome failed = reports::write_report(
        file, "x", kWorkbook, [&](const std::filesystem::path&) { opened = true; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, file);
    EXPECT_FALSE(failed->reason.empty());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(std::filesystem::exists(dir() / "gone"));
}

TEST_F(WriteReport, DirectoryInPlaceOfTheFileIsAnError) {
    const auto file = dir() / u8"查询结果.txt";
    std::filesystem::create_directory(file);
    EXPECT_TRUE(reports::write_report(file, "x", kWorkbook, {}));
}

}  // namespace
