// A helper program's run on every platform: what cannot be started, the time limit that ends
// the program together with what it started, and a program's own end, which leaves that alone. The
// programs come from the platform's test_programs.h; what one platform only has is tested in that
// platform's own file.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/tests/start_and_wait_fixture.h"

namespace zendra::platform::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(StartAndWait, ProgramThatCannotStart) {
    auto lines = unstartable_command_lines(dir);
    lines.push_back(u"   ");
    lines.push_back(u"");
    for (const auto& line : lines) {
        EXPECT_EQ(start_and_wait(line, u"", kGenerousLimit), ProcessEnd::not_started)
            << utf16_to_utf8(line);
    }
    // A missing working folder fails the start as well.
    EXPECT_EQ(start_and_wait(fake_program(dir, "fine.exe", ""), (dir / "gone").u16string(),
                             kGenerousLimit),
              ProcessEnd::not_started);
}

TEST_F(StartAndWait, TimeLimitKillsProgramAndWhatItStarted) {
    // The sleeper's id is written once it runs; the program then sleeps too.
    const auto line =
        fake_program(dir, "hang.exe", sleeper_step(dir / "sleeper.id") + sleep_step());

    EXPECT_EQ(start_and_wait(line, u"", 5s), ProcessEnd::killed);
    // Either the program was killed before it started its child, or the child died with it.
    if (fs::exists(dir / "sleeper.id")) {
        EXPECT_TRUE(ends_soon(static_cast<ProcessId>(std::stoul(read_file(dir / "sleeper.id")))));
    }
}

// The program is waited for, nothing more: a helper it leaves running is its own business.
TEST_F(StartAndWait, ProgramThatEndsLeavesItsChildRunning) {
    const auto line = fake_program(dir, "switch.exe", helper_step(dir / "go", dir / "witness"));

    const ProcessEnd end = start_and_wait(line, u"", kGenerousLimit);
    std::ofstream(dir / "go") << "go\n";  // only now: a child killed at the end would never see it
    EXPECT_EQ(end, ProcessEnd::ended);
    EXPECT_TRUE(wait_for_file(dir / "witness"));
}

}  // namespace
}  // namespace zendra::platform::testing
