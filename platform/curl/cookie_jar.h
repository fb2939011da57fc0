// Cookies a server sets, kept for the life of one HTTP client and sent back to the hosts
// and paths they belong to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zendra::platform {

// The parts of a URL the cookie rules look at. Host in small letters.
struct CookieTarget {
    std::string host;
    std::string path;
};

class CookieJar {
public:
    // One "Set-Cookie" header value received from `from`. A cookie with the same name,
    // domain and path replaces the stored one; one that has already expired removes it.
    // Malformed values and domains that do not cover `from` are ignored.
    void store(std::string_view set_cookie, const CookieTarget& from);

    // "name=value; name=value" for the cookies `to` should receive, in the order they were
    // first set; empty when there are none.
    std::string header_value(const CookieTarget& to) const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;
        bool host_only = true;
        std::string path;
    };
    std::vector<Cookie> cookies_;
};

}  // namespace zendra::platform
