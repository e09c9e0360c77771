/*
 * Turns raw bytes into text for an HTML page or a JSON string, and highlights needles in page
 * text. The HTML routes first pass the text through well_formed, which replaces bad UTF-8 and
 * control characters, and then through append_references, which escapes markup. mark_needles does
 * its matching between these two steps, so its offsets refer to repaired but unescaped text.
 * append_json_string stands apart and copies bytes from 0x80 up unchanged.
 */
#include "html_text.h"

#include <cstdio>

#include <unicode/utf8.h>

namespace reports::html {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Controls other than TAB, LF, FF and CR have no place in a page's text.
bool is_forbidden_control(UChar32 c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
}

// Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
// above, so none can equal these five.
void append_references(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

constexpr std::uint8_t bit(NeedleKind kind) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
}

void append_mark_open(std::string& out, std::uint8_t mask) {
    static constexpr std::string_view kClasses[] = {"mc", "mw", "ms"};  // by NeedleKind
    out += "<mark class=\"";
    bool first = true;
    for (std::size_t k = 0; k < std::size(kClasses); ++k) {
        if ((mask & (1U << k)) == 0) continue;
        if (!first) out += ' ';
        out += kClasses[k];
        first = false;
    }
    out += "\">";
}

}  // namespace

std::string well_formed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT has already moved at past the sequence and gives a negative c for ill-formed
        // bytes. One U+FFFD replaces the whole sequence, so the result can be longer than the
        // input.
        if (c < 0 || is_forbidden_control(c)) {
            out += kReplacement;
        } else {
            out.append(text.data() + start, static_cast<std::size_t>(at - start));
        }
    }
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || c == '<') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void append_escaped(std::string& out, std::string_view text) {
    append_references(out, well_formed(text));
}

std::string escaped(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

MarkedText mark_needles(std::string_view raw_text, std::span<const Needle> needles) {
    const std::string text = well_formed(raw_text);
    // The text the check searches, and where each of its bytes stands in the text shown.
    std::string searched;
    // For the text "a b", searched is "ab" and origin is {0, 2}.
    std::vector<std::size_t> origin;
    searched.reserve(text.size());
    origin.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ' ') continue;
        searched += text[k];
        origin.push_back(k);
    }

    MarkedText marked;
    marked.found.assign(needles.size(), false);
    std::vector<std::uint8_t> cover(text.size(), 0);
    for (std::size_t n = 0; n < needles.size(); ++n) {
        const std::string needle = well_formed(needles[n].text);
        // An empty needle would match at the same place for ever, as at would not advance; its
        // found entry stays false.
        if (needle.empty()) continue;
        for (std::size_t at = searched.find(needle); at != std::string::npos;
             at = searched.find(needle, at + needle.size())) {
            marked.found[n] = true;
            // The end is looked up through the match's last byte, so skipped spaces inside it are
            // covered too: "ab" found in "a b" covers bytes 0 to 2.
            const std::size_t last = origin[at + needle.size() - 1];
            for (std::size_t k = origin[at]; k <= last; ++k) cover[k] |= bit(needles[n].kind);
        }
    }

    std::string& html = marked.html;
    html.reserve(text.size() + text.size() / 4);
    std::size_t start = 0;
    // k runs one past the last byte to flush the final run. A run ends whenever the mask changes,
    // so marks never nest: masks 1, 3, 3, 2 over "abcd" give separate marks around "a", "bc" and
    // "d". Empty text skips the loop, so cover[0] is not read.
    for (std::size_t k = 1; k <= text.size(); ++k) {
        if (k < text.size() && cover[k] == cover[start]) continue;
        if (cover[start] != 0) append_mark_open(html, cover[start]);
        append_references(html, std::string_view(text).substr(start, k - start));
        if (cover[start] != 0) html += "</mark>";
        start = k;
    }
    return marked;
}

}  // namespace reports::html
