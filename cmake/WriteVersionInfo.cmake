# Writes the header that carries the project's version and, in a clone, the
# git description of the sources it was built from:
#
#   cmake -DSOURCE_DIR=<dir> -DOUTPUT=<header> -DVERSION=<x.y> [-DGIT=<git>]
#         -P WriteVersionInfo.cmake
#
# Runs at every build; the header is rewritten only when its text changes, so
# a build of unchanged sources recompiles nothing. Without git, or outside a
# clone (a source archive), the description is empty. Only the source tree's
# own repository is asked, never one that happens to enclose it.
cmake_minimum_required(VERSION 3.25)

set(description "")
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty
    OUTPUT_VARIABLE description
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed)
    set(description "")
  endif()
  # A tag name may hold characters that a C++ string literal would not take.
  string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" description "${description}")
endif()

set(text "#pragma once
// Made by cmake/WriteVersionInfo.cmake at build time.
#include <string_view>

namespace kelvarin::generated {
inline constexpr std::string_view PROJECT_VERSION = \"${VERSION}\";
inline constexpr std::string_view GIT_DESCRIPTION = \"${description}\";
}  // namespace kelvarin::generated
")
set(current "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" current)
endif()
if(NOT current STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
