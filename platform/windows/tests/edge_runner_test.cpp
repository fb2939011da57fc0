// The edge runner tests that only Windows has; the ones of every platform are in
// platform/tests/edge_runner_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/edge_runner_fixture.h"
#include "platform/windows/child_process.h"

namespace zendra::platform::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// The stand-in records the arguments it got.
TEST_F(EdgeRunnerTest, BareProgramNameIsTakenFromTheProgramsFolder) {
    const std::string name = "edge-runner-test-" + std::to_string(GetCurrentProcessId()) + ".exe";
    fs::copy_file(stand_in_program(), own_folder() / name, fs::copy_options::overwrite_existing);
    runner->set_command_line(
        utf8_to_utf16(name + " record " + quoted(dir / "args") + " -c \"my net\""));
    runner->execute();
    const bool ended = recorder.wait_for_end();
    fs::remove(own_folder() / name);

    ASSERT_TRUE(ended);
    // The program sees the command line as given.
    const std::string args = read_file(dir / "args");
    EXPECT_THAT(args,
                EndsWith("\n" + name + "\nrecord\n" + (dir / "args").string() + "\n-c\nmy net\n"));
}

// Another program on the computer creates, before the runner, the pipe names a runner in this
// process could be expected to use: its process id and a counter. The edge starts all the same.
TEST_F(EdgeRunnerTest, PipeNamesTakenBeforehandDoNotKeepTheEdgeFromStarting) {
    windows::ChildProcess squatter;  // killed at the end of the test
    ASSERT_TRUE(windows::start_child(
        command_for(stand_in_program(), "squat-pipes " + std::to_string(GetCurrentProcessId()) +
                                            " 200 record " + quoted(dir / "squatting") +
                                            sleep_step()),
        nullptr, u"", squatter));
    ASSERT_TRUE(wait_for_file(dir / "squatting"));

    run("edge.exe", print_step("up\n"));
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_THAT(recorder.whole_lines(), ElementsAre(u"=up", u"<end>"));
}

}  // namespace
}  // namespace zendra::platform::testing
