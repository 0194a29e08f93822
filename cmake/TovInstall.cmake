# What `cmake --install` puts under the prefix: the two shared libraries (with SONAME and
# version), the public headers, pkg-config files, the CMake package `tov` with the
# imported targets tov::tovutil and tov::vemomake, and the programs in bin/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(tov_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tov)
# The pkg-config files find the prefix from where they lie, so the tree can be installed
# under any prefix (cmake --install --prefix) or moved.
file(RELATIVE_PATH TOV_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)

foreach(library tovutil vemomake)
  set_target_properties(${library} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Users of a library include its headers by their plain names.
  target_include_directories(${library} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set(TOV_PC_NAME ${library})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tov.pc.in ${CMAKE_BINARY_DIR}/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${library}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(TARGETS tovutil vemomake EXPORT tovTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB tov_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${tov_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The programs find the libraries beside bin/ wherever the prefix is.
set(tov_programs tovvideo MorvPlw)
set_target_properties(${tov_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${tov_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT tovTargets NAMESPACE tov:: FILE tovTargets.cmake DESTINATION ${tov_package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tovConfig.cmake.in ${CMAKE_BINARY_DIR}/tovConfig.cmake
                              INSTALL_DESTINATION ${tov_package_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tovConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tovConfig.cmake ${CMAKE_BINARY_DIR}/tovConfigVersion.cmake
        DESTINATION ${tov_package_dir})
