// The fake HTTP server started by the test itself: the script's standard input is a pipe
// the test keeps open, so a test that dies leaves no server behind.
#include "tests/fakes/fake_http_server.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp, so the script inherits the test's environment.
extern char** environ;

namespace zendra::testing {

struct FakeHttpServer::Process {
    pid_t pid = -1;
    int stdin_fd = -1;

    // Closing stdin first lets the script end on end of input; SIGTERM covers a script that does
    // not, and waitpid collects it so none is left running or unreaped.
    ~Process() {
        if (stdin_fd >= 0) close(stdin_fd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

FakeHttpServer::FakeHttpServer(std::string_view replies_json, int port) {
    std::string dir_template =
        (std::filesystem::temp_directory_path() / "fake-http-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so dir_template then names the created folder.
    if (!mkdtemp(dir_template.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;
    // The replies exist before the script starts, so its first request already finds them.
    set_replies(replies_json);
    process_ = std::make_unique<Process>();

    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // The child drops the test's ends of both pipes; otherwise its stdin would never reach end of
    // input when the test closes in_pipe[1].
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);

    const std::string config = (dir_ / "replies.json").string();
    const std::string record = (dir_ / "requests").string();
    std::vector<std::string> args = {
        "python3", ZENDRA_FAKE_HTTP_SERVER, "--config",           config, "--record", record,
        "--port",  std::to_string(port),    "--exit-on-stdin-eof"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&process_->pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    process_->stdin_fd = in_pipe[1];
    if (rc != 0) {
        close(out_pipe[0]);
        // With pid at -1 the destructor signals and waits for no process.
        process_->pid = -1;
        process_.reset();
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("cannot start python3");
    }

    std::string line;
    char c = 0;
    while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
    close(out_pipe[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        process_.reset();
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("the fake HTTP server did not start");
    }
}

FakeHttpServer::~FakeHttpServer() {
    // The script is stopped before its folder is removed; the error_code form keeps the destructor
    // from throwing.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace zendra::testing
