# What `cmake --install` lays out and the Debian package CPack makes of it:
#   bin/vantiquery                      the command (and web host)
#   lib/libvantiquery.so.1              the loadable library with the C entry points
#   share/vantiquery/static/            the site's pages, styles and scripts
#   share/vantiquery/wordlists/         the word lists (with VANTIQUERY_WORDLISTS=ON)
#   /etc/vantiquery/site.toml           a sample configuration (a conffile of the package)
#   lib/systemd/system/vantiquery.service
# The package's postinst makes the service's user and /var/lib/vantiquery.
include(GNUInstallDirs)

option(VANTIQUERY_WORDLISTS "Build the word lists from jieba's dictionary and install them" OFF)

install(TARGETS vantiquery LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/site/static/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vantiquery/static)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/site.toml
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vantiquery)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantiquery.service
        DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantiquery)

if(VANTIQUERY_WORDLISTS)
  find_file(VANTIQUERY_JIEBA_DICT dict.txt
    PATHS /usr/lib/python3/dist-packages/jieba /usr/share/python3-jieba NO_DEFAULT_PATH)
  if(NOT VANTIQUERY_JIEBA_DICT)
    message(FATAL_ERROR "jieba's dict.txt (Debian package python3-jieba) is needed for the word lists")
  endif()
  set(WORDLISTS_DIR ${PROJECT_BINARY_DIR}/wordlists)
  add_custom_command(
    OUTPUT ${WORDLISTS_DIR}/WordListZ.vwl
    COMMAND vantiquery_command wordlists build --from ${VANTIQUERY_JIEBA_DICT} --out ${WORDLISTS_DIR}
    DEPENDS vantiquery_command ${VANTIQUERY_JIEBA_DICT}
    COMMENT "Building the word lists from jieba's dictionary")
  add_custom_target(wordlists ALL DEPENDS ${WORDLISTS_DIR}/WordListZ.vwl)
  install(DIRECTORY ${WORDLISTS_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantiquery/wordlists)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantiquery)
set(CPACK_PACKAGE_VENDOR "Vantiquery")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Chinese meta-search site: server, web host and tools")
set(CPACK_PACKAGE_CONTACT "Vantiquery maintainers <maintainers@vantiquery.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/conffiles)
include(CPack)
