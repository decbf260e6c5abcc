// What asio's own code registers for destruction at exit comes here instead
// (src/CMakeLists.txt renames its calls of __cxa_atexit to this function):
// its error categories stay alive to the end of the process, as the
// library's own statics do (lifetime/exit_time_destructor.h), since robots'
// threads may read them, a failed connection's error text say, while the
// exit runs and after it.

extern "C" int tandu_asio_kept_alive_at_exit(void (*)(void*), void*, void*) noexcept {
    return 0;  // registered, as far as asio's code can tell
}
