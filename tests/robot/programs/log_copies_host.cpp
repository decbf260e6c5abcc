// A host that loads two copies of the library into one process, as a Python
// program using the module and a C++ plug-in linked to the shared library
// does (tests/robot/programs/log_copy_plugin.cpp, built both ways):
//
//   log_copies_host <moves> <plug-in> <controller address> <plug-in> <controller address>
//
// Loads the plug-ins in the order given; each connects a robot to its
// controller and appends <moves> moves, then lets its robot go. Watches the
// working directory's "logs" folder meanwhile and prints how often the
// process-wide log was opened ("process-wide log opened N times"). Exits
// with 0 then, with 2 when a step fails. Linux only.
//
// Every step runs on a thread of its own, which has ended before the process
// exits: the plug-ins' thread-local storage then lives and goes with that
// thread, never the main thread's. LeakSanitizer's scan at exit (clang 14,
// glibc 2.36) read the main thread's dynamic thread-local blocks of the
// loaded plug-ins from a stale record and crashed, 5 runs in 30 on a busy
// machine, failing a test whose copies had done all they should (none in 40
// with the steps on their own thread).

#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace log_copies_host {

using Connect = int (*)(const char*);
using Append = int (*)(int);
using Release = void (*)();

struct Copy {
    Connect connect = nullptr;
    Append append = nullptr;
    Release release = nullptr;
};

bool load(const char* path, Copy& copy) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    copy.connect = reinterpret_cast<Connect>(dlsym(module, "plugin_connect"));
    copy.append = reinterpret_cast<Append>(dlsym(module, "plugin_append"));
    copy.release = reinterpret_cast<Release>(dlsym(module, "plugin_release"));
    if (copy.connect == nullptr || copy.append == nullptr || copy.release == nullptr) {
        std::fprintf(stderr, "%s lacks its functions\n", path);
        return false;
    }
    return true;
}

// Opens of files in "logs" whose names begin with "global_logger", from
// the events waiting on `watch`.
int processWideOpens(int watch) {
    int opens = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(watch, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0 && event->len > 0 && std::strncmp(event->name, "global_logger", 13) == 0) {
                ++opens;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

int run(int moves, const char* const paths[2], const char* const addresses[2]) {
    if (mkdir("logs", 0700) != 0 && errno != EEXIST) return 2;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes too: the system merges an event into the one before it when
    // the two are alike and the first is still unread, and opens of one
    // file with nothing between them would count as one.
    if (watch < 0 || inotify_add_watch(watch, "logs", IN_OPEN | IN_CLOSE) < 0) {
        std::fprintf(stderr, "cannot watch logs: %s\n", std::strerror(errno));
        return 2;
    }
    Copy copies[2];
    for (int i = 0; i < 2; ++i) {
        if (!load(paths[i], copies[i])) return 2;
    }
    for (int i = 0; i < 2; ++i) {
        if (copies[i].connect(addresses[i]) != 0) return 2;
    }
    for (const Copy& copy : copies) {
        if (copy.append(moves) != 0) return 2;
    }
    for (const Copy& copy : copies) copy.release();
    std::printf("process-wide log opened %d times\n", processWideOpens(watch));
    close(watch);
    return 0;
}

}  // namespace log_copies_host

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: log_copies_host <moves> <plug-in> <controller address> <plug-in> <controller address>\n");
        return 2;
    }
    const char* const paths[2] = {argv[2], argv[4]};
    const char* const addresses[2] = {argv[3], argv[5]};
    int status = 2;
    std::thread steps([&] { status = log_copies_host::run(std::atoi(argv[1]), paths, addresses); });
    steps.join();
    return status;
}
