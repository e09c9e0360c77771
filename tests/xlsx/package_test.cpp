// The package around the sheets: which sheets there are, in which order, found through which
// relationships, in either namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "package.h"
#include "xlsx_test_util.h"

namespace {

using testsupport::XlsxBook;
using testsupport::XlsxSheetKind;
using xlsxtest::Grid;

std::vector<std::string> names(const std::vector<std::uint8_t>& bytes) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
    if (!wb) return {"error: " + wb.error().message};
    return (*wb)->sheet_names();
}

XlsxBook three_sheets_with_a_chartsheet_first() {
    return {.sheets = {
                {.name = "图表", .kind = XlsxSheetKind::Chart},
                {.name = "标注数据", .rows = R"(<row r="1"><c r="A1"><v>1</v></c></row>)"},
                {.name = "Dialog1",
                 .rows = R"(<row r="1"><c r="A1"><v>9</v></c></row>)",
                 .kind = XlsxSheetKind::Dialog},
                {.name = "说明 & <notes>", .rows = R"(<row r="1"><c r="A1"><v>2</v></c></row>)"}}};
}

// Chart sheets and dialog sheets are not sheets; the worksheets keep workbook order.
TEST(Package, OnlyWorksheetsInWorkbookOrder) {
    for (const bool strict : {false, true}) {
        for (const bool absolute : {false, true}) {
            XlsxBook book = three_sheets_with_a_chartsheet_first();
            book.strict = strict;
            book.absolute_targets = absolute;
            const auto bytes = testsupport::write_xlsx(book);
            SCOPED_TRACE(testing::Message() << "strict " << strict << ", absolute " << absolute);
            EXPECT_EQ(names(bytes), (std::vector<std::string>{"标注数据", "说明 & <notes>"}));
            EXPECT_EQ(xlsxtest::read_bytes(bytes, 0), (Grid{{"n:1"}}));
            EXPECT_EQ(xlsxtest::read_bytes(bytes, 1), (Grid{{"n:2"}}));
        }
    }
}

TEST(Package, NoSuchSheet) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(
        testsupport::write_xlsx(three_sheets_with_a_chartsheet_first()));
    ASSERT_TRUE(wb);
    auto rows = (*wb)->rows(2);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().kind, sheet::ErrorKind::NoSuchSheet);
    EXPECT_EQ(rows.error().message, "the workbook has no sheet 2 (it has 2)");
}

// The workbook part is wherever the package relationship points, and its own relationships
// may climb out of its folder.
TEST(Package, WorkbookElsewhereWithTargetsClimbingOut) {
    std::vector<testsupport::ZipMember> parts = testsupport::xlsx_parts(
        {.sheets = {{.name = "S", .rows = R"(<row><c><v>5</v></c></row>)"}}});
    for (auto& p : parts) {
        if (p.name == "xl/workbook.xml") p.name = "book/main.xml";
        if (p.name == "xl/_rels/workbook.xml.rels") {
            p.name = "book/_rels/main.xml.rels";
            const auto at = p.data.find("worksheets/sheet1.xml");
            p.data.replace(at, 21, "../xl/./worksheets/sheet1.xml");
        }
        if (p.name == "_rels/.rels") {
            const auto at = p.data.find("xl/workbook.xml");
            p.data.replace(at, 15, "book/main.xml");
        }
    }
    EXPECT_EQ(xlsxtest::read_bytes(testsupport::write_zip(parts)), (Grid{{"n:5"}}));
}

