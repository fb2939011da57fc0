// The settings store on the platform's own INI layer: on Windows the system's
// private-profile functions, on Linux our own. The same cases run on both, so the Linux
// layer is held to what Windows does with the same files.
#include "common/iniUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/tests/test_environment.h"
#include "common/text.h"
#include "platform/data_folder.h"
#include "platform/date_time_text.h"

namespace zendra {
namespace {

namespace fs = std::filesystem;

// The path as UTF-16 text, the form the settings routines and the environment setter take and
// return.
std::u16string u16(const fs::path& p) { return p.u16string(); }

// Reads the whole file in binary mode, so "\r\n" and "\n" line endings are compared byte for byte
// as they lie on disk.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh all-users folder per test.
class SettingsTest : public ::testing::Test {
protected:
    // Each fixture gets its own folder under the temp directory, named with a random number.
    // ZENDRA_COMMON_APPDATA is pointed at it before the test body runs, so every settings call of
    // the test works under base_/zendra (the first test checks this).
    SettingsTest() {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("zendra-settings-" + std::to_string(random()));
        fs::create_directories(base_);
        testing::set_environment("ZENDRA_COMMON_APPDATA", u16(base_));
    }
    // Removal takes an error_code, so teardown never throws even when the folder cannot be
    // removed.
    ~SettingsTest() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path dir() const { return base_ / "zendra"; }
    fs::path file(const char* name) const { return dir() / name; }
    // Built with platform::path_separator rather than through fs::path, so the text matches what
    // get_data_dir returns character for character.
    std::u16string dir16() const { return u16(base_) + platform::path_separator + u"zendra"; }
    std::u16string file16(const char16_t* name) const {
        return dir16() + platform::path_separator + name;
    }

    // get_data_dir runs first so the folder and the three files exist. The file is then truncated
    // and written in binary mode, so the test's exact bytes reach the disk, including LF-only
    // endings and a missing final line end.
    void put(const char* name, const std::string& content) {
        get_data_dir();
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << content;
    }

    // Each settings file's content, "<none>" for a missing one.
    std::vector<std::string> contents() const {
        // One entry per name in settings_files, in that order, so positions in the expected
        // vectors are adapters.ini, setting.ini, nets.ini.
        std::vector<std::string> all;
        for (const char* name : settings_files) {
            all.push_back(fs::is_regular_file(file(name)) ? file_bytes(file(name)) : "<none>");
        }
        return all;
    }

    std::u16string nets_value(const char16_t* section, const char16_t* key) {
        // The "<missing>" default tells an absent key apart from a key written with an empty
        // value; the empty mac at the end of WriteNetThenReadNet relies on this.
        return IniFile(nets_ini_path()).read_string(section, key, u"<missing>");
    }

