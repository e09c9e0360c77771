// Files the reader must refuse with a reason, never a crash, a hang or a huge allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "support/compound_file_writer.h"
#include "support/ooxml_encryption.h"
#include "support/test_files.h"
#include "support/xls_writer.h"
#include "xlsx_test_util.h"

namespace {

using sheet::ErrorKind;
using testsupport::XlsxBook;
using testsupport::ZipMember;

XlsxBook small_book() {
    return {
        .sheets = {{.name = "S",
                    .rows =
                        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1</v></c></row>)"}},
        .shared_strings = {"<t>甲公司##新产品&amp;&amp;上市##正##600001</t>"}};
}

std::vector<std::uint8_t> with_part(const std::string& name, const std::string& data,
                                    XlsxBook book = small_book()) {
    auto parts = testsupport::xlsx_parts(book);
    for (auto& p : parts)
        if (p.name == name) p.data = data;
    return testsupport::write_zip(parts);
}

// Why the workbook or its first sheet cannot be read, or "read" when they can.
std::string first_error(const std::vector<std::uint8_t>& bytes, ErrorKind& kind) {
    auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
    if (!wb) return kind = wb.error().kind, wb.error().message;
    auto rows = (*wb)->rows(0);
    if (!rows) return kind = rows.error().kind, rows.error().message;
    while ((*rows)->next()) {
    }
    if ((*rows)->error()) return kind = (*rows)->error()->kind, (*rows)->error()->message;
    return "read";
}

struct Refusal {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ErrorKind kind;
    std::string message;  // a part of the message
};

std::vector<Refusal> refusals() {
    using namespace std::string_literals;
    const auto good = testsupport::write_xlsx(small_book());
    std::vector<Refusal> out;
    out.push_back({"empty_file", {}, ErrorKind::OtherFormat, "the file is empty"});
    out.push_back(
        {"not_a_zip", {'h', 'e', 'l', 'l', 'o'}, ErrorKind::OtherFormat, "no zip archive"});
    // The end of the file, where the directory is, cut off.
    out.push_back({"truncated_archive",
                   std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
                   ErrorKind::Damaged, "no end-of-directory record"});
    {
        auto b = good;  // the directory's offset pointing past the end
        b[b.size() - 6] = 0xFF;
        b[b.size() - 5] = 0xFF;
        out.push_back({"directory_past_the_end", b, ErrorKind::Damaged, "central directory"});
    }
    {
        auto b = good;  // a byte of the shared strings' deflate data changed
        const std::string name = "xl/sharedStrings.xml";
        auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
        at[static_cast<long>(name.size()) + 3] ^= 0x55;
        out.push_back({"damaged_deflate_data", b, ErrorKind::Damaged, name});
    }
    {
        // A stored shared strings part whose bytes were changed: only the CRC can tell.
        XlsxBook stored = small_book();
        stored.deflate = false;
        auto b = testsupport::write_xlsx(stored);
        const std::string needle = "600001";
        auto it = std::search(b.begin(), b.end(), needle.begin(), needle.end());
        *it = '7';
        out.push_back(
            {"crc_mismatch", b, ErrorKind::Damaged, "xl/sharedStrings.xml fails its CRC check"});
    }
    {
        auto parts = testsupport::xlsx_parts(small_book());
        std::erase_if(parts, [](const ZipMember& p) { return p.name == "xl/workbook.xml"; });
        out.push_back({"missing_workbook_part", testsupport::write_zip(parts), ErrorKind::Damaged,
                       "no workbook part"});
    }
    out.push_back({"zip_without_workbook", testsupport::write_zip({{"a.txt", "hello"}}),
                   ErrorKind::OtherFormat, "holds no workbook"});
    out.push_back({"opendocument",
                   testsupport::write_zip(
                       {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                        {"content.xml", "<office:document-content/>"}}),
                   ErrorKind::OtherFormat, ".ods"});
    {
        // 20 MiB of spaces deflate to about 20 KiB: a ratio of 1000 to 1. The shared strings
        // are read at open, a sheet only when its rows are.
        for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
            auto parts = testsupport::xlsx_parts(small_book());
            for (auto& p : parts)
                if (p.name == part) p.data += std::string(20 << 20, ' ');
            out.push_back({"deflate_bomb", testsupport::write_zip(parts), ErrorKind::TooLarge,
                           std::string(part) + " would inflate from"});
        }
    }
    {
        auto parts = testsupport::xlsx_parts(small_book());
        for (auto& p : parts)
            if (p.name == "xl/sharedStrings.xml") p.stated_size = 10;
        out.push_back({"inflates_past_stated_size", testsupport::write_zip(parts),
                       ErrorKind::Damaged, "inflates past its stated size of 10 bytes"});
    }
    out.push_back(
        {"dtd_with_entities",
         with_part(
             "xl/sharedStrings.xml",
             "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">"
             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><sst><si><t>&b;</t></si></sst>"),
         ErrorKind::Unsupported, "document type declaration"});
    out.push_back(
        {"external_entity",
         with_part("xl/workbook.xml", "<!DOCTYPE w SYSTEM \"file:///etc/passwd\"><workbook/>"),
         ErrorKind::Unsupported, "document type declaration"});
    out.push_back({"undefined_entity",
                   with_part("xl/sharedStrings.xml", "<sst><si><t>&nbsp;</t></si></sst>"),
                   ErrorKind::Damaged, "the entity &nbsp; is not defined"});
    out.push_back({"mismatched_tags",
                   with_part("xl/sharedStrings.xml", "<sst><si><t>a</si></t></sst>"),
                   ErrorKind::Damaged, "</si> closes <t>"});
    out.push_back({"unclosed_element", with_part("xl/sharedStrings.xml", "<sst><si><t>a"),
                   ErrorKind::Damaged, "ends inside <t>"});
    // Only UTF-8 XML is read; UTF-16 is said to be it, with a byte-order mark or without.
    out.push_back({"utf16_xml", with_part("xl/workbook.xml", "\xFF\xFE<\0w\0/\0>\0"),
                   ErrorKind::Unsupported,
                   "xl/workbook.xml is UTF-16 XML (it starts with a byte-order mark), which is not "
                   "read: only UTF-8 is"});
    out.push_back({"utf16_xml_without_byte_order_mark",
                   with_part("xl/workbook.xml",
                             "<\0?\0x\0m\0l\0 \0v\0=\0'\0"
                             "1\0'\0?\0>\0<\0w\0/\0>\0"s),
                   ErrorKind::Unsupported,
                   "xl/workbook.xml is UTF-16 XML without a byte-order mark, which is not read: "
                   "only UTF-8 is"});
    out.push_back({"utf16be_xml_without_byte_order_mark",
                   with_part("xl/sharedStrings.xml", "\0<\0s\0s\0t\0/\0>"s), ErrorKind::Unsupported,
                   "xl/sharedStrings.xml is UTF-16 XML without"});
    out.push_back({"text_not_utf8",
                   with_part("xl/sharedStrings.xml", "<sst><si><t>\xC3\x28</t></si></sst>"),
                   ErrorKind::Damaged, "not UTF-8"});
    out.push_back(
        {"sheet_without_relationship",
         with_part("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"X\" r:id=\"rId9\"/></sheets></workbook>"),
         ErrorKind::Damaged, "names the relationship \"rId9\", which does not exist"});
    {
        // Two entries of one name: which one a reader takes decides what it reads.
        struct Twin {
            const char* name;
            const char* twin;
            const char* reason;
        };
        const Twin twins[] = {
            {"xl/workbook.xml", "xl/workbook.xml", "two entries named xl/workbook.xml"},
            {"xl/worksheets/sheet1.xml", "XL/Worksheets/SHEET1.xml",
             "two entries named xl/worksheets/sheet1.xml and XL/Worksheets/SHEET1.xml"},
            {"xl/sharedStrings.xml", "xl\\sharedstrings.xml",
             "two entries named xl/sharedStrings.xml and xl/sharedstrings.xml"},
        };
        for (const auto& [name, twin, reason] : twins) {
            auto parts = testsupport::xlsx_parts(small_book());
            const auto first = std::find_if(parts.begin(), parts.end(),
                                            [&](const ZipMember& p) { return p.name == name; });
            ZipMember copy = *first;
            copy.name = twin;
            parts.push_back(copy);
            out.push_back({"two_entries_of_one_name", testsupport::write_zip(parts),
                           ErrorKind::Damaged, reason});
        }
    }
    {
        // An OOXML package encrypted with a password other than the default.
        const auto bytes =
            testsupport::encrypt_package(testsupport::write_xlsx({.sheets = {{.name = "S"}}}),
                                         {.password = "datacheck", .spin_count = 1});
        out.push_back({"encrypted", bytes, ErrorKind::Encrypted, "password"});
    }
    out.push_back({"legacy_xls_under_xlsx_name",
                   testsupport::write_workbook({.sheets = {{.name = "S", .rows = {{"a", 1}}}}}),
                   ErrorKind::OtherFormat, "rename it .xls"});
    out.push_back(
        {"binary_xlsb",
         testsupport::write_zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.bin", "x"}}),
         ErrorKind::Unsupported, ".xlsb"});
    return out;
}

TEST(Refusals, EachWithItsReason) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        ErrorKind kind{};
        const std::string message = first_error(r.bytes, kind);
        EXPECT_NE(message.find(r.message), std::string::npos) << message;
        EXPECT_EQ(kind, r.kind) << message;
    }
}

