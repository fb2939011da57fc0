// The fixture of the service object's tests: a Tzenservice on fake components, working in a
// temporary program folder with a fresh data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/edge_runner.h"
#include "service/tests/fake_components.h"
#include "service/wire.h"
#include "service/zensrvunit.h"

namespace zendra {

using namespace std::chrono_literals;
using testing::FakeComponents;
using testing::FakeSystem;
using testing::ManualClock;
using testing::TempDir;
using platform::OutputType;

inline constexpr char16_t fresh_report[] = u"status|0|0.0.0.0|0.0.0.0||||";

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        testing::use_fresh_data_folder();
        std::filesystem::remove(settings_file());
        system.program_directory = program_dir.path16() + u"/";
    }

    static std::filesystem::path settings_file() {
        return std::filesystem::path(std::getenv("ZENDRA_COMMON_APPDATA")) / "zendra" / "setting.ini";
    }

    void set_autostart_off() {
        std::filesystem::create_directories(settings_file().parent_path());
        std::ofstream(settings_file(), std::ios::binary) << "[common]\r\nautostart=0\r\n";
    }

    Tzenservice& service() {
        if (!svc) {
            auto components = parts.take();
            if (real_edge_runner) components.DosCommand1 = platform::make_edge_runner();
            svc = std::make_unique<Tzenservice>(std::move(components), system.make());
        }
        return *svc;
    }

    Tzenservice& created_service() {
        service().ServiceCreate();
        return *svc;
    }

    // The texts of the status reports sent so far, checking that each went to 127.0.0.1:1302.
    std::vector<std::u16string> reports() const {
        std::vector<std::u16string> texts;
        for (const auto& d : parts.udp->sent()) {
            if (d.port != status_port) continue;
            EXPECT_EQ(d.host, u"127.0.0.1");
            texts.push_back(d.text());
        }
        return texts;
    }

    void deliver(std::u16string_view text, std::u16string ip = u"127.0.0.1", std::uint16_t port = 40000) {
        parts.udp->deliver(utf16le_bytes(text), {std::move(ip), port});
    }

    void line(std::u16string text) { service().DosCommand1NewLine(text, OutputType::otEntireLine); }

    ManualClock clock;
    FakeComponents parts{clock};
    FakeSystem system;
    TempDir program_dir;
    bool real_edge_runner = false;  // set before the first service() call
    std::unique_ptr<Tzenservice> svc;
};

}  // namespace zendra
