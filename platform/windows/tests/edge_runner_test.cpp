// The edge runner tests that only Windows has; the ones of every platform are in
// platform/tests/edge_runner_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/edge_runner_fixture.h"

namespace zendra::platform::testing {
namespace {

using ::testing::EndsWith;

// The stand-in records the arguments it got.
TEST_F(EdgeRunnerTest, BareProgramNameIsTakenFromTheProgramsFolder) {
    const std::string name = "edge-runner-test-" + std::to_string(GetCurrentProcessId()) + ".exe";
    fs::copy_file(stand_in_program(), own_folder() / name, fs::copy_options::overwrite_existing);
    runner->set_command_line(utf8_to_utf16(name + " record " + quoted(dir / "args") + " -c \"my net\""));
    runner->execute();
    const bool ended = recorder.wait_for_end();
    fs::remove(own_folder() / name);

    ASSERT_TRUE(ended);
    // The program sees the command line as given.
    const std::string args = read_file(dir / "args");
    EXPECT_THAT(args, EndsWith("\n" + name + "\nrecord\n" + (dir / "args").string() + "\n-c\nmy net\n"));
}

}  // namespace
}  // namespace zendra::platform::testing
