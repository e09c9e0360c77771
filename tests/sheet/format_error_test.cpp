#include "sheet/format_error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// A reason that quotes a file's bytes shows every control character and every byte that is not
// UTF-8, and goes on past them.
TEST(Visible, ControlCharactersAndStrayBytesAreEscapedNothingIsCut) {
    struct Case {
        std::string text;
        const char* shown;
    };
    for (const Case& c : {
             Case{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
             Case{"a\0b"s, "a\\u0000b"},
             Case{"\t\n\r\x1F\x7F", "\\u0009\\u000A\\u000D\\u001F\\u007F"},
             Case{"\xC2\x85 \xC2\x9F \xC2\xA0", "\\u0085 \\u009F \xC2\xA0"},
             Case{"表格\\x", "表格\\x"},
             Case{"\xFF\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xE4\xB8",
                  "\\xFF\\xC0\\x80 \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE4\\xB8"},
             Case{"𠀀\xEF\xBF\xBF", "𠀀\xEF\xBF\xBF"},
         })
        EXPECT_EQ(sheet::visible(c.text), c.shown) << c.shown;
    const sheet::FormatError e(sheet::ErrorKind::Damaged, "part x\0y is damaged"s);
    EXPECT_EQ(e.error().message, "part x\\u0000y is damaged");
}

}  // namespace
