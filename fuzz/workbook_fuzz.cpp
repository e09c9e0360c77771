// Opens arbitrary bytes as a workbook and reads every row of every sheet, every byte of every
// text and every sheet name included: taking only a text's size would let an over-read pass.
// Each sheet is read once in one walk and again in stretches, as the check reads it: both must
// give the same rows and the same error. The bytes are also decoded as UTF-16 text by every
// version of the decoder that this processor runs, which must give the plain version's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utf16.h"
#include "xls/workbook.h"

namespace {

struct Hash {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (const char c : bytes)
            value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    void add(std::uint64_t number) {
        char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        add(std::string_view(bytes, sizeof bytes));
    }
};

[[noreturn]] void mismatch(std::string_view what, std::string_view against) {
    std::fprintf(stderr, "%.*s differs from %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(against.size()), against.data());
    std::abort();
}

// A row copied out of its reader's buffer, to compare readings of the same sheet.
struct CellCopy {
    sheet::CellKind kind;
    std::uint64_t number_bits;
    std::string text;
    bool operator==(const CellCopy&) const = default;
};
struct RowCopy {
    std::size_t index;
    std::vector<CellCopy> cells;
    bool operator==(const RowCopy&) const = default;
};
struct Reading {
    std::vector<RowCopy> rows;
    std::optional<sheet::Error> error;
};

// Reads the readers one after the other, as the check joins its stretches; the first one that
// fails gives the reading's error, as it gives the check's.
Reading read_in_order(std::span<const std::unique_ptr<sheet::RowReader>> readers) {
    Reading out;
    for (const auto& reader : readers) {
        while (const sheet::Row* row = reader->next()) {
            RowCopy& copy = out.rows.emplace_back(RowCopy{row->index, {}});
            for (const sheet::Cell& cell : row->cells) {
                std::uint64_t bits;
                std::memcpy(&bits, &cell.number, sizeof bits);
                copy.cells.push_back({cell.kind, bits, std::string(cell.text)});
            }
        }
        if (reader->error()) {
            out.error = reader->error();
            return out;
        }
    }
    return out;
}

Reading read_sheet(const xls::XlsWorkbook& workbook, std::size_t sheet, std::size_t stretches) {
    std::vector<std::unique_ptr<sheet::RowReader>> readers;
    if (stretches == 1) {
        auto whole = workbook.rows(sheet);
        if (!whole) return {{}, whole.error()};
        readers.push_back(std::move(*whole));
    } else {
        auto parts = workbook.row_parts(sheet, stretches);
        if (!parts) return {{}, parts.error()};
        readers = std::move(*parts);
    }
    return read_in_order(readers);
}

// A sheet found damaged gives the check nothing but the reason, so the rows are compared only
// when both readings read the sheet to its end.
bool same_reading(const Reading& a, const Reading& b) {
    if (a.error.has_value() != b.error.has_value()) return false;
    if (a.error) return a.error->kind == b.error->kind && a.error->message == b.error->message;
    return a.rows == b.rows;
}

// The bytes as UTF-16LE units, in pieces whose lengths the bytes give too, decoded by every
// version; each piece has exactly the room the decoders ask for.
void compare_utf16_versions(std::span<const std::uint8_t> bytes, Hash& hash) {
    static const auto versions = sheet::runnable(xls::utf16_decode_versions());
    const std::size_t count = bytes.size() / 2;
    std::string plain;
    for (const auto& version : versions) {
        std::string decoded;
        std::uint16_t pending = 0;
        for (std::size_t at = 0; at < count;) {
            const std::size_t n = std::min<std::size_t>(count - at, 1 + bytes[2 * at] % 50);
            auto room = std::make_unique<char[]>(xls::utf16_decode_room(n));
            const char* end = version.run(bytes.data() + 2 * at, n, room.get(), pending);
            decoded.append(room.get(), static_cast<std::size_t>(end - room.get()));
            at += n;
        }
        decoded += static_cast<char>(pending >> 8);
        decoded += static_cast<char>(pending & 0xFF);
        if (&version == &versions.front())
            plain = decoded;
        else if (decoded != plain)
            mismatch("UTF-16 decoding", version.name);
    }
    hash.add(plain);
}

// Where the hash goes, so that none of the reading is optimised away.
volatile std::uint64_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Hash hash;
    compare_utf16_versions({data, size}, hash);
    auto workbook = xls::XlsWorkbook::from_bytes(std::span<const std::uint8_t>(data, size));
    if (!workbook) {
        g_sink = hash.value;
        return 0;
    }
    for (const auto& name : workbook->sheet_names()) hash.add(name);
    for (std::size_t s = 0; s < workbook->sheet_count(); ++s) {
        const Reading whole = read_sheet(*workbook, s, 1);
        for (const RowCopy& row : whole.rows) {
            hash.add(row.index);
            for (const CellCopy& cell : row.cells) {
                hash.add(static_cast<std::uint64_t>(cell.kind));
                hash.add(cell.number_bits);
                hash.add(cell.text);
            }
        }
        for (const std::size_t stretches : {2, 3, 8})
            if (!same_reading(whole, read_sheet(*workbook, s, stretches)))
                mismatch("a sheet read in stretches", "one walk");
    }
    g_sink = hash.value;
    return 0;
}
