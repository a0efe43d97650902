# Install rules for every program and shared library the build defines, the desktop integration and
# the Debian package (CPack). Included at the end of the top CMakeLists.txt, so that every target
# exists; a program that a build does not define is skipped.
#
# Layout under the prefix:
#   bin/                         the programs
#   <libdir>/qor/                the project's shared libraries (private: no other package links them)
#   share/qor/                   a copy of the built-in assets (dictionary, skins, marker pictures)
#   share/qor/ZavAdezuvid/       the hole detector's model, found by the vision page's default path
#   share/applications/          qor.desktop
#   share/icons/hicolor/         the icon
#   share/mime/packages/qor.xml  the .qor and .aix file types
#   lib/udev/rules.d/            access to the controller for the logged-in user
#   share/doc/qor/               copyright and changelog
#   share/lintian/overrides/qor  lintian remarks that do not apply, with their reasons
#   share/man/man1/              manual pages

include(GNUInstallDirs)

set(QOR_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/qor")
set(QOR_PROGRAMS QOR qor-emulator qor-camera-bridge qor-cli)
set(QOR_SHARED_LIBS qor_hid fanlink_x32 Vigil_x32 Warpkit_x32 Ocelle_x32 Rastra_x32)
set(QOR_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")

# Run paths relative to the installed file, so that a staged install (DESTDIR, the package) and the
# final one find the same libraries.
file(RELATIVE_PATH qor_bin_to_libs "/${CMAKE_INSTALL_BINDIR}" "/${QOR_INSTALL_PRIVATE_LIBDIR}")

foreach(target IN LISTS QOR_PROGRAMS QOR_SHARED_LIBS)
    if(TARGET ${target})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${qor_bin_to_libs}")
        else()
            set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
        endif()
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            LIBRARY DESTINATION ${QOR_INSTALL_PRIVATE_LIBDIR})
    endif()
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/app/resources/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/qor)
install(FILES ${QOR_MODEL_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/qor/ZavAdezuvid)
install(FILES ${QOR_PACKAGING_DIR}/qor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QOR_PACKAGING_DIR}/qor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QOR_PACKAGING_DIR}/qor-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME qor.xml)
# udev reads lib/udev/rules.d under /usr (and /usr/local); the number orders it before the rule
# that turns the uaccess tag into an access list (73-seat-late).
install(FILES ${QOR_PACKAGING_DIR}/70-qor.rules DESTINATION lib/udev/rules.d)

# Debian documentation: the copyright file, the changelog and the manual pages, compressed as Debian
# wants them (gzip -9n: no name, no time stamp, so the package builds reproducibly).
set(qor_gzipped "")
foreach(doc IN ITEMS changelog QOR.1 qor-emulator.1 qor-camera-bridge.1 qor-cli.1)
    set(gz ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
        COMMAND gzip -9nc ${QOR_PACKAGING_DIR}/${doc} > ${gz}
        DEPENDS ${QOR_PACKAGING_DIR}/${doc}
        VERBATIM)
    list(APPEND qor_gzipped ${gz})
endforeach()
add_custom_target(qor_docs ALL DEPENDS ${qor_gzipped})
install(FILES ${QOR_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qor)
# lintian's remarks that do not apply to this package, each with its reason.
install(FILES ${QOR_PACKAGING_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME qor)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qor
    RENAME changelog.Debian.gz)
foreach(program IN ITEMS QOR qor-emulator qor-camera-bridge qor-cli)
    if(TARGET ${program})
        install(FILES ${CMAKE_BINARY_DIR}/packaging/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()

# The Debian package: `cmake --build <dir> --target package` (scripts/package.sh does a release build).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program of a laser photoplotter")
set(CPACK_PACKAGE_DESCRIPTION
    "QOR drives a laser photoplotter that exposes photoresist or film for\n\
printed-circuit boards. It imports Gerber copper layers, Excellon drill files\n\
and pictures, binds the artwork to the board through a camera and three\n\
markers, and streams the print image to the machine's USB controller.\n\
The package also holds the controller emulator, a udev rule that gives the\n\
logged-in user access to the controller, and the desktop entry and file\n\
types of QOR.")
set(CPACK_PACKAGE_CONTACT "QOR maintainers <maintainers@qor.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING "Maintainer of the Debian package")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries; the platform plugins Qt loads at run time do not show
# there, so they are named. gerbv is an optional Gerber pre-filter.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in the staging folder: the private libraries' folder relative to it.
string(REGEX REPLACE "^/" "" qor_staged_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${qor_staged_prefix}/${QOR_INSTALL_PRIVATE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gerbv")
# The staged binaries are stripped as Debian strips them, their debug information split out beside the
# package (debug/ in the package folder; see cmake/QorStripStaged.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/QorStripStaged.cmake")
set(CPACK_QOR_STRIP "${CMAKE_STRIP}")
set(CPACK_QOR_OBJCOPY "${CMAKE_OBJCOPY}")
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
include(CPack)

# What the install and package tests expect: the layout above and the programs and libraries of this build.
if(TARGET test_install AND TARGET test_package)
    set(qor_programs_here "")
    set(qor_libs_here "")
    foreach(program IN LISTS QOR_PROGRAMS)
        if(TARGET ${program})
            list(APPEND qor_programs_here ${program})
        endif()
    endforeach()
    foreach(lib IN LISTS QOR_SHARED_LIBS)
        if(TARGET ${lib})
            list(APPEND qor_libs_here "$<TARGET_FILE_NAME:${lib}>")
        endif()
    endforeach()
    # Comma-separated: a semicolon would split the definition.
    list(JOIN qor_programs_here "," qor_programs_here)
    list(JOIN qor_libs_here "," qor_libs_here)
    foreach(test IN ITEMS test_install test_package)
        target_compile_definitions(${test} PRIVATE
            QOR_CMAKE_COMMAND="${CMAKE_COMMAND}"
            QOR_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
            QOR_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
            QOR_INSTALL_PRIVATE_LIBDIR="${QOR_INSTALL_PRIVATE_LIBDIR}"
            "QOR_INSTALLED_PROGRAMS=\"${qor_programs_here}\""
            "QOR_INSTALLED_LIBS=\"${qor_libs_here}\"")
        target_link_libraries(${test} PRIVATE qor_version)
        # An install needs everything it installs built.
        foreach(target IN LISTS QOR_PROGRAMS QOR_SHARED_LIBS ITEMS qor_docs)
            if(TARGET ${target})
                add_dependencies(${test} ${target})
            endif()
        endforeach()
    endforeach()
endif()
