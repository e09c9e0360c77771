#include "xml_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "part_stream.h"
#include "sheet/format_error.h"
#include "text.h"

namespace xlsx {

namespace {

constexpr std::size_t kInitialBuffer = std::size_t{256} << 10;
// No tag or text run of a real workbook comes near this; a longer one is damage, and the
// bound keeps a crafted part from growing the buffer without end.
constexpr std::size_t kMaxToken = std::size_t{64} << 20;
constexpr std::size_t kMaxDepth = 256;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// Whether the text holds anything to decode: a reference or a CR (and, in an attribute,
// white space that becomes a space). Most texts are a cell's few digits, where a loop beats
// the calls into memchr; long ones take two memchr passes.
bool needs_decoding(std::string_view s, bool attribute) {
    if (s.size() < 64 || attribute) {
        bool special = false;
        for (const char c : s)
            special |= c == '&' || c == '\r' || (attribute && (c == '\t' || c == '\n'));
        return special;
    }
    return std::memchr(s.data(), '&', s.size()) || std::memchr(s.data(), '\r', s.size());
}

// A byte loop: the names and patterns compared are a few bytes long, shorter than the call
// into memcmp costs.
bool same_bytes(const char* p, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (p[i] != s[i]) return false;
    return true;
}

}  // namespace

XmlReader::XmlReader(PartStream& in) : in_(in), buf_(kInitialBuffer) {}

const std::string& XmlReader::part() const {
    return in_.name();
}

void XmlReader::damaged(const std::string& what) const {
    damaged_at(consumed_ + pos_, what);
}

void XmlReader::damaged_at(std::uint64_t at, const std::string& what) const {
    sheet::fail(in_.name() + " is damaged at byte " + std::to_string(at) + ": " + what);
}

// Notes the first character of the piece (which starts at consumed_ + end_) that XML does not
// allow: a control character other than TAB, LF and CR, or U+FFFE or U+FFFF (EF BF BE, EF BF BF),
// which may have begun in the piece before. Eight bytes at a time, since every byte of every part
// passes here; only a word holding a byte below 0x20 or an EF is looked at byte by byte.
void XmlReader::find_forbidden(const char* piece, std::size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(piece);
    const std::uint64_t start = consumed_ + end_;
    const auto found = [&](std::uint64_t at, char32_t c) {
        forbidden_at_ = at;
        forbidden_ = c;
    };
    std::size_t i = 0;
    // EF BF split across the pieces.
    for (; forbidden_lead_ > 0 && i < n; ++i) {
        if (forbidden_lead_ == 1 && b[i] == 0xBF) {
            forbidden_lead_ = 2;
        } else {
            if (forbidden_lead_ == 2 && (b[i] == 0xBE || b[i] == 0xBF))
                return found(start + i - 2, 0xFFC0u | (b[i] & 0x3Fu));
            forbidden_lead_ = 0;
        }
    }
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; i < n; ++i) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, b + i, 8);
            const std::uint64_t ef = w ^ (kOnes * 0xEF);
            if ((((w - kOnes * 0x20) & ~w) | ((ef - kOnes) & ~ef)) & kHigh) {
                // Some byte here is below 0x20 or is EF: look at each.
            } else {
                i += 7;
                continue;
            }
        }
        const unsigned char c = b[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return found(start + i, c);
        if (c != 0xEF) continue;
        if (i + 1 == n) {
            forbidden_lead_ = 1;
        } else if (b[i + 1] != 0xBF) {
        } else if (i + 2 == n) {
            forbidden_lead_ = 2;
        } else if (b[i + 2] == 0xBE || b[i + 2] == 0xBF) {
            return found(start + i, 0xFFC0u | (b[i + 2] & 0x3Fu));
        }
    }
}

void XmlReader::refuse_forbidden_passed() const {
    if (consumed_ + pos_ <= forbidden_at_) return;
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(forbidden_));
    damaged_at(forbidden_at_, std::string("the character ") + code + ", which XML does not allow");
}

