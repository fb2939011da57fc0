/*
 * Tests propose_range, which picks an address range for a new network, and the window code that
 * shows the proposal. After one reseed it tries up to 500 candidates 10.(150–199).(0–252).0, then
 * up to 500 of 172.(16–22).(0–252).0, then up to 200 of 192.168.(0–252).0, drawing each varying
 * part. It returns the first candidate that no adapter pair blocks, or, when all 1200 are blocked,
 * the last one tried. adapter_pairs takes the pairs from a TIPInfo snapshot, and FormCreate writes
 * the proposal into the window.
 */
#include "tool/proposal.h"

#include <gtest/gtest.h>

#include <set>

#include "common/errors.h"
#include "tool/mkgroupUnit.h"
#include "tool/mkgroup_program.h"
#include "tool/tests/tool_fakes.h"

namespace zendra {
namespace {

using namespace testing_fakes;

// Splits address and mask pairs into the two parallel lists that AdapterPairs keeps.
AdapterPairs pairs_of(std::vector<std::pair<std::u16string, std::u16string>> list) {
    AdapterPairs pairs;
    for (auto& [address, mask] : list) {
        pairs.addresses.push_back(address);
        pairs.masks.push_back(mask);
    }
    return pairs;
}

// Each of these covers one whole family, so it blocks every candidate of the first, second or
// third family; the zero pair is how an adapter without an address appears.
const std::pair<std::u16string, std::u16string> all_of_10{u"10.0.0.5", u"255.0.0.0"};
const std::pair<std::u16string, std::u16string> all_of_172{u"172.16.0.0", u"255.240.0.0"};
const std::pair<std::u16string, std::u16string> all_of_192{u"192.168.0.0", u"255.255.0.0"};
const std::pair<std::u16string, std::u16string> disconnected{u"0.0.0.0", u"0.0.0.0"};

struct ProposalCase {
    const char* what;
    AdapterPairs pairs;
    std::deque<std::uint32_t> draws;  // then 0 for every further draw
    std::u16string proposal;
    std::size_t draws_made;
};

void PrintTo(const ProposalCase& c, std::ostream* os) { *os << c.what; }

class Proposal : public testing::TestWithParam<ProposalCase> {};

TEST_P(Proposal, TakesTheFirstFreeCandidateOrTheLastOneTried) {
    const ProposalCase& c = GetParam();
    ScriptedRandom random;
    random.draws = c.draws;
    // ranges gets one entry per draw, so its size counts the draws; the generator must be reseeded
    // once per proposal, not once per draw.
    EXPECT_EQ(propose_range(c.pairs, random), c.proposal);
    EXPECT_EQ(random.ranges.size(), c.draws_made);
    EXPECT_EQ(random.randomize_calls, 1);
}

std::deque<std::uint32_t> zeros_then(std::size_t zeros, std::uint32_t last) {
    std::deque<std::uint32_t> draws(zeros, 0);
    draws.push_back(last);
    return draws;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Proposal,
    testing::Values(
        ProposalCase{"ordinary adapters: the first candidate is free",
                     pairs_of({{u"192.168.1.20", u"255.255.255.0"}, disconnected}),
                     {23, 42},
                     u"10.173.42.0",
                     2},
        ProposalCase{"no adapter pairs at all", pairs_of({}), {49, 252}, u"10.199.252.0", 2},
        ProposalCase{"a disconnected adapter blocks nothing",
                     pairs_of({disconnected, disconnected}),
                     {0, 0},
                     u"10.150.0.0",
                     2},
        ProposalCase{"one /24 blocks its own candidate only",
                     pairs_of({{u"10.150.3.7", u"255.255.255.0"}}),
                     {0, 3, 0, 4},
                     u"10.150.4.0",
                     4},
        ProposalCase{"10.160/12 blocks 10.160",
                     pairs_of({{u"10.160.0.0", u"255.240.0.0"}}),
                     {10, 0, 9, 0},
                     u"10.159.0.0",
                     4},
        ProposalCase{"10.160/12 blocks 10.175",
                     pairs_of({{u"10.160.0.0", u"255.240.0.0"}}),
                     {25, 252, 26, 0},
                     u"10.176.0.0",
                     4},
        ProposalCase{"10/8 rejects all 500 of the first family", pairs_of({all_of_10}),
                     zeros_then(1000, 6), u"172.22.0.0", 1002},
        ProposalCase{"the second family's first free candidate",
                     pairs_of({all_of_10, {u"172.16.9.1", u"255.255.255.0"}}),
                     [] {
                         // 500 first-family tries of two draws each, then the second family's
                         // first try.
                         auto d = zeros_then(1000, 0);
                         d.push_back(9);  // 172.16.9.0: blocked
                         d.push_back(6);
                         d.push_back(9);  // 172.22.9.0: free
                         return d;
                     }(),
                     u"172.22.9.0", 1004},
        ProposalCase{"all 1200 rejected: the last 192.168 candidate, no error",
                     pairs_of({all_of_10, all_of_172, all_of_192}), zeros_then(2199, 77),
                     u"192.168.77.0", 2200},
        ProposalCase{"a free third-family candidate",
                     pairs_of({all_of_10, all_of_172, {u"192.168.0.1", u"255.255.255.0"}}),
                     zeros_then(2000, 1), u"192.168.1.0", 2001}),
    [](const testing::TestParamInfo<ProposalCase>& info) {
        // Cases are named by their position in the list.
        return "case" + std::to_string(info.index);
    });

TEST(ProposalDraws, SecondPartBeforeThirdOverTheFamiliesRanges) {
    ScriptedRandom random;
    propose_range(pairs_of({all_of_10, all_of_172, all_of_192}), random);
    // 500 tries of two draws, then 500 of two, then 200 of one: 2200 draws when every candidate is
    // blocked.
    ASSERT_EQ(random.ranges.size(), 2200u);
    // 150..199 and 0..252, then 16..22 and 0..252, then 0..252 alone: each range asked for
    // is the count of its values, so 253, 254 and 255 never occur as a third part.
    for (std::size_t i = 0; i < 1000; i += 2) {
        ASSERT_EQ(random.ranges[i], 50u) << i;
        ASSERT_EQ(random.ranges[i + 1], 253u) << i;
    }
    for (std::size_t i = 1000; i < 2000; i += 2) {
        ASSERT_EQ(random.ranges[i], 7u) << i;
        ASSERT_EQ(random.ranges[i + 1], 253u) << i;
    }
    for (std::size_t i = 2000; i < 2200; ++i) ASSERT_EQ(random.ranges[i], 253u) << i;
}

TEST(ProposalDraws, HighestDrawsGiveTheUpperBoundsOfEachFamily) {
    // Always drawing range - 1 makes every try within a family the same, its top candidate, so
    // only the first try in each family matters.
    RuleRandom highest([](std::uint32_t range) { return range - 1; });
    EXPECT_EQ(propose_range(pairs_of({}), highest), u"10.199.252.0");
    EXPECT_EQ(propose_range(pairs_of({all_of_10}), highest), u"172.22.252.0");
    EXPECT_EQ(propose_range(pairs_of({all_of_10, all_of_172}), highest), u"192.168.252.0");
    // Always drawing 0 gives each family's lowest candidate.
    RuleRandom lowest([](std::uint32_t) { return 0; });
    EXPECT_EQ(propose_range(pairs_of({all_of_10}), lowest), u"172.16.0.0");
    EXPECT_EQ(propose_range(pairs_of({all_of_10, all_of_172}), lowest), u"192.168.0.0");
}

TEST(ProposalDraws, AnUnreadableAdapterTextFailsEvenAfterAnOverlappingPair) {
    ScriptedRandom random;
    // The first pair already blocks every first-family candidate, yet the unreadable second
    // address still raises ConvertError, so later pairs are read even after a block is found.
    EXPECT_THROW(propose_range(pairs_of({all_of_10, {u"10.x.0.1", u"255.255.255.0"}}), random),
                 ConvertError);
}

TEST(ProposalDraws, RunsSeededFromTheClockGenerallyDiffer) {
    std::set<std::u16string> proposals;
    ClockSeededRandom random;
    // Ten proposals from the clock-seeded generator must not all be equal; this checks variety,
    // not any particular value.
    for (int run = 0; run < 10; ++run) proposals.insert(propose_range(pairs_of({}), random));
    EXPECT_GT(proposals.size(), 1u);
}

TEST(AdapterPairs, OnePairPerAddressEntryOfEveryAdapterDuplicatesKept) {
    FakeAdapterQuery query;
    query.records = {
        adapter_with({{"192.168.1.20", "255.255.255.0"}, {"192.168.1.20", "255.255.255.0"}}),
        adapter_with({{"0.0.0.0", "0.0.0.0"}})};
    // Every address entry of every adapter gives one pair, repeated entries and the zero pair of
    // an adapter without an address included.
    const AdapterPairs pairs = adapter_pairs(TIPInfo(query));
    EXPECT_EQ(pairs.addresses,
              (std::vector<std::u16string>{u"192.168.1.20", u"192.168.1.20", u"0.0.0.0"}));
    EXPECT_EQ(pairs.masks,
              (std::vector<std::u16string>{u"255.255.255.0", u"255.255.255.0", u"0.0.0.0"}));
}

// The creation window with fakes for everything around it.
struct CreationWindowFixture : testing::Test {
    FakeMkgroupWindow window;
    FakeSuccessWindow success_window;
    FakeClipboard clipboard;
    FakeApplication application;
    FakeAdapterQuery adapters;
    ScriptedRandom random;
    Taddokfrm addokfrm{success_window, clipboard};
    // No HTTP client is given, since these tests never press the create button.
    Tmkgroupfrm mkgroupfrm{window, addokfrm, application, nullptr, adapters, random};
};

TEST_F(CreationWindowFixture, FormCreateWritesTheProposalIntoEdit5Only) {
    adapters.records = {adapter_with({{"10.150.3.7", "255.255.255.0"}})};
    random.draws = {0, 3, 0, 4};
    mkgroupfrm.FormCreate();
    EXPECT_EQ(window.text(platform::MkgroupField::Edit5), u"10.150.4.0");
    EXPECT_EQ(window.text(platform::MkgroupField::Edit6), u"255.255.255.0");
    EXPECT_EQ(window.texts.size(), 2u);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(CreationWindowFixture, FormCreateFailsBeforeDrawingWhenTheSnapshotFails) {
    // The snapshot failure surfaces as OSError from FormCreate before any reseed or proposal
    // happens.
    adapters.result = platform::error_buffer_overflow;
    EXPECT_THROW(mkgroupfrm.FormCreate(), OSError);
    EXPECT_EQ(window.text(platform::MkgroupField::Edit5), u"");
    EXPECT_EQ(random.randomize_calls, 0);
}

TEST_F(CreationWindowFixture, Edit2FocusHandlersChangeNothing) {
    window.texts[platform::MkgroupField::Edit2] = u"secret";
    window.handlers.Edit2Enter();
    window.handlers.Edit2Exit();
    EXPECT_EQ(window.texts.size(), 2u);
    EXPECT_EQ(window.text(platform::MkgroupField::Edit2), u"secret");
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(CreationWindowFixture, StartWithoutSnapshotOpensTheWindowThenTellsTheUser) {
    adapters.result = platform::error_no_data;
    // run_mkgroup still returns 0: the window is shown first and the snapshot's error follows as a
    // message, with Edit5 left empty.
    EXPECT_EQ(run_mkgroup(application, window, mkgroupfrm), 0);
    EXPECT_EQ(window.events, (std::vector<std::string>{"show", "message"}));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0], u"System Error.  Code: 232.\r\nText of 232.");
    EXPECT_EQ(window.text(platform::MkgroupField::Edit5), u"");
}

TEST_F(CreationWindowFixture, StartWithSnapshotShowsTheWindowWithItsProposalAndNoMessage) {
    adapters.records = {adapter_with({{"192.168.1.20", "255.255.255.0"}})};
    // Draws 1 and 2 give 10.(150+1).2.0, which the single 192.168 adapter does not block.
    random.draws = {1, 2};
    EXPECT_EQ(run_mkgroup(application, window, mkgroupfrm), 0);
    EXPECT_EQ(window.events, (std::vector<std::string>{"show"}));
    EXPECT_EQ(window.text(platform::MkgroupField::Edit5), u"10.151.2.0");
}

}  // namespace
}  // namespace zendra
