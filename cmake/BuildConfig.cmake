# Settings that the build compiles into every deliverable (generated header).
function(_zyr_wide_list out list)
  set(items "")
  foreach(item IN LISTS list)
    string(APPEND items "L\"${item}\", ")
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

_zyr_wide_list(ZYR_ACCEPTED_SIGNER_NAMES_C "${ZYR_ACCEPTED_SIGNER_NAMES}")
_zyr_wide_list(ZYR_TRUSTED_ROOT_THUMBPRINTS_C "${ZYR_TRUSTED_ROOT_THUMBPRINTS}")
_zyr_wide_list(ZYR_DENIED_SERIALS_C "${ZYR_DENIED_SERIALS}")
set(_zyr_guid_hex4 "[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
set(_zyr_braced_guid
    "^{${_zyr_guid_hex4}${_zyr_guid_hex4}-${_zyr_guid_hex4}-${_zyr_guid_hex4}-${_zyr_guid_hex4}-${_zyr_guid_hex4}${_zyr_guid_hex4}${_zyr_guid_hex4}}$")
foreach(setting ZYR_SCRAMBLER_KEY_REGISTRY ZYR_SCRAMBLER_KEY_INI ZYR_SCRAMBLER_KEY_DEFAULT)
  if(NOT "${${setting}}" MATCHES "${_zyr_braced_guid}")
    message(FATAL_ERROR "${setting} must be a braced GUID text of 38 characters")
  endif()
endforeach()
if(ZYR_SCRAMBLER_KEY_REGISTRY STREQUAL ZYR_SCRAMBLER_KEY_INI OR
   ZYR_SCRAMBLER_KEY_REGISTRY STREQUAL ZYR_SCRAMBLER_KEY_DEFAULT OR
   ZYR_SCRAMBLER_KEY_INI STREQUAL ZYR_SCRAMBLER_KEY_DEFAULT)
  message(FATAL_ERROR "the three scrambler key texts must all be different")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/zyr_build_config.h.in"
               "${ZYR_GENERATED_DIR}/zyr_build_config.h" @ONLY)