TEST(Package, ResolveTarget) {
    struct Case {
        const char* source;
        const char* target;
        const char* want;
    };
    for (const Case& c : {
             Case{"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
             Case{"xl/workbook.xml", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
             Case{"xl/workbook.xml", "../other/a.xml", "other/a.xml"},
             Case{"xl/workbook.xml", "./x/../b.xml", "xl/b.xml"},
             Case{"xl/workbook.xml", "../../../a.xml", "a.xml"},
             Case{"xl/workbook.xml", "sheet%201.xml", "xl/sheet 1.xml"},
             Case{"", "xl/workbook.xml", "xl/workbook.xml"},
         })
        EXPECT_EQ(xlsx::resolve_target(c.source, c.target), c.want)
            << c.source << " + " << c.target;
}

// Part names compare without regard to case, and some writers put backslashes in them.
TEST(Package, PartNamesIgnoreCaseAndBackslashes) {
    auto parts =
        testsupport::xlsx_parts({.sheets = {{.name = "S", .rows = "<row><c><v>3</v></c></row>"}}});
    for (auto& p : parts)
        if (p.name == "xl/worksheets/sheet1.xml") p.name = "XL\\Worksheets\\Sheet1.xml";
    EXPECT_EQ(xlsxtest::read_bytes(testsupport::write_zip(parts)), (Grid{{"n:3"}}));
}

// A sheet whose relationship or part is missing fails when its rows are asked for, with the
// reason; its name is still listed and the other sheets read.
TEST(Package, MissingRelationshipOrPartFailsThatSheetOnly) {
    XlsxBook book{.sheets = {{.name = "A", .rows = "<row><c><v>1</v></c></row>"},
                             {.name = "B", .rows = "<row><c><v>2</v></c></row>"}}};
    struct Case {
        const char* name;
        std::size_t broken;  // the sheet whose relationship or part is taken away
        std::function<void(std::vector<testsupport::ZipMember>&)> damage;
        std::string error;
    };
    const auto drop_relationship = [](const char* id) {
        return [id](std::vector<testsupport::ZipMember>& parts) {
            for (auto& p : parts) {
                if (p.name != "xl/_rels/workbook.xml.rels") continue;
                const auto at = p.data.find("<Relationship Id=\"" + std::string(id) + "\"");
                p.data.erase(at, p.data.find("/>", at) + 2 - at);
            }
        };
    };
    const std::vector<Case> cases = {
        {"part of the second", 1,
         [](auto& parts) {
             std::erase_if(parts,
                           [](const auto& p) { return p.name == "xl/worksheets/sheet2.xml"; });
         },
         "the part of sheet \"B\" (xl/worksheets/sheet2.xml) is missing from the archive"},
        {"relationship of the second", 1, drop_relationship("rId2"),
         "xl/workbook.xml is damaged: sheet \"B\" names the relationship \"rId2\", which does "
         "not exist"},
        {"relationship of the first", 0, drop_relationship("rId1"),
         "xl/workbook.xml is damaged: sheet \"A\" names the relationship \"rId1\", which does "
         "not exist"},
    };
    const Grid sound[] = {{{"n:1"}}, {{"n:2"}}};
    for (const Case& c : cases) {
        auto parts = testsupport::xlsx_parts(book);
        c.damage(parts);
        const auto bytes = testsupport::write_zip(parts);
        EXPECT_EQ(names(bytes), (std::vector<std::string>{"A", "B"})) << c.name;
        for (std::size_t sheet : {0, 1})
            EXPECT_EQ(xlsxtest::read_bytes(bytes, sheet),
                      sheet == c.broken ? Grid{{"error: " + c.error}} : sound[sheet])
                << c.name << ", sheet " << sheet;
    }
}

// An end-of-directory record as a comment may hold one: no entries, or `count` entries in a
// directory of `size` bytes at `offset`, and a comment of `comment` bytes.
std::string end_record(std::uint16_t count, std::uint32_t size, std::uint32_t offset,
                       std::uint16_t comment) {
    std::vector<std::uint8_t> r = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0};
    for (const std::uint16_t v : {count, count})
        r.insert(r.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    for (const std::uint32_t v : {size, offset})
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    r.insert(r.end(), {std::uint8_t(comment), std::uint8_t(comment >> 8)});
    return std::string(r.begin(), r.end());
}

// The archive's comment may hold what looks like an end-of-directory record, even one whose
// own comment reaches the end of the file; the real one is the one the central directory
// before it agrees with.
TEST(Package, FalseEndRecordsInTheCommentAreNotTheArchivesEnd) {
    const auto good =
        testsupport::write_xlsx({.sheets = {{.name = "S", .rows = "<row><c><v>4</v></c></row>"}}});
    struct Case {
        const char* name;
        std::string comment;
    };
    const std::vector<Case> cases = {
        {"a plain comment", "saved by a tool"},
        {"an empty archive's end record at the end", "note " + end_record(0, 0, 0, 0)},
        {"a record of three entries at the start of the file", end_record(3, 200, 0, 0)},
        {"a record whose comment reaches the end", end_record(1, 46, 10, 6) + "tail.."},
        {"two of them", end_record(0, 0, 0, 22) + end_record(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        bytes[bytes.size() - 2] = static_cast<std::uint8_t>(c.comment.size());
        bytes[bytes.size() - 1] = static_cast<std::uint8_t>(c.comment.size() >> 8);
        bytes.insert(bytes.end(), c.comment.begin(), c.comment.end());
        EXPECT_EQ(xlsxtest::read_bytes(bytes), (Grid{{"n:4"}})) << c.name;
    }
}

// Past 65,535 entries without Zip64 the end record's 16-bit count wraps; the central directory
// is walked by its size, and its entries must agree with the count as far as it goes.
TEST(Package, MoreThan65535EntriesWithoutZip64) {
    const auto parts =
        testsupport::xlsx_parts({.sheets = {{.name = "S", .rows = "<row><c><v>6</v></c></row>"}}});
    std::vector<testsupport::ZipMember> members;
    for (int i = 0; i < 65536; ++i) members.push_back({"f/" + std::to_string(i), "", false});
    members.insert(members.end(), parts.begin(), parts.end());
    auto bytes = testsupport::write_zip(members);
    EXPECT_EQ(xlsxtest::read_bytes(bytes), (Grid{{"n:6"}}));
    // The count, now parts.size() after wrapping, one short.
    const std::size_t count = bytes.size() - 22 + 8;
    for (std::size_t at : {count, count + 2}) --bytes[at];
    EXPECT_EQ(xlsxtest::open_error(bytes), "the zip archive's end record counts " +
                                               std::to_string(parts.size() - 1) +
                                               " entries, but its central directory holds " +
                                               std::to_string(65536 + parts.size()));
}

// Parts may be stored rather than deflated.
TEST(Package, StoredParts) {
    XlsxBook book = three_sheets_with_a_chartsheet_first();
    book.deflate = false;
    EXPECT_EQ(xlsxtest::read_bytes(testsupport::write_xlsx(book), 1), (Grid{{"n:2"}}));
}

// From a file: read whole and closed, so the file can go while the rows are read.
TEST(Package, OpenReadsTheFileWhole) {
    const auto dir = std::filesystem::temp_directory_path() / "datacheck-xlsx-open";
    std::filesystem::create_directories(dir);
    const auto path = dir / std::filesystem::path(u8"数据.xlsx");
    {
        const auto bytes = testsupport::write_xlsx(three_sheets_with_a_chartsheet_first());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    auto wb = xlsx::XlsxWorkbook::open(path);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(xlsxtest::read_grid(**wb, 1), (Grid{{"n:2"}}));
}

}  // namespace
