#include "tests/fakes/fake_http_server.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fakes/test_files.h"

extern char** environ;

namespace zendra::testing {
namespace {

void replace_file(const std::filesystem::path& path, std::string_view text) {
    // Written aside and renamed, so the server never reads half a file.
    const auto aside = path.string() + ".new";
    std::ofstream(aside, std::ios::binary) << text;
    std::filesystem::rename(aside, path);
}

}  // namespace

FakeHttpServer::FakeHttpServer(std::string_view replies_json) {
    std::string dir_template = (std::filesystem::temp_directory_path() / "fake-http-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    set_replies(replies_json);

    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);

    const std::string config = (dir_ / "replies.json").string();
    const std::string record = (dir_ / "requests").string();
    std::vector<std::string> args = {"python3", ZENDRA_FAKE_HTTP_SERVER, "--config", config,
                                     "--record", record, "--exit-on-stdin-eof"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    if (rc != 0) {
        close(out_pipe[0]);
        pid_ = -1;
        stop();
        throw std::runtime_error("cannot start python3");
    }

    std::string line;
    char c = 0;
    while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
    close(out_pipe[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        stop();
        throw std::runtime_error("the fake HTTP server did not start");
    }
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void FakeHttpServer::set_replies(std::string_view replies_json) {
    replace_file(dir_ / "replies.json", replies_json);
}

std::string FakeHttpServer::host_port() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string FakeHttpServer::url(std::string_view target) const {
    return "http://" + host_port() + std::string(target);
}

std::vector<std::string> FakeHttpServer::requests() const {
    std::vector<std::string> out;
    for (int n = 1;; ++n) {
        const auto path = dir_ / "requests" / ("request-" + std::to_string(n));
        if (!std::filesystem::exists(path)) return out;
        out.push_back(read_file(path));
    }
}

std::optional<long long> FakeHttpServer::body_bytes_sent(int number) const {
    const auto path = dir_ / "requests" / ("sent-" + std::to_string(number));
    if (!std::filesystem::exists(path)) return std::nullopt;
    return std::stoll(read_file(path));
}

std::string base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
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
