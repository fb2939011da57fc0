# Installation (`cmake --install`): the two programs and the programs the service starts
# beside itself go into one program folder, as the service finds them by its own folder and
# keeps its edge log there. Commands on the usual search paths link to it.
#
#   <prefix>/libexec/zendra/   zensrv, mkgroup, edge2.exe and nicswitch.exe
#   <prefix>/sbin/zensrv       link to the service (install and uninstall it from there)
#   <prefix>/bin/mkgroup       link to the network creation tool
#
# The unit that `zensrv -install` writes names the program folder's zensrv, whichever link
# started it. Folders follow GNUInstallDirs; the program folder can be set on its own.
include(GNUInstallDirs)
set(ZENDRA_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/zendra" CACHE STRING
    "Folder, relative to the installation prefix, that holds both programs and what the service starts")
option(ZENDRA_INSTALL_N2N_EDGE
       "Install an edge2.exe that runs Debian's n2n edge and a nicswitch.exe that does nothing" ON)

install(TARGETS zensrv mkgroup RUNTIME DESTINATION ${ZENDRA_INSTALL_PROGRAM_DIR})

if(ZENDRA_INSTALL_N2N_EDGE)
  # Debian's n2n edge (1.3.2) speaks an older dialect than the one the service reads: the
  # translating front end that the demonstration and the real-peer test use turns it into
  # "edge2.exe". A machine with no other adapters to switch needs a "nicswitch.exe" that
  # only ends.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tests/fakes/n2n_edge_wrapper.py
          DESTINATION ${ZENDRA_INSTALL_PROGRAM_DIR} RENAME edge2.exe)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tests/fakes/nicswitch_noop.sh
          DESTINATION ${ZENDRA_INSTALL_PROGRAM_DIR} RENAME nicswitch.exe)
endif()

# Relative links, so that they hold in a staging root (DESTDIR) and after the tree moves.
function(zendra_install_link link_dir program)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}/${program}\")
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${link_dir}\"
         \"\${CMAKE_INSTALL_PREFIX}/${ZENDRA_INSTALL_PROGRAM_DIR}/${program}\")
    message(STATUS \"Installing: \${link} -> \${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}\")
    file(CREATE_LINK \"\${target}\" \"\${link}\" SYMBOLIC)
  ")
endfunction()
zendra_install_link(${CMAKE_INSTALL_SBINDIR} zensrv)
zendra_install_link(${CMAKE_INSTALL_BINDIR} mkgroup)
