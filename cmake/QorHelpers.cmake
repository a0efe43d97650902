# Shared build helpers: warnings for project targets, test, fuzz and benchmark registration.

function(qor_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(QOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A shared library that must resolve every symbol it uses when it is linked. Not in a fuzzing build:
# there the coverage and sanitizer hooks are resolved by the fuzzer executable that loads the library.
function(qor_shared_no_undefined target)
    if(NOT QOR_LIBFUZZER)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order.
function(qor_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# Fails the configuration when a project library named in LIBS (qor_...) is not a target: the name
# would otherwise reach the linker as a plain -l option. Tests, fuzzers and benchmarks are defined after
# every library.
function(qor_require_targets owner)
    foreach(lib IN LISTS ARGN)
        if(lib MATCHES "^qor_" AND NOT TARGET ${lib})
            message(FATAL_ERROR "${owner} links ${lib}, which is not a target")
        endif()
    endforeach()
endfunction()

# qor_add_test(NAME name SOURCES ... LIBS ... [QT] [TIMEOUT s])
# One GoogleTest executable registered with CTest. QT gives it a QApplication (offscreen platform).
function(qor_add_test)
    cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    qor_require_targets(${T_NAME} ${T_LIBS})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE test_common_qt ${T_LIBS})
    else()
        target_link_libraries(${T_NAME} PRIVATE test_common ${T_LIBS})
    endif()
    qor_warnings(${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
    set(env "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QOR_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_home")
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# qor_add_fuzzer(NAME name SOURCES ... LIBS ... [SEEDS dir])
# With libFuzzer (clang) a real fuzzer; otherwise the same entry point linked to a replay driver that
# runs the seed corpus and a bounded number of mutated inputs as a CTest smoke test.
function(qor_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
    qor_require_targets(${F_NAME} ${F_LIBS})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    qor_warnings(${F_NAME})
    if(F_SEEDS)
        set(seeds ${F_SEEDS})
    else()
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
    endif()
    # Every target and its seeds, for the target qor_fuzzers and the list scripts/fuzz.sh reads.
    set_property(GLOBAL APPEND PROPERTY QOR_FUZZERS "${F_NAME}")
    set_property(GLOBAL APPEND PROPERTY QOR_FUZZER_LINES "${F_NAME} ${seeds}")
    if(QOR_LIBFUZZER)
        target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
        target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${F_NAME} PRIVATE qor_fuzz_driver)
        add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} -runs=3000 ${seeds})
        set_tests_properties(${F_NAME}_replay PROPERTIES TIMEOUT 600
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0")
    endif()
endfunction()

# qor_add_benchmark(NAME bench_x SOURCES ... LIBS ...)
function(qor_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    qor_require_targets(${B_NAME} ${B_LIBS})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
    qor_warnings(${B_NAME})
endfunction()

# qor_add_subsystem(NAME qor_x [USES qor_y ...] [LIBS ...] [UI_LIBS ...] [UI stem ...])
# Two static libraries of the main program from the files of the current folder (sub-folders included):
#   qor_x_core  the UI-free logic: Qt Core and Gui, no Qt Widgets header and no form. qor-cli and the
#               tests of the logic link it.
#   qor_x_ui    the pages, their controllers, dialogs and widget helpers; links qor_x_core.
# A file belongs to qor_x_ui when it is a form (.ui) or a resource file (.qrc), when its name is
# T<Name>Page…, T<Name>Panel…, T<Name>Dialog… or T<Name>Controller…, or when UI names its stem (the
# file name without its extension). Every other file is logic, so a new page lands with the widgets
# and a new rule or reader with the logic without editing a list; qor_check_subsystem_cores() fails
# the configuration when a logic file includes Qt Widgets, a form or a widget file.
# USES names other subsystems: the core links their cores, the widgets their widgets. LIBS are linked
# by the core (and so by both), UI_LIBS by the widgets only.
function(qor_add_subsystem)
    cmake_parse_arguments(S "" "NAME" "USES;LIBS;UI_LIBS;UI" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.ui$|\\.qrc$")
    set(core_sources)
    set(ui_sources)
    foreach(s IN LISTS sources)
        get_filename_component(stem ${s} NAME_WE)
        if(s MATCHES "\\.(ui|qrc)$" OR stem MATCHES "^T[A-Z][A-Za-z0-9]*(Page|Panel|Dialog|Controller)"
           OR stem IN_LIST S_UI)
            list(APPEND ui_sources ${s})
        else()
            list(APPEND core_sources ${s})
        endif()
    endforeach()
    foreach(stem IN LISTS S_UI)
        if(NOT ui_sources MATCHES "/${stem}\\.")
            message(FATAL_ERROR "${S_NAME}: UI names ${stem}, but ${CMAKE_CURRENT_SOURCE_DIR} has no such file")
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QOR_CORE_SOURCES ${core_sources})
    set_property(GLOBAL APPEND PROPERTY QOR_UI_SOURCES ${ui_sources})

    add_library(${S_NAME}_core STATIC ${core_sources})
    target_include_directories(${S_NAME}_core PUBLIC ${CMAKE_SOURCE_DIR}/app)
    set_target_properties(${S_NAME}_core PROPERTIES AUTOUIC OFF)
    target_link_libraries(${S_NAME}_core PUBLIC Qt6::Core Qt6::Gui ${S_LIBS})
    add_library(${S_NAME}_ui STATIC ${ui_sources})
    set_target_properties(${S_NAME}_ui PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${S_NAME}_ui PUBLIC ${S_NAME}_core Qt6::Widgets ${S_UI_LIBS})
    foreach(use IN LISTS S_USES)
        target_link_libraries(${S_NAME}_core PUBLIC ${use}_core)
        target_link_libraries(${S_NAME}_ui PUBLIC ${use}_ui)
    endforeach()
    qor_warnings(${S_NAME}_core)
    qor_warnings(${S_NAME}_ui)
endfunction()

# qor_widget_includes(out ROOT dir FILES ... UI_FILES ... WIDGET_HEADERS ...)
# The includes of FILES that logic may not have: a class header of the widget modules (named in
# WIDGET_HEADERS, or a QtWidgets/... path), a form (ui_*.h), or one of UI_FILES found beside the file
# or under ROOT. Sets out to one "<file relative to ROOT> includes <header>" per fault.
function(qor_widget_includes out)
    cmake_parse_arguments(W "" "ROOT" "FILES;UI_FILES;WIDGET_HEADERS" ${ARGN})
    set(faults)
    foreach(file IN LISTS W_FILES)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        get_filename_component(dir ${file} DIRECTORY)
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
            get_filename_component(beside ${dir}/${header} ABSOLUTE)
            if(header MATCHES "^(QtWidgets|QtCharts|QtMultimediaWidgets|QtOpenGLWidgets)/"
               OR header MATCHES "^ui_" OR header IN_LIST W_WIDGET_HEADERS
               OR "${W_ROOT}/${header}" IN_LIST W_UI_FILES OR beside IN_LIST W_UI_FILES)
                file(RELATIVE_PATH rel ${W_ROOT} ${file})
                list(APPEND faults "${rel} includes ${header}")
            endif()
        endforeach()
    endforeach()
    set(${out} "${faults}" PARENT_SCOPE)
endfunction()

# Fails the configuration when a logic file of a subsystem (a qor_x_core source) includes a header of
# Qt Widgets or Qt Charts, a form or a file of some subsystem's widgets. Called once every subsystem
# is defined.
function(qor_check_subsystem_cores)
    get_property(core_sources GLOBAL PROPERTY QOR_CORE_SOURCES)
    get_property(ui_sources GLOBAL PROPERTY QOR_UI_SOURCES)
    # The class headers of the widget modules (<QLabel>, <QChartView>), from their include folders.
    set(widget_headers)
    foreach(module Widgets Charts)
        get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
        foreach(dir IN LISTS dirs)
            if(dir MATCHES "/Qt${module}$")
                file(GLOB names RELATIVE ${dir} ${dir}/Q*)
                list(FILTER names INCLUDE REGEX "^Q[A-Za-z0-9]+$")
                list(APPEND widget_headers ${names})
            endif()
        endforeach()
    endforeach()
    qor_widget_includes(faults ROOT ${CMAKE_SOURCE_DIR}/app FILES ${core_sources} UI_FILES ${ui_sources}
        WIDGET_HEADERS ${widget_headers})
    if(faults)
        list(TRANSFORM faults PREPEND "  app/")
        list(JOIN faults "\n" text)
        message(FATAL_ERROR "Logic files of the subsystems (qor_*_core) include widgets:\n${text}\n"
            "Move the widget part into a page or controller, or name the file in its folder's UI list.")
    endif()
endfunction()
