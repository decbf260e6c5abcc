#pragma once

// The loaded library's symbol table, read from its file (ELF, Linux only),
// for the test programs that look at the library's statics by name.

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

namespace library_symbols {

using Symbol = ElfW(Sym);

struct LoadedLibrary {
    std::string path;
    ElfW(Addr) bias = 0;  // added to a symbol's value to find it in memory
};

// Whether the library is loaded; `found` then says where.
inline bool findLibrary(LoadedLibrary& found) {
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

// The library as this program links it, the way a user's program is linked,
// without calling it: what a program checks is only what loading it did.
// False, said on the error output, when it is not loaded.
inline bool linkedLibrary(LoadedLibrary& found) {
    const void* volatile linked = &qorvex::internal::LangIndex;
    static_cast<void>(linked);
    if (findLibrary(found)) return true;
    std::fprintf(stderr, "the library is not loaded\n");
    return false;
}

// `name` demangled, or as it is when it is no C++ name.
inline std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? text.get() : name;
}

// Calls `visit(symbol, name)` for each symbol of the library's symbol table;
// false when the file holds none (stripped), which the programs cannot do
// without.
template <class Visit>
bool forEachSymbol(const LoadedLibrary& library, Visit visit) {
    std::ifstream file(library.path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(ElfW(Ehdr))) return false;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image.data());
    if (header->e_shoff == 0 || header->e_shoff + header->e_shnum * sizeof(ElfW(Shdr)) > image.size()) return false;
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(image.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_SYMTAB) continue;
        const ElfW(Shdr)& names = sections[sections[s].sh_link];
        const auto* symbols = reinterpret_cast<const Symbol*>(image.data() + sections[s].sh_offset);
        const std::size_t count = sections[s].sh_size / sizeof(Symbol);
        for (std::size_t i = 0; i < count; ++i) {
            visit(symbols[i], static_cast<const char*>(image.data() + names.sh_offset + symbols[i].st_name));
        }
        return true;
    }
    return false;
}

}  // namespace library_symbols
