// A local HTTP server for the update tests: Python's http.server on 127.0.0.1 serving a folder,
// on a port it picks itself; stopped (and waited for) with the object.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace apptest {

class LocalHttpServer {
public:
    // With a script, the server is that Python program (it prints the same line as
    // http.server); otherwise http.server serving root.
    explicit LocalHttpServer(const std::string& root, const char* script = nullptr) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (!freopen("/dev/null", "w", stderr)) _exit(127);
            if (script)
                execlp("python3", "python3", "-u", "-c", script, (char*)nullptr);
            else
                execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind",
                       "127.0.0.1", "--directory", root.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(out[1]);
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ...", within ten seconds.
        std::string text;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_ == 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
            size_t at = text.find(" port ");
            if (at != std::string::npos && text.find(' ', at + 6) != std::string::npos)
                port_ = atoi(text.c_str() + at + 6);
        }
        // The pipe stays open: a server whose output found no reader would die of it.
        pipe_ = out[0];
    }
    ~LocalHttpServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (pipe_ >= 0) close(pipe_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
    int port_ = 0;
};

}  // namespace apptest
