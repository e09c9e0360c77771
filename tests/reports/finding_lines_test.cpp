#include "finding_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace checking;

struct LineCase {
    const char* name;
    Finding finding;
    std::string line;
};

// Every line form: only the entity-word, broken-off and marked-row lines have no TAB between
// "表格行数:" and the row number.
TEST(FindingLine, EachKindHasItsForm) {
    const std::vector<LineCase> cases = {
        {"format",
         {2, "1.0", FormatError{"甲公司##上市##正"}},
         "数据库编号:\t1.0\t表格行数:\t2\t['甲公司', '上市', '正']"},
        {"company",
         {12, "A-7", CompanyMissing{"甲公司"}},
         "数据库编号:\tA-7\t表格行数:\t12\t甲公司"},
        {"entity words, all of them shown",
         {4, "4.0", WordsMissing{"新产品&&涨价", "新产品"}},
         "数据库编号:\t4.0\t表格行数:4\t['新产品', '涨价']"},
        {"abnormal mark", {14, "14.0", AbnormalMark{"好"}}, "数据库编号:\t14.0\t表格行数:\t14\t好"},
        {"empty mark", {15, "15.0", AbnormalMark{""}}, "数据库编号:\t15.0\t表格行数:\t15\t"},
        {"code in the text",
         {5, "5.0", StockCodeFault{"无", StockProblem::code_in_text, "600001"}},
         "数据库编号:\t5.0\t表格行数:\t5\t无\t600001"},
        {"code not found",
         {6, "6.0", StockCodeFault{"600002", StockProblem::not_found, ""}},
         "数据库编号:\t6.0\t表格行数:\t6\t600002\t 未找到"},
        {"code of a wrong length",
         {7, "7.0", StockCodeFault{"123", StockProblem::wrong_length, ""}},
         "数据库编号:\t7.0\t表格行数:\t7\t123\t 长度错误"},
        {"broken off",
         {11, "11.0", BrokenOff{"甲公司##上市"}},
         "数据库编号:\t11.0\t表格行数:11\t甲公司##上市"},
        {"marked row",
         {2, "1.0", MarkedRow{"正", "新产品&&上市"}},
         "数据库编号:\t1.0\t表格行数:2\t正\t['新产品', '上市']"},
        {"marked row, empty mark",
         {6, "5.0", MarkedRow{"", "上市"}},
         "数据库编号:\t5.0\t表格行数:6\t\t['上市']"},
        {"line feed kept for the writer",
         {1, "ID\n2", CompanyMissing{"甲\n"}},
         "数据库编号:\tID\n2\t表格行数:\t1\t甲\n"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(reports::finding_line(c.finding), c.line) << c.name;
}

TEST(FindingList, HeadingIsItemZero) {
    const std::vector<Finding> findings = {
        {2, "1.0", CompanyMissing{"甲公司"}},
        {3, "2.0", WordsMissing{"新产品&&涨价&&'引号'", "新产品"}},
    };
    EXPECT_EQ(reports::collect([&](reports::ReportOutput& out) {
                  reports::print_error_list("公司名错误:", findings, out);
              }),
              "0 \t 公司名错误:\r\n"
              "1 \t 数据库编号:\t1.0\t表格行数:\t2\t甲公司\r\n"
              "2 \t 数据库编号:\t2.0\t表格行数:3\t['新产品', '涨价', \"'引号'\"]\r\n"
              "\r\n");
}

}  // namespace
