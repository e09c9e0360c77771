#include "support/fan_out.h"

#include "support/xlsx_writer.h"

namespace testsupport {

namespace {

const char* const kNews = "乙公司(600001)新产品上市";
const char* const kTitle = "产品上市";

}  // namespace

WorkbookSpec fan_out_table(const std::string& record, std::size_t rows) {
    WorkbookSpec book;
    SheetSpec sheet{.name = "标注", .rows = {}};
    // Columns A to G: ID, -, -, news text, record, -, title.
    sheet.rows.push_back({"ID", {}, {}, "新闻", "标注", {}, "类别"});
    sheet.rows.push_back({1, {}, {}, kNews, record, {}, kTitle});
    sheet.repeat_to_rows = rows + 1;
    book.sheets.push_back(std::move(sheet));
    return book;
}

std::vector<std::uint8_t> fan_out_xlsx(const std::string& record_xml, std::size_t rows) {
    XlsxBook book;
    // Shared strings: 0 the record, then the header's texts, the news and the title.
    book.shared_strings = {record_xml};
    for (const char* text : {"ID", "新闻", "标注", "类别", kNews, kTitle})
        book.shared_strings.push_back("<t>" + std::string(text) + "</t>");
    const auto cell = [](std::string_view column, std::size_t row, std::string_view type,
                         std::size_t value) {
        const std::string r = std::string(column) + std::to_string(row);
        return "<c r=\"" + r + "\"" + std::string(type) + "><v>" + std::to_string(value) +
               "</v></c>";
    };
    std::string xml = "<row r=\"1\">" + cell("A", 1, " t=\"s\"", 1) + cell("D", 1, " t=\"s\"", 2) +
                      cell("E", 1, " t=\"s\"", 3) + cell("G", 1, " t=\"s\"", 4) + "</row>";
    for (std::size_t r = 2; r <= rows + 1; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">" + cell("A", r, "", 1) +
               cell("D", r, " t=\"s\"", 5) + cell("E", r, " t=\"s\"", 0) +
               cell("G", r, " t=\"s\"", 6) + "</row>";
    }
    book.sheets.push_back({.name = "标注", .rows = std::move(xml)});
    return write_xlsx(book);
}

std::string cdata_pieces(std::string_view piece, std::size_t count) {
    std::string xml = "<t>";
    for (std::size_t k = 0; k < count; ++k) {
        xml += "<![CDATA[";
        xml += piece;
        xml += "]]><!-- -->";
    }
    return xml + "</t>";
}

}  // namespace testsupport