    // The order here is the order of contents() and of the per-file checks below.
    static constexpr const char* settings_files[] = {"adapters.ini", "setting.ini", "nets.ini"};
    fs::path base_;
};

// ---- the data directory ----

TEST_F(SettingsTest, FirstAccessCreatesTheDirectoryAndTheThreeFilesEmpty) {
    EXPECT_EQ(get_data_dir(), dir16());
    EXPECT_TRUE(fs::is_directory(dir()));
    // The first access creates all three files empty.
    EXPECT_EQ(contents(), (std::vector<std::string>{"", "", ""}));

    // What is there already is kept as it is.
    for (const char* name : settings_files) put(name, std::string("[") + name + "]\r\n");
    // A later access returns the same folder and leaves the files it finds unchanged.
    EXPECT_EQ(get_data_dir(), dir16());
    EXPECT_EQ(contents(), (std::vector<std::string>{"[adapters.ini]\r\n", "[setting.ini]\r\n",
                                                    "[nets.ini]\r\n"}));
}

TEST_F(SettingsTest, AMissingFileIsCreatedAgainAndTheOthersKept) {
    write_current_net(u"kept");
    // setting.ini is captured after the write, so the check below proves that recreating nets.ini
    // did not touch it.
    const std::string setting_ini = file_bytes(file("setting.ini"));
    fs::remove(file("nets.ini"));

    EXPECT_EQ(read_current_net(), u"kept");
    // adapters.ini is still empty from the first access, setting.ini is byte-identical, and
    // nets.ini is back but empty.
    EXPECT_EQ(contents(), (std::vector<std::string>{"", setting_ini, ""}));
}

TEST_F(SettingsTest, EveryRoutineMakesSureOfTheDirectoryFirst) {
    // Each routine is named so that a failure message says which one did not recreate the files.
    const std::vector<std::pair<const char*, std::function<void()>>> routines = {
        {"read_net",
         [] {
             netset record;
             read_net(u"x", record);
         }},
        {"write_net", [] { write_net(u"x", netset{}); }},
        {"read_current_net", [] { read_current_net(); }},
        {"write_current_net", [] { write_current_net(u"x"); }},
        {"read_autostart", [] { read_autostart(); }},
    };
    for (const auto& [name, routine] : routines) {
        // The whole folder is removed before each routine, so each one must rebuild the folder and
        // all three files by itself.
        fs::remove_all(dir());
        routine();
        for (const char* file_name : settings_files) {
            EXPECT_TRUE(fs::is_regular_file(file(file_name))) << name << ": " << file_name;
        }
    }
}

// The service and the tool may both make the first access at the same moment: neither
// may fail because the other created the directory or a file first, and neither empties
// what the other has meanwhile written.
TEST_F(SettingsTest, SimultaneousFirstAccessesAllSucceed) {
    // Twenty rounds, because a race between creators may not show up in a single round. Eight
    // threads wait on `go` so they start together. Thread 0 writes the current net while the other
    // seven only read, so they also create the folder and files.
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(dir());
        std::atomic<int> failures = 0;
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                try {
                    if (i == 0) {
                        write_current_net(u"first");
                    } else {
                        read_autostart();
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            });
        }
        go = true;
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(failures, 0) << "round " << round;
        // If a reader had created setting.ini again by truncating it after thread 0 wrote it, the
        // current net would read back empty here.
        EXPECT_EQ(read_current_net(), u"first") << "round " << round;
    }
}

TEST_F(SettingsTest, RefusedDirectoryRaisesTheIOErrorWithTheSystemCode) {
    // A regular file stands where the data folder's parent should be, so the folder cannot be
    // created under it.
    std::ofstream(base_ / "not-a-folder") << "x";
    testing::set_environment("ZENDRA_COMMON_APPDATA", u16(base_ / "not-a-folder"));
    try {
        read_autostart();
        FAIL() << "no error raised";
    } catch (const OSError& e) {
        EXPECT_NE(e.code(), 0);
        // The message carries the same numeric code the error reports, as signed 32-bit decimal
        // text.
        EXPECT_EQ(e.message(), u"I/O error " + to_u16(static_cast<std::int32_t>(e.code())));
    }
}

TEST_F(SettingsTest, RefusedFileRaisesTheCreationErrorNamingTheFile) {
    // With a folder named nets.ini, creating that file fails while the two earlier names can still
    // be created.
    fs::create_directories(dir() / "nets.ini");  // a folder where the file belongs
    try {
        read_current_net();
        FAIL() << "no error raised";
    } catch (const OSError& e) {
        // Only the prefix is compared: the text after ". " is not checked here.
        const std::u16string named = u"Cannot create file \"" + file16(u"nets.ini") + u"\". ";
        EXPECT_EQ(e.message().substr(0, named.size()), named) << e.what();
    }
    EXPECT_TRUE(fs::is_regular_file(file("adapters.ini")) &&
                fs::is_regular_file(file("setting.ini")))
        << "the two files before it were created";
}

