// A host that loads a plug-in linking the library (unload_plugin), lets it
// connect a robot and make a request on a thread of the host's, unloads the
// plug-in, and then ends that thread:
//
//   unload_host <plug-in path> <controller address> [callback | callback-destroy]
//
// With "callback" the plug-in also watches an event, and lets its robot go
// (disconnecting it, or with "callback-destroy" only destroying it) while
// the event's slow callback runs; the controller must notify the event once
// the plug-in watches it. The callback must have returned by the time the
// robot is gone.
//
// Prints "unloaded" once the unload returned and "ended" once the thread has
// ended; exits with 0 then. Exits with 2 when a step fails, with 3 when the
// unload does not return within its deadline, and with 4 when the robot was
// gone before its callback had returned. A thread ending after the
// unload must find nothing of the library gone that it still calls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace unload_host {

using Connect = int (*)(const char*);
using Call = int (*)();
using Release = int (*)(int);
using Watch = int (*)(std::atomic<int>*);

#if defined(_WIN32)
using Module = HMODULE;
Module load(const char* path) { return LoadLibraryA(path); }
void* find(Module module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
void unload(Module module) { FreeLibrary(module); }
// Without the loader lock, which a hung unload holds and an exit would wait for.
[[noreturn]] void quit(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::abort();
}
#else
using Module = void*;
Module load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* find(Module module, const char* name) { return dlsym(module, name); }
void unload(Module module) { dlclose(module); }
[[noreturn]] void quit(int status) { std::_Exit(status); }
#endif

template <class Function>
Function function(Module module, const char* name) {
    return reinterpret_cast<Function>(find(module, name));
}

// A thread of the host's that makes one request through the plug-in, then
// waits until it is let go and ends.
class Requester {
public:
    explicit Requester(Call request)
        : thread_([this, request] {
              const int result = request();
              std::unique_lock<std::mutex> lock(mutex_);
              result_ = result;
              changed_.notify_all();
              changed_.wait(lock, [this] { return release_; });
          }) {}
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;
    ~Requester() {
        if (thread_.joinable()) end();
    }

    // The request's result, once made.
    int result() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return result_ >= 0; });
        return result_;
    }

    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int result_ = -1;
    bool release_ = false;
    std::thread thread_;  // last: starts once the members it uses exist
};

int run(const char* path, const char* address, const std::string& mode) {
    Module module = load(path);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", path);
        return 2;
    }
    const auto connect = function<Connect>(module, "plugin_connect");
    const auto request = function<Call>(module, "plugin_request");
    const auto release = function<Release>(module, "plugin_release");
    const auto watch = function<Watch>(module, "plugin_watch");
    const auto awaitCallback = function<Call>(module, "plugin_await_callback");
    if (connect == nullptr || request == nullptr || release == nullptr || watch == nullptr ||
        awaitCallback == nullptr) {
        std::fprintf(stderr, "the plug-in lacks its functions\n");
        return 2;
    }
    if (connect(address) != 0) return 2;
    Requester requester(request);
    if (requester.result() != 0) return 2;
    std::atomic<int> callbackReturned{0};
    if (mode != "request" && (watch(&callbackReturned) != 0 || awaitCallback() != 0)) return 2;
    if (release(mode == "callback-destroy" ? 1 : 0) != 0) return 2;
    if (mode != "request" && callbackReturned.load() == 0) {
        std::fputs("the robot was gone while its callback still ran\n", stderr);
        std::fflush(stderr);
        quit(4);
    }
    std::puts("released");
    std::fflush(stdout);

    // The unload runs on a thread of its own, so that a hang is seen; only a
    // stall reaches the deadline.
    std::packaged_task<void()> unloading([module] { unload(module); });
    std::future<void> unloaded = unloading.get_future();
    std::thread unloader(std::move(unloading));
    if (unloaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the unload did not return\n");
        std::fflush(stderr);
        quit(3);
    }
    unloader.join();
    std::puts("unloaded");
    std::fflush(stdout);

    requester.end();
    std::puts("ended");
    std::fflush(stdout);
    return 0;
}

}  // namespace unload_host

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "request";
    if ((argc != 3 && argc != 4) || (mode != "request" && mode != "callback" && mode != "callback-destroy")) {
        std::fprintf(stderr, "usage: unload_host <plug-in path> <controller address> [callback | callback-destroy]\n");
        return 2;
    }
    return unload_host::run(argv[1], argv[2], mode);
}
