#include "checking/full_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "workbook_fixture.h"

namespace {

using checking::CheckResult;
using checking::Counters;
using checking_test::kHeader;
using checking_test::row;
using checking_test::Row;
using testsupport::CellSpec;
using Lines = std::vector<std::string>;

constexpr char kRecord[] = "甲公司##新产品&&上市##正##600001";
constexpr char kNews[] = "甲公司 (600001) 新产品 上市";

class MainCheck : public checking_test::WorkbookDir {
  protected:
    CheckResult check(std::vector<Row> rows) {
        return checking::mainCheck(write_rows(std::move(rows)));
    }
};

Counters counts_of(const CheckResult& r, std::string_view title) {
    const auto it = std::find_if(r.detailList.begin(), r.detailList.end(),
                                 [&](const checking::DetailEntry& e) { return e.title == title; });
    return it == r.detailList.end() ? Counters{9, 9, 9, 9} : it->counts;
}

// The lines below each heading, so a case states only what its rows produce.
Lines records(const Lines& list) {
    return Lines(list.begin() + 1, list.end());
}

TEST_F(MainCheck, HeaderRowAloneIsBrokenOff) {
    const CheckResult r = check({kHeader});
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(r.dataInform, (Lines{"表格:\t['Sheet1']", "目标表格:\tSheet1"}));
    EXPECT_EQ(r.errorList1, Lines{"标注格式错误:"});
    EXPECT_EQ(r.errorList2, Lines{"公司名错误:"});
    EXPECT_EQ(r.errorList3, Lines{"标注内容错误:"});
    EXPECT_EQ(r.errorList4, Lines{"股票代码错误:"});
    EXPECT_EQ(r.errorList5, (Lines{"未知错误:", "数据库编号:\tID\t表格行数:1\t标注"}));
    ASSERT_EQ(r.detailList.size(), 87u);
    EXPECT_EQ(r.detailList.front().title, "产品上市");
    EXPECT_EQ(r.detailList.back().title, "----");
    for (const auto& e : r.detailList) EXPECT_EQ(e.counts, Counters{}) << e.title;
}

// One row after the header, and the one line it must give (in which list), or none.
struct RowCase {
    const char* name;
    Row row;
    int list;  // 0: no line; 1 to 5: errorList1 to errorList5
    std::string line;
};

TEST_F(MainCheck, EachRowGivesItsOneLine) {
    const std::vector<RowCase> cases = {
        {"sound", row(1, kNews, kRecord, "产品上市"), 0, ""},
        {"company missing", row(2, "乙公司(600001)新产品上市", kRecord, "产品上市"), 2,
         "数据库编号:\t2.0\t表格行数:\t2\t甲公司"},
        {"company with a space never found", row(3, kNews, "甲 公司##上市##正##600001", "产品上市"),
         2, "数据库编号:\t3.0\t表格行数:\t2\t甲 公司"},
        {"entity word missing", row(4, kNews, "甲公司##新产品&&涨价##正##600001", "产品上市"), 3,
         "数据库编号:\t4.0\t表格行数:2\t['新产品', '涨价']"},
        {"no code but one in the text",
         row(5, "甲公司(600001新产品上市", "甲公司##上市##正##无", "产品上市"), 4,
         "数据库编号:\t5.0\t表格行数:\t2\t无\t600001"},
        {"code not found", row(6, "甲公司(600001)上市", "甲公司##上市##正##600002", "产品上市"), 4,
         "数据库编号:\t6.0\t表格行数:\t2\t600002\t 未找到"},
        {"code too short", row(7, "甲公司123上市", "甲公司##上市##正##123", "产品上市"), 4,
         "数据库编号:\t7.0\t表格行数:\t2\t123\t 长度错误"},
        {"code too long", row(8, "甲公司1234567上市", "甲公司##上市##正##1234567", "产品上市"), 4,
         "数据库编号:\t8.0\t表格行数:\t2\t1234567\t 长度错误"},
        {"code of five", row(9, "甲公司12345上市", "甲公司##上市##正##12345", "产品上市"), 0, ""},
        {"three fields", row(10, kNews, "甲公司##上市##正", "----"), 1,
         "数据库编号:\t10.0\t表格行数:\t2\t['甲公司', '上市', '正']"},
        {"two fields", row(11, kNews, "甲公司##上市", "产品上市"), 5,
         "数据库编号:\t11.0\t表格行数:2\t甲公司##上市"},
        {"two fields, company missing", row(12, kNews, "乙公司##上市", "产品上市"), 2,
         "数据库编号:\t12.0\t表格行数:\t2\t乙公司"},
        {"one field", row(13, kNews, "甲公司", "产品上市"), 5,
         "数据库编号:\t13.0\t表格行数:2\t甲公司"},
        {"abnormal mark", row(14, kNews, "甲公司##上市##好##600001", "产品上市"), 3,
         "数据库编号:\t14.0\t表格行数:\t2\t好"},
        {"empty mark", row(15, kNews, "甲公司##上市####600001", "产品上市"), 3,
         "数据库编号:\t15.0\t表格行数:\t2\t"},
        {"five fields are four", row(16, kNews, "甲公司##上市##正##600001##多余", "产品上市"), 0,
         ""},
        {"news text a number", row(17, 600001, kRecord, "产品上市"), 5,
         "数据库编号:\t17.0\t表格行数:2\t" + std::string(kRecord)},
        {"news text a number, three fields", row(18, 600001, "甲##乙##正", "产品上市"), 1,
         "数据库编号:\t18.0\t表格行数:\t2\t['甲', '乙', '正']"},
        {"no category", row(19, "乙公司", kRecord, "----"), 0, ""},
        {"no category, one field", row(20, kNews, "", "----"), 0, ""},
        {"empty record", row(21, kNews, CellSpec::make_blank(), "产品上市"), 5,
         "数据库编号:\t21.0\t表格行数:2\t"},
        {"record a number", row(22, kNews, 600001, "产品上市"), 5,
         "数据库编号:\t22.0\t表格行数:2\t600001.0"},
        {"record an error", row(23, kNews, CellSpec::make_error(testsupport::kErrNA), "产品上市"),
         5, "数据库编号:\t23.0\t表格行数:2\t42"},
        {"record a boolean", row(24, kNews, true, "产品上市"), 5,
         "数据库编号:\t24.0\t表格行数:2\t1"},
        {"record a number, no category", row(25, kNews, 600001, "----"), 0, ""},
        {"text ID", row("A-26", "乙", kRecord, "产品上市"), 2,
         "数据库编号:\tA-26\t表格行数:\t2\t甲公司"},
        {"line feed in the record", row(27, kNews, "甲公司\n##上市", "产品上市"), 2,
         "数据库编号:\t27.0\t表格行数:\t2\t甲公司\n"},
        {"formula text in the record",
         row(28, kNews, CellSpec::make_formula_text("甲公司##上市##正##600001"), "产品上市"), 0,
         ""},
    };
    for (const RowCase& c : cases) {
        const CheckResult r = check({kHeader, c.row});
        ASSERT_FALSE(r.failed()) << c.name;
        const Lines* lists[] = {&r.errorList1, &r.errorList2, &r.errorList3, &r.errorList4,
                                &r.errorList5};
        for (int list = 1; list <= 5; ++list) {
            // Row 1, the header, is broken off in every case.
            Lines expected = list == 5 ? Lines{"数据库编号:\tID\t表格行数:1\t标注"} : Lines{};
            if (list == c.list) expected.push_back(c.line);
            EXPECT_EQ(records(*lists[list - 1]), expected) << c.name << ", errorList" << list;
        }
    }
}

TEST_F(MainCheck, CountsSoundRowsPerTitle) {
    const CheckResult r = check({
        kHeader,
        row(1, kNews, kRecord, "产品上市"),
        row(2, kNews, "甲公司##上市##中##600001", "产品上市"),
        row(3, kNews, "甲公司##上市##负##600001", "产品上市"),
        row(4, kNews, "甲公司##上市##好##600001", "产品上市"),
        row(5, kNews, "甲公司##上市##正 ##600001", "产品上市"),
        row(6, kNews, "甲公司##上市##负##600001", "新类别"),
        row(7, kNews, "甲公司##上市##正##600001", "产品上市 "),
        row(8, kNews, "甲公司##上市##中##600001", "财务"),
        row(9, kNews, "甲公司##上市##负##600001", 5),
        row(10, kNews, "甲公司##上市##正##600001", "5.0"),
        row(11, kNews, "甲公司##上市##正##600001", CellSpec::make_blank()),
        row(12, kNews, "甲公司##上市##负##600001", "新类别"),
        // Rows that are listed are not counted.
        row(13, "乙", kRecord, "产品上市"),
        row(14, kNews, "甲公司##上市##正##600002", "产品上市"),
        row(15, kNews, "甲公司##上市##正", "产品上市"),
        row(16, kNews, "甲公司##上市##正##600001", "----"),
    });
    EXPECT_EQ(counts_of(r, "产品上市"), (Counters{1, 1, 1, 2}));
    EXPECT_EQ(counts_of(r, "----"), Counters{});
    EXPECT_EQ(records(r.errorList3),
              (Lines{"数据库编号:\t4.0\t表格行数:\t5\t好", "数据库编号:\t5.0\t表格行数:\t6\t正 "}));
    // Further titles in the order first counted; a number title is keyed by its cell text.
    ASSERT_EQ(r.detailList.size(), 87u + 5u);
    const std::vector<std::pair<std::string, Counters>> further = {
        {"新类别", {0, 0, 2, 0}}, {"产品上市 ", {1, 0, 0, 0}}, {"财务", {0, 1, 0, 0}},
        {"5.0", {1, 0, 1, 0}},    {"", {1, 0, 0, 0}},
    };
    for (std::size_t k = 0; k < further.size(); ++k) {
        EXPECT_EQ(r.detailList[87 + k].title, further[k].first);
        EXPECT_EQ(r.detailList[87 + k].counts, further[k].second) << further[k].first;
    }
}

TEST_F(MainCheck, RowsListedInRowOrderEachWithItsOwnNumber) {
    const CheckResult r = check({
        kHeader,
        row(7, "乙", kRecord, "产品上市"),
        row(7, kNews, "甲公司##新产品&&涨价##正##600001", "产品上市"),
        row(7, "乙", kRecord, "产品上市"),
        row(7, kNews, "甲公司##上市##坏##600001", "产品上市"),
        {},  // an empty row: an empty record under an empty title
        row(12345, "乙", kRecord, "产品上市"),
    });
    EXPECT_EQ(records(r.errorList2), (Lines{"数据库编号:\t7.0\t表格行数:\t2\t甲公司",
                                            "数据库编号:\t7.0\t表格行数:\t4\t甲公司",
                                            "数据库编号:\t12345.0\t表格行数:\t7\t甲公司"}));
    EXPECT_EQ(records(r.errorList3), (Lines{"数据库编号:\t7.0\t表格行数:3\t['新产品', '涨价']",
                                            "数据库编号:\t7.0\t表格行数:\t5\t坏"}));
    EXPECT_EQ(records(r.errorList5),
              (Lines{"数据库编号:\tID\t表格行数:1\t标注", "数据库编号:\t\t表格行数:6\t"}));
}

TEST_F(MainCheck, SheetNarrowerThanSevenColumnsReadsAsEmptyCells) {
    // Columns A to E only: every title is empty text.
    const CheckResult r = check({
        {"ID", {}, {}, "新闻", "标注"},
        {1, {}, {}, kNews, kRecord},
        {2, {}, {}, kNews, "甲公司##上市##正"},
    });
    ASSERT_FALSE(r.failed());
    EXPECT_EQ(records(r.errorList1),
              Lines{"数据库编号:\t2.0\t表格行数:\t3\t['甲公司', '上市', '正']"});
    EXPECT_EQ(records(r.errorList5), Lines{"数据库编号:\tID\t表格行数:1\t标注"});
    ASSERT_EQ(r.detailList.size(), 88u);
    EXPECT_EQ(r.detailList.back().title, "");
    EXPECT_EQ(r.detailList.back().counts, (Counters{1, 0, 0, 0}));
}

TEST_F(MainCheck, InformationLinesNameEverySheet) {
    testsupport::WorkbookSpec book;
    book.sheets = {
        {.name = "标注", .rows = {}},
        {.name = "图表", .kind = testsupport::SheetKind::Chart},
        {.name = "it's", .hidden = true, .rows = {{"x"}}},
    };
    const CheckResult r = checking::mainCheck(write_bytes(testsupport::write_workbook(book)));
    ASSERT_FALSE(r.failed());
    // An empty first sheet has no rows; a chart is no sheet.
    EXPECT_EQ(r.dataInform, (Lines{"表格:\t['标注', \"it's\"]", "目标表格:\t标注"}));
    EXPECT_EQ(r.errorList5, Lines{"未知错误:"});
    EXPECT_EQ(r.detailList.size(), 87u);
}

TEST_F(MainCheck, PageNumberChoosesTheSheet) {
    testsupport::WorkbookSpec book;
    book.sheets = {{.name = "一", .rows = {kHeader}}, {.name = "二", .rows = {}}};
    const auto file = write_bytes(testsupport::write_workbook(book));
    const CheckResult second = checking::mainCheck(file, 1);
    ASSERT_FALSE(second.failed());
    EXPECT_EQ(second.dataInform[1], "目标表格:\t二");
    EXPECT_EQ(second.errorList5.size(), 1u);
    EXPECT_TRUE(checking::mainCheck(file, 2).failed());
}

TEST_F(MainCheck, UnreadableWorkbookGivesTheFailureForm) {
    const std::vector<std::uint8_t> zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testsupport::WorkbookSpec charts_only;
    charts_only.sheets = {{.name = "图表", .kind = testsupport::SheetKind::Chart}};
    std::filesystem::create_directory(dir() / "folder.xls");
    const std::vector<std::filesystem::path> files = {
        dir() / "missing.xls",
        dir() / "folder.xls",
        write_bytes(zip, "zipped.xls"),
        write_bytes({}, "empty.xls"),
        write_bytes(testsupport::write_workbook(charts_only), "charts.xls"),
    };
    for (const auto& file : files) {
        const CheckResult r = checking::mainCheck(file);
        ASSERT_TRUE(r.failed()) << file;
        EXPECT_EQ(*r.failure, Lines{"打开失败，请检查data_check.xls是否存在"});
        EXPECT_TRUE(r.dataInform.empty());
        EXPECT_TRUE(r.detailList.empty());
    }
}

// The rows are judged in stretches side by side; however the sheet is cut, the lines keep row
// order and titles outside the table keep the order in which they were first counted.
TEST_F(MainCheck, SameResultHoweverManyStretchesTheRowsAreJudgedIn) {
    std::vector<Row> rows = {kHeader};
    const std::vector<std::string> titles = {"产品上市", "新类别一", "利润公布", "新类别二",
                                             "----"};
    const std::vector<std::string> records = {kRecord,
                                              "甲公司##上市##正",
                                              "乙公司##新产品##正##600001",
                                              "甲公司##新产品&&涨价##负##600001",
                                              "甲公司##上市",
                                              "甲公司##新产品##好##600001",
                                              "甲公司##新产品##中##123"};
    for (std::size_t i = 0; i < 400; ++i) {
        if (i % 37 == 5) {
            rows.push_back({});  // a row without values
            continue;
        }
        const std::string title = i % 97 == 50 ? "末尾新类别" : titles[(i * 7) % titles.size()];
        rows.push_back(
            row(static_cast<double>(1000 + i), kNews, records[(i * 3) % records.size()], title));
    }
    const auto path = write_rows(rows);
    const CheckResult whole = checking::mainCheck(path, 0, 1);
    ASSERT_FALSE(whole.failed());
    ASSERT_GT(whole.errorList5.size(), 1u);
    for (std::size_t parts = 2; parts <= 7; ++parts) {
        const CheckResult cut = checking::mainCheck(path, 0, parts);
        EXPECT_EQ(cut.dataInform, whole.dataInform) << parts;
        EXPECT_EQ(cut.errorList1, whole.errorList1) << parts;
        EXPECT_EQ(cut.errorList2, whole.errorList2) << parts;
        EXPECT_EQ(cut.errorList3, whole.errorList3) << parts;
        EXPECT_EQ(cut.errorList4, whole.errorList4) << parts;
        EXPECT_EQ(cut.errorList5, whole.errorList5) << parts;
        ASSERT_EQ(cut.detailList.size(), whole.detailList.size()) << parts;
        for (std::size_t i = 0; i < cut.detailList.size(); ++i) {
            EXPECT_EQ(cut.detailList[i].title, whole.detailList[i].title) << parts;
            EXPECT_EQ(cut.detailList[i].counts, whole.detailList[i].counts) << parts;
        }
    }
}

TEST_F(MainCheck, DefaultIsDataCheckXlsInTheWorkingDirectory) {
    write_rows({kHeader});
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    const CheckResult r = checking::mainCheck();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(r.failed());
}

}  // namespace
