#include "support/xlsx_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace testsupport {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Namespaces {
    const char* main;
    const char* rel;    // the r: prefix of the workbook
    const char* types;  // relationship types, "worksheet" and so on appended
};

Namespaces namespaces(bool strict) {
    if (strict)
        return {"http://purl.oclc.org/ooxml/spreadsheetml/main",
                "http://purl.oclc.org/ooxml/officeDocument/relationships",
                "http://purl.oclc.org/ooxml/officeDocument/relationships/"};
    return {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"};
}

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

std::string relationships(const std::vector<std::string>& rels) {
    std::string out = kDecl;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const std::string& r : rels) out += r;
    return out + "</Relationships>";
}

std::string relationship(const std::string& id, const Namespaces& ns, const char* kind,
                         const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + ns.types + kind + "\" Target=\"" + target +
           "\"/>";
}

}  // namespace

std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string cell_ref(std::size_t row, std::size_t column) {
    std::string letters;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

std::vector<std::uint8_t> write_zip(const std::vector<ZipMember>& members) {
    std::vector<std::uint8_t> out, directory;
    for (const ZipMember& m : members) {
        const std::string data = m.deflate ? raw_deflate(m.data) : m.data;
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        const auto size = static_cast<std::uint32_t>(m.stated_size.value_or(m.data.size()));
        const auto offset = static_cast<std::uint32_t>(out.size());
        auto common = [&](std::vector<std::uint8_t>& v) {
            put16(v, 20);      // version needed
            put16(v, 0x0800);  // UTF-8 names
            put16(v, m.deflate ? 8 : 0);
            put32(v, 0);  // time, date
            put32(v, crc);
            put32(v, static_cast<std::uint32_t>(data.size()));
            put32(v, size);
            put16(v, static_cast<std::uint32_t>(m.name.size()));
            put16(v, 0);  // extra
        };
        put32(out, 0x04034B50);
        common(out);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), data.begin(), data.end());

        put32(directory, 0x02014B50);
        put16(directory, 20);  // made by
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put32(out, 0);  // disks
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

std::vector<ZipMember> xlsx_parts(const XlsxBook& book) {
    const Namespaces ns = namespaces(book.strict);
    const std::string root = book.absolute_targets ? "/xl/" : "";
    std::vector<ZipMember> parts;
    auto add = [&](std::string name, std::string data) {
        parts.push_back({std::move(name), std::move(data), book.deflate});
    };

    // Filled in at the end, when every part is known: some readers find parts by their type.
    add("[Content_Types].xml", "");
    std::string types =
        std::string(kDecl) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    auto content_type = [&](const std::string& part, const std::string& type) {
        types += "<Override PartName=\"/" + part +
                 "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml." +
                 type + "+xml\"/>";
    };
    content_type("xl/workbook.xml", "sheet.main");
    add("_rels/.rels", relationships({relationship(
                           "rId1", ns, "officeDocument",
                           book.absolute_targets ? "/xl/workbook.xml" : "xl/workbook.xml")}));

    std::string workbook =
        std::string(kDecl) + "<workbook xmlns=\"" + ns.main + "\" xmlns:r=\"" + ns.rel + "\">";
    if (book.date1904) workbook += "<workbookPr date1904=\"1\"/>";
    workbook += "<sheets>";
    std::vector<std::string> rels;
    std::vector<ZipMember> sheet_parts;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const XlsxSheet& s = book.sheets[i];
        const std::string id = "rId" + std::to_string(i + 1);
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"" + xml_escaped(s.name) + "\" sheetId=\"" + n + "\" r:id=\"" +
                    id + "\"/>";
        std::string folder, kind, body;
        switch (s.kind) {
            case XlsxSheetKind::Worksheet:
                folder = "worksheets", kind = "worksheet";
                body = "<worksheet xmlns=\"" + std::string(ns.main) + "\"><sheetData>" + s.rows +
                       "</sheetData></worksheet>";
                break;
            case XlsxSheetKind::Chart:
                folder = "chartsheets", kind = "chartsheet";
                body = "<chartsheet xmlns=\"" + std::string(ns.main) + "\"><sheetPr/></chartsheet>";
                break;
            case XlsxSheetKind::Dialog:
                // A dialog sheet has cells of its own, which must still not be read.
                folder = "dialogsheets", kind = "dialogsheet";
                body = "<dialogsheet xmlns=\"" + std::string(ns.main) + "\"><sheetData>" + s.rows +
                       "</sheetData></dialogsheet>";
                break;
        }
        const std::string part = folder + "/sheet" + n + ".xml";
        rels.push_back(relationship(id, ns, kind.c_str(), root + part));
        sheet_parts.push_back({"xl/" + part, std::string(kDecl) + body, book.deflate});
        content_type("xl/" + part, kind);
    }
    workbook += "</sheets></workbook>";
    add("xl/workbook.xml", workbook);
    if (!book.shared_strings.empty()) {
        rels.push_back(relationship("rIdS", ns, "sharedStrings", root + "sharedStrings.xml"));
        std::string sst = std::string(kDecl) + "<sst xmlns=\"" + ns.main + "\" count=\"" +
                          std::to_string(book.shared_strings.size()) + "\">";
        for (const std::string& si : book.shared_strings) sst += "<si>" + si + "</si>";
        add("xl/sharedStrings.xml", sst + "</sst>");
        content_type("xl/sharedStrings.xml", "sharedStrings");
    }
    add("xl/_rels/workbook.xml.rels", relationships(rels));
    parts.insert(parts.end(), sheet_parts.begin(), sheet_parts.end());
    parts.front().data = types + "</Types>";
    return parts;
}

