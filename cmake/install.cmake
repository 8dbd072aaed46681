# Installation: the programs (their own install rules live in app/ and cli/),
# the data files, the desktop entry and icon, and the uninstaller pair.
#
#   <prefix>/bin/melvarin, melvarin-cli
#   <prefix>/share/melvarin/Genres.ini, GenresTable.ini, Manual.html
#   <prefix>/share/melvarin/uninst.exe   the uninstaller (a POSIX shell script)
#   <prefix>/share/melvarin/uninst.ini   the list it works from
#   <prefix>/share/applications/melvarin.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/melvarin.svg
#
# The data folder is the installed program's "program directory" for its data
# files: the program looks beside its executable first, then there.
#
# uninst.ini is written at install time from what this install put down (the
# install manifest), so it lists exactly those files, itself and uninst.exe
# included, and the folders that did not exist before this install. Paths are
# the final ones: a DESTDIR staging prefix is left out, and a staged install
# lists only the program's own data folder among the folders.
#
# This file is included before the layers' subdirectories: its first install
# step runs before any other and notes which folders exist already; the step
# that writes uninst.ini is deferred to the end of the top-level directory, so
# it runs after every other install rule.

list(APPEND MELVARIN_DATA_FILES ${CMAKE_SOURCE_DIR}/data/Manual.html)

set(_melvarin_datadir "${CMAKE_INSTALL_DATADIR}/melvarin")

# Folders this install may create, relative to the prefix, deepest last.
set(MELVARIN_INSTALL_DIRS
  "${CMAKE_INSTALL_BINDIR}"
  "${CMAKE_INSTALL_DATADIR}"
  "${_melvarin_datadir}"
  "${CMAKE_INSTALL_DATADIR}/applications"
  "${CMAKE_INSTALL_DATADIR}/icons"
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor"
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable"
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# Step 1, before everything else: which of those folders are new.
install(CODE "
  set(MELVARIN_NEW_DIRS \"\")
  foreach(d ${MELVARIN_INSTALL_DIRS})
    if(IS_ABSOLUTE \"\${d}\")
      set(full \"\${d}\")
    else()
      set(full \"\${CMAKE_INSTALL_PREFIX}/\${d}\")
    endif()
    # A staged install (DESTDIR, a package) cannot tell which folders the
    # target system has: of the folders only the program's own is listed.
    if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT d STREQUAL \"${_melvarin_datadir}\")
      continue()
    endif()
    if(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${full}\")
      list(APPEND MELVARIN_NEW_DIRS \"\${full}\")
    endif()
  endforeach()
")

install(FILES
  ${CMAKE_SOURCE_DIR}/data/Genres.ini
  ${CMAKE_SOURCE_DIR}/data/GenresTable.ini
  ${CMAKE_SOURCE_DIR}/data/Manual.html
  DESTINATION ${_melvarin_datadir})
install(FILES ${CMAKE_SOURCE_DIR}/data/melvarin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/melvarin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/uninst.sh
  DESTINATION ${_melvarin_datadir} RENAME uninst.exe)

# Last step: the list, then the list itself installed beside the uninstaller.
function(_melvarin_install_uninst_list)
  install(CODE "
    set(ini_dir \"\${CMAKE_INSTALL_PREFIX}/${_melvarin_datadir}\")
    set(ini \"\${ini_dir}/uninst.ini\")
    set(lines \"# Melvarin: what the installation put down, for uninst.exe.\\n\")
    string(APPEND lines \"# 'file PATH' is removed; 'dir PATH' is removed when empty.\\n\")
    set(files \${CMAKE_INSTALL_MANIFEST_FILES})
    list(APPEND files \"\$ENV{DESTDIR}\${ini}\")
    list(REMOVE_DUPLICATES files)
    foreach(f \${files})
      if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
        string(LENGTH \"\$ENV{DESTDIR}\" n)
        string(SUBSTRING \"\${f}\" 0 \${n} head)
        if(head STREQUAL \"\$ENV{DESTDIR}\")
          string(SUBSTRING \"\${f}\" \${n} -1 f)
        endif()
      endif()
      string(APPEND lines \"file \${f}\\n\")
    endforeach()
    list(REVERSE MELVARIN_NEW_DIRS)
    foreach(d \${MELVARIN_NEW_DIRS})
      string(APPEND lines \"dir \${d}\\n\")
    endforeach()
    set(staged \"${CMAKE_BINARY_DIR}/uninst-staging/uninst.ini\")
    file(WRITE \"\${staged}\" \"\${lines}\")
    file(INSTALL DESTINATION \"\${ini_dir}\" TYPE FILE FILES \"\${staged}\")
  ")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _melvarin_install_uninst_list)

# A Debian package: cpack -G DEB in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the program is built knowing its data folder).
# The package's files belong to dpkg: remove it with apt, not with uninst.exe.
set(CPACK_PACKAGE_NAME "melvarin")
set(CPACK_PACKAGE_VENDOR "Melvarin")
set(CPACK_PACKAGE_CONTACT "Melvarin <feedback@melvarin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ID3v1 tag editor for MP3 files")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# Install with DESTDIR so that uninst.ini names the final /usr paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
