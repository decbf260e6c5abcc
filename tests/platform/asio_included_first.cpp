// asio before any other header: its configuration sees none of the standard
// library's macros yet. Compiled alone, never in a batch with other units.
#include <asio/detail/memory.hpp>

#include "asio_choices.h"

#define ASIO_CHOICE_FUNCTION choiceWithAsioFirst
#include "asio_choice.inc"
