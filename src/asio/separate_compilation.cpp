// asio's own code, compiled here once for every target that uses asio
// (ASIO_SEPARATE_COMPILATION, which tandu::asio sets for them): in asio's
// header-only mode, each unit that includes it compiled that code again.
#include <asio/impl/src.hpp>
