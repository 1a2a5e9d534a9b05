/*
 * Splits kCompileHeader at its CR LF pairs and holds the line count, some of the lines and the
 * total size fixed.
 */
#include "script/compiler/compile_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CompileHeader, TwelveCrLfLinesWithTheSpaceOnLineNine) {
    std::string text = kCompileHeader;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    // No line break ends the text, so the twelfth line is what remains after the eleventh pair.
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "#name \"stdlib.h\"");
    EXPECT_EQ(lines[8], "host int MyY(); ");
    EXPECT_EQ(lines[9], "host int Map(int x, int y);");
    EXPECT_EQ(lines[11], "host int Rand();");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.size(), 247u);
}
