# What `cmake --install` puts under a prefix, and the Debian package made of the same files:
#   lib/          the five libraries (libzeltls: TLS for the runtime's connections) (libX.so.0.1, the soname link libX.so.0, the link libX.so),
#                 cmake/Hostwatch/ (find_package) and pkgconfig/ (hostwatch.pc and the three
#                 runtime libraries' files that it requires)
#   include/      Zel/, ZelTls/, Linkos/, Bridging/, Hostwatch/
#   bin/          the hostwatch command
#   libexec/hostwatch/   hostwatch-status, which runs the command's status subcommands
#   share/doc/hostwatch/   README.md and docs/
# Nothing installed names a path of the build machine: every path is relative to the file that
# holds it (the CMake package to itself, the .pc files to ${pcfiledir}, run paths to $ORIGIN),
# so an installed tree may be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HOSTWATCH_LIBRARIES zel zeltls Linkos Swixel Hostwatch)
set(HOSTWATCH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Hostwatch)
set(HOSTWATCH_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(HOSTWATCH_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hostwatch)

# The names a consumer uses, also inside this build (add_subdirectory).
foreach(lib ${HOSTWATCH_LIBRARIES})
   add_library(Hostwatch::${lib} ALIAS ${lib})
endforeach()

# The public headers use C++20; a consumer's target gets that from ours. The libraries find each
# other in their own directory.
set_target_properties(${HOSTWATCH_LIBRARIES} PROPERTIES
   VERSION ${PROJECT_VERSION}
   INTERFACE_COMPILE_FEATURES cxx_std_20
   INSTALL_RPATH "$ORIGIN")

install(TARGETS ${HOSTWATCH_LIBRARIES} EXPORT HostwatchTargets
   LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
   INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY
      ${PROJECT_SOURCE_DIR}/runtime/zel/include/Zel
      ${PROJECT_SOURCE_DIR}/runtime/zeltls/include/ZelTls
      ${PROJECT_SOURCE_DIR}/runtime/linkos/include/Linkos
      ${PROJECT_SOURCE_DIR}/runtime/swixel/include/Bridging
      ${PROJECT_SOURCE_DIR}/include/Hostwatch
   DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
   FILES_MATCHING PATTERN "*.h")

# The command finds every library, the one it loads by name included, from bin/ to lib/. Its
# run path stays an old-style DT_RPATH (tools/CMakeLists.txt says why); that also covers the
# libraries' own dependencies once the command links the status library itself.
if(TARGET hostwatch)
   file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
   set_target_properties(hostwatch PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
   install(TARGETS hostwatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
   # The program that runs the status subcommands, where the command looks for it.
   get_target_property(status_dir hostwatch-status HOSTWATCH_INSTALL_DIR)
   file(RELATIVE_PATH status_to_lib ${CMAKE_INSTALL_PREFIX}/${status_dir} ${CMAKE_INSTALL_FULL_LIBDIR})
   set_target_properties(hostwatch-status PROPERTIES INSTALL_RPATH "$ORIGIN/${status_to_lib}")
   install(TARGETS hostwatch-status RUNTIME DESTINATION ${status_dir})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${HOSTWATCH_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${HOSTWATCH_DOC_DIR}/docs)

# find_package(Hostwatch): Hostwatch::Hostwatch brings Hostwatch::zel, ::Linkos and ::Swixel.
install(EXPORT HostwatchTargets NAMESPACE Hostwatch:: DESTINATION ${HOSTWATCH_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HostwatchConfig.cmake.in
   ${PROJECT_BINARY_DIR}/HostwatchConfig.cmake
   INSTALL_DESTINATION ${HOSTWATCH_CMAKE_DIR})
# The soname promises compatibility within a major version; so does the package.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HostwatchConfigVersion.cmake
   COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HostwatchConfig.cmake
              ${PROJECT_BINARY_DIR}/HostwatchConfigVersion.cmake
   DESTINATION ${HOSTWATCH_CMAKE_DIR})

# pkg-config: hostwatch.pc requires one file per runtime library, as the CMake targets do.
file(RELATIVE_PATH HOSTWATCH_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" HOSTWATCH_PC_TO_PREFIX "${HOSTWATCH_PC_TO_PREFIX}")
function(hostwatch_pkgconfig file name description lib requires)
   set(pc "prefix=\${pcfiledir}/${HOSTWATCH_PC_TO_PREFIX}\n")
   string(APPEND pc "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n")
   string(APPEND pc "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n\n")
   string(APPEND pc "Name: ${name}\nDescription: ${description}\nVersion: ${PROJECT_VERSION}\n")
   if(requires)
      string(APPEND pc "Requires: ${requires}\n")
   endif()
   string(APPEND pc "Libs: -L\${libdir} -l${lib}\nCflags: -I\${includedir}")
   foreach(flag ${ARGN})
      string(APPEND pc " ${flag}")
   endforeach()
   file(WRITE ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc "${pc}\n")
   install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc DESTINATION ${HOSTWATCH_PKGCONFIG_DIR})
endfunction()
hostwatch_pkgconfig(hostwatch-zel zel "The Zel object runtime of Hostwatch" zel "" -std=c++20)
hostwatch_pkgconfig(hostwatch-zeltls zeltls "TLS connections for the Zel object runtime" zeltls
                    "hostwatch-zel = ${PROJECT_VERSION}")
hostwatch_pkgconfig(hostwatch-linkos Linkos "Interface ids and Ethernet addresses" Linkos
                    "hostwatch-zel = ${PROJECT_VERSION}")
hostwatch_pkgconfig(hostwatch-swixel Swixel "Forwarding database ids and MAC entry types" Swixel
                    "hostwatch-zel = ${PROJECT_VERSION}")
set(runtime_pc "hostwatch-zel = ${PROJECT_VERSION}, hostwatch-linkos = ${PROJECT_VERSION}")
string(APPEND runtime_pc ", hostwatch-swixel = ${PROJECT_VERSION}")
hostwatch_pkgconfig(hostwatch Hostwatch "The status model of a MAC-address-table monitor"
                    Hostwatch "${runtime_pc}")

# The Debian package: `cpack -G DEB` in a build tree (scripts/package does it all).
set(CPACK_PACKAGE_NAME hostwatch)
set(CPACK_PACKAGE_VENDOR Hostwatch)
set(CPACK_PACKAGE_CONTACT "Hostwatch developers <hostwatch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status model of a MAC-address-table monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "libHostwatch and its object runtime (libzel, libLinkos, libSwixel), their headers, CMake\n\
and pkg-config files, and the hostwatch command.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# The dependencies are those of the shipped binaries; shlibs and the ldconfig trigger let other
# packages depend on the libraries in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
