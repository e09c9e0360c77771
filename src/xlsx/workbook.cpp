/*
 * Turns the bytes of a workbook file into a list of sheets that can be read row by row. Opening
 * from a path and opening from memory both end in read(), which runs load() and turns its
 * exceptions into an error result. load() decrypts if needed, opens the zip archive, finds the
 * workbook part and follows its relationships to the shared strings and the sheets. Rows are not
 * parsed there: rows() makes a reader for one sheet on request, and the readers draw on the same
 * string table and date system.
 */
#include "xlsx/workbook.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "encrypted_package.h"
#include "package.h"
#include "shared_strings.h"
#include "sheet/format_error.h"
#include "sheet/input_file.h"
#include "sheet_reader.h"
#include "zip_archive.h"

namespace xlsx {

namespace {

// Larger than any workbook a spreadsheet program saves; refused before it is read.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{2} << 30;

// Refuses, with its reason, a file that is not a zip archive.
void check_container(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};
    if (b.empty()) sheet::fail(sheet::ErrorKind::OtherFormat, "the file is empty");
    // The size test comes first so that memcmp never reads past the end of a shorter file.
    if (b.size() >= 8 && std::memcmp(b.data(), kCompoundFile, 8) == 0) {
        if (holds_encrypted_package(b))
            sheet::fail(
                sheet::ErrorKind::Encrypted,
                "the workbook is encrypted (password-protected): save it without a password");
        sheet::fail(sheet::ErrorKind::OtherFormat,
                    "a legacy .xls workbook (BIFF) saved under an .xlsx name: rename it .xls");
    }
    if (!looks_like_zip(b))
        sheet::fail(sheet::ErrorKind::OtherFormat,
                    "not a zipped XML workbook (.xlsx): no zip archive");
}

// The part name of the workbook, or a refusal saying what the archive is instead.
std::string find_workbook_part(const ZipArchive& zip) {
    // A relationship counts only if its target is in the archive; otherwise the search goes on to
    // the usual part name.
    for (const Relationship& r : read_relationships(zip, ""))
        if (r.kind == "officeDocument" && zip.find(r.target)) return r.target;
    if (zip.find("xl/workbook.xml")) return "xl/workbook.xml";
    // From here on there is no workbook to return, and the tests only choose the message. The last
    // call ends a function that returns a string, so sheet::fail must not return.
    if (zip.find("xl/workbook.bin"))
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "a binary Excel workbook (.xlsb), which is not read: save it as .xlsx");
    if (zip.find("content.xml") && zip.find("mimetype"))
        sheet::fail(sheet::ErrorKind::OtherFormat,
                    "an OpenDocument spreadsheet (.ods), not an .xlsx workbook: save it as .xlsx");
    if (zip.find("[Content_Types].xml"))
        sheet::fail("the archive has no workbook part (xl/workbook.xml): the workbook is damaged");
    sheet::fail(sheet::ErrorKind::OtherFormat, "a zip archive that holds no workbook");
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(sheet::LargeBuffer bytes) : bytes_(std::move(bytes)) {}

// Defined where ZipArchive and SharedStringTable are complete types, which unique_ptr needs to
// delete them.
XlsxWorkbook::~XlsxWorkbook() = default;

void XlsxWorkbook::load() {
    // Decryption replaces bytes_ before anything is built on it; the container check and the
    // archive then see the decrypted bytes.
    if (holds_encrypted_package(bytes_.bytes())) bytes_ = decrypt_package(bytes_.bytes());
    check_container(bytes_.bytes());
    zip_ = std::make_unique<ZipArchive>(bytes_.bytes());
    const std::string workbook_part = find_workbook_part(*zip_);
    // The dereference relies on find_workbook_part returning only names that it has found in the
    // archive.
    const WorkbookPart wb = read_workbook_part(*zip_->find(workbook_part));
    date1904_ = wb.date1904;

    const std::vector<Relationship> rels = read_relationships(*zip_, workbook_part);
    std::string strings_part;
    // With several such relationships the last one wins.
    for (const Relationship& r : rels)
        if (r.kind == "sharedStrings") strings_part = r.target;
    if (strings_part.empty() && zip_->find("xl/sharedStrings.xml"))
        strings_part = "xl/sharedStrings.xml";
    // A part that is named but absent fails the whole workbook, while a workbook that names none
    // gets an empty table. Either way strings_ is set, and rows() dereferences it without a test.
    if (!strings_part.empty()) {
        const ZipEntry* entry = zip_->find(strings_part);
        if (!entry)
            sheet::fail("the shared strings part " + strings_part + " is missing from the archive");
        strings_ = std::make_unique<SharedStringTable>(*entry);
    } else {
        strings_ = std::make_unique<SharedStringTable>();
    }

    // names_, parts_ and problems_ grow together, so one index serves all three. Skipped sheets
    // take no index: a worksheet A, a chart sheet C and a sheet B with an unknown relationship
    // give names_ {A, B}, and index 1 is B, with an empty part and a problem text.
    for (const ListedSheet& sheet : wb.sheets) {
        const auto rel = std::find_if(rels.begin(), rels.end(),
                                      [&](const Relationship& r) { return r.id == sheet.rel_id; });
        if (rel == rels.end()) {
            // What kind of sheet it was is unknown; it is listed, and fails when it is read.
            names_.push_back(sheet.name);
            parts_.emplace_back();
            problems_.push_back(workbook_part + " is damaged: sheet \"" + sheet.name +
                                "\" names the relationship \"" + sheet.rel_id +
                                "\", which does not exist");
            continue;
        }
        // Chart sheets, dialog sheets and macro sheets are not sheets.
        if (rel->kind != "worksheet") continue;
        names_.push_back(sheet.name);
        parts_.push_back(rel->target);
        problems_.emplace_back();
    }
}

// If load() throws, the half-built workbook is destroyed on the way out and the caller sees only
// the error. length_error is caught beside bad_alloc because standard containers throw it when
// asked for more than their maximum size.
sheet::Result<std::unique_ptr<XlsxWorkbook>> XlsxWorkbook::read(sheet::LargeBuffer bytes) {
    try {
        std::unique_ptr<XlsxWorkbook> wb(new XlsxWorkbook(std::move(bytes)));
        wb->load();
        return wb;
    } catch (const sheet::FormatError& e) {
        return sheet::Error{e.kind(), e.what()};
    } catch (const std::bad_alloc&) {
        return sheet::Error{sheet::ErrorKind::TooLarge,
                            "the workbook is too large to read into memory"};
    } catch (const std::length_error&) {
        return sheet::Error{sheet::ErrorKind::TooLarge,
                            "the workbook is too large to read into memory"};
    }
}

sheet::Result<std::unique_ptr<XlsxWorkbook>> XlsxWorkbook::open(const std::filesystem::path& path) {
    auto bytes = sheet::read_whole_file(path, kMaxFileSize);
    if (!bytes) return bytes.error();
    return read(std::move(bytes).value());
}

sheet::Result<std::unique_ptr<XlsxWorkbook>> XlsxWorkbook::from_bytes(
    std::span<const std::uint8_t> bytes) {
    // The copy is allocated before read() is entered, outside the reach of its handlers, so
    // running out of memory here needs its own.
    try {
        sheet::LargeBuffer copy(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.data());
        return read(std::move(copy));
    } catch (const std::bad_alloc&) {
        return sheet::Error{sheet::ErrorKind::TooLarge,
                            "the workbook is too large to read into memory"};
    }
}

sheet::Result<std::unique_ptr<sheet::RowReader>> XlsxWorkbook::rows(std::size_t index) const {
    auto reader = sheet_rows(index);
    // The shared strings are read as the rows need them; damage in them is the reason a sheet
    // cannot be read, before any of the sheet's own.
    if (!reader)
        if (auto failure = strings_->failure()) return *failure;
    return reader;
}

sheet::Result<std::unique_ptr<sheet::RowReader>> XlsxWorkbook::sheet_rows(std::size_t index) const {
    if (index >= parts_.size())
        return sheet::Error{sheet::ErrorKind::NoSuchSheet, "the workbook has no sheet " +
                                                               std::to_string(index) + " (it has " +
                                                               std::to_string(parts_.size()) + ")"};
    // Tested before the lookup, because a sheet with a problem has an empty part name and would
    // otherwise be reported as a missing part.
    if (!problems_[index].empty())
        return sheet::Error{sheet::ErrorKind::Damaged, sheet::visible(problems_[index])};
    // A worksheet's part is first looked up here, not in load(), so one missing sheet leaves the
    // others readable.
    const ZipEntry* entry = zip_->find(parts_[index]);
    if (!entry)
        return sheet::Error{sheet::ErrorKind::Damaged,
                            sheet::visible("the part of sheet \"" + names_[index] + "\" (" +
                                           parts_[index] + ") is missing from the archive")};
    // Covers only the making of the reader; what it throws later, while rows are read, does not
    // pass through here.
    try {
        return std::unique_ptr<sheet::RowReader>(
            std::make_unique<SheetRowReader>(*entry, *strings_, date1904_));
    } catch (const sheet::FormatError& e) {
        return sheet::Error{e.kind(), e.what()};
    } catch (const std::bad_alloc&) {
        return sheet::Error{sheet::ErrorKind::TooLarge, "the sheet is too large to read"};
    }
}

// Gives 0 as long as load() has not set the table.
std::size_t XlsxWorkbook::shared_text_bytes() const {
    return strings_ ? strings_->text_bytes() : 0;
}

}  // namespace xlsx
