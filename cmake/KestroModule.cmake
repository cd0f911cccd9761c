# One module per folder: a static library from the folder's sources and, when the folder has
# *_test.cpp files, one test executable for the whole folder (one link per folder keeps builds
# lean). Sources are globbed so that adding a file never means editing a build list.
#
#   kestro_module(<name> [QT] [NO_PCH] [DEPS targets...] [TEST_DEPS targets...]
#                 [RUN_WITH wrapper args...] [PARTS subfolders...])
#
# PARTS names subfolders whose sources and tests belong to the module, as its own folder's do (a
# part laid out in files of its own, such as core/mcp's command guard).
# QT turns on moc and the Qt precompiled header; without it the module is platform-free core code.
# NO_PCH is for sources that must not see Qt's keyword macros (GLib headers use `signals`).
# RUN_WITH runs the test executable through a wrapper that starts a peer first (the private
# PulseAudio server of app/testing/with_pulse_audio.sh): the tested process then starts no helper
# program of its own.

# The precompiled headers hold only what nearly every file includes: the standard library's common
# headers, and for Qt modules the few Qt classes most files use. A larger one (nlohmann/json, the
# QtCore and QtNetwork module headers) made every file slower to build than none at all: each
# compile reads the whole header image, and the one for all of Qt passed 250 MB.
function(kestro_pch_targets)
  set(std_headers <string> <string_view> <vector> <map> <optional> <memory> <functional> <algorithm>)
  file(WRITE ${CMAKE_BINARY_DIR}/pch_core.cpp "")
  add_library(kestro_pch_core STATIC ${CMAKE_BINARY_DIR}/pch_core.cpp)
  target_link_libraries(kestro_pch_core PUBLIC nlohmann_json::nlohmann_json)
  target_precompile_headers(kestro_pch_core PUBLIC ${std_headers})

  file(WRITE ${CMAKE_BINARY_DIR}/pch_qt.cpp "")
  add_library(kestro_pch_qt STATIC ${CMAKE_BINARY_DIR}/pch_qt.cpp)
  target_link_libraries(kestro_pch_qt PUBLIC nlohmann_json::nlohmann_json Qt6::Core Qt6::Gui
    Qt6::Widgets Qt6::Network)
  target_precompile_headers(kestro_pch_qt PUBLIC
    ${std_headers} <QObject> <QString> <QByteArray> <QList> <QTimer> <QPointer> <QVariant>)
endfunction()

function(kestro_module name)
  cmake_parse_arguments(ARG "QT;NO_PCH" "" "DEPS;TEST_DEPS;RUN_WITH;PARTS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(part ${ARG_PARTS})
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${part})
  endforeach()
  list(TRANSFORM folders APPEND /*.cpp OUTPUT_VARIABLE source_patterns)
  list(TRANSFORM folders APPEND /*_test.cpp OUTPUT_VARIABLE test_patterns)
  list(TRANSFORM folders APPEND /*.h OUTPUT_VARIABLE header_patterns)
  file(GLOB all_sources CONFIGURE_DEPENDS ${source_patterns})
  file(GLOB test_sources CONFIGURE_DEPENDS ${test_patterns})
  set(lib_sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM lib_sources ${test_sources})
  endif()
  list(FILTER lib_sources EXCLUDE REGEX ".*/main\\.cpp$")
  file(GLOB headers CONFIGURE_DEPENDS ${header_patterns})

  set(lib kestro_${name})
  # The fuzz targets link every platform-free module.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^core/" AND NOT ARG_QT)
    set_property(GLOBAL APPEND PROPERTY KESTRO_CORE_MODULES ${lib})
  endif()
  if(lib_sources)
    add_library(${lib} STATIC ${lib_sources} ${headers})
    set(scope PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${lib} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${lib} ${scope} ${ARG_DEPS})
  if(ARG_QT)
    set(pch kestro_pch_qt)
    set_target_properties(${lib} PROPERTIES AUTOMOC ON)
  else()
    set(pch kestro_pch_core)
  endif()
  if(lib_sources)
    target_compile_options(${lib} PRIVATE -Wall -Wextra)
    if(NOT ARG_NO_PCH)
      target_link_libraries(${lib} PRIVATE ${pch})
      target_precompile_headers(${lib} REUSE_FROM ${pch})
    endif()
  endif()

  if(KESTRO_BUILD_TESTS AND test_sources)
    add_executable(${name}_test ${test_sources})
    target_link_libraries(${name}_test PRIVATE ${lib} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock
      GTest::gtest_main)
    if(NOT ARG_NO_PCH)
      target_link_libraries(${name}_test PRIVATE ${pch})
      target_precompile_headers(${name}_test REUSE_FROM ${pch})
    endif()
    if(ARG_QT)
      set_target_properties(${name}_test PROPERTIES AUTOMOC ON)
    endif()
    # Tests find their data files through this file beside their executable (the module's source
    # folder, then the source tree's root; read by core/testing/source_folders.h), however and
    # from wherever they are run. Not compile definitions: the source paths would then differ
    # between clones and defeat the compile cache.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/source_folder "${CMAKE_CURRENT_SOURCE_DIR}\n${CMAKE_SOURCE_DIR}\n")
    add_test(NAME ${name} COMMAND ${ARG_RUN_WITH} $<TARGET_FILE:${name}_test>)
    set_property(GLOBAL PROPERTY KESTRO_RUN_WITH_${name} "${ARG_RUN_WITH}")
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT 600)
  endif()
