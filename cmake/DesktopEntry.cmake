# Run by the install (install(SCRIPT)): writes the desktop entry for the prefix that this install
# uses, which `cmake --install --prefix` may have changed since the build was configured. Exec=
# names the installed program and Path= its data folder, where it finds its samples, both by
# absolute path, so that the entry works from a desktop menu whatever the prefix and PATH.
#
# Expects BCD_DESKTOP_IN, BCD_DESKTOP_OUT, BCD_BINDIR and BCD_DATADIR (install directories,
# relative to the prefix or absolute).

foreach(kind BINDIR DATADIR)
  if(IS_ABSOLUTE "${BCD_${kind}}")
    set(full_${kind} "${BCD_${kind}}")
  else()
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${BCD_${kind}}")
  endif()
endforeach()

# A value of type string: backslash, newline, tab and carriage return as escape sequences.
function(bcd_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The program as the one word of an Exec= command line: quoted when it holds a reserved character,
# with ", `, $ and \ escaped inside the quotes, and % doubled (it starts the field codes).
set(exec "${full_BINDIR}/bitmap-cache-demo")
string(REGEX MATCH "[] \t\n\"'\\\\><~|&;$*?#()`[]" reserved "${exec}")
if(NOT reserved STREQUAL "")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")

bcd_desktop_string(BCD_DESKTOP_EXEC "${exec}")
bcd_desktop_string(BCD_DESKTOP_PATH "${full_DATADIR}")
configure_file("${BCD_DESKTOP_IN}" "${BCD_DESKTOP_OUT}" @ONLY)
