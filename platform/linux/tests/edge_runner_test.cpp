// The edge runner tests that only Linux has; the ones of every platform are in
// platform/tests/edge_runner_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/program_path.h"
#include "platform/tests/edge_runner_fixture.h"

namespace zendra::platform::testing {
namespace {

using ::testing::ElementsAre;

// Megabytes without a line end: every report stays within the line bound, every byte is in
// exactly one whole line, and the acknowledgement printed after them is its piece's end. So
// the handlers' work grows with the output, not with its square.
TEST_F(EdgeRunnerTest, HugeLineIsHandedOverInBoundedPiecesAndTheTextAfterItArrives) {
    const std::size_t huge = 8000000;
    std::size_t longest = 0;
    std::size_t in_whole_lines = 0;
    std::u16string last_whole;
    // Only the reading thread writes these, and the end report comes after its last line.
    runner->set_on_new_line([&](const std::u16string& line, OutputType type) {
        longest = std::max(longest, line.size());
        if (type != OutputType::otEntireLine) return;
        in_whole_lines += line.size();
        last_whole = line;
    });
    run("edge.exe", "head -c " + std::to_string(huge) +
                        " /dev/zero | tr '\\000' x\n"
                        "printf 'REGISTER_SUPER_ACK\\n'\n");
    ASSERT_TRUE(recorder.wait_for_end());
    EXPECT_LE(longest, max_line_length);
    EXPECT_EQ(in_whole_lines, huge + 18);
    EXPECT_TRUE(last_whole.ends_with(u"xREGISTER_SUPER_ACK"));
}

// The program sees its own full path as $0.
TEST_F(EdgeRunnerTest, BareProgramNameIsTakenFromTheProgramsFolder) {
    const fs::path own_folder = fs::path(utf16_to_utf8(program_file_path())).parent_path();
    const std::string name = "edge-runner-test-" + std::to_string(getpid()) + ".exe";
    write_script(own_folder / name, "echo \"$0|$1|$2\"\n");
    runner->set_command_line(utf8_to_utf16(name + " -c \"my net\""));
    runner->execute();
    const bool ended = recorder.wait_for_end();
    fs::remove(own_folder / name);

    ASSERT_TRUE(ended);
    EXPECT_THAT(
        recorder.whole_lines(),
        ElementsAre(utf8_to_utf16("=" + (own_folder / name).string() + "|-c|my net"), u"<end>"));
}

}  // namespace
}  // namespace zendra::platform::testing