// The shared strings are read only as far as the cells read so far need, yet damage anywhere in
// them is the reason a sheet cannot be read, as when they were read whole before the sheet:
// past the last text a cell shows, ahead of the sheet's own damage, and the count a reference
// past the table names is the whole table's.
TEST(Refusals, SharedStringsReadAsFarAsNeededStillRefuseWhole) {
    const std::string bad_text =
        "xl/sharedStrings.xml holds shared string 1 in text that is not UTF-8";
    const std::vector<std::string> damaged = {"<t>a</t>", "<t>\xC3\x28</t>", "<t>c</t>"};
    const std::vector<std::string> sound = {"<t>a</t>", "<t>b</t>", "<t>c</t>"};
    const std::string first_row = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
    struct Case {
        const char* name;
        std::vector<std::string> shared;
        std::string rows;
        std::size_t sheet;
        std::string want;
    };
    const Case cases[] = {
        {"past_the_last_text_shown", damaged, first_row, 0, bad_text},
        {"ahead_of_a_cell_the_sheet_refuses", damaged,
         first_row + R"(<row r="2"><c r="A2"><v>x</v></c></row>)", 0, bad_text},
        {"ahead_of_a_sheet_part_cut_short", damaged, first_row + "<row r=\"2\">", 0, bad_text},
        {"ahead_of_a_sheet_that_does_not_exist", damaged, first_row, 1, bad_text},
        {"a_reference_past_the_table", sound,
         first_row + R"(<row r="2"><c r="A2" t="s"><v>7</v></c></row>)", 0,
         "xl/worksheets/sheet1.xml is damaged: cell A2 refers to shared string 7, but the table "
         "holds 3"},
        {"a_sound_table_read_part_way", sound, first_row, 0, "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = testsupport::write_xlsx(
            {.sheets = {{.name = "S", .rows = c.rows}}, .shared_strings = c.shared});
        auto wb = xlsx::XlsxWorkbook::from_bytes(bytes);
        ASSERT_TRUE(wb) << wb.error().message;
        auto rows = (*wb)->rows(c.sheet);
        std::string got = "read";
        if (!rows) {
            got = rows.error().message;
        } else {
            while ((*rows)->next()) {
            }
            if ((*rows)->error()) got = (*rows)->error()->message;
        }
        EXPECT_EQ(got, c.want);
    }
}

