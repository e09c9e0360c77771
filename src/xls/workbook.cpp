#include "xls/workbook.h"

#include <new>
#include <stdexcept>

#include "compound_file.h"
#include "record_stream.h"
#include "sheet/format_error.h"
#include "sheet/input_file.h"
#include "sheet_rows.h"
#include "workbook_data.h"

namespace xls {

struct WorkbookBuilder {
    static XlsWorkbook build(sheet::ByteSource& source) {
        CompoundFile cfb(source);
        const DirectoryEntry* entry = cfb.find_root_stream("Workbook");
        int biff = 8;
        if (entry == nullptr) {
            entry = cfb.find_root_stream("Book");
            biff = 5;
        }
        if (entry == nullptr) {
            if (cfb.find_root_stream("EncryptedPackage") != nullptr)
                sheet::fail(
                    sheet::ErrorKind::Encrypted,
                    "the file is a password-protected .xlsx workbook, not a legacy .xls workbook");
            sheet::fail(sheet::ErrorKind::OtherFormat,
                        "the compound file holds no workbook stream (not an .xls file?)");
        }
        XlsWorkbook wb;
        WorkbookData& data = *wb.data_;
        data.stream = cfb.read_stream(*entry);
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
