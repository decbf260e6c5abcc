// A host that loads two copies of the library into one process, as a Python
// program using the module and a C++ plug-in linked to the shared library
// does (tests/robot/programs/log_copy_plugin.cpp, built both ways):
//
//   log_copies_host [--unload-first] <moves> <plug-in> <controller address> <plug-in> <controller address>
//
// Loads the plug-ins in the order given; each connects a robot to its
// controller and appends <moves> moves, then lets its robot go. With
// --unload-first the first plug-in, once both robots are connected and its
// moves appended, lets its robot go and is unloaded before the second
// appends its moves: the second then writes through the process-wide logger
// that the first copy registered. Watches the working directory's "logs"
// folder meanwhile and prints how often the process-wide log was opened
// ("process-wide log opened N times"). Exits with 0 then, with 2 when a step
// fails. Linux only.
//
// Every step that runs a plug-in's code (its load, each call, its unload)
// runs on a thread of its own, which has ended before the next step: a
// plug-in's thread-local storage lives and goes with that thread, never the
// main thread's. LeakSanitizer's scan at exit
// (clang 14, glibc 2.36) read the main thread's dynamic thread-local blocks
// of the loaded plug-ins from a stale record and crashed, 5 runs in 30 on a
// busy machine, failing a test whose copies had done all they should (none
// in 40 with the steps on their own thread). And a thread-local object of
// the library still to be destroyed on a live thread would keep the
// library loaded through the unload, hiding what the unload does.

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
    void* module = nullptr;
    Connect connect = nullptr;
    Append append = nullptr;
    Release release = nullptr;
};

// Runs `call` on a thread of its own and returns once that thread has ended.
template <class Call>
void onThreadOfItsOwn(Call call) {
    std::thread(call).join();
}

bool load(const char* path, Copy& copy) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    copy.module = module;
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

// Each call of `copy` on a thread of its own; 0 when it succeeded.
int connect(const Copy& copy, const char* address) {
    int status = 2;
    onThreadOfItsOwn([&] { status = copy.connect(address); });
    return status;
}
int append(const Copy& copy, int moves) {
    int status = 2;
    onThreadOfItsOwn([&] { status = copy.append(moves); });
    return status;
}
void release(const Copy& copy) { onThreadOfItsOwn(copy.release); }

int run(bool unloadFirst, int moves, const char* const paths[2], const char* const addresses[2]) {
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
        bool loaded = false;
        onThreadOfItsOwn([&] { loaded = load(paths[i], copies[i]); });
        if (!loaded) return 2;
    }
    for (int i = 0; i < 2; ++i) {
        if (connect(copies[i], addresses[i]) != 0) return 2;
    }
    if (append(copies[0], moves) != 0) return 2;
    if (unloadFirst) {
        release(copies[0]);
        int unloaded = -1;
        onThreadOfItsOwn([&] { unloaded = dlclose(copies[0].module); });
        if (unloaded != 0) {
            std::fprintf(stderr, "cannot unload %s: %s\n", paths[0], dlerror());
            return 2;
        }
    }
    if (append(copies[1], moves) != 0) return 2;
    if (!unloadFirst) release(copies[0]);
    release(copies[1]);
    std::printf("process-wide log opened %d times\n", processWideOpens(watch));
    close(watch);
    return 0;
}

}  // namespace log_copies_host

int main(int argc, char** argv) {
    const bool unloadFirst = argc > 1 && std::strcmp(argv[1], "--unload-first") == 0;
    char** const args = argv + (unloadFirst ? 1 : 0);
    if (argc - (unloadFirst ? 1 : 0) != 6) {
        std::fprintf(stderr,
                     "usage: log_copies_host [--unload-first] <moves> <plug-in> <controller address> <plug-in> "
                     "<controller address>\n");
        return 2;
    }
    const char* const paths[2] = {args[2], args[4]};
    const char* const addresses[2] = {args[3], args[5]};
    return log_copies_host::run(unloadFirst, std::atoi(args[1]), paths, addresses);
}