// Damage inside a sheet's part shows when its rows are read, after the rows before it.
TEST(Refusals, DamageInsideASheetEndsItsRows) {
    const auto bytes = with_part("xl/worksheets/sheet1.xml",
                                 "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                 "<row r=\"2\"><c r=\"A2\"><v>2</v></c>");
    EXPECT_EQ(xlsxtest::read_bytes(bytes),
              (xlsxtest::Grid{{"n:1"},
                              {"error: xl/worksheets/sheet1.xml is damaged at byte 94: the part "
                               "ends inside <row>"}}));
}

// XML that is not well-formed is damage, said with the part and the byte where it shows, after
// the rows before it: text or a second element outside the root, no root at all, or a character
// XML does not allow (a NUL, another control character, U+FFFE, U+FFFF) anywhere.
TEST(Refusals, XmlThatIsNotWellFormedIsDamageAtItsByte) {
    using namespace std::string_literals;
    const std::string part = "xl/worksheets/sheet1.xml";
    const auto sheet = [](const std::string& rows) {
        return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + rows +
               "</sheetData></worksheet>";
    };
    const std::string no_root = "<?xml version=\"1.0\"?>\n  <!-- none -->\n";
    const std::string fine = "\t\x7F\xEF\xBF\xBD\xEF\xBF\xAF";  // U+FFFD and U+FFEF are characters
    struct Case {
        const char* name;
        std::string xml;
        xlsxtest::Grid rows;  // handed out before the damage shows
        std::size_t at;       // the byte where it lies
        const char* what;     // empty: the part reads
    };
    const auto at = [](const std::string& xml, const std::string& piece) {
        return xml.find(piece);
    };
    const std::string before = "junk" + sheet(""), second = sheet("") + "<worksheet/>",
                      after = sheet("") + "\n junk", cdata = sheet("") + "<![CDATA[x]]>",
                      nul = sheet("<row r=\"2\"><c r=\"A2\"><v>2\0</v></c></row>"s),
                      control =
                          sheet("<row r=\"2\" spans=\"1\x01\"><c r=\"A2\"><v>2</v></c></row>"),
                      formula = sheet("<row r=\"2\"><c r=\"A2\"><f>A\0</f><v>2</v></c></row>"s),
                      fffe = sheet("<!-- \xEF\xBF\xBE -->"),
                      ffff = sheet("") + "<!-- \xEF\xBF\xBF -->";
    const std::vector<Case> cases = {
        {"text before the root", before, {}, 0, "text before the root element"},
        {"a second root",
         second,
         {{"n:1"}},
         at(second, "<worksheet/>"),
         "a second root element <worksheet>"},
        {"text after the root", after, {{"n:1"}}, at(after, "junk"), "text after the root element"},
        {"CDATA after the root", cdata, {{"n:1"}}, at(cdata, "<!["), "text after the root element"},
        {"no root at all", no_root, {}, no_root.size(), "the part holds no root element"},
        {"a NUL in a value",
         nul,
         {{"n:1"}},
         at(nul, "\0"s),
         "the character U+0000, which XML does not allow"},
        {"a control character in an attribute",
         control,
         {{"n:1"}},
         at(control, "\x01"),
         "the character U+0001, which XML does not allow"},
        {"a NUL in a formula skipped whole",
         formula,
         {{"n:1"}},
         at(formula, "\0"s),
         "the character U+0000, which XML does not allow"},
        {"U+FFFE in a comment",
         fffe,
         {{"n:1"}},
         at(fffe, "\xEF\xBF\xBE"),
         "the character U+FFFE, which XML does not allow"},
        {"U+FFFF in markup after the rows",
         ffff,
         {{"n:1"}},
         at(ffff, "\xEF\xBF\xBF"),
         "the character U+FFFF, which XML does not allow"},
        {"white space, comments and instructions around the root",
         "\n<!-- a -->\n" + sheet("") + "\r\n\t<!-- b --><?pi x?>\n",
         {{"n:1"}},
         0,
         ""},
        {"TAB, DEL, U+FFFD and U+FFEF",
         sheet("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + fine + "</t></is></c></row>"),
         {{"n:1"}, {"t:" + fine}},
         0,
         ""},
    };
    for (const Case& c : cases) {
        xlsxtest::Grid expected = c.rows;
        if (*c.what)
            expected.push_back(
                {"error: " + part + " is damaged at byte " + std::to_string(c.at) + ": " + c.what});
        EXPECT_EQ(xlsxtest::read_bytes(with_part(part, c.xml)), expected) << c.name;
    }
}

// A reason that quotes the file (a part name, a sheet name, a value) shows a NUL, another
// control character or a byte that is not UTF-8 escaped, and goes on past it.
TEST(Refusals, ReasonsShowWhatTheyQuoteWhole) {
    using namespace std::string_literals;
    XlsxBook two{.sheets = {{.name = "A", .rows = "<row><c><v>1</v></c></row>"},
                            {.name = "B", .rows = "<row><c><v>2</v></c></row>"}}};
    auto renamed = testsupport::xlsx_parts(two);
    for (auto& p : renamed)
        if (p.name == "xl/_rels/workbook.xml.rels")
            p.data.replace(p.data.find("sheet2.xml"), 10, "she%00et2.xml");
    auto stray = testsupport::write_zip({{"xl/\0\xFFz"s, "hello", false}});
    stray.at(41 + 20) = 0xFF;  // the entry's compressed size, in the central directory
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t sheet;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"part name", testsupport::write_zip(renamed), 1,
         "the part of sheet \"B\" (xl/worksheets/she\\u0000et2.xml) is missing from the archive"},
        {"sheet name",
         with_part("xl/workbook.xml",
                   "<workbook><sheets><sheet name=\"A&#9;B\" r:id=\"rId9\"/></sheets></workbook>"),
         0,
         "xl/workbook.xml is damaged: sheet \"A\\u0009B\" names the relationship \"rId9\", which "
         "does not exist"},
        {"value",
         with_part("xl/worksheets/sheet1.xml",
                   "<worksheet><sheetData><row><c><v>1&#9;x</v></c></row></sheetData>"
                   "</worksheet>"),
         0, "xl/worksheets/sheet1.xml is damaged: cell A1 holds \"1\\u0009x\", not a number"},
        {"zip entry name", stray, 0,
         "the zip archive is truncated or damaged: the data of xl/\\u0000\\xFFz at offset 36 runs "
         "past its end"},
    };
    for (const Case& c : cases) {
        const xlsxtest::Grid got = xlsxtest::read_bytes(c.bytes, c.sheet);
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_NE(got.back().at(0).find(c.reason), std::string::npos)
            << c.name << ": " << got.back().at(0);
    }
}

