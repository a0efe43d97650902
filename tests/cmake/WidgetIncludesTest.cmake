# qor_widget_includes on a small subsystem folder made here: every way a logic file can reach the
# widgets is found, and nothing else is.
cmake_minimum_required(VERSION 3.25)
include(${QOR_SOURCE_DIR}/cmake/QorHelpers.cmake)

set(root ${WORK}/app)
file(REMOVE_RECURSE ${WORK})
# The widgets of the folder: a page and a view.
file(WRITE ${root}/sub/TSubPage.h "#pragma once\n#include <QWidget>\n")
file(WRITE ${root}/sub/View.h "#pragma once\n#include <QAbstractScrollArea>\n")
# Logic files, each reaching the widgets one way, and two clean ones.
file(WRITE ${root}/sub/Widget.cpp "#include <QLabel>\n")
file(WRITE ${root}/sub/Path.cpp "#  include <QtWidgets/QComboBox>\n")
file(WRITE ${root}/sub/Chart.cpp "#include <QtCharts/QChartView>\n")
file(WRITE ${root}/sub/Form.cpp "#include \"ui_TSubPage.h\"\n")
file(WRITE ${root}/sub/UsesPage.cpp "#include \"sub/TSubPage.h\"\n")
file(WRITE ${root}/sub/Beside.cpp "#include <QString>\n#include \"View.h\"\n")
file(WRITE ${root}/sub/Clean.cpp
    "#include \"sub/Rules.h\"\n#include <QImage>\n#include <QtGui/QPainter>\n// #include <QLabel>\n")
file(WRITE ${root}/sub/Rules.h "#pragma once\n#include <QString>\nclass QWidget\;\n")
set(expected
    "sub/Widget.cpp includes QLabel"
    "sub/Path.cpp includes QtWidgets/QComboBox"
    "sub/Chart.cpp includes QtCharts/QChartView"
    "sub/Form.cpp includes ui_TSubPage.h"
    "sub/UsesPage.cpp includes sub/TSubPage.h"
    "sub/Beside.cpp includes View.h")

set(logic)
foreach(name Widget.cpp Path.cpp Chart.cpp Form.cpp UsesPage.cpp Beside.cpp Clean.cpp Rules.h)
    list(APPEND logic ${root}/sub/${name})
endforeach()
qor_widget_includes(found ROOT ${root} FILES ${logic} UI_FILES ${root}/sub/TSubPage.h ${root}/sub/View.h
    WIDGET_HEADERS QLabel QWidget QAbstractScrollArea)
if(NOT found STREQUAL expected)
    string(REPLACE ";" "\n  " found_text "${found}")
    string(REPLACE ";" "\n  " expected_text "${expected}")
    message(FATAL_ERROR "found:\n  ${found_text}\nexpected:\n  ${expected_text}")
endif()
