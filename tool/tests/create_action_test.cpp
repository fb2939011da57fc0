// The create button on stand-in windows and a scripted HTTP client, with the settings files
// in a temporary folder: what the action does when the window was closed while the server
// answered.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/iniUnit.h"
#include "common/ipmask.h"
#include "common/tests/test_environment.h"
#include "platform/http_client.h"
#include "tests/fakes/test_files.h"
#include "tool/application_errors.h"
#include "tool/mkgroupUnit.h"
#include "tool/tests/tool_fakes.h"

namespace zendra {
namespace {

using namespace testing_fakes;
using platform::MkgroupField;
namespace fs = std::filesystem;

// Answers every request with what `reply` gives (or throws).
class ScriptedHttp final : public platform::HttpClient {
public:
    explicit ScriptedHttp(std::function<platform::HttpResponse()> reply)
        : reply_(std::move(reply)) {}
    platform::HttpResponse send(const platform::HttpRequest&) override {
        ++requests;
        return reply_();
    }
    int requests = 0;

private:
    std::function<platform::HttpResponse()> reply_;
};

platform::HttpResponse body(std::string text) {
    return {200, {"HTTP/1.0 200 OK"}, std::move(text)};
}

// The error that the data folder gives whoever asks for it, as the program shows errors.
std::u16string data_folder_error() {
    try {
        get_data_dir();
    } catch (...) {
        return exception_text(std::current_exception());
    }
    return {};
}

class CloseDuringRequest : public ::testing::Test {
protected:
    CloseDuringRequest() {
        testing::set_environment("ZENDRA_COMMON_APPDATA", appdata_.path().u16string());
        testing::write_file(appdata_.path() / "zendra" / "nets.ini", "[office]\r\nisnew=1\r\n");
        window_.texts[MkgroupField::Edit1] = u"home";
        window_.texts[MkgroupField::Edit2] = u"secret1";
        window_.texts[MkgroupField::Edit4] = u"manage1";
        window_.texts[MkgroupField::Edit5] = u"10.150.3.0";
        window_.closed_during_request = true;
    }
    ~CloseDuringRequest() override { testing::set_environment("ZENDRA_COMMON_APPDATA", u""); }

    // Presses the create button with the server's answer given by `reply`.
    void press(std::function<platform::HttpResponse()> reply) {
        auto http = std::make_unique<ScriptedHttp>(std::move(reply));
        ScriptedHttp& sent = *http;
        Tmkgroupfrm mkgroupfrm(window_, addokfrm_, application_, std::move(http), adapters_,
                               random_);
        window_.handlers.Button1Click();
        EXPECT_EQ(sent.requests, 1);
    }

    testing::TempDir appdata_;
    FakeMkgroupWindow window_;
    FakeSuccessWindow success_window_;
    FakeClipboard clipboard_;
    FakeApplication application_;
    FakeAdapterQuery adapters_;
    ScriptedRandom random_;
    Taddokfrm addokfrm_{success_window_, clipboard_};
};

// A network the server created is recorded all the same and the program ends without the
// success window; when it cannot be recorded, the user is told why before the end.
// Anything else created nothing: nothing is written, nothing is shown, the program ends.
TEST_F(CloseDuringRequest, EndsTheProgramShowingOnlyAFailureToRecord) {
    struct Row {
        const char* what;
        std::function<platform::HttpResponse()> reply;
        bool recorded;
        bool data_folder_lost;
    };
    const Row rows[] = {
        {"created", [] { return body("0"); }, true, false},
        {"refused", [] { return body("1|name taken"); }, false, false},
        {"empty reply", [] { return body(""); }, false, false},
        {"reply the action does not act on", [] { return body("7|later"); }, false, false},
        {"server down or timed out",
         []() -> platform::HttpResponse { throw platform::HttpError(0, u"connection refused"); },
         false, false},
        {"refused status",
         []() -> platform::HttpResponse { throw platform::HttpError(503, u"busy"); }, false, false},
        {"anything else thrown", []() -> platform::HttpResponse { throw std::bad_alloc(); }, false,
         false},
        {"created, recording fails", [] { return body("0"); }, false, true},
    };
    const fs::path data = appdata_.path() / "zendra";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(data);
        testing::write_file(data / "nets.ini", "[office]\r\nisnew=1\r\n");
        std::u16string lost_folder_error;
        if (row.data_folder_lost) {
            fs::remove_all(data);
            testing::write_file(data, "");
            lost_folder_error = data_folder_error();
            ASSERT_FALSE(lost_folder_error.empty());
        }
        window_.messages.clear();
        window_.events.clear();
        application_.terminate_calls = 0;

        press(row.reply);

        EXPECT_EQ(application_.terminate_calls, 1);
        EXPECT_EQ(success_window_.shown, 0);
        if (row.data_folder_lost) {
            EXPECT_EQ(window_.messages, std::vector<std::u16string>{lost_folder_error});
            EXPECT_EQ(window_.events,
                      (std::vector<std::string>{"begin request", "end request", "message"}));
            EXPECT_EQ(testing::read_file(data), "");
            continue;
        }
        EXPECT_TRUE(window_.messages.empty());
        EXPECT_EQ(window_.events, (std::vector<std::string>{"begin request", "end request"}));
        if (!row.recorded) {
            EXPECT_EQ(testing::read_file(data / "nets.ini"), "[office]\r\nisnew=1\r\n");
            EXPECT_FALSE(fs::exists(data / "setting.ini"));
            continue;
        }
        netset office;
        ASSERT_TRUE(read_net(u"office", office));
        EXPECT_FALSE(office.isnew);
        netset home;
        ASSERT_TRUE(read_net(u"home", home));
        EXPECT_EQ(home.netip, ip_to_int(u"10.150.3.0"));
        EXPECT_EQ(read_current_net(), u"home");
    }
}

}  // namespace
}  // namespace zendra
