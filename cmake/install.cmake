# Installation: the programs (their own install rules live in app/ and cli/),
# the data files, the desktop entry and icon, the manual pages, the shell
# completion, the software-centre entry, and the uninstaller pair.
#
#   <prefix>/bin/melvarin, melvarin-cli
#   <prefix>/share/melvarin/Genres.ini, GenresTable.ini, Manual.html
#   <prefix>/share/melvarin/uninst.exe   the uninstaller (a POSIX shell script)
#   <prefix>/share/melvarin/uninst.ini   the list it works from
#   <prefix>/share/applications/melvarin.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/melvarin.svg
#   <prefix>/share/man/man1/melvarin.1.gz, melvarin-cli.1.gz
#   <prefix>/share/bash-completion/completions/melvarin-cli
#   <prefix>/share/metainfo/example.melvarin.Melvarin.metainfo.xml
#   <prefix>/share/doc/melvarin/copyright, changelog.gz
#
# Two components: "melvarin", everything a user needs, and "uninstaller", the
# uninstaller pair. cmake --install puts down both; the Debian package holds
# only the first, since dpkg owns the package's files and apt removes them.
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

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME melvarin)

# For a distribution's package built without dpkg on the build machine (or by
# another package manager): the uninstall command then always tells to remove
# the package. Without it the command asks dpkg about the running program.
option(MELVARIN_PACKAGED "The programs are installed by a package manager" OFF)
if(MELVARIN_PACKAGED)
  add_compile_definitions(MELVARIN_PACKAGED)
endif()
set(MELVARIN_METAINFO_ID "example.melvarin.Melvarin")
set(_melvarin_docdir "${CMAKE_INSTALL_DATADIR}/doc/melvarin")

# The manual pages and the changelog are installed compressed, without a time
# stamp in the gzip header (the same sources make the same package).
set(_melvarin_gz_dir "${CMAKE_BINARY_DIR}/package")
set(_melvarin_gz_files "")
foreach(src data/man/melvarin.1 data/man/melvarin-cli.1 data/package/changelog)
  get_filename_component(_name "${src}" NAME)
  set(_out "${_melvarin_gz_dir}/${_name}.gz")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_melvarin_gz_dir}"
    COMMAND gzip -n -9 -c "${CMAKE_SOURCE_DIR}/${src}" > "${_out}"
    DEPENDS "${CMAKE_SOURCE_DIR}/${src}" VERBATIM)
  list(APPEND _melvarin_gz_files "${_out}")
endforeach()
add_custom_target(melvarin_compressed_docs ALL DEPENDS ${_melvarin_gz_files})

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
  "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
  "${CMAKE_INSTALL_MANDIR}"
  "${CMAKE_INSTALL_MANDIR}/man1"
  "${CMAKE_INSTALL_DATADIR}/bash-completion"
  "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  "${CMAKE_INSTALL_DATADIR}/metainfo"
  "${CMAKE_INSTALL_DATADIR}/doc"
  "${_melvarin_docdir}")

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
" COMPONENT uninstaller)

install(FILES
  ${CMAKE_SOURCE_DIR}/data/Genres.ini
  ${CMAKE_SOURCE_DIR}/data/GenresTable.ini
  ${CMAKE_SOURCE_DIR}/data/Manual.html
  DESTINATION ${_melvarin_datadir})
install(FILES ${CMAKE_SOURCE_DIR}/data/melvarin.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/melvarin.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_melvarin_gz_dir}/melvarin.1.gz ${_melvarin_gz_dir}/melvarin-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/melvarin-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/data/${MELVARIN_METAINFO_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/package/copyright ${_melvarin_gz_dir}/changelog.gz
  DESTINATION ${_melvarin_docdir})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/data/uninst.sh
  DESTINATION ${_melvarin_datadir} RENAME uninst.exe COMPONENT uninstaller)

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
    # Staged beside its place, not in the build folder: installs into
    # different prefixes from one build (two test runs side by side) each
    # write their own list.
    set(staged \"\$ENV{DESTDIR}\${ini_dir}/.uninst.ini.new\")
    file(WRITE \"\${staged}\" \"\${lines}\")
    file(INSTALL DESTINATION \"\${ini_dir}\" TYPE FILE RENAME uninst.ini FILES \"\${staged}\")
    file(REMOVE \"\${staged}\")
  " COMPONENT uninstaller)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _melvarin_install_uninst_list)

# A Debian package: cpack -G DEB in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the program is built knowing its data folder).
# The package holds the component "melvarin" only: its files belong to dpkg
# and apt removes them; the program's uninstall command says so.
set(CPACK_PACKAGE_NAME "melvarin")
set(CPACK_PACKAGE_VENDOR "Melvarin Project")
set(CPACK_PACKAGE_CONTACT "Melvarin Project <feedback@melvarin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ID3v1 tag editor for MP3 files")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.melvarin.example/")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL melvarin)
set(CPACK_DEBIAN_PACKAGE_NAME "melvarin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Qt's own Russian texts: the standard buttons of the message boxes ("Да",
# "Отмена"). apt installs a recommended package by default; without it the
# program works the same with those buttons in English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The extended description; cpack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Melvarin edits the ID3v1 tags of MP3 files: pick a folder, see its MP3
files, edit the title, artist, album, year, comment, track number and genre
of one file. On many files at once it renames them from their tags by a
template, fills tag fields from a dialog or from the file names, trims
blanks, adds or removes tags and deletes files. An ID3v2 tag in Unicode is
kept beside the Windows-1251 ID3v1 tag, every change can be undone from a
journal, and a small player plays the selected file.
.
The interface is Russian. The command-line tool melvarin-cli does the same
tag work from scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
