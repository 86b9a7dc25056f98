# One static library per source folder, one test executable per test folder, one benchmark per bench folder.
# Sources and headers are picked up by folder so that adding a file never needs a CMake edit. Helpers that
# several test or benchmark executables share are support libraries of their own (quorl_add_support_library);
# the folder globs leave their files out, so no executable compiles them again.

# Each target publishes its own headers and nothing else: a folder of its own in the build tree holds a link to
# each of them at its path from the project root, and that folder is the target's include path. A target sees the
# headers of the libraries it declares (and of theirs), an include of any other project header does not compile,
# and the project root itself is on no include path.
function(quorl_publish_headers target scope)
  get_filename_component(projectRoot "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${root}")
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative "${projectRoot}" "${header}")
    get_filename_component(folder "${root}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${header}" "${root}/${relative}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# The sources and headers of the folder, without those of support libraries.
function(quorl_folder_files sourcesVariable headersVariable)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.hpp")
  get_property(supportSources GLOBAL PROPERTY QUORL_SUPPORT_SOURCES)
  get_property(supportHeaders GLOBAL PROPERTY QUORL_SUPPORT_HEADERS)
  if(supportSources)
    list(REMOVE_ITEM sources ${supportSources})
  endif()
  if(supportHeaders)
    list(REMOVE_ITEM headers ${supportHeaders})
  endif()
  set(${sourcesVariable} ${sources} PARENT_SCOPE)
  set(${headersVariable} ${headers} PARENT_SCOPE)
endfunction()

# A helper of tests or benchmarks beside the tests that own it, linked by every executable that uses it: its
# sources with their headers, and any header-only helpers named under HEADERS. The folder globs leave them out.
function(quorl_add_support_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND "${PROJECT_SOURCE_DIR}/")
  list(TRANSFORM ARG_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/")
  foreach(source IN LISTS ARG_SOURCES)
    string(REGEX REPLACE "\\.cpp$" ".hpp" header "${source}")
    if(EXISTS "${header}")
      list(APPEND ARG_HEADERS "${header}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUORL_SUPPORT_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QUORL_SUPPORT_HEADERS ${ARG_HEADERS})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  quorl_publish_headers(${target} ${scope} ${ARG_HEADERS})
  target_link_libraries(${target} ${scope} ${ARG_DEPS})
endfunction()

# The library of the folder; everything after DEPS is passed to target_link_libraries as public dependencies.
function(quorl_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quorl_folder_files(sources headers)
  add_library(${target} STATIC ${sources})
  quorl_publish_headers(${target} PUBLIC ${headers})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

function(quorl_add_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quorl_folder_files(sources headers)
  add_executable(${target} ${sources})
  quorl_publish_headers(${target} PRIVATE ${headers})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} quorl_test_support GTest::gmock GTest::gtest_main)
  # A test's own code runs little but compiles slowly under the sanitizers: a debug build optimises it only as
  # far as debugging allows, while the code under test keeps the configuration's optimisation. At -Og GCC 12
  # takes std::stop_source's constructor, which hands the new object its own address, for a read of an
  # uninitialised variable; the library code keeps that warning.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Og -Wno-maybe-uninitialized>)
  # One test per executable: starting a sanitised process costs far more than most tests take, so running each
  # case in its own process made the suite many times slower. Tests find their fixtures beside their source
  # through __FILE__, which a compiler cache may make relative to the build folder; running them from there
  # resolves both forms.
  add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

function(quorl_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  quorl_folder_files(sources headers)
  add_executable(${target} ${sources})
  quorl_publish_headers(${target} PRIVATE ${headers})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()
