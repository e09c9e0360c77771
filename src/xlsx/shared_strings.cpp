#include "shared_strings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "part_stream.h"
#include "sheet/format_error.h"
#include "text.h"
#include "xml_reader.h"

namespace xlsx {

namespace {

// The shortest text an <si> can be: "<si/>".
constexpr std::size_t kShortestText = 5;

}  // namespace

// The part being read and where the reading is. An <si> holds its text in one <t>, or in runs
// <r> each with a <t>; the phonetic guide <rPh> also holds <t> elements that are not part of
// the value.
struct SharedStringTable::Reading {
    explicit Reading(const ZipEntry& entry) : stream(entry), xml(stream) {}

    // Used by the inflating thread, so declared before the stream that stops it.
    std::atomic<std::size_t> written{0};  // used_, published for the inflating thread
    std::size_t prepared = 0;             // only the inflating thread uses it
    PartStream stream;
    XmlReader xml;
    std::string decoded;
    std::size_t item_start = 0;  // where the open <si>'s text starts in chars_
    std::size_t si_depth = 0;    // depth of the open <si>, 0 outside
    std::size_t t_depth = 0;     // depth of an open <t> that counts, 0 outside
    std::size_t skip_depth = 0;  // depth of an open <rPh>, 0 outside
    bool too_long = false;       // the open <si> passed what one cell can hold
};

SharedStringTable::SharedStringTable() = default;

SharedStringTable::SharedStringTable(const ZipEntry& entry)
    : chars_(static_cast<std::size_t>(entry.size)), name_(entry.name) {
    block_count_ = (static_cast<std::size_t>(entry.size) / kShortestText >> kBlockBits) + 1;
    blocks_ = std::make_unique<std::unique_ptr<std::uint64_t[]>[]>(block_count_);
    reading_ = std::make_unique<Reading>(entry);
    // The thread that inflates the part ahead also has the table's memory backed a little ahead
    // of the text, so that the parsing thread never stops for the kernel to clear a fresh page.
    // A little: the pages backed past the last text count in the peak (one huge page or two).
    constexpr std::size_t kPrepareAhead = std::size_t{2} << 20;
    constexpr std::size_t kPrepareStep = std::size_t{2} << 20;
    Reading& r = *reading_;
    r.stream.read_ahead([this, &r] {
        const std::size_t want = r.written.load(std::memory_order_relaxed) + kPrepareAhead;
        if (want <= r.prepared || r.prepared >= chars_.size()) return;
        const std::size_t to = std::min(chars_.size(), (want / kPrepareStep + 1) * kPrepareStep);
        chars_.prepare(r.prepared, to - r.prepared);
        r.prepared = to;
    });
}

SharedStringTable::~SharedStringTable() = default;

bool SharedStringTable::read_to(std::size_t i) const {
    std::lock_guard lock(mutex_);
    if (i < ready_.load(std::memory_order_relaxed)) return true;
    read_on(i + 1);
    return i < ready_.load(std::memory_order_relaxed);
}

std::size_t SharedStringTable::size() const {
    std::lock_guard lock(mutex_);
    read_on(SIZE_MAX);
    return ready_.load(std::memory_order_relaxed);
}

std::optional<sheet::Error> SharedStringTable::failure() const {
    std::lock_guard lock(mutex_);
    try {
        read_on(SIZE_MAX);
    } catch (const sheet::FormatError&) {
    }
    return failure_;
}

std::size_t SharedStringTable::text_bytes() const {
    if (failure()) return 0;
    std::lock_guard lock(mutex_);
    return used_;
}

void SharedStringTable::rethrow_failure() const {
    throw sheet::FormatError(failure_->kind, failure_->message);
}

void SharedStringTable::read_on(std::size_t count) const {
    using Token = XmlReader::Token;
    if (failure_) rethrow_failure();
    if (!reading_) return;
    try {
        Reading& r = *reading_;
        XmlReader& xml = r.xml;
        while (ready_.load(std::memory_order_relaxed) < count) {
            const Token tok = xml.next();
            if (tok == Token::EndOfInput) {
                reading_.reset();  // gives the inflating thread's slot back
                return;
            }
            if (tok == Token::Start) {
                const std::string_view name = xml.name();
                if (r.si_depth == 0) {
                    if (name == "si") {
                        r.si_depth = xml.depth();
                        r.item_start = used_;
                        r.too_long = false;
                    }
                } else if (name == "rPr") {
                    xml.skip_simple_element();  // formatting: a run's font, size and colour
                } else if (r.skip_depth == 0 && name == "rPh") {
                    r.skip_depth = xml.depth();
                } else if (r.skip_depth == 0 && name == "t" && r.t_depth == 0) {
                    r.t_depth = xml.depth();
                }
            } else if (tok == Token::End) {
                const std::size_t closed = xml.depth() + 1;
                if (closed == r.t_depth) r.t_depth = 0;
                if (closed == r.skip_depth) r.skip_depth = 0;
                if (closed == r.si_depth) {
                    r.si_depth = 0;
                    end_text();
                }
            } else if (r.t_depth != 0 && !r.too_long) {
                const std::string_view text = xml.text();
                r.too_long = used_ - r.item_start + text.size() > kMaxCellRawBytes;
                if (!r.too_long) append(text);
            }
        }
        return;
    } catch (const sheet::FormatError& e) {
        failure_ = e.error();
    } catch (const std::bad_alloc&) {
        failure_ = sheet::Error{sheet::ErrorKind::TooLarge,
                                "the workbook is too large to read into memory"};
    } catch (const std::length_error&) {
        failure_ = sheet::Error{sheet::ErrorKind::TooLarge,
                                "the workbook is too large to read into memory"};
    }
    reading_.reset();
    rethrow_failure();
}

// The open <si> has ended: its text is checked and takes the next index.
void SharedStringTable::end_text() const {
    Reading& r = *reading_;
    const std::size_t index = ready_.load(std::memory_order_relaxed);
    // The text went straight into the table; escapes, rare, are decoded in place.
    const std::string_view text(reinterpret_cast<const char*>(chars_.data()) + r.item_start,
                                used_ - r.item_start);
    if (has_escapes(text)) {
        decode_escapes(text, r.decoded);
        used_ = r.item_start;
        append(r.decoded);
    }
    const std::string_view kept(reinterpret_cast<const char*>(chars_.data()) + r.item_start,
                                used_ - r.item_start);
    if (!valid_utf8(kept))
        sheet::fail(name_ + " holds shared string " + std::to_string(index) +
                    " in text that is not UTF-8");
    std::uint64_t end = 0;
    // Refused only when a cell shows it, so that the message can name the cell.
    if (r.too_long || too_long_for_a_cell(kept)) {
        used_ = r.item_start;
        end = kTooLong;
    }
    end |= used_;
    const std::size_t block = index >> kBlockBits;
    if (block >= block_count_)  // cannot happen: every text takes at least kShortestText bytes
        sheet::fail(name_ + " holds more texts than it has room for");
    if (!blocks_[block])
        blocks_[block] =
            std::make_unique_for_overwrite<std::uint64_t[]>(std::size_t{1} << kBlockBits);
    blocks_[block][index & ((std::size_t{1} << kBlockBits) - 1)] = end;
    ready_.store(index + 1, std::memory_order_release);
    r.written.store(used_, std::memory_order_relaxed);
}

void SharedStringTable::append(std::string_view text) const {
    if (text.size() > chars_.size() - used_)  // cannot happen: text only shrinks in decoding
        sheet::fail(name_ + " decodes to more text than it holds");
    std::memcpy(chars_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

}  // namespace xlsx
