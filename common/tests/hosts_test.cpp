/*
 * Tests how server addresses are chosen. Each server has a built-in host and port, and an
 * environment variable can replace it with "host" or "host:port" text; a malformed value raises an
 * error instead of falling back. An injected environment lookup keeps the tests away from the real
 * process environment.
 */
#include "common/hosts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "common/errors.h"

namespace zendra {
namespace {

// Builds an environment lookup from a map. The map is moved into the lambda so the returned
// function owns it, and a name not in the map gives nullopt.
Environment fake_environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Hosts, ParseServerSetting) {
    struct Case {
        std::string setting;
        std::optional<ServerAddress> server;
    };
    // The second argument is the default port used when there is no colon. A port must be 1 to
    // 65535 in plain decimal digits, leading zeros allowed, with nothing after it and no second
    // colon, and the host must not be empty.
    const Case cases[] = {
        {"example.org", ServerAddress{"example.org", 80}},
        {"127.0.0.1", ServerAddress{"127.0.0.1", 80}},
        {"127.0.0.1:8080", ServerAddress{"127.0.0.1", 8080}},
        {"host:1", ServerAddress{"host", 1}},
        {"host:65535", ServerAddress{"host", 65535}},
        {"host:080", ServerAddress{"host", 80}},
        {"", std::nullopt},
        {":8080", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:123456", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:8o", std::nullopt},
        {"host:80 ", std::nullopt},
        {"host:1:2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_server_setting(c.setting, 80), c.server) << "[" << c.setting << "]";
    }
}

TEST(Hosts, CompiledInServersWhenTheEnvironmentSaysNothing) {
    // An empty variable counts as unset, so both environments must give the built-in servers.
    for (const Environment& environment :
         {fake_environment({}),
          fake_environment({{"ZENDRA_ECHO_SERVER", ""}, {"ZENDRA_REGISTRATION_SERVER", ""}})}) {
        EXPECT_EQ(echo_server(environment), (ServerAddress{std::string(default_echo_host), 80}));
        EXPECT_EQ(registration_server(environment),
                  (ServerAddress{std::string(default_registration_host), 80}));
        EXPECT_EQ(keepalive_server(environment),
                  (ServerAddress{std::string(default_registration_host), 1889}));
    }
    // The two built-in hosts must differ, otherwise the override tests could not tell which server
    // a variable changed.
    EXPECT_NE(default_echo_host, default_registration_host);
}

TEST(Hosts, EachVariableOverridesItsOwnServer) {
    const Environment echo_only = fake_environment({{"ZENDRA_ECHO_SERVER", "127.0.0.1:8001"}});
    EXPECT_EQ(echo_server(echo_only), (ServerAddress{"127.0.0.1", 8001}));
    EXPECT_EQ(registration_server(echo_only),
              (ServerAddress{std::string(default_registration_host), 80}));

    const Environment registration_only =
        fake_environment({{"ZENDRA_REGISTRATION_SERVER", "reg.test:8002"}});
    EXPECT_EQ(echo_server(registration_only), (ServerAddress{std::string(default_echo_host), 80}));
    EXPECT_EQ(registration_server(registration_only), (ServerAddress{"reg.test", 8002}));
    // The keep-alive follows the registration host but keeps its own UDP port.
    EXPECT_EQ(keepalive_server(registration_only), (ServerAddress{"reg.test", 1889}));
}

// The message names the variable and quotes its value. Each server reads only its own variable,
// and the keep-alive server fails on the registration one.
TEST(Hosts, MalformedOverrideIsAnErrorNamingTheVariable) {
    const Environment bad =
        fake_environment({{"ZENDRA_ECHO_SERVER", "host:x"}, {"ZENDRA_REGISTRATION_SERVER", ":80"}});
    try {
        echo_server(bad);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"ZENDRA_ECHO_SERVER: not a host or host:port: \"host:x\"");
    }
    EXPECT_THROW(registration_server(bad), Exception);
    EXPECT_THROW(keepalive_server(bad), Exception);
}

TEST(Hosts, DownloadPageUrl) { EXPECT_EQ(download_page_url(), u"http://www.zendra.net/dl.php"); }

}  // namespace
}  // namespace zendra
