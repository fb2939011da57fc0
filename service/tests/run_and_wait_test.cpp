// The adapter switch program's run on Linux: its folder, its quoted path, the cut of its
// command line at 255 bytes of UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "service/tests/fake_components.h"
#include "service/zensrvunit.h"

namespace zendra {
namespace {

TEST(RunAndWait, RunsTheProgramInItsOwnFolderWithTheQuotedPathAndReportsAFailedStart) {
    testing::TempDir dir;
    const auto script = dir / "switch prog";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\npwd > cwd.txt\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    EXPECT_TRUE(run_and_wait(dir.path16() + u"/switch prog", u" two  words", 0));
    std::stringstream args, cwd;
    args << std::ifstream(dir / "args.txt").rdbuf();
    cwd << std::ifstream(dir / "cwd.txt").rdbuf();
    EXPECT_EQ(args.str(), "two|words|");
    EXPECT_EQ(cwd.str(), std::filesystem::canonical(dir.path()).string() + "\n");

    EXPECT_FALSE(run_and_wait(dir.path16() + u"/missing.exe", u" disableother", 0));
}

// A program at a path of `bytes` bytes (UTF-8, Chinese folder names of three bytes a
// character), which notes its arguments in its folder.
std::filesystem::path program_at_length(const std::string& base, std::size_t bytes) {
    const std::string name = "/s";
    std::string folder = base;
    const std::string chinese = "/网络网络网络网络网络网络网络网络网络网络网络网络";
    while (folder.size() + chinese.size() + name.size() + 2 <= bytes) folder += chinese;
    folder += "/" + std::string(bytes - folder.size() - name.size() - 1, 'x');
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder + name;
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    EXPECT_EQ(program.string().size(), bytes);
    return program;
}

TEST(RunAndWait, CommandLineIsCutAt255Bytes) {
    testing::TempDir dir;
    // The quotes and the blank leave room for the parameter's blank and one letter.
    const auto cut_parameter = program_at_length(dir.path().string() + "/a", 250);
    EXPECT_TRUE(run_and_wait(utf8_to_utf16(cut_parameter.string()), u" disableother", 0));
    std::stringstream args;
    args << std::ifstream(cut_parameter.parent_path() / "args.txt").rdbuf();
    EXPECT_EQ(args.str(), "d|");

    // A path longer than 255 bytes loses its end and names no program.
    const auto too_long = program_at_length(dir.path().string() + "/b", 300);
    EXPECT_FALSE(run_and_wait(utf8_to_utf16(too_long.string()), u" disableother", 0));
    EXPECT_FALSE(std::filesystem::exists(too_long.parent_path() / "args.txt"));
}

}  // namespace
}  // namespace zendra
