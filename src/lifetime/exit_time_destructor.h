#pragma once

// Objects destroyed as the process exits.
//
// A program may end with exit() while its robots live on: their threads go
// on streaming state, running the motion queue and calling back while the
// exit destroys the library's objects of static storage, and after. An
// object they reach must not be destroyed then. So the library's constant
// tables are constexpr arrays, and everything else of static storage is never
// destroyed (NeverDestroyed, never_destroyed.h): none of them has a destructor
// that the exit runs.
// asio's code, built into the library, registers its error categories for
// destruction: those registrations are kept from the exit instead
// (src/CMakeLists.txt, asio/kept_alive_at_exit.cpp).
//
// Clang builds of the library and of its Python module, whose callbacks and
// event watchers the library's threads run, refuse any such destructor
// (-Werror=exit-time-destructors, cmake/TanduWarnings.cmake). The few that
// must run are written between these two lines, each with the reason no
// library thread reaches the object after its destructor:
//
//     TANDU_EXIT_TIME_DESTRUCTOR_BEGIN
//     static RegistryWatch watch;
//     TANDU_EXIT_TIME_DESTRUCTOR_END

#if defined(__clang__)
#define TANDU_EXIT_TIME_DESTRUCTOR_BEGIN \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wexit-time-destructors\"")
#define TANDU_EXIT_TIME_DESTRUCTOR_END _Pragma("clang diagnostic pop")
#else
#define TANDU_EXIT_TIME_DESTRUCTOR_BEGIN
#define TANDU_EXIT_TIME_DESTRUCTOR_END
#endif
