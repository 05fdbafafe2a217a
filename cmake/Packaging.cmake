# What `cmake --install` puts where, and the packages CPack makes of it: a
# Debian package from a native build, a zip from a Windows build. Included
# once every program target exists.
#
# Linux: the FHS places through GNUInstallDirs (programs in bin, pages in
# share/man, README and licences in share/doc/ostrel). Windows: everything in
# one folder, which is the zip's content.

set(OSTREL_MAINTAINER "Ostrel developers <dev@ostrel.example>")
string(TIMESTAMP OSTREL_COPYRIGHT_YEAR "%Y" UTC)
set(packaging ${CMAKE_CURRENT_LIST_DIR}/packaging)
set(staged ${CMAKE_BINARY_DIR}/packaging)

# Written only when the text changed, so that a new configuration rebuilds
# nothing that has not changed.
function(ostrel_write_text path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# --- the programs -----------------------------------------------------------
install(TARGETS ostrel RUNTIME DESTINATION ${OSTREL_INSTALL_BINDIR})
# Every tool that this build made; the others were left out with a message.
foreach(tool ostrel-map ostrel-live mwconn-sim mwconn-mm nmea-replay)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${OSTREL_INSTALL_BINDIR})
  endif()
endforeach()
if(NOT WIN32)
  # The scripts under the names a user types, without .sh, with the version
  # written into their line "version=" (a clone's copy reads it from this
  # file instead). The copies are made in build/scripts; a change of a
  # script configures anew.
  function(ostrel_install_script source name)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REPLACE "\nversion=\n" "\nversion=${PROJECT_VERSION}\n" versioned "${text}")
    if(versioned STREQUAL text)
      message(FATAL_ERROR "${source} has no line \"version=\" to write the version into")
    endif()
    ostrel_write_text(${CMAKE_BINARY_DIR}/scripts/${name} "${versioned}")
    file(CHMOD ${CMAKE_BINARY_DIR}/scripts/${name} PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    install(PROGRAMS ${CMAKE_BINARY_DIR}/scripts/${name} DESTINATION ${OSTREL_INSTALL_BINDIR})
  endfunction()
  ostrel_install_script(${PROJECT_SOURCE_DIR}/scripts/gpsd-port.sh gpsd-port)
  ostrel_install_script(${PROJECT_SOURCE_DIR}/scripts/ostrel-drive ostrel-drive)
endif()

# --- the sample drives -----------------------------------------------------
# The recorded drive that the demo replays, and its first minute for a quick
# try, for the replay examples of the README and the man pages: in
# /usr/share/ostrel on Linux, in the zip's samples folder on Windows.
if(WIN32)
  set(OSTREL_INSTALL_DATADIR samples)
else()
  set(OSTREL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/ostrel)
endif()
set(sample ${PROJECT_SOURCE_DIR}/tests/data/sample-drive.nmea)
# The minute ends before the first RMC sentence 60 s after the first one
# (the drive does not pass midnight). Found in the file's bytes as hex
# digits, as file(READ) as text does not keep the CR of CR LF, and cut
# there with head, byte for byte.
file(READ ${sample} sample_text LIMIT 4096)
if(NOT sample_text MATCHES "\\$GPRMC,([0-9][0-9])([0-9][0-9])([0-9][0-9])")
  message(FATAL_ERROR "${sample} holds no RMC sentence")
endif()
math(EXPR end "${CMAKE_MATCH_1} * 3600 + ${CMAKE_MATCH_2} * 60 + ${CMAKE_MATCH_3} + 60")
math(EXPR hours "${end} / 3600")
math(EXPR minutes "${end} % 3600 / 60")
math(EXPR seconds "${end} % 60")
foreach(part hours minutes seconds)
  string(LENGTH "${${part}}" digits)
  if(digits EQUAL 1)
    set(${part} "0${${part}}")
  endif()
endforeach()
file(READ ${sample} sample_hex HEX)
string(HEX "\n$GPRMC,${hours}${minutes}${seconds}" minute_end_hex)
string(FIND "${sample_hex}" "${minute_end_hex}" minute_end)
math(EXPR odd "${minute_end} % 2")
if(minute_end LESS 0 OR odd)
  message(FATAL_ERROR "${sample} has no RMC sentence of ${hours}:${minutes}:${seconds}")
endif()
math(EXPR minute_end "${minute_end} / 2 + 1")
file(MAKE_DIRECTORY ${staged})
execute_process(COMMAND head -c ${minute_end} ${sample} OUTPUT_FILE ${staged}/sample-minute.nmea
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${sample} ${staged}/sample-minute.nmea DESTINATION ${OSTREL_INSTALL_DATADIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sample})

# --- the licence texts ------------------------------------------------------
# Ostrel's own notice, then the notices of what is compiled into the programs:
# ostrel-map carries Leaflet and nlohmann's JSON, and uses libxml2 and
# GeographicLib (linked statically in the Windows programs, from Debian's
# source); a tool whose
# command line CLI11 reads carries CLI11; the Windows programs carry the
# mingw-w64 runtime (winpthreads among it), linked statically.
file(READ ${packaging}/copyright.in copyright)
string(CONFIGURE "${copyright}" copyright @ONLY)
set(notices)
if(TARGET ostrel-live)
  list(APPEND notices "cpp-httplib (in ostrel-live)=/usr/share/doc/libcpp-httplib-dev/copyright")
endif()
if(TARGET ostrel-map)
  list(APPEND notices "Leaflet (in ostrel-map's HTML pages)=/usr/share/doc/libjs-leaflet/copyright"
       "JSON for Modern C++ (in ostrel-map)=/usr/share/doc/nlohmann-json3-dev/copyright"
       "libxml2 (in ostrel-map)=/usr/share/doc/libxml2-dev/copyright"
       "GeographicLib (in ostrel-map)=/usr/share/doc/libgeographiclib-dev/copyright")
endif()
# Whether TARGET links LIBRARY, itself or through a library of this project.
function(ostrel_links target library result)
  set(found FALSE)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(linked IN LISTS libraries)
    if(linked STREQUAL library)
      set(found TRUE)
    elseif(TARGET ${linked})
      get_target_property(imported ${linked} IMPORTED)
      get_target_property(type ${linked} TYPE)
      if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        ostrel_links(${linked} ${library} found_below)
        if(found_below)
          set(found TRUE)
        endif()
      endif()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
set(cli11_users)
foreach(tool ostrel-map ostrel-live mwconn-sim mwconn-mm nmea-replay)
  if(TARGET ${tool})
    ostrel_links(${tool} CLI11::CLI11 uses_cli11)
    if(uses_cli11)
      list(APPEND cli11_users ${tool})
    endif()
  endif()
endforeach()
# SQLite writes ostrel-map's GeoPackages (linked statically in the Windows
# programs, from Debian's source).
if(TARGET ostrel-map)
  ostrel_links(ostrel-map SQLite::SQLite3 uses_sqlite)
  if(uses_sqlite)
    list(APPEND notices "SQLite (in ostrel-map, public domain)=/usr/share/doc/libsqlite3-dev/copyright")
  endif()
endif()
if(cli11_users)
  list(JOIN cli11_users ", " cli11_users)
  list(APPEND notices "CLI11 (in ${cli11_users})=/usr/share/doc/libcli11-dev/copyright")
endif()
if(WIN32)
  list(APPEND notices
       "The mingw-w64 runtime (in every program)=/usr/share/doc/mingw-w64-common/copyright")
endif()
foreach(notice ${notices})
  string(REGEX MATCH "^[^=]*" what "${notice}")
  string(REGEX REPLACE "^[^=]*=" "" file "${notice}")
  if(NOT EXISTS ${file})
    ostrel_left_out("the licence of ${what} is not in the packages: ${file} is missing")
    continue()
  endif()
  file(READ ${file} text)
  string(APPEND copyright
         "\n\n${what}\n------------------------------------------------------------\n\n${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging}/copyright.in
                                                                ${packaging}/changelog.in)

if(WIN32)
  # A Windows system has no /usr/share/common-licenses: the notices name the
  # licence texts at the end of the file instead, which follow in full.
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" licences
         "${copyright}")
  list(REMOVE_DUPLICATES licences)
  # The longer name first, where one starts with another (LGPL-2.1, LGPL-2).
  list(SORT licences)
  list(REVERSE licences)
  foreach(licence IN LISTS licences)
    get_filename_component(name ${licence} NAME)
    string(REPLACE "${licence}" "${name} (its full text is at the end of this file)" copyright
                   "${copyright}")
  endforeach()
  list(REVERSE licences)
  foreach(licence IN LISTS licences)
    get_filename_component(name ${licence} NAME)
    if(NOT EXISTS ${licence})
      ostrel_left_out("the licence text ${name} is not in the zip: ${licence} is missing")
      continue()
    endif()
    file(READ ${licence} text)
    string(APPEND copyright
           "\n\nThe licence text ${name}\n------------------------------------------------------------\n\n${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence})
  endforeach()
  # The README of the zip's user; both read with Notepad: plain text with
  # CR LF.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(OSTREL_ZIP_FOLDER ostrel-${PROJECT_VERSION}-win32)
  else()
    set(OSTREL_ZIP_FOLDER ostrel-${PROJECT_VERSION}-win64)
  endif()
  file(READ ${packaging}/README-windows.txt readme)
  string(CONFIGURE "${readme}" readme @ONLY)
  foreach(pair "readme=README.txt" "copyright=COPYRIGHT.txt")
    string(REGEX MATCH "^[^=]*" text_variable "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" name "${pair}")
    string(REPLACE "\r\n" "\n" text "${${text_variable}}")
    string(REPLACE "\n" "\r\n" text "${text}")
    ostrel_write_text(${staged}/${name} "${text}")
    install(FILES ${staged}/${name} DESTINATION ${OSTREL_INSTALL_DOCDIR})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging}/README-windows.txt)
