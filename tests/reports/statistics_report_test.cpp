/*
 * Checks the statistics report as exact text, then its way to disk. Each rendering test starts
 * from a result made by reports_test: sample_result has the full table of titles with nothing
 * counted, unreadable_result has only a reason. The tests change counts or add titles, render, and
 * look for whole rows together with the line ends around them. The last test writes both forms to
 * the same file and compares it with the rendered text.
 */
#include "reports/statistics_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report_test_util.h"

namespace {

constexpr char kHeading[] = "\t\t标题\t正\t中\t负\t异常\t\t共计\r\n";

std::size_t count_lines(const std::string& bytes) {
    std::size_t lines = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
         at = bytes.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

// Gives a reference into title_counts so that a test can set counts in place. The title must be in
// the table. A later push_back may move the entries, so use the reference before adding titles.
checking::TitleCounts& entry(checking::CheckResult& r, std::string_view title) {
    return *std::find_if(r.title_counts.begin(), r.title_counts.end(),
                         [&](const checking::TitleCounts& e) { return e.title == title; });
}

TEST(RenderStatisticsReport, NothingCountedGives112LinesOf3683Bytes) {
    const std::string report = reports::render_statistics_report(reports_test::sample_result());
    EXPECT_EQ(report.size(), 3683u);
    EXPECT_EQ(count_lines(report), 112u);
    // Titles are set flush right in 12 characters, counted as characters and not bytes: the four
    // of this title get 8 spaces.
    EXPECT_TRUE(report.starts_with(
        std::string(kHeading) + "\r\n 经营问题\r\n\t        产品上市\t 0\t 0\t 0\t 0\t\t 0\r\n"));
    EXPECT_TRUE(report.ends_with("\r\n 其他\r\n\t        ----\t 0\t 0\t 0\t 0\t\t 0\r\n"));
    // Eight-character titles get four spaces.
    EXPECT_NE(report.find("\r\n\t    高管政治地位提升\t 0"), std::string::npos);
    EXPECT_NE(report.find("\r\n\t    其他股票相关事件\t 0"), std::string::npos);
}

TEST(RenderStatisticsReport, CountRowOfTheWorkedExample) {
    checking::CheckResult r = reports_test::sample_result();
    entry(r, "利润公布").counts = {3, 1, 0, 2};
    const std::string report = reports::render_statistics_report(r);
    std::string row = "\x09        ";
    row += "利润公布";
    // The four counts in the heading's order, then two tabs and their sum, 3 + 1 + 0 + 2 = 6. The
    // row is 9 bytes of indent, 12 of title, 12 of counts and 6 for the sum and line end, 39 in
    // all.
    row += "\x09\x20\x33\x09\x20\x31\x09\x20\x30\x09\x20\x32\x09\x09\x20\x36\x0D\x0A";
    EXPECT_EQ(row.size(), 39u);
    EXPECT_NE(report.find("\r\n 财务\r\n" + row), std::string::npos);
}

TEST(RenderStatisticsReport, FurtherTitlesFollowTheLastRowInTheirOrder) {
    checking::CheckResult r = reports_test::sample_result();
    entry(r, "产品上市").counts = {12, 0, 345, 1};
    // Titles are matched exactly: the space at the end makes this a title of its own. The next one
    // equals a group's heading, which is no row either, so it too goes to the end.
    r.title_counts.push_back({"利润公布 ", {1, 0, 0, 0}});
    r.title_counts.push_back({"财务", {0, 0, 1, 0}});
    r.title_counts.push_back({"一个很长很长的新类别标题", {0, 1, 0, 0}});
    r.title_counts.push_back({"一个很长很长的新类别名称", {0, 0, 0, 10}});
    r.title_counts.push_back({"", {2, 0, 0, 0}});
    r.title_counts.push_back({"12345.0", {0, 1, 0, 0}});
    r.title_counts.push_back({"两行\n标题", {1, 0, 0, 0}});
    const std::string report = reports::render_statistics_report(r);

    EXPECT_NE(report.find("\r\n 经营问题\r\n\t        产品上市\t 12\t 0\t 345\t 1\t\t 358\r\n"),
              std::string::npos);
    // Further titles are cut to 8 characters and then padded to 12. The two long ones look alike
    // after the cut but keep separate rows, with sums 1 and 10. An empty title is 12 spaces, and a
    // line feed counts as one character before it becomes CR LF.
    const std::string tail =
        "\t        ----\t 0\t 0\t 0\t 0\t\t 0\r\n"
        "\t       利润公布 \t 1\t 0\t 0\t 0\t\t 1\r\n"
        "\t          财务\t 0\t 0\t 1\t 0\t\t 1\r\n"
        "\t    一个很长很长的新\t 0\t 1\t 0\t 0\t\t 1\r\n"
        "\t    一个很长很长的新\t 0\t 0\t 0\t 10\t\t 10\r\n"
        "\t            \t 2\t 0\t 0\t 0\t\t 2\r\n"
        "\t     12345.0\t 0\t 1\t 0\t 0\t\t 1\r\n"
        "\t       两行\r\n标题\t 1\t 0\t 0\t 0\t\t 1\r\n";
    EXPECT_TRUE(report.ends_with(tail)) << report.substr(report.size() - tail.size() - 40);
    // The row of "利润公布" itself stays at zero.
    EXPECT_NE(report.find("\t        利润公布\t 0\t 0\t 0\t 0\t\t 0\r\n"), std::string::npos);
}

TEST(RenderStatisticsReport, FailureFormGivesTheHeadingAndTheMessage) {
    const checking::CheckResult failed = reports_test::unreadable_result();
    // The message is a fixed text; the error's own "no such file" does not appear in the report.
    EXPECT_EQ(reports::render_statistics_report(failed),
              std::string(kHeading) + "打开失败，请检查data_check.xls是否存在\r\n");
}

class WriteStatisticsReport : public reports_test::TempDir {};

TEST_F(WriteStatisticsReport, WritesTheFileAndOpensIt) {
    const checking::CheckResult failed = reports_test::unreadable_result();
    std::vector<std::filesystem::path> opened;
    const auto opener = [&](const std::filesystem::path& p) { opened.push_back(p); };
    ASSERT_FALSE(reports::write_statistics_report(reports_test::sample_result(), dir(),
                                                  reports_test::kWorkbook, opener));
    // A check that failed still gives a report that is written and opened, so this too counts as
    // success. It replaces the file of the call before.
    ASSERT_FALSE(reports::write_statistics_report(failed, dir(), reports_test::kWorkbook, opener));
    const auto file = dir() / u8"数据现况.txt";
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{file, file}));
    EXPECT_EQ(reports_test::read_bytes(file), reports::render_statistics_report(failed));
}

}  // namespace
