#pragma once
// Test support for the script machine: a pool, an assembled image loaded into a machine, the
// diagnostics it reports, and cell values as short texts ("int 3", "float 2.5", "string \"ab\"",
// "memory @6162@") so that a table of cases can state what a register must hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/assembler/assembler.h"
#include "script/machine/bytecode_image.h"
#include "script/machine/virtual_machine.h"

// One case of an instruction table: a program body run as MAIN, then the text R1 must hold,
// or (when error is set) the runtime error's own message.
struct InstructionCase {
    const char* name;
    const char* body;
    const char* expect;
    const char* error = nullptr;
};

inline std::string caseName(const ::testing::TestParamInfo<InstructionCase>& info) {
    return info.param.name;
}

inline std::string cellText(const ValueCell& c) {
    char buffer[64];
    switch (c.type) {
        case CellInteger:
            return "int " + std::to_string(c.i);
        case CellFloat:
            std::snprintf(buffer, sizeof buffer, "float %.9g", static_cast<double>(c.f));
            return buffer;
        case CellString:
            return "string \"" + std::string(c.text(), static_cast<size_t>(c.textLength())) + "\"";
        case CellMemory: {
            std::string s = "memory @";
            for (int32_t k = 0; k < c.mem.size; ++k) {
                std::snprintf(buffer, sizeof buffer, "%02x", c.mem.data[k]);
                s += buffer;
            }
            return s + "@";
        }
        default:
            return "type " + std::to_string(c.type);
    }
}

// Assembles text into image bytes; empty on failure (with the reason in `why`).
inline std::vector<uint8_t> assembleText(const std::string& text, std::string* why = nullptr) {
    std::vector<uint8_t> region(1 << 22);
    MemoryPool pool;
    pool.create(region.data(), static_cast<uint32_t>(region.size()));
    ByteBuffer out;
    out.init(&pool);
    AssemblyError error;
    std::vector<uint8_t> image;
    if (assemble(&pool, text.c_str(), out, &error)) {
        image.assign(out.data, out.data + out.size);
    } else if (why) {
        *why = "line " + std::to_string(error.line) + ": " + error.reason;
    }
    out.release();
    return image;
}

class MachineFixture : public ::testing::Test {
protected:
    std::vector<uint8_t> region = std::vector<uint8_t>(1 << 22);
    MemoryPool pool;
    VirtualMachine vm;
    std::vector<std::string> diagnostics;
    std::vector<uint8_t> image;

    void SetUp() override { pool.create(region.data(), static_cast<uint32_t>(region.size())); }
    void TearDown() override {
        vm.release();
        EXPECT_EQ(pool.liveCount, 0u) << "the machine left blocks in its pool";
    }

    static void collect(VirtualMachine& machine, const char* text) {
        static_cast<MachineFixture*>(machine.reportUser)->diagnostics.push_back(text);
    }

    // Assembles and loads text; fails the test when either step fails.
    bool load(const std::string& text) {
        std::string why;
        image = assembleText(text, &why);
        if (image.empty()) {
            ADD_FAILURE() << "assembly failed, " << why << "\n" << text;
            return false;
        }
        vm.report = collect;
        vm.reportUser = this;
        bool ok = vm.load(&pool, image.data(), static_cast<uint32_t>(image.size()));
        EXPECT_TRUE(ok) << text;
        return ok;
    }

    // A one-function program: the body runs as MAIN with 8 globals and 32 stack cells.
    bool loadMain(const std::string& body, const std::string& head = "") {
        return load(".GLOBAL 8\n.STACK 32\n" + head + "EXPORT FUNCTION MAIN:\n" + body + "\nRET\n");
    }

    // Starts thread 0 at MAIN and runs it once.
    int32_t runMain(const std::string& body, int32_t budget = 100000) {
        if (!loadMain(body)) return -1;
        if (!vm.start(0, "MAIN")) {
            ADD_FAILURE() << "start failed";
            return -1;
        }
        return vm.run(budget);
    }

    // Runs a table case and checks its outcome.
    void check(const InstructionCase& c) {
        int32_t result = runMain(c.body);
        if (c.error) {
            EXPECT_EQ(result, RunError) << c.body;
            EXPECT_EQ(errorMessage(), c.error) << c.body;
            EXPECT_TRUE(vm.halted);
        } else {
            EXPECT_EQ(result, RunEnded) << c.body << "\nerror: " << errorMessage();
            EXPECT_EQ(reg(1), c.expect) << c.body;
        }
    }

    std::string reg(int32_t k) {
        return vm.threads ? cellText(vm.threads[vm.current].registers[k]) : "no machine";
    }
    std::string global(int32_t k) { return k < vm.memoryCells ? cellText(vm.cells[k]) : "no cell"; }
    // The runtime error's own message ("" when it has none), or "no error".
    std::string errorMessage() const {
        if (diagnostics.empty()) return "no error";
        return diagnostics.size() >= 2 ? diagnostics[diagnostics.size() - 2] : "";
    }
};
