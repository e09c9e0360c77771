#include "checking/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook_fixture.h"

namespace {

using checking::QueryOpenFailure;
using checking::QueryResult;
using checking_test::kHeader;
using checking_test::row;
using checking_test::Row;
using testsupport::CellSpec;
using Lines = std::vector<std::string>;

constexpr std::array<int, 4> kPositive{1, 0, 0, 0};
constexpr std::array<int, 4> kNegative{0, 1, 0, 0};
constexpr std::array<int, 4> kNeutral{0, 0, 1, 0};
constexpr std::array<int, 4> kErrors{0, 0, 0, 1};
constexpr std::array<int, 4> kAll{1, 1, 1, 1};
constexpr std::array<int, 4> kNone{0, 0, 0, 0};

// Rows of one title with every kind of record, and rows of other titles around them.
std::vector<Row> sample_rows() {
    return {
        kHeader,                                                      // 1
        row(1, "", "甲##新产品&&上市##正##600001", "产品上市"),       // 2
        row(2, "", "乙##涨价##负##无", "产品上市"),                   // 3
        row(3, "", "丙####中##", "产品上市"),                         // 4
        row(4, "", "丁##上市##正 ##600001", "产品上市"),              // 5
        row(5, "", "戊##上市####600001", "产品上市"),                 // 6
        row(6, "", "己##上市##正", "产品上市"),                       // 7
        row(7, "", "庚##上市##负##1##多余", "产品上市"),              // 8
        row(8, "", CellSpec::make_blank(), "产品上市"),               // 9
        row(9, "", 600001, "产品上市"),                               // 10
        row(10, "", "甲##上市##正##600001", "产品上市 "),             // 11
        row(11, "", "甲##上市##正##600001", "财务"),                  // 12
        row(12, "", "甲##上市##负##600001", "----"),                  // 13
        row(13, "", "甲##上市##正##600001", 5),                       // 14
        row(14, "", "甲##上市##中##600001", CellSpec::make_blank()),  // 15
        row(1, "", "辛##上市##正##600001", "产品上市"),               // 16
    };
}

const std::string kMark2 = "数据库编号:\t1.0\t表格行数:2\t正\t['新产品', '上市']";
const std::string kMark3 = "数据库编号:\t2.0\t表格行数:3\t负\t['涨价']";
const std::string kMark4 = "数据库编号:\t3.0\t表格行数:4\t中\t['']";
const std::string kMark5 = "数据库编号:\t4.0\t表格行数:5\t正 \t['上市']";
const std::string kMark6 = "数据库编号:\t5.0\t表格行数:6\t\t['上市']";
const std::string kFormat7 = "数据库编号:\t6.0\t表格行数:\t7\t['己', '上市', '正']";
const std::string kFormat8 = "数据库编号:\t7.0\t表格行数:\t8\t['庚', '上市', '负', '1', '多余']";
const std::string kFormat9 = "数据库编号:\t8.0\t表格行数:\t9\t['']";
const std::string kFailure10 = "数据库编号:\t9.0\t表格行数:10\t600001.0";
const std::string kMark16 = "数据库编号:\t1.0\t表格行数:16\t正\t['上市']";

struct QueryCase {
    const char* name;
    std::array<int, 4> checkList;
    std::string strinput;
    Lines lines;  // errorList01 after item 0
    Lines rows;
};

class Query : public checking_test::WorkbookDir {};

TEST_F(Query, ListsTheWantedAndTheFaultyRowsOfOneTitle) {
    const auto file = write_rows(sample_rows());
    const std::vector<QueryCase> cases = {
        {"nothing on", kNone, "产品上市", {}, {}},
        {"positive", kPositive, "产品上市", {kMark2, kMark16}, {"2", "16"}},
        {"negative", kNegative, "产品上市", {kMark3}, {"3"}},
        {"neutral", kNeutral, "产品上市", {kMark4}, {"4"}},
        {"errors only",
         kErrors,
         "产品上市",
         {kMark5, kMark6, kFormat7, kFormat8, kFormat9, kFailure10},
         {"5", "6", "7", "8", "9", "10"}},
        {"everything",
         kAll,
         "产品上市",
         {kMark2, kMark3, kMark4, kMark5, kMark6, kFormat7, kFormat8, kFormat9, kFailure10,
          kMark16},
         {"2", "3", "4", "5", "6", "7", "8", "9", "10", "16"}},
        {"title with a trailing space",
         kAll,
         "产品上市 ",
         {"数据库编号:\t10.0\t表格行数:11\t正\t['上市']"},
         {"11"}},
        {"a group name is just text",
         kPositive,
         "财务",
         {"数据库编号:\t11.0\t表格行数:12\t正\t['上市']"},
         {"12"}},
        {"no category is just text",
         kNegative,
         "----",
         {"数据库编号:\t12.0\t表格行数:13\t负\t['上市']"},
         {"13"}},
        {"a number title never matches", kAll, "5.0", {}, {}},
        {"a number title never matches its digits", kAll, "5", {}, {}},
        {"empty title selects empty cells",
         kNeutral,
         "",
         {"数据库编号:\t14.0\t表格行数:15\t中\t['上市']"},
         {"15"}},
        {"header row", kErrors, "类别", {"数据库编号:\tID\t表格行数:\t1\t['标注']"}, {"1"}},
        {"title nowhere", kAll, "新类别", {}, {}},
    };
    for (const QueryCase& c : cases) {
        const checking::QueryOutcome outcome =
            checking::printButtonData3(c.checkList, c.strinput, file);
        ASSERT_TRUE(std::holds_alternative<QueryResult>(outcome)) << c.name;
        const QueryResult& r = std::get<QueryResult>(outcome);
        Lines expected = {c.strinput};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(r.errorList01, expected) << c.name;
        EXPECT_EQ(r.rows, c.rows) << c.name;
        ASSERT_EQ(r.ids.size(), c.rows.size()) << c.name;
    }
}

// However the sheet is cut for reading side by side, the rows come in row order.
TEST_F(Query, SameResultHoweverManyStretchesTheRowsAreReadIn) {
    std::vector<Row> rows;
    for (int copy = 0; copy < 30; ++copy) {
        for (const Row& r : sample_rows()) rows.push_back(r);
        rows.push_back({});
    }
    const auto path = write_rows(rows);
    const auto whole =
        std::get<QueryResult>(checking::printButtonData3(kAll, "产品上市", path, 0, 1));
    ASSERT_GT(whole.ids.size(), 60u);
    for (std::size_t parts = 2; parts <= 7; ++parts) {
        const auto cut =
            std::get<QueryResult>(checking::printButtonData3(kAll, "产品上市", path, 0, parts));
        EXPECT_EQ(cut.errorList01, whole.errorList01) << parts;
        EXPECT_EQ(cut.ids, whole.ids) << parts;
        EXPECT_EQ(cut.rows, whole.rows) << parts;
    }
}

TEST_F(Query, IdsAreCellTextsOnePerReportedRow) {
    const auto file = write_rows({
        kHeader,
        row(7, "", "甲##上市##正##1", "产品上市"),
        row("A-1", "", "乙##上市##正##1", "产品上市"),
        row(7, "", "丙##上市##正##1", "产品上市"),
        row(CellSpec::make_blank(), "", "丁##上市##正##1", "产品上市"),
    });
    const auto r = std::get<QueryResult>(checking::printButtonData3(kPositive, "产品上市", file));
    EXPECT_EQ(r.ids, (Lines{"7.0", "A-1", "7.0", ""}));
    EXPECT_EQ(r.rows, (Lines{"2", "3", "4", "5"}));
}

TEST_F(Query, SheetWithoutColumnGMatchesOnlyTheEmptyTitle) {
    const auto file = write_rows({{1, {}, {}, "", "甲##上市##正##1"}});
    EXPECT_EQ(std::get<QueryResult>(checking::printButtonData3(kPositive, "产品上市", file)).rows,
              Lines{});
    EXPECT_EQ(std::get<QueryResult>(checking::printButtonData3(kPositive, "", file)).rows,
              Lines{"1"});
}

TEST_F(Query, EachRunReadsTheWorkbookAfresh) {
    const auto file = write_rows({row(1, "", "甲##上市##正##1", "产品上市")});
    EXPECT_EQ(std::get<QueryResult>(checking::printButtonData3(kPositive, "产品上市", file)).rows,
              Lines{"1"});
    write_rows({kHeader, row(1, "", "甲##上市##负##1", "产品上市"),
                row(2, "", "乙##上市##正##1", "产品上市")});
    EXPECT_EQ(std::get<QueryResult>(checking::printButtonData3(kPositive, "产品上市", file)).rows,
              Lines{"3"});
}

TEST_F(Query, PageNumberChoosesTheSheet) {
    testsupport::WorkbookSpec book;
    book.sheets = {{.name = "一", .rows = {row(1, "", "甲##上市##正##1", "产品上市")}},
                   {.name = "二", .rows = {kHeader, row(2, "", "甲##上市##正##1", "产品上市")}}};
    const auto file = write_bytes(testsupport::write_workbook(book));
    EXPECT_EQ(
        std::get<QueryResult>(checking::printButtonData3(kPositive, "产品上市", file, 1)).rows,
        Lines{"2"});
    EXPECT_TRUE(std::holds_alternative<QueryOpenFailure>(
        checking::printButtonData3(kPositive, "产品上市", file, 2)));
}

TEST_F(Query, UnreadableWorkbookIsTheOpenFailure) {
    std::filesystem::create_directory(dir() / "folder.xls");
    const std::vector<std::filesystem::path> files = {
        dir() / "missing.xls",
        dir() / "folder.xls",
        write_bytes({'P', 'K', 3, 4, 0, 0, 0, 0}, "zipped.xls"),
    };
    for (const auto& file : files) {
        const checking::QueryOutcome outcome = checking::printButtonData3(kAll, "产品上市", file);
        ASSERT_TRUE(std::holds_alternative<QueryOpenFailure>(outcome)) << file;
        EXPECT_EQ(std::get<QueryOpenFailure>(outcome).message, "打开失败");
    }
}

}  // namespace
