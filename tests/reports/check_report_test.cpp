/*
 * Pins the text report down byte by byte, with its tabs, CR LF line ends and uneven spacing. A
 * result is rendered under different selections and compared with whole expected strings, put
 * together from the information lines and one block per list. The file tests then compare what is
 * on disk with the rendered string, so they depend on the rendering tests for the content itself.
 */
#include "reports/check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_test_util.h"

namespace {

using reports::CheckSelections;

// The information lines of sample_result, which come first whatever the selection; the empty line
// closes the block.
constexpr char kInfo[] =
    "0 \t 表格:\t['Sheet1', '说明']\r\n"
    "1 \t 目标表格:\tSheet1\r\n"
    "\r\n";

// The rows run from 2 to 7 and the ids from 1.0 to 6.0, so a record under the wrong heading shows
// at once.
checking::CheckResult result_with_rows() {
    using namespace checking;
    CheckResult r = reports_test::sample_result();
    r.list(ListKind::format) = {{2, "1.0", FormatError{"甲##上市##正"}}};
    r.list(ListKind::company) = {{3, "2.0", CompanyMissing{"甲公司"}}};
    r.list(ListKind::entity) = {{4, "3.0", WordsMissing{"新产品&&涨价", "新产品"}},
                                {5, "4.0", AbnormalMark{"好"}}};
    r.list(ListKind::stock) = {{6, "5.0", StockCodeFault{"600002", StockProblem::not_found, ""}}};
    r.list(ListKind::unknown) = {{7, "6.0", BrokenOff{"甲公司##上市\n第二行"}}};
    return r;
}

struct SelectionCase {
    const char* name;
    // The order is format, company, entity, stock, unknown; {} leaves them all on.
    CheckSelections selections;
    std::string expected;
};

TEST(RenderCheckReport, InformationLinesThenTheSelectedListsInFixedOrder) {
    const checking::CheckResult r = result_with_rows();
    const std::string format =
        "0 \t 标注格式错误:\r\n1 \t 数据库编号:\t1.0\t表格行数:\t2\t['甲', '上市', '正']\r\n\r\n";
    const std::string company =
        "0 \t 公司名错误:\r\n1 \t 数据库编号:\t2.0\t表格行数:\t3\t甲公司\r\n\r\n";
    // Both words are listed though only 涨价 is missing: the record's words are split at && and
    // printed in full. This line has no tab after 表格行数: while the next one has.
    const std::string entity =
        "0 \t 标注内容错误:\r\n"
        "1 \t 数据库编号:\t3.0\t表格行数:4\t['新产品', '涨价']\r\n"
        "2 \t 数据库编号:\t4.0\t表格行数:\t5\t好\r\n"
        "\r\n";
    const std::string stock =
        "0 \t 股票代码错误:\r\n1 \t 数据库编号:\t5.0\t表格行数:\t6\t600002\t 未找到\r\n\r\n";
    // The line feed inside the cell's text is written as CR LF too.
    const std::string unknown =
        "0 \t 未知错误:\r\n1 \t 数据库编号:\t6.0\t表格行数:7\t甲公司##上市\r\n第二行\r\n\r\n";

    const std::vector<SelectionCase> cases = {
        {"all on", {}, kInfo + format + company + entity + stock + unknown},
        {"all off", {false, false, false, false, false}, kInfo},
        {"only unknown", {false, false, false, false, true}, kInfo + unknown},
        {"entity and stock", {false, false, true, true, false}, kInfo + entity + stock},
        {"format and unknown", {true, false, false, false, true}, kInfo + format + unknown},
    };
    for (const SelectionCase& c : cases) {
        EXPECT_EQ(reports::render_check_report(r, c.selections), c.expected) << c.name;
    }
}

TEST(RenderCheckReport, SelectedListWithoutRecordsKeepsItsHeading) {
    // The heading is followed directly by the block's empty line.
    const std::string expected = std::string(kInfo) + "0 \t 公司名错误:\r\n\r\n";
    EXPECT_EQ(reports::render_check_report(reports_test::sample_result(),
                                           {false, true, false, false, false}),
              expected);
}

TEST(RenderCheckReport, FailureFormIsTheMessageAloneWhateverTheSelections) {
    // Even the information lines are left out here.
    const checking::CheckResult failed = reports_test::unreadable_result();
    const std::string expected = "0 \t 打开失败，请检查data_check.xls是否存在\r\n\r\n";
    EXPECT_EQ(reports::render_check_report(failed, {}), expected);
    EXPECT_EQ(reports::render_check_report(failed, {false, false, false, false, false}), expected);
}

class WriteCheckReport : public reports_test::TempDir {};

TEST_F(WriteCheckReport, WritesTheCheckReportFileAndOpensIt) {
    const checking::CheckResult r = result_with_rows();
    std::vector<std::filesystem::path> opened;
    const auto opener = [&](const std::filesystem::path& p) { opened.push_back(p); };
    const CheckSelections only_unknown{false, false, false, false, true};
    ASSERT_FALSE(reports::write_check_report(r, {}, dir(), reports_test::kWorkbook, opener));
    ASSERT_FALSE(
        reports::write_check_report(r, only_unknown, dir(), reports_test::kWorkbook, opener));
    const auto file = dir() / u8"可疑标注.txt";
    // Each write calls the opener once, with the full path of the file.
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{file, file}));
    // The second, shorter report replaced the first.
    EXPECT_EQ(reports_test::read_bytes(file), reports::render_check_report(r, only_unknown));
}

TEST_F(WriteCheckReport, UnwritableFileComesBackAsAnError) {
    // The folder "data" is not created, so the file can't be made; the error has to name the full
    // path, and the opener must not run.
    bool opened = false;
    const reports::WriteOutcome failed = reports::write_check_report(
        reports_test::sample_result(), {}, dir() / "data", reports_test::kWorkbook,
        [&](const std::filesystem::path&) { opened = true; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->file, dir() / "data" / u8"可疑标注.txt");
    EXPECT_FALSE(opened);
}

}  // namespace
