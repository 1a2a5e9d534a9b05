// ortivex-cli json FILE PATH, run as a contestant runs it: found values of every kind, nothing
// found, files that do not load, and the printed value forms shared with other commands.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

// The value forms live in the tool's own sources; they are compiled into this test directly.
#include "cli/value_text.cpp"

namespace {

struct CliRun {
    std::string out;
    int status;
};

CliRun runCli(const std::string& arguments) {
    std::string command = std::string(ORTIVEX_CLI) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    CliRun run{"", -1};
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

class JsonCommand : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ortivex_json_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const char* name, const std::string& content) {
        std::filesystem::path file = dir / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
};

TEST_F(JsonCommand, PrintsFoundValuesOfEveryKind) {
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
        {"keys[2]", "number 3"},
        {"text", "string \"tab\\there \\\\ \\n\\r\\x01\\x7f\\xc3\\xa9 '\""},
        {"half", "number 1.5"},
        // Fractions are read in single precision and printed as the stored double.
        {"tenth", "number 0.10000000149011612"},
        {"neg", "number -0"},
        {"int", "number -42"},
    };
    for (const Case& c : cases) {
        CliRun run = runCli("json " + shellWord(file) + " " + shellWord(c.path));
        EXPECT_EQ(run.out, std::string(c.line) + "\n") << c.path;
        EXPECT_EQ(run.status, 0) << c.path;
    }
}

TEST_F(JsonCommand, NothingFound) {
    std::string file = write("a.json", "{\"a\": {\"b\": true}, \"items\": [{\"name\": \"x\"}]}");
    for (const char* path : {"a.c", "items[1].name", "items[-1].name", "a.b.c", "A"}) {
        CliRun run = runCli("json " + shellWord(file) + " " + shellWord(path));
        EXPECT_EQ(run.out, "not found\n") << path;
        EXPECT_EQ(run.status, 1) << path;
    }
}

TEST_F(JsonCommand, FilesThatDoNotLoad) {
    const std::string files[] = {
        (dir / "missing.json").string(),
        write("array.json", "[1, 2]"),
        write("nested.json", "{\"a\": [[1]]}"),
        write("unclosed.json", "{\"a\": \"text"),
        write("empty.json", ""),
    };
    for (const std::string& file : files) {
        CliRun run = runCli("json " + shellWord(file) + " a");
        EXPECT_EQ(run.out, "cannot load\n") << file;
        EXPECT_EQ(run.status, 2) << file;
    }
    CliRun directory = runCli("json " + shellWord(dir.string()) + " a");
    EXPECT_EQ(directory.out, "cannot load\n");
    EXPECT_EQ(directory.status, 2);
}

TEST_F(JsonCommand, UsageErrors) {
    std::string file = write("a.json", "{}");
    for (const std::string& arguments :
         {std::string("json"), "json " + shellWord(file), "json " + shellWord(file) + " a b",
          "json --bogus " + shellWord(file) + " a"}) {
        CliRun run = runCli(arguments);
        EXPECT_EQ(run.out, "") << arguments;
        EXPECT_EQ(run.status, 64) << arguments;
    }
    CliRun help = runCli("json --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("json FILE PATH"), std::string::npos);
}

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
    EXPECT_EQ(intValueText(-2147483647 - 1), "int -2147483648");
    const char bytes[] = "a\tb\"\\\n\r\x1f\x7f\x80\xff ~";
    EXPECT_EQ(stringValueText(bytes, sizeof bytes - 1),
              "string \"a\\tb\\\"\\\\\\n\\r\\x1f\\x7f\\x80\\xff ~\"");
    EXPECT_EQ(stringValueText("", 0), "string \"\"");
    const char zero[] = {'a', 0, 'b'};
    EXPECT_EQ(stringValueText(zero, 3), "string \"a\\x00b\"");
    const uint8_t memory[] = {0x61, 0x62, 0xff, 0x00};
    EXPECT_EQ(memoryValueText(memory, 4), "memory @6162ff00@");
    EXPECT_EQ(memoryValueText(memory, 0), "memory @@");
}

}  // namespace