// The connect attempt reads a record while the tool may write it again: read_net gets the
// keys of one write, never some of one and some of the next.
TEST_F(SettingsTest, ARecordIsReadWholeWhileAnotherThreadWritesIt) {
    // The two records differ in netip, mac and passwd, so a read that mixes keys from both writes
    // matches neither one.
    netset first;
    first.netip = 1;
    first.mac = u"26:5F:6D:A2:70:A1";
    first.passwd = std::u16string(32, u'1');
    netset second;
    second.netip = 2;
    second.mac = u"26:5F:6D:A2:70:A2";
    second.passwd = std::u16string(32, u'2');
    write_net(u"home", first);

    std::atomic<bool> done = false;
    std::atomic<int> write_failures = 0;
    std::thread writer([&] {
        // Writes alternate second, first, second…, starting with second because first is already
        // in the file, until the reader sets done.
        for (int i = 0; !done; ++i) {
            try {
                // A write that fails while the reader has the file open counts as a failure; the
                // test expects none.
                write_net(u"home", i % 2 ? first : second);
            } catch (const std::exception&) {
                ++write_failures;
            }
        }
    });
    int mixed = 0;
    for (int i = 0; i < 300; ++i) {
        netset record;
        // A failed read counts as mixed too, since the section always exists here.
        if (!read_net(u"home", record) || (record != first && record != second)) ++mixed;
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixed, 0) << "records read half of one write and half of another, of 300";
    EXPECT_EQ(write_failures, 0);
}

TEST_F(SettingsTest, RefusedWriteNamesTheFile) {
    const std::u16string path = u16(base_ / "no-such-folder" / "x.ini");
    try {
        // The folder does not exist, so the write cannot succeed.
        IniFile(path).write_bool(u"s", u"k", false);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        // The message names the full path that was passed in.
        EXPECT_EQ(e.message(), u"Unable to write to " + path);
    }
}

// ---- setting.ini ----

TEST_F(SettingsTest, CommonSectionValues) {
    struct Case {
        std::string setting_ini;
        std::u16string currentnet;
        bool autostart;
    };
    // Defaults are an empty current net and autostart true. Only a value that reads as 0 turns
    // autostart off: 2, -1, "no" and an empty value all leave it true. Section and key names match
    // in any letter case. Blanks around a value and surrounding double quotes are dropped. Keys
    // under another section are ignored, and LF-only files are read like CRLF files.
    const Case cases[] = {
        {"", u"", true},
        {"[common]\r\nautostart=0\r\n", u"", false},
        {"[common]\r\nautostart=2\r\n", u"", true},
        {"[common]\r\nautostart=-1\r\n", u"", true},
        {"[common]\r\nautostart=no\r\n", u"", true},
        {"[common]\r\nautostart=\r\n", u"", true},
        {"[common]\r\nautostart = 0 \r\n", u"", false},
        {"[COMMON]\r\nAutoStart=0\r\nCurrentNet=Home\r\n", u"Home", false},
        {"[other]\r\nautostart=0\r\ncurrentnet=x\r\n", u"", true},
        {"[common]\r\ncurrentnet=  spaced out  \r\n", u"spaced out", true},
        {"[common]\r\ncurrentnet=\"quoted\"\r\n", u"quoted", true},
        {"[common]\r\ncurrentnet=a\r\n[next]\r\nautostart=0\r\n", u"a", true},
        {"[common]\nautostart=0\ncurrentnet=lf\n", u"lf", false},
    };
    for (const Case& c : cases) {
        // setting.ini is rewritten for each case, so no case sees what an earlier one left behind.
        put("setting.ini", c.setting_ini);
        EXPECT_EQ(read_current_net(), c.currentnet) << c.setting_ini;
        EXPECT_EQ(read_autostart(), c.autostart) << c.setting_ini;
    }
}

TEST_F(SettingsTest, CurrentNetWrittenAndReadBack) {
    write_current_net(u"first");
    write_current_net(u"second");
    EXPECT_EQ(read_current_net(), u"second");
    // The second write replaces the value in place, and writing the current net adds no other key:
    // autostart is still absent and reads as its default.
    EXPECT_EQ(IniFile(file16(u"setting.ini")).read_section(u"common"),
              std::vector<std::u16string>{u"currentnet"});
    EXPECT_TRUE(read_autostart());
}

// ---- nets.ini ----

const netset sentinel{true, 1.5, 2.5, 11, 22, 33, 44, u"mac", true, u"pw"};

