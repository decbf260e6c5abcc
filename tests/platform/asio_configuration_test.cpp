// Every unit that includes asio compiles its inline allocation functions
// alike, whatever it included before: asio's recycled handler memory is
// allocated in one unit (asio's own code, compiled once) and freed in another
// (the library's), and two choices freed aligned_alloc's memory with operator
// delete.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <asio/detail/memory.hpp>

#include "asio_choices.h"

#define ASIO_CHOICE_FUNCTION choiceWithAsioLast
#include "asio_choice.inc"

namespace asio_configuration_test {
namespace {

TEST(AsioConfigurationTest, IncludeOrderDoesNotChangeHowHandlerMemoryIsAllocated) {
    EXPECT_EQ(choiceWithAsioFirst(), choiceWithAsioLast());
}

}  // namespace
}  // namespace asio_configuration_test
