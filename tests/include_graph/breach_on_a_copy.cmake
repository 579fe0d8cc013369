# The layer check on a copy of the project's sources with one include added
# that breaks a layer: the check must fail, and for that include.
#
#   cmake -DROOT=<project> -DCOPY=<scratch dir> -DFILE=<file below the copy>
#         -DINCLUDE=<what the added line includes> -DEXPECT=<regex of the failure>
#         -P breach_on_a_copy.cmake
#
# FILE need not exist: a new file in a new folder is one breach.
cmake_minimum_required(VERSION 3.25)

include("${ROOT}/cmake/IncludeLayers.cmake")
file(REMOVE_RECURSE "${COPY}")
foreach(tree IN LISTS LAYER_TREES)
  get_filename_component(parent "${COPY}/${tree}" DIRECTORY)
  file(COPY "${ROOT}/${tree}" DESTINATION "${parent}" FILES_MATCHING
       PATTERN "*.hpp" PATTERN "*.h" PATTERN "*.cpp" PATTERN "*.cc" PATTERN "*.inc")
endforeach()
file(APPEND "${COPY}/${FILE}" "\n#include \"${INCLUDE}\"\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${COPY} -DLAYERS=${ROOT}/cmake/IncludeLayers.cmake
          -P ${ROOT}/cmake/CheckIncludeGraph.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${COPY}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed ${FILE} including \"${INCLUDE}\":\n${output}")
endif()
# The message as one line: CMake wraps it where it likes.
string(REGEX REPLACE "[ \n]+" " " flat "${errors}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "the check failed, but not for ${FILE} including \"${INCLUDE}\":\n${errors}")
endif()
message(STATUS "the check fails as it should:\n${errors}")