// `record` starts as the sentinel, whose every field differs from the defaults. So a false return
// must leave it untouched, and a true return must overwrite every field, even those whose key is
// missing.
TEST_F(SettingsTest, ReadNet) {
    struct Case {
        const char* what;
        std::string nets_ini;
        std::optional<netset> expected;  // nothing: false, the record untouched
    };
    // A section with no keys counts as absent, but a section with any key (even an unknown one)
    // gives true and all defaults. Numbers wrap to their low 32 bits: -1 gives 4294967295,
    // 4294967296 (2^32) gives 0, and "0x10" is read as hex, 16. Empty or unparsable date-times
    // read as 0. Booleans are true for any non-zero number, e.g. -7, and fall back to false for
    // "yes". The first of two equal keys wins.
    const Case cases[] = {
        {"empty file", "", std::nullopt},
        {"other section only", "[other]\r\nnetip=1\r\n", std::nullopt},
        {"section without keys", "[home]\r\n[other]\r\nnetip=1\r\n", std::nullopt},
        {"only a foreign key: all defaults", "[home]\r\nforeign=1\r\n", netset{}},
        {"every key",
         "[home]\r\nautoconnect=1\r\njointime=\r\nconnecttime=garbage\r\nnetip=177078016\r\n"
         "mask=4294967040\r\nstaticip=0\r\nstaticmask=0\r\nmac=26:5F:6D:A2:70:A2\r\nisnew=0\r\n"
         "passwd=0123456789abcdef0123456789abcdef\r\n",
         netset{true, 0, 0, 177078016, 4294967040u, 0, 0, u"26:5F:6D:A2:70:A2", false,
                u"0123456789abcdef0123456789abcdef"}},
        {"name in other letter case", "[HoMe]\r\nNETIP=5\r\nIsNew=1\r\n",
         netset{false, 0, 0, 5, 0, 0, 0, u"", true, u""}},
        {"numbers take the low 32 bits",
         "[home]\r\nnetip=-1\r\nmask=4294967296\r\nstaticip=4294967295\r\nstaticmask=0x10\r\n",
         netset{false, 0, 0, 4294967295u, 0, 4294967295u, 16, u"", false, u""}},
        {"Booleans: non-zero, or default when not a number",
         "[home]\r\nautoconnect=-7\r\nisnew=yes\r\n",
         netset{true, 0, 0, 0, 0, 0, 0, u"", false, u""}},
        {"blanks and quotes around values",
         "[home]\r\n  mac =  \"aa bb\"  \r\n passwd\t=\t'x' \r\n",
         netset{false, 0, 0, 0, 0, 0, 0, u"aa bb", false, u"x"}},
        {"the first of two keys", "[home]\r\nnetip=1\r\nnetip=2\r\n",
         netset{false, 0, 0, 1, 0, 0, 0, u"", false, u""}},
    };
    for (const Case& c : cases) {
        put("nets.ini", c.nets_ini);
        // The sentinel is set again for each case, so an untouched record can be told from a
        // filled one.
        netset record = sentinel;
        EXPECT_EQ(read_net(u"home", record), c.expected.has_value()) << c.what;
        EXPECT_EQ(record, c.expected.value_or(sentinel)) << c.what;
    }
}

TEST_F(SettingsTest, ReadNetFailsOnANumberKeyThatIsNoInteger) {
    struct Case {
        std::string line;
        std::u16string rejected;
    };
    // Unlike date-times, a number key that is empty, has a fraction, or lies beyond 64 bits (2^64
    // here) raises ConvertError rather than reading as a default. The message quotes the rejected
    // text.
    const Case cases[] = {
        {"netip=word", u"word"},
        {"mask=", u""},
        {"staticip=1.2", u"1.2"},
        {"staticmask=18446744073709551616", u"18446744073709551616"},
    };
    for (const Case& c : cases) {
        put("nets.ini", "[home]\r\n" + c.line + "\r\n");
        netset record;
        try {
            read_net(u"home", record);
            ADD_FAILURE() << c.line << ": no error";
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.message(), u"'" + c.rejected + u"' is not a valid integer value") << c.line;
        }
    }
}

TEST_F(SettingsTest, LongValuesAreCutAt2047Characters) {
    // A 3000-character value comes back as its first 2047 characters; the read still succeeds.
    put("nets.ini", "[home]\r\npasswd=" + std::string(3000, 'a') + "\r\n");
    netset record;
    ASSERT_TRUE(read_net(u"home", record));
    EXPECT_EQ(record.passwd, std::u16string(2047, u'a'));
}