// Moves the unread bytes to the front, grows the buffer when they fill it, and reads more.
bool XmlReader::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buf_.size()) {
        if (buf_.size() >= kMaxToken) damaged("a tag or text runs past 64 MiB");
        buf_.resize(buf_.size() * 2);
    }
    const std::size_t got = in_.read(buf_.data() + end_, buf_.size() - end_);
    if (forbidden_at_ == UINT64_MAX) find_forbidden(buf_.data() + end_, got);
    end_ += got;
    if (got == 0) eof_ = true;
    return got > 0;
}

// Offset from pos_ of the first `c` at or after pos_ + from, reading on as needed; npos when
// the part ends first.
std::size_t XmlReader::find_char(char c, std::size_t from) {
    from = std::min(from, end_ - pos_);
    for (;;) {
        const char* start = buf_.data() + pos_ + from;
        const void* hit = std::memchr(start, c, end_ - pos_ - from);
        if (hit)
            return static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data()) - pos_;
        from = end_ - pos_;
        if (!fill()) return std::string_view::npos;
    }
}

std::size_t XmlReader::find_text(std::string_view s, std::size_t from) {
    for (;;) {
        const std::size_t at = find_char(s[0], from);
        if (at == std::string_view::npos) return at;
        need_bytes(at + s.size());
        if (end_ - pos_ < at + s.size()) return std::string_view::npos;
        if (same_bytes(buf_.data() + pos_ + at, s)) return at;
        from = at + 1;
    }
}

// Reads until n bytes from pos_ are in the buffer or the part ends.
void XmlReader::need_bytes(std::size_t n) {
    while (end_ - pos_ < n && fill()) {
    }
}

XmlReader::Token XmlReader::next() {
    const Token t = next_token();
    refuse_forbidden_passed();
    return t;
}

