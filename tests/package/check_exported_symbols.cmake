# Fails when the shared library exports a dynamic symbol an application must
# not see: anything outside the namespace qorvex (the dependencies' code, the
# template code the library instantiates), or an internal of the library
# inside it (its implementation classes, the internal namespace beyond what
# the public headers declare). With EXPORTS (a list of exact names) the
# library must export those names and nothing else instead (the Python
# module: its initialisation function).
#
#   cmake -DLIBRARY=<shared object> -DNM=<nm> [-DEXPORTS=<names>] -P check_exported_symbols.cmake

cmake_minimum_required(VERSION 3.25)

# Symbols outside qorvex a toolchain may export by itself: the linker's
# markers of the image's sections.
set(allowed_outside_qorvex _init _fini _edata _end __bss_start)

# qorvex::internal names that public headers declare (error category, message
# language, exception texts): applications reach them through inline code.
set(allowed_internal_names ApiErrorCategory apiErrorCategory LangIndex getExceptionStr)

# Mangled forms of qorvex's functions and data (N6qorvex, NK6qorvex for const
# members), vtables, VTTs, construction vtables, typeinfo objects and names,
# thunks and guard variables.
set(qorvex_symbol "^_Z(TV|TT|TC|TI|TS|Thn?[0-9]+_|Tvn?[0-9]+_n?[0-9]+_|GV)?N[KVRO]*6qorvex")
# The public low-pass filters of namespace velmo.
set(velmo_symbol "^_ZN5velmo")

# Demangled internals that must stay inside even though they are in qorvex.
set(internal_pattern "qorvex::internal::[A-Za-z_]+|::Impld?([^A-Za-z0-9_]|$)")

if(NOT LIBRARY OR NOT NM)
    message(FATAL_ERROR "usage: cmake -DLIBRARY=<shared library> -DNM=<nm> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

function(list_dynamic_symbols out)
    execute_process(COMMAND ${NM} -D --defined-only --format=posix ${ARGN} ${LIBRARY}
        OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${error}")
    endif()
    # posix format: "<name> <type> <value> [<size>]"; demangled names contain
    # spaces, so keep everything before the type letter.
    string(REGEX REPLACE ";" "\\\\;" listing "${listing}")
    string(REGEX REPLACE "\n" ";" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^(.+) [A-Za-z] [0-9a-fA-F]+( [0-9a-fA-F]+)?$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

list_dynamic_symbols(mangled)
list_dynamic_symbols(demangled -C)
list(LENGTH mangled count)
if(count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports no symbols: is it the library?")
endif()

if(DEFINED EXPORTS)
    set(unexpected "")
    foreach(name IN LISTS mangled)
        if(NOT name IN_LIST EXPORTS AND NOT name IN_LIST allowed_outside_qorvex)
            list(APPEND unexpected "${name}")
        endif()
    endforeach()
    set(missing "")
    foreach(name IN LISTS EXPORTS)
        if(NOT name IN_LIST mangled)
            list(APPEND missing "${name}")
        endif()
    endforeach()
    if(unexpected OR missing)
        list(LENGTH unexpected unexpected_count)
        list(SUBLIST unexpected 0 20 unexpected_head)
        list(JOIN unexpected_head "\n  " unexpected_text)
        message(FATAL_ERROR "${LIBRARY} exports ${count} symbols; missing: ${missing}; "
            "${unexpected_count} not expected, the first:\n  ${unexpected_text}")
    endif()
    message(STATUS "${LIBRARY}: exports ${EXPORTS} and nothing else")
    return()
endif()

set(outside "")
foreach(name IN LISTS mangled)
    if(NOT name MATCHES "${qorvex_symbol}" AND NOT name MATCHES "${velmo_symbol}" AND NOT name IN_LIST allowed_outside_qorvex)
        execute_process(COMMAND c++filt "${name}" OUTPUT_VARIABLE readable OUTPUT_STRIP_TRAILING_WHITESPACE)
        list(APPEND outside "${readable}")
    endif()
endforeach()

set(internals "")
foreach(name IN LISTS demangled)
    string(REGEX MATCHALL "${internal_pattern}" hits "${name}")
    foreach(hit IN LISTS hits)
        string(REGEX REPLACE "^qorvex::internal::" "" internal_name "${hit}")
        if(NOT hit MATCHES "^qorvex::internal::" OR NOT internal_name IN_LIST allowed_internal_names)
            list(APPEND internals "${name}")
            break()
        endif()
    endforeach()
endforeach()

list(LENGTH outside outside_count)
list(LENGTH internals internal_count)
if(outside_count OR internal_count)
    list(JOIN outside "\n  " outside_text)
    list(JOIN internals "\n  " internal_text)
    message(FATAL_ERROR "${LIBRARY} exports ${count} symbols, of which\n"
        "${outside_count} outside the namespace qorvex:\n  ${outside_text}\n"
        "${internal_count} internals of the library:\n  ${internal_text}")
endif()
message(STATUS "${LIBRARY}: ${count} exported symbols, all in the namespace qorvex")