endfunction()

# Cases of a module's test binary that only run where something else starts them: in their own
# CTest entry, which brings up the peer they need (a private X desktop, keyring, Evolution or
# browser), or as a child process of another case. The module's ordinary run leaves them out
# instead of reporting them skipped. `cases` is a gtest filter ("Suite*:Other.Case"); calls for
# one module add up. Call it in the module's own folder, after kestro_module.
function(kestro_cases_run_elsewhere module cases)
  if(NOT TEST ${module})
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KESTRO_CASES_RUN_ELSEWHERE_${module} "${cases}")
  get_property(all GLOBAL PROPERTY KESTRO_CASES_RUN_ELSEWHERE_${module})
  list(JOIN all ":" joined)
  # gtest reads its filter from the environment when the command line gives none; the last
  # "set" wins, so each call leaves the whole list.
  set_property(TEST ${module} APPEND PROPERTY ENVIRONMENT_MODIFICATION "GTEST_FILTER=set:-${joined}")
  if(TEST ${module}_comma_locale)
    set_property(TEST ${module}_comma_locale APPEND PROPERTY ENVIRONMENT_MODIFICATION "GTEST_FILTER=set:-${joined}")
  endif()
endfunction()

# CTest entries whose leak reports can be told apart only by frames inside libraries built
# without frame pointers (GLib, GIO, the Evolution clients): in an AddressSanitizer tree their
# allocations are recorded with whole stacks (slower), so that cmake/sanitizers/lsan.supp names the
# library function that asked for a block, never a whole library. Call it in the tests' folder.
function(kestro_whole_allocation_stacks)
  if(NOT KESTRO_SANITIZE STREQUAL "address")
    return()
  endif()
  foreach(test ${ARGN})
    if(TEST ${test})
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
  endforeach()
endfunction()

