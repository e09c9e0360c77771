#include "xls/workbook.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>

#include "cfb/compound_file.h"
#include "record_stream.h"
#include "sheet/format_error.h"
#include "sheet/input_file.h"
#include "sheet_rows.h"
#include "workbook_data.h"

namespace xls {

namespace {

bool contains(std::span<const std::uint8_t> bytes, std::string_view what) {
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

// Explains what a file that is no compound file seems to be instead.
[[noreturn]] void refuse_foreign(sheet::ByteSource& source, std::span<const std::uint8_t> head) {
    if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) {
        // The central directory at the end names the parts.
        const std::uint64_t tail = std::min<std::uint64_t>(source.size(), 1 << 20);
        std::vector<std::uint8_t> end(static_cast<std::size_t>(tail));
        source.read(source.size() - tail, end.data(), end.size());
        if (contains(end, "xl/workbook."))
            sheet::fail(sheet::ErrorKind::OtherFormat,
                        "a zipped XML workbook saved under an .xls name: rename it .xlsx");
        if (contains(head, "application/vnd.oasis.opendocument.spreadsheet"))
            sheet::fail(
                sheet::ErrorKind::OtherFormat,
                "the file is an OpenDocument spreadsheet (.ods), not a legacy .xls workbook");
        sheet::fail(sheet::ErrorKind::OtherFormat,
                    "the file is a zip archive, not a legacy .xls workbook");
    }
    if (head.size() >= 4 && head[0] == 0x09 && (head[1] <= 0x08) && (head[1] % 2 == 0) &&
        head[2] != 0 && head[3] == 0) {
        if (head[1] == 0x08)
            sheet::fail(sheet::ErrorKind::Unsupported,
                        "the file is a bare BIFF5/BIFF8 record stream without its compound-file "
                        "container, which is not supported; save it as an Excel 97-2003 workbook");
        sheet::fail(sheet::ErrorKind::Unsupported,
                    "the file is a stand-alone BIFF2-4 worksheet, which is not supported; "
                    "save it as an Excel 97-2003 workbook");
    }
    sheet::fail(sheet::ErrorKind::OtherFormat,
                "the file is not a legacy .xls workbook (no compound-file signature)");
}

// Refuses, with its reason, a file that is no compound file.
void check_container(sheet::ByteSource& source) {
    if (source.size() == 0) sheet::fail("the file is empty");
    std::uint8_t head[512];
    const std::size_t head_len =
        static_cast<std::size_t>(std::min<std::uint64_t>(512, source.size()));
    source.read(0, head, head_len);
    if (!cfb::has_signature({head, head_len})) refuse_foreign(source, {head, head_len});
}

}  // namespace

struct WorkbookBuilder {
    static XlsWorkbook build(sheet::ByteSource& source) {
        check_container(source);
        cfb::CompoundFile container(source);
        const cfb::DirectoryEntry* entry = container.find_root_stream("Workbook");
        int biff = 8;
        if (entry == nullptr) {
            entry = container.find_root_stream("Book");
            biff = 5;
        }
        if (entry == nullptr) {
            if (container.find_root_stream("EncryptedPackage") != nullptr)
                sheet::fail(
                    sheet::ErrorKind::Encrypted,
                    "the file is a password-protected .xlsx workbook, not a legacy .xls workbook");
            sheet::fail(sheet::ErrorKind::OtherFormat,
                        "the compound file holds no workbook stream (not an .xls file?)");
        }
        XlsWorkbook wb;
        WorkbookData& data = *wb.data_;
        data.stream = container.read_stream(*entry);
        // The BOF's version decides, not the stream's name.
        const auto head = data.stream.bytes();
        if (head.size() >= 6 && get_u16(head, 0) == 0x0809)
            biff = get_u16(head, 4) >= 0x0600 ? 8 : 5;
        data.biff = biff;
        read_globals(data);
        for (const BiffSheet& s : data.sheets) wb.names_.push_back(s.name);
        return wb;
    }
};

namespace {

sheet::Result<XlsWorkbook> read(sheet::ByteSource& source) {
    try {
        return WorkbookBuilder::build(source);
    } catch (const sheet::FormatError& e) {
        return e.error();
    } catch (const std::bad_alloc&) {
        return sheet::Error{sheet::ErrorKind::TooLarge,
                            "the workbook is too large to read into memory"};
    } catch (const std::length_error&) {
        return sheet::Error{sheet::ErrorKind::TooLarge,
                            "the workbook is too large to read into memory"};
    }
}

}  // namespace

XlsWorkbook::XlsWorkbook() : data_(std::make_unique<WorkbookData>()) {}
XlsWorkbook::XlsWorkbook(XlsWorkbook&&) noexcept = default;
XlsWorkbook& XlsWorkbook::operator=(XlsWorkbook&&) noexcept = default;
XlsWorkbook::~XlsWorkbook() = default;

sheet::Result<XlsWorkbook> XlsWorkbook::open(const std::filesystem::path& path) {
    auto file = sheet::InputFile::open(path);
    if (!file) return file.error();
    return read(**file);
}

sheet::Result<XlsWorkbook> XlsWorkbook::from_bytes(std::span<const std::uint8_t> bytes) {
    sheet::MemorySource source(bytes);
    return read(source);
}

int XlsWorkbook::biff_version() const {
    return data_->biff;
}

namespace {

sheet::Result<const BiffSheet*> sheet_entry(const WorkbookData& data, std::size_t index) {
    if (index >= data.sheets.size())
        return sheet::Error{sheet::ErrorKind::NoSuchSheet,
                            "the workbook has no sheet " + std::to_string(index) + " (it has " +
                                std::to_string(data.sheets.size()) + ")"};
    const BiffSheet& sheet = data.sheets[index];
    if (sheet.problem) return *sheet.problem;
    return &sheet;
}

}  // namespace

sheet::Result<std::unique_ptr<sheet::RowReader>> XlsWorkbook::rows(std::size_t index) const {
    auto sheet = sheet_entry(*data_, index);
    if (!sheet) return sheet.error();
    return std::unique_ptr<sheet::RowReader>(std::make_unique<SheetRows>(*data_, (*sheet)->offset));
}

sheet::Result<std::vector<std::unique_ptr<sheet::RowReader>>> XlsWorkbook::row_parts(
    std::size_t index, std::size_t parts) const {
    auto sheet = sheet_entry(*data_, index);
    if (!sheet) return sheet.error();
    std::vector<std::unique_ptr<sheet::RowReader>> readers;
    try {
        const SheetSurvey survey = survey_sheet(*data_, (*sheet)->offset, parts);
        if (survey.ordered) {
            for (const SheetPart& part : survey.parts)
                readers.push_back(std::make_unique<SheetRows>(*data_, part));
            return readers;
        }
    } catch (const sheet::FormatError& e) {
        return e.error();
    }
    // Cells out of order are gathered whole and sorted by one reader.
    readers.push_back(std::make_unique<SheetRows>(*data_, (*sheet)->offset));
    return readers;
}

}  // namespace xls
