/*
 * Finds out which sheets a workbook lists and which parts its relationships lead to. Both readers
 * pull XML tokens from a PartStream and pick out the start tags they need, wherever these are
 * nested. A listed sheet carries only a relationship id; matching it against the ids from
 * read_relationships gives the part name, which resolve_target has already brought to the form
 * used for lookup in the archive.
 */
#include "package.h"

#include "part_stream.h"
#include "sheet/format_error.h"
#include "text.h"
#include "xml_reader.h"

namespace xlsx {

namespace {

std::string folder_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// One pass, so a decoded '%' does not start another escape: "%2541" gives "%41". A '%' without two
// hex digits after it is kept as it stands.
std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) {
            // Setting bit 0x20 folds upper-case letters to lower case, so 'F' and 'f' both give
            // 15.
            return c >= '0' && c <= '9'                     ? c - '0'
                   : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                            : -1;
        };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool truthy(std::string_view v) {
    return v == "1" || v == "true";
}

}  // namespace

// Decoding comes before splitting, so an escaped slash or dot acts as a plain one. From
// "xl/workbook.xml", the target "../xl/x.xml" becomes "xl/../xl/x.xml" and then "xl/x.xml".
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string path = percent_decoded(target);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    else
        path = folder_of(source_part) + path;
    // Drop "." segments and let ".." remove the segment before it.
    std::vector<std::string_view> segments;
    // The segments are views into path, which must stay unchanged until they are joined.
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // A ".." with nothing left to remove is dropped, so the result never climbs above the
            // package root.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::string out;
    for (std::string_view seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

std::vector<Relationship> read_relationships(const ZipArchive& zip, std::string_view part) {
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part name gives
    // "_rels/.rels", the relationships of the package itself.
    std::string rels_name = folder_of(part) + "_rels/";
    const auto slash = part.rfind('/');
    rels_name += part.substr(slash == std::string_view::npos ? 0 : slash + 1);
    rels_name += ".rels";
    const ZipEntry* entry = zip.find(rels_name);
    std::vector<Relationship> out;
    if (!entry) return out;
    PartStream stream(*entry);
    XmlReader xml(stream);
    for (auto t = xml.next(); t != XmlReader::Token::EndOfInput; t = xml.next()) {
        if (t != XmlReader::Token::Start || xml.name() != "Relationship") continue;
        Relationship r;
        r.id = xml.attribute("Id");
        const std::string_view type = xml.attribute("Type");
        // Without a slash, npos + 1 wraps to 0 and the whole type is kept.
        r.kind = type.substr(type.rfind('/') + 1);
        if (xml.attribute("TargetMode") != "External")
            r.target = resolve_target(part, xml.attribute("Target"));
        out.push_back(std::move(r));
    }
    return out;
}

WorkbookPart read_workbook_part(const ZipEntry& entry) {
    PartStream stream(entry);
    XmlReader xml(stream);
    WorkbookPart wb;
    for (auto t = xml.next(); t != XmlReader::Token::EndOfInput; t = xml.next()) {
        if (t != XmlReader::Token::Start) continue;
        if (xml.name() == "workbookPr") {
            wb.date1904 = truthy(xml.attribute("date1904"));
        } else if (xml.name() == "sheet") {
            ListedSheet s{std::string(xml.attribute("name")), std::string(xml.attribute("id"))};
            if (!valid_utf8(s.name))
                sheet::fail(entry.name + " names a sheet in text that is not UTF-8");
            wb.sheets.push_back(std::move(s));
        } else if (xml.name() == "sheetData") {
            // Fails here because a worksheet would otherwise pass as a workbook with no sheets.
            sheet::fail(sheet::ErrorKind::OtherFormat,
                        entry.name + " is a worksheet, not a workbook part");
        }
    }
    return wb;
}

}  // namespace xlsx