std::vector<std::uint8_t> write_xlsx(const XlsxBook& book) {
    return write_zip(xlsx_parts(book));
}

namespace {

const char* error_text(std::uint8_t code) {
    switch (code) {
        case kErrNull:
            return "#NULL!";
        case kErrDiv0:
            return "#DIV/0!";
        case kErrValue:
            return "#VALUE!";
        case kErrRef:
            return "#REF!";
        case kErrName:
            return "#NAME?";
        case kErrNum:
            return "#NUM!";
        default:
            return "#N/A";
    }
}

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Runs split where the text changes between ASCII and other characters, as Calc writes them.
std::string libreoffice_runs(const std::string& text) {
    std::vector<std::string> runs;
    bool ascii = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool a = static_cast<unsigned char>(text[i]) < 0x80;
        std::size_t n = 1;
        while (!a && i + n < text.size() &&
               (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        if (runs.empty() || a != ascii) runs.emplace_back();
        ascii = a;
        runs.back() += text.substr(i, n);
        i += n;
    }
    if (runs.size() < 2) return "<t xml:space=\"preserve\">" + xml_escaped(text) + "</t>";
    std::string out;
    for (const std::string& run : runs) {
        const bool a = static_cast<unsigned char>(run[0]) < 0x80;
        out += std::string("<r><rPr><sz val=\"10\"/><rFont val=\"") +
               (a ? "DejaVu Sans" : "Noto Sans CJK SC") +
               "\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">" + xml_escaped(run) +
               "</t></r>";
    }
    return out;
}

std::string cell_xml(const CellSpec& cell, const std::string& ref, const std::string& attrs,
                     const std::function<std::string(const std::string&)>& string_index) {
    using K = CellSpec::Kind;
    using R = CellSpec::Result;
    const std::string open = "<c r=\"" + ref + "\"" + attrs;
    switch (cell.kind) {
        case K::Absent:
            return "";
        case K::Blank:
            return "<c r=\"" + ref + "\" s=\"1\"/>";
        case K::Text:
            return open + " t=\"s\"><v>" + string_index(cell.text) + "</v></c>";
        case K::Number:
            return open + " t=\"n\"><v>" + number_text(cell.number) + "</v></c>";
        case K::Boolean:
            return open + " t=\"b\"><v>" + (cell.boolean ? "1" : "0") + "</v></c>";
        case K::Error:
            return open + " t=\"e\"><v>" + error_text(cell.error) + "</v></c>";
        case K::Formula:
            switch (cell.result) {
                case R::Number:
                    return open + "><f>1</f><v>" + number_text(cell.number) + "</v></c>";
                case R::Text:
                case R::EmptyText:
                    return open + " t=\"str\"><f>\"\"</f><v>" + xml_escaped(cell.text) + "</v></c>";
                case R::Boolean:
                    return open + " t=\"b\"><f>TRUE</f><v>" + (cell.boolean ? "1" : "0") +
                           "</v></c>";
                case R::Error:
                    return open + " t=\"e\"><f>NA()</f><v>" + error_text(cell.error) + "</v></c>";
            }
    }
    return "";
}

}  // namespace

std::vector<std::uint8_t> write_xlsx_table(const WorkbookSpec& table, XlsxTableOptions options) {
    XlsxBook book{.deflate = options.deflate};
    std::unordered_map<std::string, std::size_t> shared;
    auto string_index = [&](const std::string& text) {
        auto [it, added] = shared.try_emplace(text, book.shared_strings.size());
        if (added)
            book.shared_strings.push_back(options.libreoffice_shape
                                              ? libreoffice_runs(text)
                                              : "<t xml:space=\"preserve\">" + xml_escaped(text) +
                                                    "</t>");
        return std::to_string(it->second);
    };
    const std::string row_attrs =
        options.libreoffice_shape ? " customFormat=\"false\" ht=\"12.8\" hidden=\"false\" "
                                    "customHeight=\"false\" outlineLevel=\"0\" collapsed=\"false\""
                                  : "";
    const std::string cell_attrs = options.libreoffice_shape ? " s=\"0\"" : "";
    for (std::size_t s = 0; s < table.sheets.size(); ++s) {
        const SheetSpec& sheet = table.sheets[s];
        XlsxSheet out{.name = sheet.name};
        if (sheet.kind == SheetKind::Chart) out.kind = XlsxSheetKind::Chart;
        std::size_t rows = row_count(sheet);
        if (s == 0 && sheet.rows.size() > 1) rows = std::max(rows, options.repeat_to_rows);
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& cells = row_at(sheet, r);
            std::string row;
            for (std::size_t c = 0; c < cells.size(); ++c)
                row += cell_xml(cells[c], cell_ref(r, c), cell_attrs, string_index);
            if (!row.empty())
                out.rows +=
                    "<row r=\"" + std::to_string(r + 1) + "\"" + row_attrs + ">" + row + "</row>";
        }
        book.sheets.push_back(std::move(out));
    }
    return write_xlsx(book);
}

}  // namespace testsupport
