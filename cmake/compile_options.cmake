# Warnings and sanitizers for our own targets only. Call quellmar_target(<name>)
# on every target this project defines.
function(quellmar_target name)
  if(MSVC)
    target_compile_options(${name} PRIVATE /W4)
  else()
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic)
    # GCC 12 reports -Wrestrict from inside libstdc++'s own string code once it
    # inlines operator+ at -O2 (a known false positive, fixed in GCC 13).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${name} PRIVATE -Wno-restrict)
    endif()
    if(QUELLMAR_WERROR)
      target_compile_options(${name} PRIVATE -Werror)
    endif()
    if(QUELLMAR_SANITIZE)
      target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
      target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    endif()
  endif()
endfunction()

# A GoogleTest suite: one executable, each case registered with CTest.
#   quellmar_test(NAME <exe> SOURCES ... LIBS ... LABELS unit|integration ... [TIMEOUT s] [RESOURCE_LOCK r]
#                 [LAUNCHER cmd args...])
# LAUNCHER runs the suite (listing included) through a command, e.g. tests/support/with-xvfb --,
# in front of any cross-compiling emulator.
function(quellmar_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;LAUNCHER" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  # A time-out only ends a hung run. The sanitizers make every case several times slower, every
  # case under Wine waits for its share of one wineserver, and a machine busy with other builds
  # slows both further: a case of a few seconds must not reach it.
  if(QUELLMAR_SANITIZE OR CMAKE_CROSSCOMPILING_EMULATOR)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 5")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  quellmar_target(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(T_LAUNCHER)
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${T_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set(props LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
