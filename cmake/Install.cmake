# What `cmake --install` puts in place below the prefix:
#   bin/zarn, bin/zarn-configer, bin/zarn-token, bin/zarn-seed,   the service and its tools
#   bin/zarn-pack-proxy
#   share/zarn/static/openapi.yaml                                served under /public
#   share/doc/zarn/                                               README.md, HACKING.md
#   etc/zarn/app.yaml.example (/etc/zarn for the prefix /usr)     the configuration to copy
#   lib/systemd/system/zarn.service                               the hardened unit
include(GNUInstallDirs)
set(ZARN_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit is installed, below the prefix")

install(TARGETS zarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The tools get the service's name in front, since "token" and "configer" alone would be
# names of everything and nothing in a shared bin folder.
install(PROGRAMS $<TARGET_FILE:configer> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zarn-configer)
install(PROGRAMS $<TARGET_FILE:token> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zarn-token)
install(PROGRAMS $<TARGET_FILE:pack-proxy> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME zarn-pack-proxy)
install(PROGRAMS tools/seed/seed.py DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zarn-seed)
install(FILES api/openapi.yaml DESTINATION ${CMAKE_INSTALL_DATADIR}/zarn/static)
install(FILES README.md HACKING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit and the example configuration name absolute paths, so they are written when
# installing, for the prefix given then (cmake --install --prefix ...).
install(CODE "
  set(zarn_source_dir [[${PROJECT_SOURCE_DIR}]])
  set(zarn_work_dir [[${PROJECT_BINARY_DIR}/install-files]])
  set(zarn_bindir [[${CMAKE_INSTALL_BINDIR}]])
  set(zarn_datadir [[${CMAKE_INSTALL_DATADIR}]])
  set(zarn_docdir [[${CMAKE_INSTALL_DOCDIR}]])
  set(zarn_unitdir [[${ZARN_SYSTEMD_UNIT_DIR}]])
")
install(SCRIPT cmake/InstallUnit.cmake)
