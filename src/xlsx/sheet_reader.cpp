#include "sheet_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "sheet/format_error.h"
#include "text.h"

namespace xlsx {

namespace {

using Token = XmlReader::Token;

constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kArenaBlock = 64 << 10;

std::string cell_name(std::size_t row_number, std::size_t column) {
    std::string letters;
    for (std::size_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row_number);
}

std::optional<std::size_t> parse_index(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return v;
}

}  // namespace

std::string_view TextBlocks::store(std::string_view text) {
    if (text.empty()) return {"", 0};
    while (block_ < blocks_.size() && sizes_[block_] - used_ < text.size()) {
        ++block_;
        used_ = 0;
    }
    if (block_ == blocks_.size()) {
        const std::size_t size = std::max(kArenaBlock, text.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        sizes_.push_back(size);
        used_ = 0;
    }
    char* at = blocks_[block_].get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
}

void TextBlocks::clear() {
    // Keep the first block for the next row; a row with long texts gives the rest back.
    blocks_.resize(std::min<std::size_t>(blocks_.size(), 1));
    sizes_.resize(blocks_.size());
    block_ = 0;
    used_ = 0;
}

SheetRowReader::SheetRowReader(const ZipEntry& part, const SharedStringTable& strings,
                               bool date1904)
    : stream_(part), xml_(stream_), strings_(strings), date1904_(date1904) {
    stream_.read_ahead();
}

const sheet::Row* SheetRowReader::next() {
    if (error_ || finished_) return nullptr;
    try {
        if (!pending_) {
            if (!read_row()) {
                finished_ = true;
                // Read the rest of the part, so that its XML, its size and its CRC are checked.
                while (xml_.next() != Token::EndOfInput) {
                }
                // The rest of the shared strings is read and checked too.
                if (auto failure = strings_.failure()) error_ = std::move(failure);
                return nullptr;
            }
            pending_ = true;
        }
        if (next_index_ + 1 < last_row_number_) {
            empty_row_.index = next_index_++;
            return &empty_row_;
        }
        pending_ = false;
        row_.index = next_index_++;
        row_.cells = std::span<const sheet::Cell>(cells_.data(), width_);
        return &row_;
    } catch (const sheet::FormatError& e) {
        fail_with(sheet::Error{e.kind(), e.what()});
    } catch (const std::bad_alloc&) {
        fail_with(sheet::Error{sheet::ErrorKind::TooLarge, "the sheet is too large to read"});
    } catch (const std::length_error&) {
        fail_with(sheet::Error{sheet::ErrorKind::TooLarge, "the sheet is too large to read"});
    }
    return nullptr;
}

void SheetRowReader::fail_with(sheet::Error error) {
    // Damaged shared strings are the reason, whatever the sheet holds: they may be what the
    // sheet's reading stumbled over.
    error_ = strings_.failure().value_or(std::move(error));
}

bool SheetRowReader::find_sheet_data() {
    for (auto t = xml_.next(); t != Token::EndOfInput; t = xml_.next()) {
        if (t == Token::Start && xml_.name() == "sheetData") {
            sheet_data_depth_ = xml_.depth();
            return true;
        }
    }
    return false;  // a sheet without cells
}

// Reads <row> elements until one holds a value; false at the end of <sheetData>.
bool SheetRowReader::read_row() {
    if (sheet_data_depth_ == 0 && !find_sheet_data()) return false;
    for (;;) {
        const Token t = xml_.next();
        if (t == Token::EndOfInput || (t == Token::End && xml_.depth() < sheet_data_depth_))
            return false;
        if (t != Token::Start) continue;
        if (xml_.name() != "row") {
            xml_.skip_element();
            continue;
        }
        bool numbered = false;
        const std::string_view r = xml_.attribute("r", &numbered);
        std::size_t number = last_row_number_ + 1;
        if (numbered) {
            const auto parsed = parse_row_number(r);
            if (!parsed)
                sheet::fail(xml_.part() + " is damaged: row number \"" + std::string(r) +
                            "\" is not one from 1 to 1,048,576");
            number = *parsed;
        } else if (number > kMaxRows) {
            sheet::fail(xml_.part() + " has more than 1,048,576 rows");
        }
        if (number <= last_row_number_)
            sheet::fail(xml_.part() + " is damaged: row " + std::to_string(number) +
                        " comes after row " + std::to_string(last_row_number_) +
                        " (rows must go forward)");
        last_row_number_ = number;

        cells_.clear();
        arena_.clear();
        const std::size_t row_depth = xml_.depth();
        std::size_t column = SIZE_MAX;  // the column of the last cell read, none yet
        for (;;) {
            const Token c = xml_.next();
            if (c == Token::End && xml_.depth() < row_depth) break;
            if (c == Token::EndOfInput) return false;
            if (c != Token::Start) continue;
            if (xml_.name() == "c")
                read_cell(number, column);
            else
                xml_.skip_element();
        }
        width_ = cells_.size();
        while (width_ > 0 && cells_[width_ - 1].kind == sheet::CellKind::Empty) --width_;
        if (width_ > 0) return true;
    }
}

void SheetRowReader::read_cell(std::size_t row_number, std::size_t& column) {
    bool has_ref = false;
    const std::string_view ref = xml_.attribute("r", &has_ref);
    if (has_ref) {
        const auto parsed = parse_column(ref);
        if (!parsed)
            sheet::fail(xml_.part() + " is damaged: cell reference \"" + std::string(ref) +
                        "\" in row " + std::to_string(row_number) +
                        " is not a cell from A1 to XFD1048576");
        column = *parsed;
    } else {
        column = column == SIZE_MAX ? 0 : column + 1;
        if (column >= kMaxColumns)
            sheet::fail(xml_.part() + " has more than 16,384 columns in row " +
                        std::to_string(row_number));
    }
    // The type outlives the tokens below only as a copy: views die with the next token.
    char type[16] = "n";
    bool typed = false;
    const std::string_view t = xml_.attribute("t", &typed);
    if (typed) {
        if (t.size() >= sizeof type)
            bad_cell(row_number, column, "has the unknown type \"" + std::string(t) + "\"");
        std::memcpy(type, t.data(), t.size());
        type[t.size()] = '\0';
    }

    bool has_value = false;
    value_.clear();
    const std::size_t depth = xml_.depth();
    for (;;) {
        const Token tok = xml_.next();
        if (tok == Token::End && xml_.depth() < depth) break;
        if (tok != Token::Start) continue;
        if (xml_.name() == "v" || xml_.name() == "is") {
            has_value = true;
            if (!(xml_.name() == "v" ? read_value(value_) : read_inline(value_)))
                too_long(row_number, column);
        } else if (xml_.name() == "f") {
            xml_.skip_simple_element();
        } else {
            xml_.skip_element();  // <extLst>
        }
    }
    const sheet::Cell cell = make_cell(type, has_value, value_, row_number, column);
    // A blank past the row's cells changes nothing (the row ends at its last value); storing
    // it would let a sheet of formatted blanks at XFD cost 16,384 cells a row.
    if (column >= cells_.size()) {
        if (cell.kind == sheet::CellKind::Empty) return;
        cells_.resize(column + 1);
    }
    cells_[column] = cell;
}

// The text of the element just started, up to its end, its CDATA sections joined and its
// comments left out; false, and read no further, once it passes what one cell can hold.
bool SheetRowReader::read_value(std::string& out) {
    out.clear();
    const std::size_t depth = xml_.depth();
    for (;;) {
        const Token t = xml_.next();
        if (t == Token::Text) {
            out += xml_.text();
            if (out.size() > kMaxCellRawBytes) return false;
        } else if (t == Token::Start) {
            xml_.skip_element();
        } else if (xml_.depth() < depth) {
            return true;
        }
    }
}

// An inline string <is>: the <t> texts directly in it or in its runs, not its phonetic guide;
// false once they pass what one cell can hold.
bool SheetRowReader::read_inline(std::string& out) {
    out.clear();
    const std::size_t depth = xml_.depth();
    std::string piece;
    for (;;) {
        const Token t = xml_.next();
        if (t == Token::End && xml_.depth() < depth) return true;
        if (t != Token::Start) continue;
        if (xml_.name() == "t") {
            if (!read_value(piece)) return false;
            out += piece;
            if (out.size() > kMaxCellRawBytes) return false;
        } else if (xml_.name() == "rPr") {
            xml_.skip_simple_element();
        } else if (xml_.name() != "r") {
            xml_.skip_element();  // <rPh>, <phoneticPr>
        }
    }
}

std::string_view SheetRowReader::stored_text(std::string_view text, std::size_t row_number,
                                             std::size_t column) {
    if (has_escapes(text)) {
        decode_escapes(text, decoded_);
        text = decoded_;
    }
    if (!valid_utf8(text)) sheet::fail(xml_.part() + " holds text that is not UTF-8");
    if (too_long_for_a_cell(text)) too_long(row_number, column);
    return arena_.store(text);
}

void SheetRowReader::bad_cell(std::size_t row_number, std::size_t column,
                              const std::string& what) const {
    sheet::fail(xml_.part() + " is damaged: cell " + cell_name(row_number, column) + " " + what);
}

void SheetRowReader::too_long(std::size_t row_number, std::size_t column,
                              const std::string& shared) const {
    sheet::fail(sheet::ErrorKind::TooLarge,
                xml_.part() + ": cell " + cell_name(row_number, column) + shared +
                    " holds more than 65,535 characters, more than a cell can hold");
}

sheet::Cell SheetRowReader::make_cell(std::string_view type, bool has_value, std::string_view value,
                                      std::size_t row_number, std::size_t column) {
    if (type == "str" || type == "inlineStr")
        return has_value ? sheet::Cell::make_text(stored_text(value, row_number, column))
                         : sheet::Cell{};
    // Every other type holds no value when <v> is missing or empty (a formatted blank cell).
    if (!has_value || value.empty()) return sheet::Cell{};
    if (type == "s") {
        const auto index = parse_index(value);
        if (!index || !strings_.has(*index))
            bad_cell(row_number, column,
                     "refers to shared string " + std::string(value) + ", but the table holds " +
                         std::to_string(strings_.size()));
        if (strings_.too_long(*index))
            too_long(row_number, column, " (shared string " + std::to_string(*index) + ")");
        return sheet::Cell::make_shared_text(strings_[*index], static_cast<std::uint32_t>(*index));
    }
    if (type == "n") {
        const auto v = parse_number(value);
        if (!v) bad_cell(row_number, column, "holds \"" + std::string(value) + "\", not a number");
        return sheet::Cell::make_number(*v);
    }
    if (type == "b") {
        if (value == "1" || value == "true") return sheet::Cell::make_boolean(true);
        if (value == "0" || value == "false") return sheet::Cell::make_boolean(false);
        bad_cell(row_number, column, "holds \"" + std::string(value) + "\", not a boolean");
    }
    if (type == "e") {
        // Error values newer than the binary format (#SPILL!, #CALC!, ...) have no code of
        // their own there; Excel shows them in old files as #VALUE!.
        return sheet::Cell::make_error(
            sheet::error_code_of(value).value_or(sheet::ErrorCode::Value));
    }
    if (type == "d") {
        const auto v = iso_date_serial(value, date1904_);
        if (!v) bad_cell(row_number, column, "holds \"" + std::string(value) + "\", not a date");
        return sheet::Cell::make_number(*v);
    }
    bad_cell(row_number, column, "has the unknown type \"" + std::string(type) + "\"");
}

}  // namespace xlsx
