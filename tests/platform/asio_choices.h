// How asio allocates the memory of its handlers, as one unit compiled it:
// asio decides it from macros, and every unit that includes asio must decide
// alike, as memory one unit's inline code allocates another's frees.
#pragma once

#include <string>

namespace asio_configuration_test {

// The allocation functions asio's aligned_new and aligned_delete use in the
// unit that made this: "aligned_alloc", "boost aligned_alloc" or
// "operator new".
using AllocationChoice = std::string;

// Made by a unit that includes asio before anything else, as the library's
// unit of asio's own code does.
AllocationChoice choiceWithAsioFirst();
// Made by a unit that includes the standard library before asio, as the
// library's other units do.
AllocationChoice choiceWithAsioLast();

}  // namespace asio_configuration_test

// The body of either function, read where asio's configuration is complete:
//     #define ASIO_CHOICE_FUNCTION choiceWithAsioFirst
//     #include "asio_choice.inc"
