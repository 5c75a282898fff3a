#pragma once

// A throwaway X server for tests that capture or show a screen: Xvfb picks a free display
// number itself (-displayfd) and is stopped when the object goes, removing its lock and socket.
// It takes the display's lock file like xvfb-run's servers do: without it, a window test started
// by xvfb-run at the same time can pick the same number. Shared by the library's test programs;
// not part of any library.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N" once running, empty when Xvfb could not start

    // `screen` as for Xvfb's -screen 0, e.g. "320x240x24".
    explicit XvfbServer(const std::string& screen) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            // -noreset: by default the server resets when its last client leaves, and a
            // client connecting during the reset is refused.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                   "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        ssize_t got = 0;
        while ((got = read(ready[0], &c, 1)) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (number.empty()) {
            stop();
            return;
        }
        display = ":" + number;
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
};