// The part comes to the XML reader in pieces of 256 KiB; a character XML does not allow is
// found wherever it lies, U+FFFE and U+FFFF also when their three bytes are split.
TEST(Refusals, ForbiddenCharactersFoundAcrossThePiecesOfThePart) {
    using namespace std::string_literals;
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    XlsxBook stored = small_book();
    stored.deflate = false;
    const std::string head = "<worksheet><sheetData><!--";
    for (const auto& [bad, code] : {std::pair{"\xEF\xBF\xBE"s, "U+FFFE"}, {"\0"s, "U+0000"}}) {
        for (std::size_t at = kPiece - 9; at <= kPiece + 1; ++at) {
            const std::string xml = head + std::string(at - head.size(), 'a') + bad + "--><row>" +
                                    std::string(kPiece, ' ') + "</row></sheetData></worksheet>";
            EXPECT_EQ(xlsxtest::read_bytes(with_part("xl/worksheets/sheet1.xml", xml, stored)),
                      (xlsxtest::Grid{{"error: xl/worksheets/sheet1.xml is damaged at byte " +
                                       std::to_string(at) + ": the character " + code +
                                       ", which XML does not allow"}}))
                << code << " at " << at;
        }
    }
}

// Every prefix of a workbook is refused or read, never crashes (run under the sanitizers).
TEST(Refusals, EveryTruncationIsHandled) {
    const auto good = testsupport::write_xlsx(small_book());
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_NE(xlsxtest::open_error(cut), "opened") << n;
    }
}

class FileRefusals : public testsupport::TempDirTest {};

TEST_F(FileRefusals, NotFoundAndNotARegularFile) {
    auto missing = xlsx::XlsxWorkbook::open(dir() / "missing.xlsx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

    auto directory = xlsx::XlsxWorkbook::open(dir());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind, ErrorKind::NotRegularFile);
#if defined(__unix__)
    // Opening a FIFO would block until a writer comes; it is refused before it is opened.
    const auto fifo = dir() / "fifo.xlsx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = xlsx::XlsxWorkbook::open(fifo);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind, ErrorKind::NotRegularFile);
#endif
}

}  // namespace
