// The adapter switch run on Linux: its folder and arguments, the path the service writes the
// Windows way, the program resolution and a program that ignores termination.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/program_path.h"
#include "platform/tests/start_and_wait_fixture.h"

namespace zendra::platform::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StartAndWait, RunsProgramWithArgumentsInGivenFolderUntilItEnds) {
    const auto program = dir / "switch.exe";
    write_script(program,
                 "pwd > \"$0.out\"; for a in \"$@\"; do echo \"[$a]\"; done >> \"$0.out\"\n"
                 "exit 3\n");
    const auto work = dir / "work";
    fs::create_directory(work);

    EXPECT_EQ(start_and_wait(command_for(program, " disableother \"two words\""),
                             utf8_to_utf16(work.string()), kGenerousLimit),
              ProcessEnd::ended);
    // Its exit code does not matter; its output went to its file only.
    EXPECT_EQ(read_file(dir / "switch.exe.out"), work.string() + "\n[disableother]\n[two words]\n");
}

TEST_F(StartAndWait, BackslashesSeparateFolders) {
    // The service writes the helper's path the Windows way: its folder, then "\name".
    const auto program = dir / "nicswitch.exe";
    write_script(program, "echo ran > \"$0.out\"\n");
    const auto line = utf8_to_utf16("\"" + dir.path().string() + "/\\nicswitch.exe\"  enableother");

    EXPECT_EQ(start_and_wait(line, u"", kGenerousLimit), ProcessEnd::ended);
    EXPECT_EQ(read_file(dir / "nicswitch.exe.out"), "ran\n");
}

TEST_F(StartAndWait, BareNameIsTakenFromTheProgramsFolderNeverFromPath) {
    // "sh" is on every search path but not in the test binary's folder.
    EXPECT_EQ(start_and_wait(u"sh -c true", u"", kGenerousLimit), ProcessEnd::not_started);

    const fs::path own_folder = fs::path(utf16_to_utf8(program_file_path())).parent_path();
    const std::string name = "start-and-wait-test-" + std::to_string(getpid()) + ".exe";
    write_script(own_folder / name, "echo \"$0\" > \"" + (dir / "out").string() + "\"\n");
    const auto result = start_and_wait(utf8_to_utf16(name + " x"), u"", kGenerousLimit);
    fs::remove(own_folder / name);

    EXPECT_EQ(result, ProcessEnd::ended);
    EXPECT_EQ(read_file(dir / "out"), (own_folder / name).string() + "\n");
}

TEST_F(StartAndWait, TimeLimitKillsAProgramThatIgnoresTermination) {
    const auto program = dir / "stubborn.exe";
    write_script(program,
                 "trap '' TERM INT HUP\necho $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0.pid\"\n"
                 "while :; do sleep 1; done\n");

    EXPECT_EQ(start_and_wait(command_for(program), u"", 3s), ProcessEnd::killed);
    if (fs::exists(dir / "stubborn.exe.pid")) {
        EXPECT_FALSE(process_runs(std::stoi(read_file(dir / "stubborn.exe.pid"))));
    }
}

}  // namespace
}  // namespace zendra::platform::testing
