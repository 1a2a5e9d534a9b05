// The programs the home picture shows are QuarnScript that `ortivex-cli build` accepts, within
// the contest limits: the text is the one the picture tool draws.

#include <gtest/gtest.h>

#include <string>

#include "../../tools/home_picture_code.h"
#include "cli/cli_test_support.h"

namespace {

using namespace clitest;
using HomePictureCode = CliTest;

TEST_F(HomePictureCode, BothProgramsBuildForTheContest) {
    const struct Case {
        const char* corner;
        const char* code;
    } cases[] = {{"left", homePictureLeftCode}, {"right", homePictureRightCode}};
    for (const Case& c : cases) {
        const std::string source = write(std::string(c.corner) + ".qs", c.code);
        CliResult r = runCli({"build", "--contest", source, "-o", path("picture.img")});
        EXPECT_EQ(r.status, 0) << c.corner << "\n" << c.code << r.out << r.err;
        EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << c.corner << ": " << r.out;
    }
}

}  // namespace
