#pragma once
// A small fixture for the compiler tests: a pool, sources registered by their name lines, and
// helpers that cut the interesting part out of the emitted assembly text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dyn_string.h"
#include "runtime/memory_pool.h"
#include "script/compiler/script_compiler.h"
#include "script/compiler/source_set.h"

struct CompileResult {
    bool ok = false;
    std::string output;
    std::string error;
};

class CompilerTest : public ::testing::Test {
protected:
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 21);
    MemoryPool pool;

    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }

    // Registers every source (each with its own name line) and compiles from the entry. Every
    // block the compilation took must be back in the pool afterwards.
    CompileResult compileSources(const std::vector<std::string>& sources,
                                 const char* entry = "main") {
        CompileResult result;
        SourceSet set;
        EXPECT_TRUE(set.init(&pool));
        for (const std::string& s : sources) EXPECT_TRUE(set.addSource(s.c_str())) << s;
        DynString output;
        EXPECT_TRUE(output.init(&pool));
        char error[kCompileErrorSize];
        result.ok = compileProgram(set, entry, output, error);
        result.output = output.text();
        result.error = error;
        output.free();
        set.release();
        EXPECT_EQ(pool.liveCount, 0u) << "blocks left behind";
        return result;
    }

    // Compiles one program named "main".
    CompileResult compile(const std::string& program) {
        return compileSources({"#name \"main\"\n" + program});
    }

    // The code of a function between its prologue and its exit label.
    static std::string bodyOf(const std::string& output, const std::string& name) {
        size_t at = output.find("FUNCTION " + name + ":\n");
        if (at == std::string::npos) return "<no function " + name + ">";
        at = output.find("MOV BP,SP\n", at) + 10;
        if (output.compare(at, 7, "SUB SP,") == 0) at = output.find('\n', at) + 1;
        size_t end = output.find("_" + name + "_RET:\n", at);
        return output.substr(at, end - at);
    }

    // The boot code between the string and memory clears and "RET".
    static std::string bootOf(const std::string& output) {
        size_t at = output.find("EXPORT FUNCTION _BOOT:\n") + 23;
        size_t end = output.find("RET\n", at);
        return output.substr(at, end - at);
    }

    // The compiled code of the last line of statement (a function body of T without its
    // final ";"), from that line's comment line to the end of the body.
    std::string statementCode(const std::string& declarations, const std::string& statement) {
        CompileResult r = compile(declarations + "\nVOID T() {\n" + statement + ";\n}\n");
        if (!r.ok) return "<failed: " + lastMessage(r.error) + ">";
        std::string body = bodyOf(r.output, "T");
        size_t lastLine = statement.rfind('\n');
        std::string last = lastLine == std::string::npos ? statement : statement.substr(lastLine + 1);
        if (last.empty()) return body;
        size_t at = body.rfind(";" + last + "\n");
        return at == std::string::npos ? body : body.substr(at);
    }

public:
    // The specific message of a failed compilation: the line before the termination line when
    // it is one of the compiler's messages, "" when the report has the termination line only.
    static std::string lastMessage(const std::string& error) {
        static const char* const known[] = {
            "Code of name was not existed", "lexer error.",
            "syntactic error:include-name expected but not found.",
            "syntactic error: include \"name\" expected but not found.",
            "include error: source not found.", "syntactic error: reduplicate included-name.",
            "syntactic error:include on last line without newline",
            "syntactic error:new line expected but not found.", "memory error.",
            "syntactic error:spacer expected but not found.", "Invalid expression.",
            "Could not implement host function.", "Invalid var token", "Invalid array",
            "Error Expression.", "variable redefined.", "Invalid struct name",
            "Invalid struct type", "Array of struct pointers is not support.",
            "\";\" is expected but not found.", "Array of struct is not support.",
            "Initialize of array is not support.", "Zero size of struct",
            "Could not return a struct-type",
            "Could not use a struct for parameter.consider use a struct pointer.",
            "Function redefined error.", "Function parameters are not compatible",
            "Unexpected opcode.", "Illegal hexadecimal.", "Function error.",
            "Function name undefined.", "'(' expected but not found.", "Function parse error.",
            "Function parameter-count error.", "Function left-bracket-end missing.",
            "Function comma missing.", "Parameter not matched.", "unexpected error.",
            "Could not matched  break to block.", "Return-type not matched.",
            "Invalid operand-type.", "expression in useless compared.",
            "Divide by zero error.", "mod by zero error.", "Struct-type could not be compared.",
            "Matched-type difference.", "Expression nested too deeply.", "'+' not match error.",
            "'-' not match error.", "'*' not match error.", "'/' not match error.",
            "'%' not match error.", "'&' not match error.", "'^' not match error.",
            "'!' not match error.", "'~' not match error.", "'<<' not match error.",
            "'>>' not match error.", "'>' not match error.", "'>=' not match error.",
            "'<' not match error.", "'<=' not match error.", "'!=' not match error.",
            "'&&' not match error.", "'|' not match error.", "'||' not match error.",
            "'=' not match error.", "'.' not match error.", "'[]' not match error.",
            "'->' not match error.", "'++' not match error.", "'--' not match error.",
            "'int' not match error.", "'float' not match error.", "'string' not match error.",
            "'memory' not match error.", "'strlen' not match error.",
            "'memlen' not match error."};
        const std::string end = "\nERROR:Compile terminated.\n";
        if (error.size() < end.size() || error.compare(error.size() - end.size(), end.size(), end)) {
            return "<no termination line>";
        }
        std::string head = error.substr(0, error.size() - end.size());
        size_t line = head.rfind('\n');
        std::string message = line == std::string::npos ? head : head.substr(line + 1);
        for (const char* k : known) {
            if (message == k) return message;
        }
        return "";
    }
};
