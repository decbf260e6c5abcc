#pragma once

// TANDU_API marks what the shared library offers to applications: the classes
// and functions of the public headers. The library is compiled with hidden
// visibility, so everything else it contains (its internals, the model
// library, and the template code it instantiates from its dependencies) stays
// inside it. A new public class or free function carries the macro, or
// applications cannot link it.
//
// A member template of an exported class is offered only in the forms the
// library instantiates, and each explicit instantiation carries the macro
// (`template TANDU_API void BaseRobot::moveAppend(...)`): a Windows DLL
// exports an instantiation only when the instantiation itself is marked.
//
// A nested class takes the visibility of the class around it: TANDU_HIDDEN
// keeps an exported class's private implementation class inside.
//
// An enumeration that serves as a template argument of an exported class
// template carries TANDU_ENUM_API. Clang gives a template instantiation no more
// visibility than its arguments' types, and an enumeration is hidden like
// everything else: without the mark, every member of Robot_T<WorkType::
// industrial, 6> would stay inside the library, where no program could link it.
// Windows exports per class and function, so there it says nothing.
//
// TANDU_BUILDING_LIBRARY is defined while the library's own sources compile,
// and for every target that links its object code directly (tests, the Python
// module on Linux): on Windows those export, applications import.
#if defined(_WIN32)
#if defined(TANDU_BUILDING_LIBRARY)
#define TANDU_API __declspec(dllexport)
#else
#define TANDU_API __declspec(dllimport)
#endif
#define TANDU_HIDDEN
#define TANDU_ENUM_API
#else
#define TANDU_API __attribute__((visibility("default")))
#define TANDU_HIDDEN __attribute__((visibility("hidden")))
#define TANDU_ENUM_API __attribute__((visibility("default")))
#endif
