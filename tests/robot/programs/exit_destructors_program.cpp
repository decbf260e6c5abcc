// Lists the objects of asio's code in the loaded library that the process's
// exit would destroy, and fails when any of them has a destructor that does
// anything.
//
// A program may end with exit() while its robots' threads live on; they run
// asio's code through the exit and after it, reading asio's objects of static
// storage: its error categories (the text of a failed connection's error,
// say), the scheduler's per-thread call stacks, the services' ids. Those
// objects must outlive the threads, as the library's own do. Of the ones a
// compiler registers for destruction, only those whose destructors leave them
// as they were may be: the services' ids, and the call stacks' heads where
// asio keeps their per-thread values in thread-local storage (a head kept
// under a POSIX thread key deletes the key).
//
// Every registration made while the library loads, with __cxa_atexit, is seen
// here (this program's definition comes first in the lookup of the symbol),
// and named, object and destructor, through the library's symbol table (ELF,
// Linux only). Prints each registration of the library's and "ready" and
// exits with 0 when none of asio's is refused; prints the refused ones and
// exits with 1 otherwise; exits with 2 when the library, its symbols or its
// registrations cannot be found.

#include <dlfcn.h>

#include <asio/detail/config.hpp>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "library_symbols.h"

namespace {

using Destructor = void (*)(void*);

struct Registration {
    Destructor destructor;
    void* object;
    void* dso;
};

// Filled while the libraries load, before any object of static storage of
// this program is made: constant-initialised, with no destructor.
Registration registrations[4096];
std::atomic<int> registered{0};

}  // namespace

extern "C" int __cxa_atexit(Destructor destructor, void* object, void* dso) {
    using Register = int (*)(Destructor, void*, void*);
    const int slot = registered.fetch_add(1);
    if (slot < static_cast<int>(std::size(registrations))) registrations[slot] = {destructor, object, dso};
    static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return next(destructor, object, dso);
}

namespace {

using library_symbols::LoadedLibrary;

constexpr char kUnnamed[] = "(unnamed)";

// The names of the library's functions and objects, by their addresses in
// memory; an object is found by any address inside it.
struct Names {
    std::map<ElfW(Addr), std::string> functions;
    std::map<ElfW(Addr), std::pair<ElfW(Addr), std::string>> objects;  // start -> end, name

    std::string function(const void* address) const {
        const auto found = functions.find(reinterpret_cast<ElfW(Addr)>(address));
        return found == functions.end() ? kUnnamed : found->second;
    }
    std::string object(const void* address) const {
        const auto at = reinterpret_cast<ElfW(Addr)>(address);
        auto found = objects.upper_bound(at);
        if (found == objects.begin()) return kUnnamed;
        --found;
        return at < found->second.first ? found->second.second : kUnnamed;
    }
};

bool readNames(const LoadedLibrary& library, Names& names) {
    return library_symbols::forEachSymbol(library, [&](const library_symbols::Symbol& symbol, const char* name) {
        if (symbol.st_shndx == SHN_UNDEF || *name == '\0') return;
        const ElfW(Addr) address = library.bias + symbol.st_value;
        const int type = ELF64_ST_TYPE(symbol.st_info);
        if (type == STT_FUNC) {
            names.functions.emplace(address, library_symbols::demangled(name));
        } else if (type == STT_OBJECT) {
            names.objects.emplace(address, std::make_pair(address + (symbol.st_size ? symbol.st_size : 1),
                                                          library_symbols::demangled(name)));
        }
    });
}

bool fromLibrary(const void* dso, const LoadedLibrary& library) {
    Dl_info info{};
    return dladdr(dso, &info) != 0 && info.dli_fname != nullptr && library.path == info.dli_fname;
}

// Told by the object, whose symbol no other shares (two empty destructors
// may be one function); by the destructor when the object has no name.
bool isAsios(const std::string& object, const std::string& destructor) {
    return (object == kUnnamed ? destructor : object).rfind("asio::", 0) == 0;
}

// Whether the exit may destroy this object of asio's: its destructor leaves
// it as it was.
bool destroyedHarmlessly(const std::string& object) {
    static const std::regex serviceId(R"(asio::detail::(execution_context_)?service_base<.*>::id)");
#if defined(ASIO_HAS_THREAD_KEYWORD_EXTENSION)
    static const std::regex callStackHead(R"(asio::detail::call_stack<.*>::top_)");
    if (std::regex_match(object, callStackHead)) return true;
#endif
    return std::regex_match(object, serviceId);
}

}  // namespace

int main() {
    LoadedLibrary library;
    if (!library_symbols::linkedLibrary(library)) return 2;
    Names names;
    if (!readNames(library, names)) {
        std::fprintf(stderr, "%s holds no symbol table\n", library.path.c_str());
        return 2;
    }
    const int count = registered.load();
    if (count > static_cast<int>(std::size(registrations))) {
        std::fprintf(stderr, "%d registrations, more than this program keeps\n", count);
        return 2;
    }
    int fromIt = 0;
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const Registration& r = registrations[i];
        if (!fromLibrary(r.dso, library)) continue;
        ++fromIt;
        const std::string object = names.object(r.object);
        const std::string destructor = names.function(reinterpret_cast<const void*>(r.destructor));
        const bool refuse = isAsios(object, destructor) && !destroyedHarmlessly(object);
        refused += refuse;
        std::printf("%s: %s, by %s\n", refuse ? "asio's, destroyed at exit" : "destroyed at exit", object.c_str(),
                    destructor.c_str());
    }
    // The library registers its own few on purpose: none seen means that
    // this program saw none of the library's registrations at all.
    if (fromIt == 0) {
        std::fprintf(stderr, "no registration of the library's was seen\n");
        return 2;
    }
    std::printf("%d registrations of the library's, %d refused\n", fromIt, refused);
    if (refused != 0) return 1;
    std::printf("ready\n");
    return 0;
}
