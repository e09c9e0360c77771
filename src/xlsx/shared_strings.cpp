#include "shared_strings.h"

#include <algorithm>
#include <cstring>

#include "part_stream.h"
#include "sheet/format_error.h"
#include "text.h"
#include "xml_reader.h"

namespace xlsx {

// An <si> holds its text in one <t>, or in runs <r> each with a <t>; the phonetic guide <rPh>
// also holds <t> elements that are not part of the value.
SharedStringTable::SharedStringTable(const ZipEntry& entry) {
    using Token = XmlReader::Token;
    PartStream stream(entry);
    stream.read_ahead();
    XmlReader xml(stream);
    chars_ = sheet::LargeBuffer(static_cast<std::size_t>(entry.size));
    std::string decoded;
    std::size_t item_start = 0;  // where the open <si>'s text starts in chars_
    std::size_t si_depth = 0;    // depth of the open <si>, 0 outside
    std::size_t t_depth = 0;     // depth of an open <t> that counts, 0 outside
    std::size_t skip_depth = 0;  // depth of an open <rPh>, 0 outside
    bool too_long = false;       // the open <si> passed what one cell can hold
    for (auto tok = xml.next(); tok != Token::EndOfInput; tok = xml.next()) {
        if (tok == Token::Start) {
            const std::string_view name = xml.name();
            if (si_depth == 0) {
                if (name == "si") {
                    si_depth = xml.depth();
                    item_start = used_;
                    too_long = false;
                }
            } else if (name == "rPr") {
                xml.skip_simple_element();  // formatting: a run's font, size and colour
            } else if (skip_depth == 0 && name == "rPh") {
                skip_depth = xml.depth();
            } else if (skip_depth == 0 && name == "t" && t_depth == 0) {
                t_depth = xml.depth();
            }
        } else if (tok == Token::End) {
            const std::size_t closed = xml.depth() + 1;
            if (closed == t_depth) t_depth = 0;
            if (closed == skip_depth) skip_depth = 0;
            if (closed == si_depth) {
                si_depth = 0;
                // The text went straight into the table; escapes, rare, are decoded in place.
                const std::string_view text(
                    reinterpret_cast<const char*>(chars_.data()) + item_start, used_ - item_start);
                if (has_escapes(text)) {
                    decode_escapes(text, decoded);
                    used_ = item_start;
                    append(decoded, entry.name);
                }
                const std::string_view kept(
                    reinterpret_cast<const char*>(chars_.data()) + item_start, used_ - item_start);
                if (!valid_utf8(kept))
                    sheet::fail(entry.name + " holds shared string " +
                                std::to_string(ends_.size()) + " in text that is not UTF-8");
                // Refused only when a cell shows it, so that the message can name the cell.
                if (too_long || too_long_for_a_cell(kept)) {
                    too_long_.push_back(static_cast<std::uint32_t>(ends_.size()));
                    used_ = item_start;
                }
                ends_.push_back(used_);
            }
        } else if (t_depth != 0 && !too_long) {
            const std::string_view text = xml.text();
            too_long = used_ - item_start + text.size() > kMaxCellRawBytes;
            if (!too_long) append(text, entry.name);
        }
    }
}

void SharedStringTable::append(std::string_view text, const std::string& part) {
    if (text.size() > chars_.size() - used_)  // cannot happen: text only shrinks in decoding
        sheet::fail(part + " decodes to more text than it holds");
    std::memcpy(chars_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

}  // namespace xlsx
