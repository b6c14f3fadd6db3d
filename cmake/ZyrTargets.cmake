# Functions that make every ZYR binary the same way: version resource,
# Windows 10 manifest, static runtime and a post-link Authenticode signature.

set(ZYR_SYSTEM_LIBS advapi32 user32 shell32 ole32 oleaut32 uuid wtsapi32 userenv
    psapi powrprof crypt32 wintrust wbemuuid pdh version ws2_32 iphlpapi cabinet shlwapi)

# _zyr_resources(target filetype description): version resource and manifest.
function(_zyr_resources target filetype description)
  set(ZYR_NAME "${target}")
  set(ZYR_DESCRIPTION "${description}")
  set(ZYR_FILETYPE "${filetype}")
  if(filetype STREQUAL "VFT_DLL")
    set(ZYR_FILENAME "${target}.dll")
    set(ZYR_MANIFEST_ID 2)
  else()
    set(ZYR_FILENAME "${target}.exe")
    set(ZYR_MANIFEST_ID 1)
  endif()
  set(ZYR_MANIFEST "${PROJECT_SOURCE_DIR}/cmake/zyr.manifest")
  get_target_property(extra ${target} ZYR_EXTRA_RESOURCES)
  if(NOT extra)
    set(extra "")
  endif()
  set(ZYR_EXTRA_RESOURCES "${extra}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

# The fourteen deliverables: what a PC maker's image carries. They ship
# stripped; each one's debug information stays in the build folder beside it
# (<file>.debug), named in the binary by a debug link so that a debugger or a
# crash-dump tool finds it. Tests and stand-ins keep their debug information.
set(ZYR_DELIVERABLES ZyrService ZyrCommonBuild ZyrHelper ZyrUpdater OobeSentry ZyrVekIntegrate ZyrIntegrate
    ZyrUpdateNotify ZyrPlugin ZyrInstallHelper ZyrThird ZyrWebObjects ZyrWebConnect locpick)
find_program(ZYR_OBJCOPY ${ZYR_ARCH}-w64-mingw32-objcopy REQUIRED)
find_program(ZYR_STRIP ${ZYR_ARCH}-w64-mingw32-strip REQUIRED)

# _zyr_strip(target): after every link, before signing.
function(_zyr_strip target)
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  set(file "$<TARGET_FILE:${target}>")
  set_property(GLOBAL APPEND PROPERTY ZYR_STRIPPED_FILES "${file}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${ZYR_OBJCOPY}" --only-keep-debug "${file}" "${file}.debug"
    COMMAND "${ZYR_STRIP}" --strip-all "${file}"
    COMMAND "${ZYR_OBJCOPY}" --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug "${file}"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()

# _zyr_sign(target [IDENTITY name]): sign after every link.
function(_zyr_sign target)
  cmake_parse_arguments(S "" "IDENTITY" "" ${ARGN})
  if(target IN_LIST ZYR_DELIVERABLES)
    _zyr_strip(${target})
  endif()
  if(NOT S_IDENTITY)
    set(S_IDENTITY publisher)
  endif()
  if(S_IDENTITY STREQUAL "publisher")
    set(chain "${ZYR_SIGNING_CHAIN}")
    set(key "${ZYR_SIGNING_KEY}")
  else()
    set(chain "${ZYR_PKI_DIR}/${S_IDENTITY}-chain.pem")
    set(key "${ZYR_PKI_DIR}/${S_IDENTITY}.key")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZYR_SIGNED_FILES "${S_IDENTITY}|$<TARGET_FILE:${target}>")
  if(S_IDENTITY STREQUAL "none")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${PROJECT_SOURCE_DIR}/cmake/sign.sh" "${chain}" "${key}" "${target}" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# zyr_add_program(name [WMAIN] [GUI] [SIGN identity] DESCRIPTION text SOURCES ...)
function(zyr_add_program name)
  cmake_parse_arguments(P "WMAIN;GUI" "DESCRIPTION;SIGN" "SOURCES;LIBS;RESOURCES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  if(P_WMAIN)
    target_link_options(${name} PRIVATE -municode)
  endif()
  if(P_GUI)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
  if(P_RESOURCES)
    set_target_properties(${name} PROPERTIES ZYR_EXTRA_RESOURCES "${P_RESOURCES}")
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS} ${ZYR_SYSTEM_LIBS})
  _zyr_resources(${name} VFT_APP "${P_DESCRIPTION}")
  _zyr_sign(${name} IDENTITY "${P_SIGN}")
endfunction()

