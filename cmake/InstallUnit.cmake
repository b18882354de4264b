# Runs at install time (cmake/Install.cmake): writes the systemd unit and the example
# configuration with the paths of the prefix in effect, and installs them. The configuration
# belongs to the system's configuration folder: /etc for the prefix /usr, PREFIX/etc otherwise.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(zarn_sysconfdir "/etc/zarn")
else()
  set(zarn_sysconfdir "${prefix}/etc/zarn")
endif()
set(ZARN_BIN "${prefix}/${zarn_bindir}/zarn")
set(ZARN_DATA "${prefix}/${zarn_datadir}/zarn")
set(ZARN_DOC "${prefix}/${zarn_docdir}")
set(ZARN_CONF "${zarn_sysconfdir}/app.yaml")
set(ZARN_ENV "${zarn_sysconfdir}/environment")

configure_file("${zarn_source_dir}/deploy/zarn.service.in" "${zarn_work_dir}/zarn.service" @ONLY)
configure_file("${zarn_source_dir}/deploy/app.yaml" "${zarn_work_dir}/app.yaml.example" @ONLY)
file(INSTALL DESTINATION "${prefix}/${zarn_unitdir}" TYPE FILE
     FILES "${zarn_work_dir}/zarn.service")
file(INSTALL DESTINATION "${zarn_sysconfdir}" TYPE FILE
     FILES "${zarn_work_dir}/app.yaml.example")
