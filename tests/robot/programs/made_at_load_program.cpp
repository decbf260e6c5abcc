// Lists the function-local statics of the loaded library that are not yet
// made when the program's main starts, before it calls the library at all.
//
// Each function-local static has a guard: the first thread to reach it holds
// the guard while it makes the object, and any other thread waits. A thread
// of the parent holding one at a fork holds it in the child for good, and the
// child's first use waits forever (a child making its first robot while its
// parent's threads connected theirs hung that way). The library therefore
// makes every such static as it is loaded, when no thread of it can be
// inside one; a static made on first use shows here with its guard unset.
//
// Reads the guards through the library's symbol table (ELF, Linux only).
// Prints "ready" and exits with 0 when every guard is set; prints each
// static that is not made and exits with 1 otherwise; exits with 2 when the
// library or its symbols cannot be found.

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <tanduSDK/error_code.h>

namespace {

struct LoadedLibrary {
    std::string path;
    ElfW(Addr) bias = 0;  // added to a symbol's value to find it in memory
};

bool findLibrary(LoadedLibrary& found) {
    auto visit = [](dl_phdr_info* info, size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name == nullptr || std::strstr(name, "libtanduSDK") == nullptr) return 0;
        auto* library = static_cast<LoadedLibrary*>(data);
        library->path = name;
        library->bias = info->dlpi_addr;
        return 1;
    };
    return dl_iterate_phdr(visit, &found) != 0;
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? text.get() : name;
}

// The guards of the library's symbol table that are still unset; false when
// the file holds no symbol table (stripped), which the check cannot do
// without.
bool unsetGuards(const LoadedLibrary& library, std::vector<std::string>& unset, int& guards) {
    std::ifstream file(library.path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(ElfW(Ehdr))) return false;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.data());
    if (header->e_shoff == 0 || header->e_shoff + header->e_shnum * sizeof(ElfW(Shdr)) > image.size()) return false;
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_SYMTAB) continue;
        const ElfW(Shdr)& names = sections[sections[s].sh_link];
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(image.data() + sections[s].sh_offset);
        const std::size_t count = sections[s].sh_size / sizeof(ElfW(Sym));
        for (std::size_t i = 0; i < count; ++i) {
            const ElfW(Sym)& symbol = symbols[i];
            const char* name = image.data() + names.sh_offset + symbol.st_name;
            // A thread_local's guard is the thread's own: no other thread holds it.
            if (std::strncmp(name, "_ZGV", 4) != 0 || ELF64_ST_TYPE(symbol.st_info) == STT_TLS ||
                symbol.st_shndx == SHN_UNDEF) {
                continue;
            }
            ++guards;
            // The guard's first byte is set once its object is made.
            const auto* guard = reinterpret_cast<const volatile unsigned char*>(library.bias + symbol.st_value);
            if (*guard == 0) unset.push_back(demangled(name));
        }
        return true;
    }
    return false;
}

}  // namespace

int main() {
    // Links the program to the library, as a user's program is linked,
    // without calling it: the check must see only what its loading did.
    const void* volatile linked = &qorvex::internal::LangIndex;
    static_cast<void>(linked);
    LoadedLibrary library;
    if (!findLibrary(library)) {
        std::fprintf(stderr, "the library is not loaded\n");
        return 2;
    }
    std::vector<std::string> unset;
    int guards = 0;
    if (!unsetGuards(library, unset, guards)) {
        std::fprintf(stderr, "%s holds no symbol table\n", library.path.c_str());
        return 2;
    }
    for (const std::string& name : unset) std::printf("made on first use: %s\n", name.c_str());
    std::printf("%d guards, %zu unset\n", guards, unset.size());
    if (!unset.empty()) return 1;
    std::printf("ready\n");
    return 0;
}
