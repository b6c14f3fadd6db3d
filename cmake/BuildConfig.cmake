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
configure_file("${CMAKE_CURRENT_LIST_DIR}/zyr_build_config.h.in"
               "${ZYR_GENERATED_DIR}/zyr_build_config.h" @ONLY)
