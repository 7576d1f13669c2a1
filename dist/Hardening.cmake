# Debian's hardening flags, as Debian builds its packages: dpkg-buildflags
# with every hardening feature on (fortified libc calls, the strong stack
# protector, format checks, relocations read-only and bound at start).
# Only those flags are taken: the optimisation level and the floating-point
# options stay the project's own, so the packaged programs compute the very
# bits the tests check.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "VELTRANE_HARDENING takes its flags from dpkg-buildflags (package dpkg-dev); "
    "install it or configure with -DVELTRANE_HARDENING=OFF")
endif()

function(veltrane_hardening_flags kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
    ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(kept)
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^(-[DU]_FORTIFY_SOURCE|-fstack-protector|-fstack-clash-protection|-fcf-protection|-mbranch-protection|-Wformat|-Werror=format-security|-Wdate-time|-fPIE$|-pie$|-Wl,-z,)")
      list(APPEND kept ${flag})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

veltrane_hardening_flags(CPPFLAGS hardening_cpp)
veltrane_hardening_flags(CXXFLAGS hardening_cxx)
veltrane_hardening_flags(LDFLAGS hardening_ld)
foreach(needed -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wl,-z,relro -Wl,-z,now)
  if(NOT needed IN_LIST hardening_cpp AND NOT needed IN_LIST hardening_cxx AND NOT needed IN_LIST hardening_ld)
    message(FATAL_ERROR "dpkg-buildflags gave no ${needed}")
  endif()
endforeach()
string(JOIN " " shown ${hardening_cpp} ${hardening_cxx} ${hardening_ld})
message(STATUS "Hardening: ${shown}")
add_compile_options(${hardening_cpp} ${hardening_cxx})
add_link_options(${hardening_ld})
