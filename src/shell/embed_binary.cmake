# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DSIZE=<bytes> -P embed_binary.cmake
# Turns a binary asset into a C++ array of exactly SIZE bytes in namespace
# kelvarin; a file of any other size stops the build.
file(SIZE "${INPUT}" actual)
if(NOT actual EQUAL SIZE)
  message(FATAL_ERROR "${INPUT} is ${actual} bytes, not ${SIZE}")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable in a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Generated from ${INPUT} by embed_binary.cmake; do not edit.\n"
  "#include <array>\n#include <cstdint>\n\n"
  "namespace kelvarin {\n"
  "extern const std::array<uint8_t, ${SIZE}> ${SYMBOL};\n"
  "const std::array<uint8_t, ${SIZE}> ${SYMBOL}{\n${bytes}\n};\n"
  "}  // namespace kelvarin\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
