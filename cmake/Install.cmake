# Installs the program as a Linux desktop program (menu entry, icons, AppStream metadata,
# manual pages) and packs it as a .deb with `cpack -G DEB`.
include(GNUInstallDirs)

# One reverse-DNS id names the desktop entry, the icons, the metadata and the window class.
set(ZANBO_APP_ID "io.github.zanbo.downloader")
set(ZANBO_EXECUTABLE_NAME "zanbo")
set(ZANBO_HOMEPAGE "https://github.com/zanbo/downloader" CACHE STRING "The project's home page")
set(ZANBO_SCREENSHOT_URL "https://raw.githubusercontent.com/zanbo/downloader/main/docs/screenshot.png"
    CACHE STRING "Where the software centre fetches docs/screenshot.png from")
set(ZANBO_MAINTAINER "Zanbo developers <zanbo@example.org>")
set(ZANBO_RELEASE_DATE "2026-12-12")
set(ZANBO_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")

set(desktop_source ${PROJECT_SOURCE_DIR}/desktop)
set(desktop_build ${PROJECT_BINARY_DIR}/desktop)

if(TARGET ${ZANBO_EXECUTABLE_NAME})
    target_compile_definitions(${ZANBO_EXECUTABLE_NAME} PRIVATE ZANBO_APP_ID="${ZANBO_APP_ID}")
    install(TARGETS ${ZANBO_EXECUTABLE_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET zanbo-cli)
    install(TARGETS zanbo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The metadata names each program the package puts on PATH.
set(ZANBO_PROVIDED_BINARIES "<binary>${ZANBO_EXECUTABLE_NAME}</binary>")
if(TARGET zanbo-cli)
    string(APPEND ZANBO_PROVIDED_BINARIES "\n    <binary>zanbo-cli</binary>")
endif()

configure_file(${desktop_source}/zanbo.desktop.in ${desktop_build}/${ZANBO_APP_ID}.desktop @ONLY)
configure_file(${desktop_source}/zanbo.metainfo.xml.in
    ${desktop_build}/${ZANBO_APP_ID}.metainfo.xml @ONLY)
configure_file(${desktop_source}/copyright.in ${desktop_build}/copyright @ONLY)
configure_file(${desktop_source}/changelog.in ${desktop_build}/changelog @ONLY)

# The PNG icons are drawn from the one SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(ZANBO_ICON_SIZES 16 24 32 48 64 128 256 512)
set(desktop_outputs)
foreach(size IN LISTS ZANBO_ICON_SIZES)
    set(icon ${desktop_build}/icons/${size}x${size}/${ZANBO_APP_ID}.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${desktop_source}/zanbo.svg
        DEPENDS ${desktop_source}/zanbo.svg
        COMMENT "Drawing the ${size}x${size} icon"
        VERBATIM)
    list(APPEND desktop_outputs ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog are installed compressed, without a timestamp, as Debian wants.
function(zanbo_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND sh -c "${GZIP} -9n -c \"$1\" > \"$2\"" gzip ${source} ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()
zanbo_gzip(${desktop_source}/zanbo.1 ${desktop_build}/zanbo.1.gz)
zanbo_gzip(${desktop_build}/changelog ${desktop_build}/changelog.gz)
list(APPEND desktop_outputs ${desktop_build}/zanbo.1.gz ${desktop_build}/changelog.gz)
set(cli_manual ${PROJECT_SOURCE_DIR}/cli/zanbo-cli.1)
if(EXISTS ${cli_manual})
    zanbo_gzip(${cli_manual} ${desktop_build}/zanbo-cli.1.gz)
    list(APPEND desktop_outputs ${desktop_build}/zanbo-cli.1.gz)
    install(FILES ${desktop_build}/zanbo-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The daily shelf update: a systemd user service and its timer, shipped but not enabled, under
# lib/systemd/user of the prefix.
if(TARGET zanbo-cli)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/InstallUpdateService.cmake.in
        ${PROJECT_BINARY_DIR}/InstallUpdateService.cmake @ONLY)
    install(SCRIPT ${PROJECT_BINARY_DIR}/InstallUpdateService.cmake)
    install(FILES ${desktop_source}/zanbo-update.timer DESTINATION lib/systemd/user)
endif()
add_custom_target(desktop_files ALL DEPENDS ${desktop_outputs})
# Everything the install rules take, for a packaging build that skips the tests.
add_custom_target(installed_files DEPENDS desktop_files)
foreach(program IN ITEMS ${ZANBO_EXECUTABLE_NAME} zanbo-cli)
    if(TARGET ${program})
        add_dependencies(installed_files ${program})
    endif()
endforeach()
foreach(test IN ITEMS install_test update_units_test)
    if(TARGET ${test})
        add_dependencies(${test} installed_files)
    endif()
endforeach()

install(FILES ${desktop_build}/${ZANBO_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_source}/zanbo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${ZANBO_APP_ID}.svg)
install(FILES ${desktop_build}/${ZANBO_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_build}/zanbo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${desktop_build}/copyright ${desktop_build}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME zanbo)
set(CPACK_PACKAGE_VENDOR "Zanbo developers")
set(CPACK_PACKAGE_CONTACT "${ZANBO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download a web novel as one text file")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZANBO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Chinese captions need a CJK font; any of these has the glyphs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk | fonts-arphic-ukai")
set(CPACK_PACKAGE_DESCRIPTION "A desktop program with a Chinese user interface that downloads one web novel
at a time from the Zanbo novel site: it lists the chapters of a book, fetches
them all, shows any one of them, and saves the whole book as one GBK text file.
Its command-line companion zanbo-cli can also write the book as an EPUB.")
include(CPack)
