// A service object on fake timers, a recording UDP server and a recording edge runner, with
// the real HTTP client talking to fake echo and registration servers, a stored network
// "games" that is the current one, and a program folder holding a stand-in adapter switch
// program that notes its parameter in "calls.log".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/iniUnit.h"
#include "service/tests/fake_components.h"
#include "service/zensrvunit.h"
#include "tests/fakes/fake_http_server.h"

namespace zendra {

// A registration reply of the fake server with these header lines.
std::string registration_reply(const std::vector<std::string>& header_lines);

// The HTTP client with a short inactivity time-out, so that a stalled server fails fast;
// it remembers the time-out the service asked for.
class ShortTimeoutClient final : public platform::HttpClient {
public:
    platform::HttpResponse send(const platform::HttpRequest& request) override;
    std::chrono::milliseconds asked_timeout{0};

private:
    std::unique_ptr<platform::HttpClient> client_ = platform::make_http_client();
};

class ConnectTest : public ::testing::Test {
protected:
    ConnectTest();
    ~ConnectTest() override;

    // The started service (automatic start on, long after boot), built on first use on
    // fresh fakes; reset_service() drops it and them.
    Tzenservice& service();
    void reset_service();

    // Texts of the status reports sent so far (since forget_reports), and their state digits
    // in a row.
    std::vector<std::u16string> reports() const;
    void forget_reports();
    std::u16string report_digits() const;
    // Payloads of the datagrams sent to the keep-alive port.
    std::vector<std::vector<std::uint8_t>> keepalives() const;
    std::string adapter_switch_calls() const;
    // Makes `call` run as the next attempt starts its edge; what it brought about.
    std::shared_ptr<const testing::NestedCallEffects> at_edge_start(std::function<void()> call);
    std::string nets_ini() const;
    netset stored_record() const;

    // The service's numbers, as service() builds it: no pause between the two requests.
    ServiceSettings design;
    const std::u16string digest;
    const std::u16string valid_sess = u"0123456789abcdef0123456789abcdef";
    testing::ManualClock clock;
    std::unique_ptr<testing::FakeComponents> parts;
    ShortTimeoutClient* http = nullptr;
    testing::FakeSystem system;
    testing::TempDir program_dir;
    testing::FakeHttpServer echo;
    testing::FakeHttpServer registration;
    std::unique_ptr<Tzenservice> svc;

private:
    std::size_t sent_before_ = 0;
};

}  // namespace zendra
