# Helpers shared by every subsystem's build file.

# Warnings are errors in our own code (third-party headers come in as system includes).
function(tov_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Werror)
endfunction()

# One internal static library per subsystem, made of every .cpp in the folder. A folder
# that holds no sources yet gives an interface library, so dependents link it all the same.
function(tov_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    tov_warnings(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TOV_STATIC_SUBSYSTEMS ${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Links the named subsystems whole into a shared library, so that every exported
# function is present even when nothing inside the library calls it. One linker item, so
# that the archives stay between the two switches whatever else the link line holds.
function(tov_link_whole target)
  get_property(static_subsystems GLOBAL PROPERTY TOV_STATIC_SUBSYSTEMS)
  set(archives "")
  foreach(name IN LISTS ARGN)
    if(name IN_LIST static_subsystems)
      string(APPEND archives ",$<TARGET_FILE:${name}>")
      add_dependencies(${target} ${name})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${name}>)
    endif()
    target_link_libraries(${target} PRIVATE ${name})
  endforeach()
  if(archives)
    target_link_libraries(${target} PRIVATE "-Wl,--whole-archive${archives},--no-whole-archive")
  endif()
endfunction()

# Shared-library link flags: -Bsymbolic so that a library's own copies of the core
# functions never bind to another library's, and no undefined symbols left over.
function(tov_shared_library target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  if(NOT TOV_SANITIZE AND NOT TOV_FUZZ AND NOT TOV_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A target that is made only of linked libraries still needs one source file.
function(tov_empty_source out_var)
  set(path ${CMAKE_BINARY_DIR}/empty_source.cpp)
  if(NOT EXISTS ${path})
    file(WRITE ${path} "// Intentionally empty: the target is made of linked libraries.\n")
  endif()
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
