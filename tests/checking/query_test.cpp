/*
 * Exercises query_subcategory, which picks the rows of one title and returns those whose mark is
 * switched on, plus the faulty records when errors are wanted. The tests write a workbook, run the
 * query on its path and compare full findings or just the row numbers from rows_of. Titles and
 * marks are matched exactly, with no trimming. Unlike the full check, the query does not hold a
 * record against the news text, so the samples leave that text empty.
 */
#include "checking/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook_fixture.h"

namespace {

using checking::BrokenOff;
using checking::Finding;
using checking::FormatError;
using checking::MarkedRow;
using checking::MarkSelections;
using checking::QueryResult;
using checking_test::kHeader;
using checking_test::row;
using checking_test::Row;
using testsupport::CellSpec;
using Findings = std::vector<Finding>;
using Rows = std::vector<std::size_t>;

constexpr MarkSelections kPositive{.positive = true};
constexpr MarkSelections kNegative{.negative = true};
constexpr MarkSelections kNeutral{.neutral = true};
constexpr MarkSelections kErrors{.errors = true};
constexpr MarkSelections kAll{true, true, true, true};
constexpr MarkSelections kNone{};

Rows rows_of(const QueryResult& r) {
    Rows rows;
    for (const Finding& f : r.findings) rows.push_back(f.row);
    return rows;
}

// Rows of one title with every kind of record, and rows of other titles around them.
std::vector<Row> sample_rows() {
    // The numbers at the right are sheet rows, one above the ID because the header is row 1. The
    // last row repeats ID 1, so an ID cannot stand in for a row number.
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

// A marked row keeps the third field as the mark and the second, unsplit, as the words: row 2
// gives "正" and "新产品&&上市".
const Finding kMark2{2, "1.0", MarkedRow{"正", "新产品&&上市"}};
const Finding kMark3{3, "2.0", MarkedRow{"负", "涨价"}};
// Empty words and an empty code do not spoil a record as long as it has four fields.
const Finding kMark4{4, "3.0", MarkedRow{"中", ""}};
// The trailing space makes this mark none of the three known ones, so the row comes with the
// errors, though still as a marked row.
const Finding kMark5{5, "4.0", MarkedRow{"正 ", "上市"}};
const Finding kMark6{6, "5.0", MarkedRow{"", "上市"}};
const Finding kFormat7{7, "6.0", FormatError{"己##上市##正"}};
// The record must have exactly four fields: five are a format error here, although the full check
// accepts such a record.
const Finding kFormat8{8, "7.0", FormatError{"庚##上市##负##1##多余"}};
const Finding kFormat9{9, "8.0", FormatError{""}};
// A blank record cell counts as empty text and gives a format error, whereas a number gives
// BrokenOff with its cell text.
const Finding kFailure10{10, "9.0", BrokenOff{"600001.0"}};
const Finding kMark16{16, "1.0", MarkedRow{"正", "上市"}};

struct QueryCase {
    const char* name;
    MarkSelections wanted;
    std::string title;
    Findings rows;
};

class Query : public checking_test::WorkbookDir {};

TEST_F(Query, ListsTheWantedAndTheFaultyRowsOfOneTitle) {
    const auto file = write_rows(sample_rows());
    // The number 5 in row 14 is matched by neither "5.0" nor "5", though the full check counts
    // such a title under "5.0". A blank title cell does match the empty title. The header is a row
    // like the others and is found by its own title "类别".
    const std::vector<QueryCase> cases = {
        {"nothing on", kNone, "产品上市", {}},
        {"positive", kPositive, "产品上市", {kMark2, kMark16}},
        {"negative", kNegative, "产品上市", {kMark3}},
        {"neutral", kNeutral, "产品上市", {kMark4}},
        {"errors only",
         kErrors,
         "产品上市",
         {kMark5, kMark6, kFormat7, kFormat8, kFormat9, kFailure10}},
        {"everything",
         kAll,
         "产品上市",
         {kMark2, kMark3, kMark4, kMark5, kMark6, kFormat7, kFormat8, kFormat9, kFailure10,
          kMark16}},
        {"title with a trailing space", kAll, "产品上市 ", {{11, "10.0", MarkedRow{"正", "上市"}}}},
        {"a group name is just text", kPositive, "财务", {{12, "11.0", MarkedRow{"正", "上市"}}}},
        {"no category is just text", kNegative, "----", {{13, "12.0", MarkedRow{"负", "上市"}}}},
        {"a number title never matches", kAll, "5.0", {}},
        {"a number title never matches its digits", kAll, "5", {}},
        {"empty title selects empty cells", kNeutral, "", {{15, "14.0", MarkedRow{"中", "上市"}}}},
        {"header row", kErrors, "类别", {{1, "ID", FormatError{"标注"}}}},
        {"title nowhere", kAll, "新类别", {}},
    };
    for (const QueryCase& c : cases) {
        const QueryResult r = checking::query_subcategory(c.wanted, c.title, file);
        ASSERT_TRUE(r.readable()) << c.name;
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.findings, c.rows) << c.name;
        // Counts the rows of the sheet, not those found, so it is 16 even with every switch off.
        EXPECT_EQ(r.rows, 16u) << c.name;
        EXPECT_EQ(r.sheets.all, std::vector<std::string>{"Sheet1"}) << c.name;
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
    const QueryResult whole = checking::query_subcategory(kAll, "产品上市", path, 0, 1);
    // Each of the 30 copies holds 10 matching rows, which makes 300 findings, so the comparisons
    // below have plenty to put in order.
    ASSERT_GT(whole.findings.size(), 60u);
    for (std::size_t parts = 2; parts <= 7; ++parts) {
        const QueryResult cut = checking::query_subcategory(kAll, "产品上市", path, 0, parts);
        EXPECT_EQ(cut.findings, whole.findings) << parts;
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
    const QueryResult r = checking::query_subcategory(kPositive, "产品上市", file);
    std::vector<std::string_view> ids;
    for (const Finding& f : r.findings) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{"7.0", "A-1", "7.0", ""}));
    EXPECT_EQ(rows_of(r), (Rows{2, 3, 4, 5}));
}

TEST_F(Query, SheetWithoutColumnGMatchesOnlyTheEmptyTitle) {
    // There is no header, so the only row is sheet row 1. Its title column is missing and reads as
    // empty text.
    const auto file = write_rows({{1, {}, {}, "", "甲##上市##正##1"}});
    EXPECT_EQ(rows_of(checking::query_subcategory(kPositive, "产品上市", file)), Rows{});
    EXPECT_EQ(rows_of(checking::query_subcategory(kPositive, "", file)), Rows{1});
}

TEST_F(Query, EachRunReadsTheWorkbookAfresh) {
    const auto file = write_rows({row(1, "", "甲##上市##正##1", "产品上市")});
    EXPECT_EQ(rows_of(checking::query_subcategory(kPositive, "产品上市", file)), Rows{1});
    // Overwrites the same file with other rows. The match moves from row 1 to row 3, so a result
    // kept from the first call would fail.
    write_rows({kHeader, row(1, "", "甲##上市##负##1", "产品上市"),
                row(2, "", "乙##上市##正##1", "产品上市")});
    EXPECT_EQ(rows_of(checking::query_subcategory(kPositive, "产品上市", file)), Rows{3});
}

TEST_F(Query, SheetIndexChoosesTheSheet) {
    testsupport::WorkbookSpec book;
    // The matching row is row 1 in the first sheet and row 2 in the second, so the row number
    // tells which sheet was read.
    book.sheets = {{.name = "一", .rows = {row(1, "", "甲##上市##正##1", "产品上市")}},
                   {.name = "二", .rows = {kHeader, row(2, "", "甲##上市##正##1", "产品上市")}}};
    const auto file = write_bytes(testsupport::write_workbook(book));
    const QueryResult second = checking::query_subcategory(kPositive, "产品上市", file, 1);
    EXPECT_EQ(rows_of(second), Rows{2});
    EXPECT_EQ(second.sheets.target, 1u);
    const QueryResult third = checking::query_subcategory(kPositive, "产品上市", file, 2);
    ASSERT_FALSE(third.readable());
    EXPECT_EQ(third.reason->kind, sheet::ErrorKind::NoSuchSheet);
}

TEST_F(Query, UnreadableWorkbookIsTheOpenFailure) {
    std::filesystem::create_directory(dir() / "folder.xls");
    const std::vector<std::filesystem::path> files = {
        dir() / "missing.xls",
        dir() / "folder.xls",
        write_bytes({'P', 'K', 3, 4, 0, 0, 0, 0}, "zipped.xls"),
    };
    for (const auto& file : files) {
        const QueryResult r = checking::query_subcategory(kAll, "产品上市", file);
        ASSERT_FALSE(r.readable()) << file;
        EXPECT_FALSE(r.reason->message.empty());
        // The title asked for is kept even on failure, while the findings are empty and the row
        // count is zero.
        EXPECT_EQ(r.title, "产品上市");
        EXPECT_TRUE(r.findings.empty());
        EXPECT_EQ(r.rows, 0u);
    }
}

}  // namespace