netset sample_record() {
    // jointime is a real moment with seconds, while connecttime stays 0, so one write covers both
    // the full and the zero date-time text. mac stays empty to check that an empty value is still
    // written.
    platform::DateTimeParts joined{2024, 2, 29, 13, 45, 7, 0};
    return netset{true,  encode_date_time(joined),           0, 177078016, 4294967040u, 0, 0, u"",
                  false, u"0123456789abcdef0123456789abcdef"};
}

TEST_F(SettingsTest, WriteNetThenReadNetGivesTheRecordBack) {
    const netset record = sample_record();
    write_net(u"home", record);
    netset back;
    ASSERT_TRUE(read_net(u"home", back));
    EXPECT_EQ(back, record);

    // The ten keys are written in this fixed order. Booleans become "1"/"0", mask is written as
    // unsigned decimal, and an empty mac is written as an empty value rather than left out.
    const std::vector<std::u16string> keys = {u"autoconnect", u"jointime", u"connecttime", u"netip",
                                              u"mask",        u"staticip", u"staticmask",  u"mac",
                                              u"isnew",       u"passwd"};
    EXPECT_EQ(IniFile(nets_ini_path()).read_section(u"home"), keys);
    EXPECT_EQ(nets_value(u"home", u"autoconnect"), u"1");
    EXPECT_EQ(nets_value(u"home", u"isnew"), u"0");
    EXPECT_EQ(nets_value(u"home", u"mask"), u"4294967040");
    EXPECT_EQ(nets_value(u"home", u"mac"), u"");
}

TEST_F(SettingsTest, WriteNetUpdatesTheSectionWhateverTheLetterCase) {
    // An existing "[Home]" section with a differently cased "NetIP" key, an unknown key, and a
    // section on either side.
    put("nets.ini",
        "[first]\r\nnetip=1\r\n[Home]\r\nNetIP=5\r\nforeign=x\r\n[last]\r\nnetip=3\r\n");
    const netset record = sample_record();
    write_net(u"home", record);

    IniFile nets(nets_ini_path());
    // The section keeps its spelling and its place between the others; no second "home" section is
    // added.
    EXPECT_EQ(nets.read_sections(), (std::vector<std::u16string>{u"first", u"Home", u"last"}));
    // NetIP is updated where it stands and keeps its spelling, the unknown key stays, and the nine
    // keys not yet present are appended in write order.
    const std::vector<std::u16string> keys = {
        u"NetIP",    u"foreign",    u"autoconnect", u"jointime", u"connecttime", u"mask",
        u"staticip", u"staticmask", u"mac",         u"isnew",    u"passwd"};
    EXPECT_EQ(nets.read_section(u"HOME"), keys);
    EXPECT_EQ(nets.read_section(u"last"), std::vector<std::u16string>{u"netip"});
    netset back;
    ASSERT_TRUE(read_net(u"HOME", back));
    EXPECT_EQ(back, record);
    EXPECT_EQ(nets_value(u"first", u"netip"), u"1");
    EXPECT_EQ(nets_value(u"last", u"netip"), u"3");
}