# zyr_add_dll(name DEF file.def [SIGN identity] DESCRIPTION text SOURCES ...)
function(zyr_add_dll name)
  cmake_parse_arguments(P "" "DESCRIPTION;SIGN;DEF" "SOURCES;LIBS;RESOURCES" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES} ${P_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
  if(P_RESOURCES)
    set_target_properties(${name} PROPERTIES ZYR_EXTRA_RESOURCES "${P_RESOURCES}")
  endif()
  target_link_libraries(${name} PRIVATE ${P_LIBS} ${ZYR_SYSTEM_LIBS})
  _zyr_resources(${name} VFT_DLL "${P_DESCRIPTION}")
  _zyr_sign(${name} IDENTITY "${P_SIGN}")
endfunction()

# zyr_add_test(name SOURCES ... [LIBS ...] [LOCKS lock...] [FILTER gtest-filter]
# [PROPERTIES ...]): a GoogleTest program run under Wine; tests are discovered
# when CTest runs (only those FILTER selects, when given).
# LOCKS names the resource locks of every test of the program. They are set
# after discovery: a list given through discovery's PROPERTIES keeps only its
# first element.
# With ZYR_ONLY_SHIPPED32_TESTS on, only the programs given to zyr_shipped32
# are built.
function(zyr_add_test name)
  cmake_parse_arguments(T "" "FILTER" "SOURCES;LIBS;LOCKS;PROPERTIES" ${ARGN})
  set(filter_args "")
  if(T_FILTER)
    set(filter_args TEST_FILTER "${T_FILTER}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zyr_test_support ${T_LIBS} GTest::gmock ${ZYR_SYSTEM_LIBS})
  # Tests in concern sub-folders include their folder's shared fixtures by name.
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  _zyr_resources(${name} VFT_APP "ZYR test program")
  _zyr_sign(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter_args}
    PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  if(T_LOCKS)
    set(lock_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${lock_script}"
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_LOCKS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${lock_script}")
  endif()
  if(ZYR_ONLY_SHIPPED32_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# zyr_shipped32(name [regex]): gives the tests of the test program name (all,
# or those whose names match the regex) the label "shipped32": the tests
# whose outcome can differ between the shipped 32-bit form and the x86_64
# build (the deliverables' exports, COM servers and their registration,
# registry views, the end-to-end run). CI runs them on the 32-bit form too.
# Call it in the folder of the zyr_add_test call.
function(zyr_shipped32 name)
  set(label_regex ".")
  if(ARGC GREATER 1)
    set(label_regex "${ARGV1}")
  endif()
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
       "foreach(test IN LISTS ${name}_TESTS)\n  if(test MATCHES [==[${label_regex}]==])\n"
       "    set_tests_properties(\"\${test}\" PROPERTIES LABELS shipped32)\n  endif()\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL FALSE)
endfunction()

# Interface definitions of COM servers: compiled by widl with the IDL files of
# Wine's development package (oaidl.idl, ocidl.idl, ...) and its stdole2.tlb.
find_program(ZYR_WIDL ${ZYR_ARCH}-w64-mingw32-widl REQUIRED)
set(ZYR_WIDL_IDL_DIR "/usr/include/wine/wine/windows" CACHE PATH "Folder of the system IDL files for widl")
if(ZYR_ARCH STREQUAL "x86_64")
  set(ZYR_WIDL_TLB_DIR "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows" CACHE PATH "Folder of stdole2.tlb for widl")
else()
  set(ZYR_WIDL_TLB_DIR "/usr/lib/i386-linux-gnu/wine/i386-windows" CACHE PATH "Folder of stdole2.tlb for widl")
endif()

# zyr_add_idl(target file.idl): makes <name>.h, <name>_i.c (the GUIDs) and
# <name>.tlb in a folder of the target's own; the header folder is added to
# the target's includes, the _i.c is compiled into it, and the type library
# is embedded as resource 1 TYPELIB. For a DLL or program target.
function(zyr_add_idl target idl)
  get_filename_component(idl_path "${idl}" ABSOLUTE)
  get_filename_component(name "${idl}" NAME_WE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_idl")
  file(MAKE_DIRECTORY "${out}")
  set(header "${out}/${name}.h")
  set(guids "${out}/${name}_i.c")
  set(tlb "${out}/${name}.tlb")
  add_custom_command(OUTPUT "${header}" "${guids}" "${tlb}"
    COMMAND "${ZYR_WIDL}" -I "${ZYR_WIDL_IDL_DIR}" -L "${ZYR_WIDL_TLB_DIR}"
            -h -H "${header}" -t -T "${tlb}" -u -U "${guids}" "${idl_path}"
    DEPENDS "${idl_path}"
    COMMENT "widl ${name}.idl for ${target}"
    VERBATIM)
  set(rc "${out}/${name}_typelib.rc")
  file(WRITE "${rc}" "1 TYPELIB \"${tlb}\"\n")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${tlb}")
  target_sources(${target} PRIVATE "${header}" "${guids}" "${rc}")
  target_include_directories(${target} PRIVATE "${out}")
  set_property(TARGET ${target} PROPERTY ZYR_IDL_INCLUDE_DIR "${out}")
endfunction()
