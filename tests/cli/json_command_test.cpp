// ortivex-cli json FILE PATH, run as a contestant runs it: found values of every kind, nothing
// found, files that do not load, and the printed value forms shared with other commands.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "cli/cli_test_support.h"

// The value forms live in the tool's own sources; they are compiled into this test directly.
#include "cli/value_text.cpp"

namespace {

using namespace clitest;
using JsonCommand = CliTest;

TEST_F(JsonCommand, PrintsFoundValuesOfEveryKind) {
    // The text value mixes JSON escapes (tab, backslash, newline, return) with raw bytes 0x01,
    // 0x7f, 0xc3 and 0xa9. The tool has to decode the first kind and print both kinds as escapes,
    // so the file text and the expected line are not simply equal. The leading // line shows that
    // comments are accepted in a file.
    std::string file = write("settings.json",
                             "// settings\n"
                             "{\"server\": {\"enable\": true, \"ip\": \"10.0.0.1\", \"off\": false,\n"
                             "  \"run score\": null, \"listen\": 0x1F90},\n"
                             " \"text\": \"tab\\there \\\\ \\n\\r\x01\x7f\xc3\xa9 '\",\n"
                             " \"half\": 1.5, \"tenth\": 0.1, \"neg\": -0, \"int\": -42,\n"
                             " \"keys\": [{\"key\": \"k0\"}, {\"key\": \"k1\"}, 3, \"s\"], \"empty\": {}}\n");
    struct Case {
        const char* path;
        const char* line;
    };
    // An object or array prints its number of direct members: server has five, keys has four. The
    // hexadecimal 0x1F90 is 4096 + 3840 + 144 = 8080. An index is read leniently: in "[ 1x]" the
    // blank and the x are ignored, giving 1, and the empty "[]" counts as 0.
    const Case cases[] = {
        {"server.enable", "boolean true"},
        {"server.off", "boolean false"},
        {"server.ip", "string \"10.0.0.1\""},
        {"server.run score", "null"},
        {"server.listen", "number 8080"},
        {"server", "object 5"},
        {"empty", "object 0"},
        {"keys", "array 4"},
        {"keys[1].key", "string \"k1\""},
        {"keys[ 1x].key", "string \"k1\""},
        {"keys[].key", "string \"k0\""},
        {"keys[2]", "number 3"},
        {"text", "string \"tab\\there \\\\ \\n\\r\\x01\\x7f\\xc3\\xa9 '\""},
        {"half", "number 1.5"},
        // Fractions are read in single precision and printed as the stored double.
        {"tenth", "number 0.10000000149011612"},
        {"neg", "number -0"},
        {"int", "number -42"},
    };
    for (const Case& c : cases) {
        CliResult run = runCli({"json", file, c.path});
        EXPECT_EQ(run.out, std::string(c.line) + "\n") << c.path;
        EXPECT_EQ(run.status, 0) << c.path;
    }
}

// A path fails in a different way in each case: a missing member, an index past the end, a
// negative index, a step into a boolean, and a name in the wrong case. All give status 1, which
// keeps them apart from a file that cannot be read.
TEST_F(JsonCommand, NothingFound) {
    std::string file = write("a.json", "{\"a\": {\"b\": true}, \"items\": [{\"name\": \"x\"}]}");
    for (const char* path : {"a.c", "items[1].name", "items[-1].name", "a.b.c", "A"}) {
        CliResult run = runCli({"json", file, path});
        EXPECT_EQ(run.out, "not found\n") << path;
        EXPECT_EQ(run.status, 1) << path;
    }
}

TEST_F(JsonCommand, FilesThatDoNotLoad) {
    // The path asked for is "a", which nested.json and unclosed.json do contain up to the faulty
    // place. Status 2 shows that the whole file is refused instead of answering from the part
    // already read.
    const std::string files[] = {
        path("missing.json"),
        write("array.json", "[1, 2]"),
        write("nested.json", "{\"a\": [[1]]}"),
        write("unclosed.json", "{\"a\": \"text"),
        write("empty.json", ""),
    };
    for (const std::string& file : files) {
        CliResult run = runCli({"json", file, "a"});
        EXPECT_EQ(run.out, "cannot load\n") << file;
        EXPECT_EQ(run.status, 2) << file;
    }
    CliResult directory = runCli({"json", scratch.dir(), "a"});
    EXPECT_EQ(directory.out, "cannot load\n");
    EXPECT_EQ(directory.status, 2);
}

TEST_F(JsonCommand, UsageErrors) {
    std::string file = write("a.json", "{}");
    // Too few arguments, too many, and an unknown option must leave standard output empty, so that
    // a script never takes a usage message for a value.
    for (const Args& arguments : {Args{"json"}, Args{"json", file}, Args{"json", file, "a", "b"},
                                  Args{"json", "--bogus", file, "a"}}) {
        CliResult run = runCli(arguments);
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.status, 64) << ::testing::PrintToString(arguments);
    }
    CliResult help = runCli({"json", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("json FILE PATH"), std::string::npos);
}

// Nine significant digits are enough to tell any two floats apart, hence 0.1f prints as
// 0.100000001 and not as 0.1. Negative zero and infinity keep their sign, while NaN loses it.
TEST(ValueText, FloatForms) {
    struct Case {
        float value;
        const char* printed;
    };
    const Case cases[] = {
        {1.0f, "float 1"},
        {-0.0f, "float -0"},
        {3.5f, "float 3.5"},
        {0.1f, "float 0.100000001"},
        {16777216.0f, "float 16777216"},
        {1e20f, "float 1.00000002e+20"},
        {std::numeric_limits<float>::infinity(), "float inf"},
        {-std::numeric_limits<float>::infinity(), "float -inf"},
        {std::numeric_limits<float>::quiet_NaN(), "float nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "float nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(floatValueText(c.value), c.printed) << c.printed;
    EXPECT_EQ(doubleText(std::copysign(std::nan(""), -1.0)), "nan");
}

TEST(ValueText, IntStringAndMemoryForms) {
    EXPECT_EQ(intValueText(42), "int 42");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(intValueText(-2147483647 - 1), "int -2147483648");
    // The bytes sit on both edges of the printable range: 0x1f and 0x7f are escaped, while their
    // neighbours, the space and the tilde, stay as they are. The length passed leaves out the
    // terminating zero.
    const char bytes[] = "a\tb\"\\\n\r\x1f\x7f\x80\xff ~";
    EXPECT_EQ(stringValueText(bytes, sizeof bytes - 1),
              "string \"a\\tb\\\"\\\\\\n\\r\\x1f\\x7f\\x80\\xff ~\"");
    EXPECT_EQ(stringValueText("", 0), "string \"\"");
    // The length decides where the string ends, so a zero byte inside it is printed and does not
    // cut it short.
    const char zero[] = {'a', 0, 'b'};
    EXPECT_EQ(stringValueText(zero, 3), "string \"a\\x00b\"");
    const uint8_t memory[] = {0x61, 0x62, 0xff, 0x00};
    EXPECT_EQ(memoryValueText(memory, 4), "memory @6162ff00@");
    EXPECT_EQ(memoryValueText(memory, 0), "memory @@");
}

}  // namespace
