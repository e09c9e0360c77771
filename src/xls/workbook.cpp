#include "xls/workbook.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "xls/compound_file.h"
#include "xls/format_error.h"
#include "xls/parser.h"

namespace xls {

struct WorkbookBuilder {
    static Workbook build(ByteSource& source) {
        CompoundFile cfb(source);
        const DirectoryEntry* entry = cfb.find_root_stream("Workbook");
        int biff = 8;
        if (entry == nullptr) {
            entry = cfb.find_root_stream("Book");
            biff = 5;
        }
        if (entry == nullptr)
            fail("the compound file holds no workbook stream (not an .xls file?)");
        StreamReader stream = cfb.open_stream(*entry);
        // The BOF's version decides, not the stream's name.
        if (stream.size() >= 6) {
            auto head = stream.view(0, 6);
            if (get_u16(head, 0) == 0x0809) biff = get_u16(head, 4) >= 0x0600 ? 8 : 5;
        }
        Parser parser(stream, biff);
        parser.parse_globals();
        Workbook wb;
        wb.biff_version_ = biff;
        wb.sheets_ = parser.parse_sheets();
        wb.names_ = parser.sheet_names();
        return wb;
    }
};

namespace {

Result<Workbook> read(ByteSource& source) {
    try {
        return WorkbookBuilder::build(source);
    } catch (const FormatError& e) {
        return Error{ErrorKind::Damaged, e.what()};
    } catch (const std::bad_alloc&) {
        return Error{ErrorKind::TooLarge, "the workbook is too large to read into memory"};
    } catch (const std::length_error&) {
        return Error{ErrorKind::TooLarge, "the workbook is too large to read into memory"};
    }
}

}  // namespace

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
    try {
        FileSource source(path);
        return read(source);
    } catch (const FormatError& e) {
        return Error{ErrorKind::Damaged, e.what()};
    }
}

Result<Workbook> Workbook::from_bytes(std::span<const std::uint8_t> bytes) {
    MemorySource source(bytes);
    return read(source);
}

Result<Sheet> Workbook::sheet(std::size_t index) const {
    if (index >= sheets_.size())
        return Error{ErrorKind::NoSuchSheet, "the workbook has no sheet " + std::to_string(index) +
                                                 " (it has " + std::to_string(sheets_.size()) +
                                                 ")"};
    return sheets_[index];
}

}  // namespace xls
