/*
 * Each server gets its own folder, shared with the script through files: set_replies writes the
 * replies.json the script reads, and requests and body_bytes_sent read the files it records under
 * "requests", numbered from 1. A request is visible only once its file exists. base64 builds the
 * expected Basic credentials a test compares against a recorded request.
 */
#include "tests/fakes/fake_http_server.h"

#include <cstdint>
#include <fstream>

#include "tests/fakes/test_files.h"

namespace zendra::testing {

void FakeHttpServer::set_replies(std::string_view replies_json) {
    // Written aside and renamed, so the server never reads half a file.
    const auto path = dir_ / "replies.json";
    const auto aside = path.string() + ".new";
    std::ofstream(aside, std::ios::binary) << replies_json;
    // rename replaces an existing replies.json in one step, so the script sees either the old
    // replies or the new ones.
    std::filesystem::rename(aside, path);
}

std::string FakeHttpServer::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

std::string FakeHttpServer::url(std::string_view target) const {
    return "http://" + host_port() + std::string(target);
}

std::vector<std::string> FakeHttpServer::requests() const {
    std::vector<std::string> out;
    // Stops at the first missing number, so the list holds request-1 up to the last one in an
    // unbroken run.
    for (int n = 1;; ++n) {
        const auto path = dir_ / "requests" / ("request-" + std::to_string(n));
        if (!std::filesystem::exists(path)) return out;
        out.push_back(read_file(path));
    }
}

std::optional<long long> FakeHttpServer::body_bytes_sent(int number) const {
    const auto path = dir_ / "requests" / ("sent-" + std::to_string(number));
    if (!std::filesystem::exists(path)) return std::nullopt;
    // std::stoll throws when the file holds no leading number.
    return std::stoll(read_file(path));
}

std::string base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each three input bytes become four digits, with "=" for bytes past the end; "Ma" gives group
    // 0x4D6100, digits 19, 22 and 4, so "TWE=".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[group >> 18];
        out += digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

}  // namespace zendra::testing
