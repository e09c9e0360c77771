#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Cell text made safe for an HTML page, and the words a finding is about marked in it.
namespace reports::html {

// Appends text as HTML character data that is also safe inside a quoted attribute value: & < > "
// and ' become references, and every byte that does not begin a well-formed UTF-8 character
// becomes U+FFFD, as do NUL and the control characters a page may not hold.
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// The text with each ill-formed sequence and each such control replaced by U+FFFD.
std::string well_formed(std::string_view text);

// Appends well-formed text as a JSON string that may stand inside a <script> element: every < is
// written as \u003c, so no "</script>" or "<!--" can end or bend the element.
void append_json_string(std::string& out, std::string_view text);

// What a needle is in the record; a mark carries the class of each kind that covers it.
enum class NeedleKind : std::uint8_t { company, word, code };

struct Needle {
    std::string_view text;
    NeedleKind kind;
};

// Where the needles are in a text, as the check looks for them: in the text with every ASCII
// space removed. A needle found across removed spaces is marked over them.
struct MarkedText {
    std::string html;         // the text escaped, every occurrence wrapped in <mark>
    std::vector<bool> found;  // per needle: whether it occurs (an empty needle does not count)
};
MarkedText mark_needles(std::string_view text, std::span<const Needle> needles);

}  // namespace reports::html
