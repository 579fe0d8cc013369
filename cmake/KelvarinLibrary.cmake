# kelvarin_library(NAME <target> SOURCES <files...> [DEPS <targets...>])
# One static library per source folder, linking the layers beneath it.
# Headers are included as "folder/file.hpp" from src/.
function(kelvarin_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kelvarin_library(${ARG_NAME}): name its SOURCES")
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# kelvarin_test(NAME <target> SOURCES <files...> [DEPS <targets...>]
#               [LABELS <labels...>] [ALONE])
# One GoogleTest executable per test folder. LABELS lets a group be run on
# its own (ctest -L) or left out (ctest -LE).
function(kelvarin_test)
  cmake_parse_arguments(ARG "ALONE" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kelvarin_test(${ARG_NAME}): name its SOURCES")
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # Where the tests find the project's own files (assets); the build directory
  # comes from the environment, as tests of the executables need it at run time.
  target_compile_definitions(${ARG_NAME} PRIVATE KELVARIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The discovered tests' properties are passed on as one flat list, in which
  # only the last value may be a list and none may be empty: labels go first,
  # when there are any.
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  # ALONE: tests that keep real time with another process (a sound server) run
  # while no other test does, as a machine busy with the rest of the suite can
  # starve that process for longer than a live input may go quiet.
  set(alone)
  if(ARG_ALONE)
    set(alone RUN_SERIAL TRUE)
  endif()
  # The test names carry the parameter names that the tests' name generators
  # give, not a dump of the parameter's bytes.
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ${labels} ${alone}
               ENVIRONMENT "KELVARIN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
