# Installation (cmake --install) and the Debian package (cpack, or the "package" target).
# Debian keeps libraries in the multiarch folder under every prefix (/usr/local/lib/<arch> too).
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# Installing and packaging take what is built (the driver and its setup library) and build nothing else:
# the package stays quick to make next to a full build. Build those two targets first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Debian's ODBC drivers live in <libdir>/odbc; the templates and the sample log configuration in
# <datadir>/quintrelodbc.
set(QUINTREL_INSTALL_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/odbc)
set(QUINTREL_INSTALL_TEMPLATE_DIR ${CMAKE_INSTALL_DATADIR}/quintrelodbc)

install(TARGETS quintrelodbc quintrelsetup LIBRARY DESTINATION ${QUINTREL_INSTALL_DRIVER_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/scripts/log4cplus.properties.sample ${CMAKE_CURRENT_LIST_DIR}/odbc.ini.template
        DESTINATION ${QUINTREL_INSTALL_TEMPLATE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/odbc-quintrel)

# The odbcinst.ini template names the driver by its installed path, known only at install time
# (cmake --install --prefix, or the package's /usr).
install(CODE "
    set(template_in \"${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.template.in\")
    set(driver_dir \"${QUINTREL_INSTALL_DRIVER_DIR}\")
    set(template_dir \"${QUINTREL_INSTALL_TEMPLATE_DIR}\")
")
install(CODE [[
    if(NOT IS_ABSOLUTE "${driver_dir}")
        set(driver_dir "${CMAKE_INSTALL_PREFIX}/${driver_dir}")
    endif()
    if(NOT IS_ABSOLUTE "${template_dir}")
        set(template_dir "${CMAKE_INSTALL_PREFIX}/${template_dir}")
    endif()
    set(QUINTREL_DRIVER_PATH "${driver_dir}/libquintrelodbc.so")
    set(QUINTREL_TEMPLATE_DIR "${template_dir}")
    set(target "$ENV{DESTDIR}${template_dir}/odbcinst.ini.template")
    message(STATUS "Installing: ${target}")
    configure_file("${template_in}" "${target}" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
]])

# The Debian package: the driver, its setup library, the templates and the guide. Its dependencies come
# from dpkg-shlibdeps; the maintainer scripts register the driver with odbcinst.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME odbc-quintrel)
set(CPACK_PACKAGE_VENDOR "Zelmor")
set(CPACK_PACKAGE_CONTACT "Quintrel ODBC maintainers <odbc@quintrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC driver for the Quintrel SQL engine")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "odbcinst")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsasl2-modules, libsasl2-modules-gssapi-mit")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ODBC driver for the Quintrel SQL engine\n Registers itself with unixODBC as Zelmor Quintrel ODBC Driver.")
set(QUINTREL_PACKAGE_TEMPLATE_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${QUINTREL_INSTALL_TEMPLATE_DIR})
foreach(script postinst prerm)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY)
    file(CHMOD ${CMAKE_BINARY_DIR}/packaging/${script}
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
