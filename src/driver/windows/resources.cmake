# zorvex.exe's icon, version block and manifest (zorvex.rc), compiled by
# windres into one object that is linked into the program. The manifest
# carries the version too, so it is written into the build tree first;
# windres finds the files it names on its include path.
set(_zorvex_resources_source ${CMAKE_CURRENT_LIST_DIR})
set(_zorvex_resources_build ${CMAKE_BINARY_DIR}/resources)
set(ZORVEX_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0)
configure_file(${_zorvex_resources_source}/zorvex.manifest.in ${_zorvex_resources_build}/zorvex.manifest @ONLY)

if(NOT CMAKE_RC_COMPILER)
  find_program(CMAKE_RC_COMPILER NAMES x86_64-w64-mingw32-windres windres REQUIRED)
endif()
set(_zorvex_resources_object ${_zorvex_resources_build}/zorvex_resources.o)
add_custom_command(OUTPUT ${_zorvex_resources_object}
  COMMAND ${CMAKE_RC_COMPILER} -O coff
          -I ${_zorvex_resources_build} -I ${_zorvex_resources_source}
          -DZORVEX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} -DZORVEX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
          ${_zorvex_resources_source}/zorvex.rc ${_zorvex_resources_object}
  DEPENDS ${_zorvex_resources_source}/zorvex.rc ${_zorvex_resources_source}/zorvex.ico
          ${_zorvex_resources_build}/zorvex.manifest
  COMMENT "Compiling zorvex.exe's resources")
target_sources(zorvex PRIVATE ${_zorvex_resources_object})
# No link time stamp in the PE header: the same tree makes the same exe.
target_link_options(zorvex PRIVATE -Wl,--no-insert-timestamp)
