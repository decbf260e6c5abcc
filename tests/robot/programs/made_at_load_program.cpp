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

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_symbols.h"

namespace {

using library_symbols::LoadedLibrary;

// The guards of the library's symbol table that are still unset; false when
// the file holds no symbol table (stripped), which the check cannot do
// without.
bool unsetGuards(const LoadedLibrary& library, std::vector<std::string>& unset, int& guards) {
    return library_symbols::forEachSymbol(library, [&](const library_symbols::Symbol& symbol, const char* name) {
        // A thread_local's guard is the thread's own: no other thread holds it.
        if (std::strncmp(name, "_ZGV", 4) != 0 || ELF64_ST_TYPE(symbol.st_info) == STT_TLS ||
            symbol.st_shndx == SHN_UNDEF) {
            return;
        }
        ++guards;
        // The guard's first byte is set once its object is made.
        const auto* guard = reinterpret_cast<const volatile unsigned char*>(library.bias + symbol.st_value);
        if (*guard == 0) unset.push_back(library_symbols::demangled(name));
    });
}

}  // namespace

int main() {
    LoadedLibrary library;
    if (!library_symbols::linkedLibrary(library)) return 2;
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
