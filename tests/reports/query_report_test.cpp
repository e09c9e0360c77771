#include "reports/query_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_test_util.h"

namespace {

TEST(RenderQueryReport, NumberedLinesThenTheIdAndRowNumberLines) {
    checking::QueryResult r;
    r.title = "产品上市";
    r.findings = {
        {2, "1.0", checking::MarkedRow{"正", "新产品&&上市"}},
        {9, "A-7", checking::FormatError{"甲##上市##正##600001##多"}},
    };
    const std::string expected =
        "0 \t 产品上市\r\n"
        "1 \t 数据库编号:\t1.0\t表格行数:2\t正\t['新产品', '上市']\r\n"
        "2 \t 数据库编号:\tA-7\t表格行数:\t9\t['甲', '上市', '正', '600001', '多']\r\n"
        "\r\n"
        "数据库:  ['1.0', 'A-7']\r\n"
        "表格:  ['2', '9']\r\n";
    EXPECT_EQ(reports::render_query_report(r), expected);
}

TEST(RenderQueryReport, NoRowReportedGivesEmptyLists) {
    const checking::QueryResult r;
    EXPECT_EQ(reports::render_query_report(r), "0 \t \r\n\r\n数据库:  []\r\n表格:  []\r\n");
}

TEST(RenderQueryReport, UnreadableWorkbookGivesTheMessageListAlone) {
    checking::QueryResult r;
    r.title = "产品上市";
    r.reason = sheet::Error{sheet::ErrorKind::Damaged, "damaged"};
    EXPECT_EQ(reports::render_query_report(r), "0 \t 打开失败\r\n\r\n");
}

class WriteQueryReport : public reports_test::TempDir {};

TEST_F(WriteQueryReport, WritesAndOpensTheFile) {
    checking::QueryResult r;
    r.title = "----";
    std::vector<std::filesystem::path> opened;
    const reports::WriteOutcome failed =
        reports::write_query_report(r, dir(), reports_test::kWorkbook,
                                    [&](const std::filesystem::path& p) { opened.push_back(p); });
    ASSERT_FALSE(failed);
    const auto file = dir() / u8"查询结果.txt";
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{file});
    EXPECT_EQ(reports_test::read_bytes(file), "0 \t ----\r\n\r\n数据库:  []\r\n表格:  []\r\n");
}

TEST_F(WriteQueryReport, MissingDirectoryLeavesNoReportAndPrintsNothing) {
    bool opened = false;
    checking::QueryResult r;
    r.title = "产品上市";
    testing::internal::CaptureStdout();
    const reports::WriteOutcome failed =
        reports::write_query_report(r, dir() / "data", reports_test::kWorkbook,
                                    [&](const std::filesystem::path&) { opened = true; });
    // Saying "error" is the front ends' business.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, dir() / "data" / u8"查询结果.txt");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(std::filesystem::exists(dir() / "data"));
}

}  // namespace
