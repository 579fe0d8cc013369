# kelvarin_library(NAME <target> [SOURCES <files...>] [DEPS <targets...>])
# One static library per source folder, from the folder's own .cpp files.
# Headers are included as "folder/file.hpp" from src/.
function(kelvarin_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)  # headers only, so far
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
endfunction()

# kelvarin_test(NAME <target> [DEPS <targets...>] [LABELS <labels...>])
# One GoogleTest executable per test folder, from the folder's .cpp files.
# LABELS lets a group be run on its own (ctest -L) or left out (ctest -LE).
function(kelvarin_test)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  # The discovered tests' properties are passed on as one flat list, in which
  # only the last value may be a list and none may be empty: labels go first,
  # when there are any.
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ${labels}
               ENVIRONMENT "KELVARIN_BUILD_DIR=${PROJECT_BINARY_DIR};KELVARIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