// write_net puts all ten keys in one write: whatever the file held before, it must come out
// byte for byte as after ten writes of one key each.
TEST_F(SettingsTest, WriteNetLeavesTheFileAsTenSingleKeyWritesWould) {
    // Starting contents: empty; another section only; a differently cased section followed by a
    // blank line; a comment with a duplicated home section and a spaced, quoted key; LF-only
    // endings; and a last line with no line end.
    const char* befores[] = {
        "",
        "[other]\r\nnetip=1\r\n",
        "[HOME]\r\nmac=old\r\nforeign=x\r\n\r\n[next]\r\nnetip=2\r\n",
        "; comment\r\n[home]\r\n  Passwd = \"old\" \r\nisnew=1\r\n[home]\r\nnetip=9\r\n",
        "[home]\nnetip=1\n",
        "[home]\r\nnetip=1",
    };
    netset record = sample_record();
    // A non-empty mac, so that key's write changes the file in every case.
    record.mac = u"26:5F:6D:A2:70:A2";
    const std::u16string by_key = u16(dir() / "by-key.ini");
    for (const char* before : befores) {
        put("nets.ini", before);
        // by-key.ini starts from the same bytes, then gets the ten keys one at a time, in
        // write_net's order, through IniFile's single-key writes.
        std::ofstream(dir() / "by-key.ini", std::ios::binary | std::ios::trunc) << before;

        write_net(u"home", record);
        IniFile one(by_key);
        one.write_bool(u"home", u"autoconnect", record.autoconnect);
        one.write_date_time(u"home", u"jointime", record.jointime);
        one.write_date_time(u"home", u"connecttime", record.connecttime);
        one.write_string(u"home", u"netip", to_u16(record.netip));
        one.write_string(u"home", u"mask", to_u16(record.mask));
        one.write_string(u"home", u"staticip", to_u16(record.staticip));
        one.write_string(u"home", u"staticmask", to_u16(record.staticmask));
        one.write_string(u"home", u"mac", record.mac);
        one.write_bool(u"home", u"isnew", record.isnew);
        one.write_string(u"home", u"passwd", record.passwd);

        EXPECT_EQ(file_bytes(file("nets.ini")), file_bytes(dir() / "by-key.ini")) << before;
    }
}

// The tool leaves the characters of a network's name to the server: a name with brackets
// or an equals sign must still find its own section again.
TEST_F(SettingsTest, NamesWithBracketsFindTheirSectionAgain) {
    const netset record = sample_record();
    // Brackets and an equals sign inside section names, each used both as a nets.ini section and
    // as the current net's value.
    for (const std::u16string name : {u"ab]cd", u"[abcd]", u"a=b]c[d"}) {
        write_net(name, record);
        write_current_net(name);
        EXPECT_EQ(read_current_net(), name);
        netset back;
        EXPECT_TRUE(read_net(name, back)) << utf16_to_utf8(name);
        EXPECT_EQ(back, record) << utf16_to_utf8(name);
    }
    // Listed exactly as written and in write order, so no name was split or merged with another.
    EXPECT_EQ(IniFile(nets_ini_path()).read_sections(),
              (std::vector<std::u16string>{u"ab]cd", u"[abcd]", u"a=b]c[d"}));
}

// What the tool does before it records a network: "isnew" = "0" in every section.
TEST_F(SettingsTest, SectionNamesInFileOrderAndABooleanWrittenIntoEach) {
    // Sections out of alphabetical order, with a blank line between alpha and Mid; only alpha
    // lacks isnew.
    put("nets.ini", "[zeta]\r\nisnew=1\r\n[alpha]\r\nnetip=1\r\n\r\n[Mid]\r\nisnew=1\r\n");
    IniFile nets(nets_ini_path());
    const std::vector<std::u16string> names = nets.read_sections();
    EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"alpha", u"Mid"}));
    for (const std::u16string& name : names) nets.write_bool(name, u"isnew", false);

    // Writing a key into every section neither adds, drops nor reorders sections.
    EXPECT_EQ(nets.read_sections(), names);
    for (const std::u16string& name : names) {
        EXPECT_EQ(nets_value(name.c_str(), u"isnew"), u"0") << utf16_to_utf8(name);
        // The default is true, so false here can only come from the "0" that was written.
        EXPECT_FALSE(nets.read_bool(name, u"isnew", true));
    }
    // In alpha, isnew is appended after the existing netip.
    EXPECT_EQ(nets.read_section(u"alpha"), (std::vector<std::u16string>{u"netip", u"isnew"}));
}

// ---- date-times ----

TEST_F(SettingsTest, ZeroDateTimeIsTheShortDateAloneAndReadsBackAsZero) {
    write_net(u"home", sample_record());
    // A zero connecttime is written as the short date of day zero alone, with no time part.
    EXPECT_EQ(nets_value(u"home", u"connecttime"),
              platform::format_short_date(platform::DateTimeParts{1899, 12, 30}));
    EXPECT_EQ(date_time_to_str(0), platform::format_short_date(platform::DateTimeParts{}));
    // The text written for zero parses back to exactly 0.
    EXPECT_EQ(str_to_date_time(date_time_to_str(0)), 0);
}

