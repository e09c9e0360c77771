#include "reports/query_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_test_util.h"

namespace {

TEST(RenderQueryReport, NumberedLinesThenTheIdAndRowNumberLines) {
    checking::QueryResult r;
    r.errorList01 = {"产品上市", "数据库编号:\t1.0\t表格行数:2\t正\t['新产品', '上市']",
                     "数据库编号:\tA-7\t表格行数:\t9\t['甲', '上市', '正', '600001', '多']"};
    r.ids = {"1.0", "A-7"};
    r.rows = {"2", "9"};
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
    checking::QueryResult r;
    r.errorList01 = {""};
    EXPECT_EQ(reports::render_query_report(r), "0 \t \r\n\r\n数据库:  []\r\n表格:  []\r\n");
}

TEST(RenderQueryReport, UnreadableWorkbookGivesTheMessageListAlone) {
    EXPECT_EQ(reports::render_query_report(checking::QueryOpenFailure{}), "0 \t 打开失败\r\n\r\n");
}

class WriteQueryReport : public reports_test::TempDir {};

TEST_F(WriteQueryReport, WritesAndOpensTheFile) {
    checking::QueryResult r;
    r.errorList01 = {"----"};
    std::vector<std::filesystem::path> opened;
    testing::internal::CaptureStdout();
    const reports::WriteOutcome failed =
        reports::write_query_report(r, dir(), reports_test::kWorkbook,
                                    [&](const std::filesystem::path& p) { opened.push_back(p); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(failed);
    const auto file = dir() / u8"查询结果.txt";
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{file});
    EXPECT_EQ(reports_test::read_bytes(file), "0 \t ----\r\n\r\n数据库:  []\r\n表格:  []\r\n");
}

TEST_F(WriteQueryReport, MissingDirectoryPrintsErrorAndLeavesNoReport) {
    bool opened = false;
    testing::internal::CaptureStdout();
    const reports::WriteOutcome failed = reports::write_query_report(
        checking::QueryResult{{"产品上市"}, {}, {}}, dir() / "data", reports_test::kWorkbook,
        [&](const std::filesystem::path&) { opened = true; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error\n");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, dir() / "data" / u8"查询结果.txt");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(std::filesystem::exists(dir() / "data"));
}

}  // namespace
