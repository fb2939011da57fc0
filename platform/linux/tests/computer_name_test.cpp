#include "platform/computer_name.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <string>

namespace zendra::platform {
namespace {

TEST(ComputerName, FirstLabelOfTheHostNameCutTo15CharactersInCapitals) {
    // A host name of our own, visible to this process only.
    if (unshare(CLONE_NEWUTS) != 0) GTEST_SKIP() << "a UTS namespace needs root";
    const std::pair<std::string, std::u16string> cases[] = {
        {"box", u"BOX"},
        {"Mixed-Case9.example.org", u"MIXED-CASE9"},
        {"a-very-long-host-name", u"A-VERY-LONG-HOS"},
        {"exactly15chars0.lan", u"EXACTLY15CHARS0"},
        // The longest host name the system allows (64 characters) still gives its label.
        {"longest-allowed." + std::string(48, 'x'), u"LONGEST-ALLOWED"},
    };
    for (const auto& [host, name] : cases) {
        ASSERT_EQ(sethostname(host.data(), host.size()), 0);
        EXPECT_EQ(computer_name(), name) << host;
    }
}

}  // namespace
}  // namespace zendra::platform
