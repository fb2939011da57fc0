// The adapter switch run on Windows with the stand-in program: its folder, its arguments, the
// doubled separator of the path the service writes, the program resolution and a child started
// outside the program's job.
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/start_and_wait_fixture.h"

namespace zendra::platform::testing {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

TEST_F(StartAndWait, RunsProgramWithArgumentsInGivenFolderUntilItEnds) {
    const auto program = copy_stand_in(dir, "switch.exe");
    const auto work = dir / "work";
    fs::create_directory(work);

    EXPECT_EQ(start_and_wait(command_for(program, "record " + quoted(dir / "out") +
                                                      "  disableother \"two words\" exit 3"),
                             work.u16string(), kGenerousLimit),
              ProcessEnd::ended);
    // Its exit code does not matter.
    EXPECT_THAT(read_file(dir / "out"), AllOf(StartsWith(work.string() + "\n"),
                                              EndsWith("\ndisableother\ntwo words\nexit\n3\n")));
}

TEST_F(StartAndWait, TwoSeparatorsInARowAreOne) {
    // The service writes the helper's path as its folder with its trailing separator, then
    // "\nicswitch.exe".
    copy_stand_in(dir, "nicswitch.exe");
    const auto line =
        u"\"" + dir.path16() + u"\\\\nicswitch.exe\"  record " + utf8_to_utf16(quoted(dir / "out"));

    EXPECT_EQ(start_and_wait(line, u"", kGenerousLimit), ProcessEnd::ended);
    EXPECT_TRUE(fs::exists(dir / "out"));
}

TEST_F(StartAndWait, BareNameIsTakenFromTheProgramsFolderNeverFromPath) {
    // cmd.exe is on the search path but not in the test program's folder.
    EXPECT_EQ(start_and_wait(u"cmd.exe /c exit", u"", kGenerousLimit), ProcessEnd::not_started);

    const std::string name =
        "start-and-wait-test-" + std::to_string(GetCurrentProcessId()) + ".exe";
    fs::copy_file(stand_in_program(), own_folder() / name, fs::copy_options::overwrite_existing);
    const auto result =
        start_and_wait(utf8_to_utf16(name + " record " + quoted(dir / "out")), u"", kGenerousLimit);
    fs::remove(own_folder() / name);

    EXPECT_EQ(result, ProcessEnd::ended);
    EXPECT_TRUE(fs::exists(dir / "out"));
}

// Windows 7 knows no nested jobs: a program that puts a child into a job of its own must start
// it outside the job it runs in, and is refused when that job does not allow it.
TEST_F(StartAndWait, ProgramMayStartAChildOutsideItsJob) {
    const auto line =
        fake_program(dir, "switch.exe",
                     output_step("start-breakaway",
                                 wait_for_step(dir / "go") + " record " + quoted(dir / "witness")));

    const ProcessEnd end = start_and_wait(line, u"", kGenerousLimit);
    std::ofstream(dir / "go") << "go\n";
    EXPECT_EQ(end, ProcessEnd::ended);
    EXPECT_TRUE(wait_for_file(dir / "witness"));
}

}  // namespace
}  // namespace zendra::platform::testing