XmlReader::Token XmlReader::next_token() {
    if (pending_end_) {
        pending_end_ = false;
        --depth_;
        return Token::End;
    }
    for (;;) {
        if (pos_ == end_ && !fill()) {
            if (depth_ > 0) damaged("the part ends inside <" + open_[depth_ - 1] + ">");
            if (!root_seen_) damaged("the part holds no root element");
            return Token::EndOfInput;
        }
        if (first_) {
            first_ = false;
            need_bytes(3);
            const auto* b = reinterpret_cast<const unsigned char*>(buf_.data() + pos_);
            const std::size_t have = end_ - pos_;
            // Only UTF-8 is read: no spreadsheet program writes parts in UTF-16, and the reader
            // parses the bytes in place. UTF-16 XML starts with a byte-order mark or, without
            // one, with a character below U+0080 and so a zero byte beside it.
            if (have >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
                sheet::fail(sheet::ErrorKind::Unsupported,
                            in_.name() +
                                " is UTF-16 XML (it starts with a byte-order mark), which is not "
                                "read: only UTF-8 is");
            if (have >= 2 && (b[0] == 0) != (b[1] == 0))
                sheet::fail(sheet::ErrorKind::Unsupported,
                            in_.name() +
                                " is UTF-16 XML without a byte-order mark, which is not read: only "
                                "UTF-8 is");
            if (have >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) pos_ += 3;
            continue;
        }
        if (buf_[pos_] == '<') {
            const Token t = read_markup();
            if (t != Token::EndOfInput) return t;
            continue;  // a comment or processing instruction
        }
        std::size_t lt = find_char('<', 0);
        if (lt == std::string_view::npos) lt = end_ - pos_;
        raw_text_ = {buf_.data() + pos_, lt};
        text_is_cdata_ = false;
        if (depth_ == 0) outside_root(raw_text_);
        pos_ += lt;
        return Token::Text;
    }
}

// Markup at pos_: a tag, CDATA (returned as Text), or something skipped (EndOfInput returned
// to mean "nothing to hand out").
XmlReader::Token XmlReader::read_markup() {
    need_bytes(2);
    // Most markup is a start or end tag: tell those apart without looking further.
    if (end_ - pos_ >= 2) {
        const char second = buf_[pos_ + 1];
        if (second == '/') return read_end_tag();
        if (second != '?' && second != '!') return read_start_tag();
    }
    need_bytes(9);
    const std::string_view head(buf_.data() + pos_, std::min<std::size_t>(9, end_ - pos_));
    if (head.starts_with("</")) return read_end_tag();
    if (head.starts_with("<?")) {
        const std::size_t close = find_text("?>", 2);
        if (close == std::string_view::npos) damaged("a processing instruction never ends");
        read_declaration({buf_.data() + pos_, close});
        pos_ += close + 2;
        return Token::EndOfInput;
    }
    if (head.starts_with("<!--")) {
        const std::size_t close = find_text("-->", 4);
        if (close == std::string_view::npos) damaged("a comment never ends");
        pos_ += close + 3;
        return Token::EndOfInput;
    }
    if (head.starts_with("<![CDATA[")) {
        const std::size_t close = find_text("]]>", 9);
        if (close == std::string_view::npos) damaged("a CDATA section never ends");
        if (depth_ == 0) outside_root("<![CDATA[");
        raw_text_ = {buf_.data() + pos_ + 9, close - 9};
        text_is_cdata_ = true;
        pos_ += close + 3;
        return Token::Text;
    }
    if (head.starts_with("<!"))
        sheet::fail(sheet::ErrorKind::Unsupported,
                    in_.name() +
                        " holds a document type declaration (DTD); it is refused because its "
                        "entities could expand without bound");
    return read_start_tag();
}

// The XML declaration, when it names an encoding other than UTF-8.
void XmlReader::read_declaration(std::string_view pi) {
    if (!pi.starts_with("<?xml") || pi.size() < 6 || !is_space(pi[5])) return;
    const auto at = pi.find("encoding");
    if (at == std::string_view::npos) return;
    auto q = pi.find_first_of("\"'", at);
    if (q == std::string_view::npos) return;
    const auto close = pi.find(pi[q], q + 1);
    if (close == std::string_view::npos) return;
    const std::string_view enc = pi.substr(q + 1, close - q - 1);
    if (!iequals(enc, "UTF-8") && !iequals(enc, "UTF8"))
        sheet::fail(sheet::ErrorKind::Unsupported,
                    in_.name() + " is XML in the encoding " + std::string(enc) + ", not UTF-8");
}

XmlReader::Token XmlReader::read_end_tag() {
    const std::size_t gt = find_char('>', 2);
    if (gt == std::string_view::npos) damaged("an end tag never closes");
    std::string_view qname(buf_.data() + pos_ + 2, gt - 2);
    while (!qname.empty() && is_space(qname.back())) qname.remove_suffix(1);
    if (depth_ == 0) damaged("</" + std::string(qname) + "> closes no element");
    if (qname != open_[depth_ - 1])
        damaged("</" + std::string(qname) + "> closes <" + open_[depth_ - 1] + ">");
    --depth_;
    name_ = local_name(qname);
    pos_ += gt + 1;
    return Token::End;
}

// The tag usually ends at the first '>'; only a '>' inside a quoted value moves the end on,
// which the attribute parse notices and hands back here.
std::size_t XmlReader::tag_end(std::size_t from) {
    char quote = 0;
    for (std::size_t i = from;; ++i) {
        if (i >= end_ - pos_) {
            const std::size_t have = end_ - pos_;
            need_bytes(have + 1);
            if (end_ - pos_ == have) damaged("a tag never closes");
        }
        const char c = buf_[pos_ + i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
}

XmlReader::Token XmlReader::read_start_tag() {
    std::size_t gt = find_char('>', 1);
    if (gt == std::string_view::npos) damaged("a tag never closes");
    if (!parse_tag({buf_.data() + pos_ + 1, gt - 1})) {
        // A quoted value holds '>': find the real end, outside quotes, and read again.
        const std::size_t real = tag_end(1);
        if (real == gt || !parse_tag({buf_.data() + pos_ + 1, real - 1}))
            damaged("an attribute value never closes");
        gt = real;
    }
    if (depth_ == 0) {
        if (root_seen_) damaged("a second root element <" + std::string(qname_) + ">");
        root_seen_ = true;
    }
    pos_ += gt + 1;
    if (depth_ == kMaxDepth) damaged("elements nest deeper than " + std::to_string(kMaxDepth));
    if (open_.size() <= depth_) open_.resize(depth_ + 1);
    // The same names come back at the same depth, row after row: copy only when it changes.
    std::string& open = open_[depth_];
    if (open.size() != qname_.size() || !same_bytes(qname_.data(), open)) open.assign(qname_);
    ++depth_;
    return Token::Start;
}

// Name and attributes of the tag text between '<' and '>'; false when a quoted value runs on
// past its end.
bool XmlReader::parse_tag(std::string_view tag) {
    pending_end_ = !tag.empty() && tag.back() == '/';
    if (pending_end_) tag.remove_suffix(1);
    std::size_t n = 0;
    while (n < tag.size() && !is_space(tag[n])) ++n;
    qname_ = tag.substr(0, n);
    if (qname_.empty()) damaged("a tag without a name");
    name_ = local_name(qname_);

    // One pass over the attributes: names, local names and values found, and whether a value
    // needs decoding noted, without a library call per attribute (rows carry seven).
    attributes_.clear();
    bool decoded = false;
    const char* p = tag.data() + n;
    const char* const end = tag.data() + tag.size();
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) break;
        const char* const name_start = p;
        const char* local = p;
        while (p < end && *p != '=' && !is_space(*p)) {
            if (*p == ':') local = p + 1;
            ++p;
        }
        const std::string_view attr(name_start, static_cast<std::size_t>(p - name_start));
        while (p < end && is_space(*p)) ++p;
        if (p == end || *p != '=')
            damaged("attribute " + std::string(attr) + " of <" + std::string(qname_) +
                    "> has no value");
        ++p;
        while (p < end && is_space(*p)) ++p;
        if (p == end) return false;
        const char quote = *p;
        if (quote != '"' && quote != '\'')
            damaged("attribute " + std::string(attr) + " of <" + std::string(qname_) +
                    "> is not quoted");
        const char* const value = ++p;
        bool special = false;
        while (p < end && *p != quote) {
            const char c = *p++;
            special |= c == '&' || c == '\t' || c == '\n' || c == '\r';
        }
        if (p == end) return false;  // the value runs on past the first '>'
        decoded |= special;
        attributes_.push_back({{local, static_cast<std::size_t>(name_start + attr.size() - local)},
                               {value, static_cast<std::size_t>(p - value)}});
        ++p;
    }
    if (decoded) {
        // Decoded values are never longer than the tag, so the reserve keeps the views stable.
        attribute_values_.clear();
        attribute_values_.reserve(tag.size());
        std::string one;
        for (Attribute& a : attributes_) {
            if (!needs_decoding(a.value, true)) continue;
            decode_xml_text(a.value, true, one, in_.name());
            const std::size_t start = attribute_values_.size();
            attribute_values_ += one;
            a.value = std::string_view(attribute_values_).substr(start);
        }
    }
    return true;
}

std::string_view XmlReader::attribute(std::string_view local, bool* found) const {
    for (const Attribute& a : attributes_)
        if (a.name.size() == local.size() && same_bytes(a.name.data(), local)) {
            if (found) *found = true;
            return a.value;
        }
    if (found) *found = false;
    return {};
}

std::string_view XmlReader::text() {
    if (text_is_cdata_ ? !std::memchr(raw_text_.data(), '\r', raw_text_.size())
                       : !needs_decoding(raw_text_, false))
        return raw_text_;
    if (text_is_cdata_) {
        text_.clear();
        for (std::size_t i = 0; i < raw_text_.size(); ++i) {
            if (raw_text_[i] != '\r') {
                text_ += raw_text_[i];
            } else {
                text_ += '\n';
                if (i + 1 < raw_text_.size() && raw_text_[i + 1] == '\n') ++i;
            }
        }
        return text_;
    }
    decode_xml_text(raw_text_, false, text_, in_.name());
    return text_;
}

// Outside the root element only white space, comments and processing instructions may stand;
// `text` starts at pos_.
void XmlReader::outside_root(std::string_view text) const {
    const auto other = std::find_if_not(text.begin(), text.end(), is_space);
    if (other == text.end()) return;
    damaged_at(consumed_ + pos_ + static_cast<std::uint64_t>(other - text.begin()),
               root_seen_ ? "text after the root element" : "text before the root element");
}

void XmlReader::skip_simple_element() {
    if (pending_end_) {
        pending_end_ = false;
        --depth_;
        return;
    }
    std::string close = "</" + open_[depth_ - 1];
    for (std::size_t from = 0;;) {
        const std::size_t at = find_text(close, from);
        if (at == std::string_view::npos)
            damaged("the part ends inside <" + open_[depth_ - 1] + ">");
        need_bytes(at + close.size() + 1);
        const char after = at + close.size() < end_ - pos_ ? buf_[pos_ + at + close.size()] : '>';
        if (after == '>' || is_space(after)) {
            const std::size_t gt = find_char('>', at + close.size());
            if (gt == std::string_view::npos) damaged("an end tag never closes");
            pos_ += gt + 1;
            --depth_;
            refuse_forbidden_passed();
            return;
        }
        from = at + 1;  // </rPrX: another name
    }
}

void XmlReader::skip_element() {
    const std::size_t depth = depth_;
    while (depth_ >= depth) {
        if (next() == Token::EndOfInput) return;
    }
}

namespace {

// Whether XML 1.0 allows the character in a document: TAB, LF, CR and everything from U+0020 on
// but the surrogates, U+FFFE and U+FFFF.
bool xml_character(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

// The character reference that starts at raw[at] ("&#"), any number of leading zeros allowed,
// appended; gives the index of its ';'.
std::size_t append_character_reference(std::string_view raw, std::size_t at, std::string& out,
                                       const std::string& part) {
    const bool hex = at + 2 < raw.size() && raw[at + 2] == 'x';
    std::size_t i = at + (hex ? 3 : 2);
    const std::size_t digits = i;
    char32_t c = 0;
    for (; i < raw.size() && raw[i] != ';'; ++i) {
        const char d = raw[i];
        const int v = d >= '0' && d <= '9'                            ? d - '0'
                      : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                      : -1;
        if (v < 0) break;
        // Past U+10FFFF it is no character however it goes on.
        c = std::min<char32_t>(c * (hex ? 16 : 10) + static_cast<char32_t>(v), 0x110000);
    }
    const std::string_view ref = raw.substr(at, std::min<std::size_t>(i + 1 - at, 24));
    if (i == raw.size() || raw[i] != ';' || i == digits)
        sheet::fail(part + " is damaged: bad character reference " + std::string(ref));
    if (!xml_character(c))
        sheet::fail(part + " is damaged: " + std::string(ref) + " is not a character XML allows");
    append_utf8(out, c);
    return i;
}

}  // namespace

void decode_xml_text(std::string_view raw, bool attribute, std::string& out,
                     const std::string& part) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += attribute ? ' ' : '\n';
            continue;
        }
        if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '#') {
            i = append_character_reference(raw, i, out, part);
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12)
            sheet::fail(part + " is damaged: a lone '&' in text (write &amp;)");
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        i = semi;
        if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else {
            sheet::fail(part + " is damaged: the entity &" + std::string(ref) +
                        "; is not defined (only the five of XML are)");
        }
    }
}

}  // namespace xlsx