else()
  ostrel_write_text(${staged}/copyright "${copyright}")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${staged}/copyright
          DESTINATION ${OSTREL_INSTALL_DOCDIR})
  # Debian wants a changelog beside the copyright, gzipped without a time stamp.
  file(READ ${packaging}/changelog.in changelog)
  string(TIMESTAMP OSTREL_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
  string(CONFIGURE "${changelog}" changelog @ONLY)
  ostrel_write_text(${staged}/changelog "${changelog}")
  add_custom_command(OUTPUT ${staged}/changelog.gz
                     COMMAND gzip -9 -n -c ${staged}/changelog > ${staged}/changelog.gz
                     DEPENDS ${staged}/changelog)
  add_custom_target(ostrel_changelog ALL DEPENDS ${staged}/changelog.gz)
  install(FILES ${staged}/changelog.gz DESTINATION ${OSTREL_INSTALL_DOCDIR})
endif()

# --- CPack ------------------------------------------------------------------
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "the Ostrel developers")
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "logs GPS positions with the mobile-radio signal of each place")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging}/description.txt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${OSTREL_ZIP_FOLDER})
  # The zip unpacks into one folder of that name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is computed from the programs' libraries, never written here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # gpsd-port runs socat and gpspipe; mwconn-mm talks to ModemManager.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gpsd, gpsd-clients, socat, modemmanager")
endif()
include(CPack)
