// An application built against the library's CMake package. Besides printing
// the version it checks what crosses the library's boundary: an exception
// thrown inside the library is caught here by its type, a command built by
// the library keeps its values, and an error code reads its text through the
// library's category. The program fails to link, or fails, when the library
// hides a class of its public headers; it fails to compile when the package
// does not carry the C++ standard its headers need (this project names
// none, and clang 14 compiles C++14 unless told otherwise).
#include <tanduSDK/base.h>
#include <tanduSDK/build_info.h>
#include <tanduSDK/error_code.h>
#include <tanduSDK/exception.h>
#include <tanduSDK/motion_command.h>
#include <tanduSDK/robot_types.h>

#include <cstdio>

int main() {
    std::printf("tanduSDK %s\n", TANDUSDK_VERSION_STRING);

    bool caught = false;
    try {
        qorvex::Frame frame{1.0, 2.0};  // neither 6 nor 16 values
        (void)frame;
    } catch (const qorvex::ArgumentException&) {
        caught = true;
    } catch (...) {
    }
    if (!caught) {
        std::fprintf(stderr, "the library's ArgumentException was not caught by its type\n");
        return 1;
    }

    const qorvex::MoveLCommand move(qorvex::CartesianPosition({0.1, 0.2, 0.3, 0.0, 0.0, 0.0}), 100, 5);
    if (move.speed != 100 || move.zone != 5 || move.target.trans[2] != 0.3) {
        std::fprintf(stderr, "a command built by the library lost its values\n");
        return 1;
    }

    const std::error_code ec = qorvex::internal::makeError(258);
    if (ec.message().empty()) {
        std::fprintf(stderr, "an error code of the library has no text\n");
        return 1;
    }
    return 0;
}
