# Shared build helpers.

function(vantok_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VANTOK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects the .cpp files directly inside each folder given (relative to the source root).
function(vantok_glob_sources out)
  set(result "")
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  if(NOT result)
    # A folder that has no code yet still gives a library to link against.
    set(empty "${CMAKE_BINARY_DIR}/empty_${out}.cpp")
    file(WRITE "${empty}" "")
    list(APPEND result "${empty}")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

if(VANTOK_FUZZ)
  # Coverage for libFuzzer in every library the fuzz targets reach.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VANTOK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A test executable from the .cpp files of one folder under tests/.
function(vantok_test name dir)
  cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  # The test main is compiled once for every test executable.
  if(NOT TARGET vantok_test_main)
    add_library(vantok_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/support/isolated_main.cpp)
    set_target_properties(vantok_test_main PROPERTIES AUTOMOC OFF)
    target_link_libraries(vantok_test_main PRIVATE GTest::gtest)
    vantok_warnings(vantok_test_main)
  endif()
  add_executable(${name} ${srcs} $<TARGET_OBJECTS:vantok_test_main>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VANTOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  vantok_warnings(${name})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # unit_tests: the executables of the unit label, all that the sanitizer pass builds.
  if(T_LABEL STREQUAL "unit")
    if(NOT TARGET unit_tests)
      add_custom_target(unit_tests)
    endif()
    add_dependencies(unit_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
