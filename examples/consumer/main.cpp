// Prints the library's version. Grows into the main robot program once the
// robot classes exist.
#include <tanduSDK/build_info.h>
#include <cstdio>

int main() {
    std::printf("tanduSDK %s\n", TANDUSDK_VERSION_STRING);
    return 0;
}
