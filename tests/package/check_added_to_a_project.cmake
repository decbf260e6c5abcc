# Configures a user's project that adds the library with add_subdirectory, as
# FetchContent does, and checks what the library leaves to that project: a
# compiler launcher of the user's own (on the command line, or in the
# environment) stays the launcher of the library's targets, even where
# ccache is installed, which is the launcher only where the user has none;
# the tests, benchmarks, examples and Python module are not defined,
# since the project need not have what they need; and the project's build
# type stays its own, none included.
#
#   cmake -DSOURCE_DIR=<the library's sources> -DWORK_DIR=<empty dir> -P check_added_to_a_project.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR WORK_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "check_added_to_a_project.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
# A ccache first on the path, so that the check needs no real one installed.
file(MAKE_DIRECTORY "${WORK_DIR}/bin")
file(WRITE "${WORK_DIR}/bin/ccache" "#!/bin/sh\nexec \"$@\"\n")
file(CHMOD "${WORK_DIR}/bin/ccache" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The user's project reports what it found: the launcher of the library's
# targets, and which of the targets it must not have exist.
file(WRITE "${WORK_DIR}/project/CMakeLists.txt" [=[
cmake_minimum_required(VERSION 3.25)
project(user_app LANGUAGES CXX)
add_subdirectory(${TANDU_SOURCE_DIR} tanduSDK)
get_target_property(launcher tanduSDK CXX_COMPILER_LAUNCHER)
set(defined "")
foreach(target robot_tests bench_log_copy first_robot_program tanduSDK_python)
  if(TARGET ${target})
    list(APPEND defined ${target})
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/found.cmake "set(found_launcher \"${launcher}\")\nset(found_targets \"${defined}\")\nset(found_build_type \"$CACHE{CMAKE_BUILD_TYPE}\")\n")
]=])

# The user's launcher | where it is given | the launcher the library's targets must have
set(cases
    "/usr/bin/env|on the command line|/usr/bin/env"
    "/usr/bin/nice|in the environment|/usr/bin/nice"
    "|nowhere|${WORK_DIR}/bin/ccache")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 launcher)
    list(GET fields 1 given)
    list(GET fields 2 expected)
    set(tree "${WORK_DIR}/build")
    file(REMOVE_RECURSE "${tree}")
    set(options "")
    # Only the case's launcher, none of the environment this runs in.
    set(environment --unset=CMAKE_CXX_COMPILER_LAUNCHER "PATH=${WORK_DIR}/bin:$ENV{PATH}")
    if(given STREQUAL "on the command line")
        list(APPEND options "-DCMAKE_CXX_COMPILER_LAUNCHER=${launcher}")
    elseif(given STREQUAL "in the environment")
        list(APPEND environment "CMAKE_CXX_COMPILER_LAUNCHER=${launcher}")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${environment}
                ${CMAKE_COMMAND} -S "${WORK_DIR}/project" -B "${tree}" -G Ninja
                "-DTANDU_SOURCE_DIR=${SOURCE_DIR}" ${options}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        string(APPEND failures "a launcher given ${given}: the project does not configure:\n${output}\n")
        continue()
    endif()
    include("${tree}/found.cmake")
    if(NOT found_launcher STREQUAL expected)
        string(APPEND failures
            "a launcher given ${given}: the library's launcher is \"${found_launcher}\", not ${expected}\n")
    endif()
    if(NOT found_build_type STREQUAL "")
        string(APPEND failures
            "a launcher given ${given}: the project's build type, given none, became \"${found_build_type}\"\n")
    endif()
    if(NOT found_targets STREQUAL "")
        string(APPEND failures "a launcher given ${given}: the project has ${found_targets}\n")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "added to a project: the user's launcher and build type kept, no tests, benchmarks, examples or Python module")
