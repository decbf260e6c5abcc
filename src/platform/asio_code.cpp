// asio's functions that are not templates, compiled here once for every
// program that links the core: the units that include asio declare them
// only (ASIO_SEPARATE_COMPILATION, set wherever asio is used).

#include <asio/impl/src.hpp>