# CTest limits, in seconds, of entries that run the whole program: a sanitized program runs
# several times slower, so in a sanitized tree each limit is three times its plain value, and the
# entry's scripts find the factor in KESTRO_SANITIZED_SLOWDOWN for their own waits. Call it in the
# tests' folder with pairs of entry and plain limit.
function(kestro_whole_program_limits)
  set(factor 1)
  if(NOT KESTRO_SANITIZE STREQUAL "")
    set(factor 3)
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args test seconds)
    math(EXPR seconds "${seconds} * ${factor}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "KESTRO_SANITIZED_SLOWDOWN=set:${factor}")
  endwhile()
endfunction()

# The module's ordinary run once more under a comma-decimal locale (de_DE.UTF-8, from Debian's
# locales-all), taken from the environment from the start as the program takes it once Qt
# starts: numbers written for a model, a file or a wire must read the same in every locale. The
# run fails at once where that locale is not installed. Call it right after kestro_module, before
# the module's kestro_cases_run_elsewhere calls.
function(kestro_comma_locale_run module)
  if(NOT TEST ${module})
    return()
  endif()
  get_property(run_with GLOBAL PROPERTY KESTRO_RUN_WITH_${module})
  add_test(NAME ${module}_comma_locale COMMAND ${run_with} $<TARGET_FILE:${module}_test>)
  set_tests_properties(${module}_comma_locale PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8;KESTRO_COMMA_LOCALE=1"
    TIMEOUT 600)
endfunction()

# A real backend that serves only some asks, built as a shared module of its own,
# libkestro_<name>.so in the build tree's module folder, that programs load the first time it is
# needed (platform/backend_module.h): no program links it, so its libraries are not loaded when
# the program starts. Its sources, and their headers, leave the static library of their folder's
# module (`FROM`); they may use core/text (built once more, position-independent, for the
# modules). QT runs moc on them. Every program of the tree depends on every module
# (kestro_programs_need_modules), so building one builds them; tests of the backend itself may
# link the module directly.
#
#   kestro_backend_module(<name> FROM <module> [QT] SOURCES files... [LIBS libraries...])
function(kestro_backend_module name)
  cmake_parse_arguments(ARG "QT" "FROM" "SOURCES;LIBS" ${ARGN})
  set(owner kestro_${ARG_FROM})
  set(module kestro_${name})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(moved ${ARG_SOURCES})
  foreach(source ${ARG_SOURCES})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
    if(EXISTS ${header})
      list(APPEND moved ${header})
    endif()
  endforeach()
  get_target_property(owner_sources ${owner} SOURCES)
  list(REMOVE_ITEM owner_sources ${moved})
  set_property(TARGET ${owner} PROPERTY SOURCES ${owner_sources})
  if(NOT TARGET kestro_text_pic)
    # core/text's Unicode helpers for the modules: the static library's objects are not
    # position-independent.
    file(GLOB text_sources ${CMAKE_SOURCE_DIR}/core/text/*.cpp)
    list(FILTER text_sources EXCLUDE REGEX ".*_test\\.cpp$")
    add_library(kestro_text_pic STATIC EXCLUDE_FROM_ALL ${text_sources})
    set_target_properties(kestro_text_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(kestro_text_pic PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(kestro_text_pic PUBLIC ICU::uc ICU::i18n)
  endif()
  add_library(${module} SHARED ${ARG_SOURCES})
  if(ARG_QT)
    set_target_properties(${module} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${module} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${module} PRIVATE -Wall -Wextra)
  # What it takes from core/text stays its own, not exported to the program that loads it.
  target_link_libraries(${module} PRIVATE kestro_text_pic ${ARG_LIBS} "-Wl,--exclude-libs,ALL" "-Wl,--no-undefined")
  set_target_properties(${module} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KESTRO_MODULE_DIR})
  set_property(GLOBAL APPEND PROPERTY KESTRO_BACKEND_MODULES ${module})
  install(TARGETS ${module} LIBRARY DESTINATION lib/kestro)
endfunction()

# Any program may load any backend module at run time without linking it: every executable in
# `dir` and below (but the folders after EXCEPT) depends on them all, so that building a program
# (`make run` builds only kestro) builds the modules it may load.
function(kestro_programs_need_modules dir)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  if(dir IN_LIST ARG_EXCEPT)
    return()
  endif()
  get_property(modules GLOBAL PROPERTY KESTRO_BACKEND_MODULES)
  if(NOT modules)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} ${modules})
    endif()
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    kestro_programs_need_modules(${child} EXCEPT ${ARG_EXCEPT})
  endforeach()
endfunction()
