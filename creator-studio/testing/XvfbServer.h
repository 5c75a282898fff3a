#pragma once

// A throwaway X server for tests that capture or show a screen: Xvfb picks a free display
// number itself (-displayfd), listens on no socket file and takes no lock file, so it leaves
// nothing behind; it is stopped when the object goes. Shared by the library's test programs; not
// part of any library.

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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolock", "-nolisten", "tcp",
                   "-nolisten", "unix", "-screen", "0", screen.c_str(),
                   static_cast<char*>(nullptr));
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
