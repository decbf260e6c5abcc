# Installs the Python module (install component "python") into PREFIX and
# imports it from there, isolated from PYTHONPATH and the build tree, then
# builds a value with it.
#
#   cmake -DBUILD_DIR=<build tree> -DPYTHON=<python3> -DPREFIX=<empty dir>
#         -DMODULE_DIR=<module dir relative to the prefix> -P check_python_install.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable BUILD_DIR PYTHON PREFIX MODULE_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "check_python_install.cmake needs -D${variable}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component python --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing the Python module failed:\n${output}")
endif()

set(module_dir "${PREFIX}/${MODULE_DIR}")
# -I: neither PYTHONPATH nor the user's site directory may supply the module.
set(script [=[
import sys
module_dir = sys.argv[1]
sys.path.insert(0, module_dir)
import tanduSDK_python as m
assert m.__file__.startswith(module_dir + "/"), m.__file__
joints = m.JointPosition([0.5, 1.5])
assert list(joints.joints) == [0.5, 1.5], list(joints.joints)
print("imported", m.__file__)
]=])
execute_process(COMMAND ${PYTHON} -I -c "${script}" "${module_dir}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed module does not import from ${module_dir}:\n${output}")
endif()
message(STATUS "${output}")