TEST(DateTimeText, RoundTripKeepsTheSecond) {
    const platform::DateTimeParts moments[] = {
        {2024, 2, 29, 13, 45, 7, 0},
        {1999, 12, 31, 23, 59, 59, 0},
        {2038, 1, 19, 3, 14, 8, 0},
        {2024, 7, 1, 0, 0, 1, 0},
    };
    for (const auto& moment : moments) {
        // Each moment makes a full round trip: parts, then value, then text, then value, then
        // parts. So the text keeps the second.
        const std::u16string text = date_time_to_str(encode_date_time(moment));
        EXPECT_EQ(decode_date_time(str_to_date_time(text)), moment) << utf16_to_utf8(text);
    }
    const platform::DateTimeParts midnight{2024, 7, 1, 0, 0, 0, 0};
    // A moment at midnight is written as the short date alone, like day zero above.
    EXPECT_EQ(date_time_to_str(encode_date_time(midnight)), platform::format_short_date(midnight));
}

TEST(DateTimeText, TextThatDoesNotParseReadsAsZero) {
    const std::u16string date = platform::format_short_date({2024, 2, 29, 0, 0, 0, 0});
    // Text must parse as a whole: leading or trailing extra characters, blanks and the empty text
    // all read as 0, not as the date they contain.
    for (const std::u16string& text : {std::u16string(u""), std::u16string(u"garbage"),
                                       std::u16string(u"  "), date + u" garbage", u"x" + date}) {
        EXPECT_EQ(str_to_date_time(text), 0) << utf16_to_utf8(text);
    }
}

TEST(DateTimeValue, CalendarPartsAndDayCounts) {
    struct Case {
        platform::DateTimeParts parts;
        double value;
    };
    // Whole days count from 1899-12-30 as day 0. 1900-03-01 is 61: 31 Dec is 1, 1 Jan is 2, 1 Feb
    // is 33, and February 1900 has 28 days. The fraction is the time of day (0.5 is noon). For
    // negative values the whole part gives the day and the fraction still counts forward in time:
    // -1.25 is 29 December at 06:00.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0},      {{1899, 12, 31, 0, 0, 0, 0}, 1},
        {{1900, 1, 1, 0, 0, 0, 0}, 2},        {{1900, 3, 1, 0, 0, 0, 0}, 61},
        {{2000, 1, 1, 0, 0, 0, 0}, 36526},    {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
        {{2000, 1, 1, 6, 0, 0, 0}, 36526.25}, {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {{1899, 12, 30, 18, 0, 0, 0}, 0.75},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(encode_date_time(c.parts), c.value) << c.value;
        EXPECT_EQ(decode_date_time(c.value), c.parts) << c.value;
    }
    const platform::DateTimeParts precise{2024, 2, 29, 13, 45, 7, 123};
    // Milliseconds survive the trip through the value.
    EXPECT_EQ(decode_date_time(encode_date_time(precise)), precise);
    // A fraction a hair below the next day rounds to that day's midnight.
    EXPECT_EQ(decode_date_time(36526.9999999999),
              (platform::DateTimeParts{2000, 1, 2, 0, 0, 0, 0}));
    // Before day zero the time counts away from zero too: a hair short of -2 is 28 December.
    EXPECT_EQ(decode_date_time(-1.9999999999), (platform::DateTimeParts{1899, 12, 28, 0, 0, 0, 0}));
}

// ---- Chinese network names (run with a Chinese ANSI code page on Windows, with the C
// locale on Linux: the settings must keep them either way) ----

TEST_F(SettingsTest, ChineseNetworkNameSurvivesWriteAndRead) {
    // Non-ASCII text in both the section name and a value (mac), and as the current net in
    // setting.ini.
    const std::u16string name = u"我的虚拟网络";
    netset record = sample_record();
    record.mac = u"网卡";
    write_net(name, record);
    write_current_net(name);

    EXPECT_EQ(read_current_net(), name);
    netset back;
    ASSERT_TRUE(read_net(name, back));
    EXPECT_EQ(back, record);
    // The name is stored as one section, spelled as written.
    EXPECT_EQ(IniFile(nets_ini_path()).read_sections(), std::vector<std::u16string>{name});
}

}  // namespace
}  // namespace zendra
