# Run by the build (cmake -P): writes a help2man include file that adds a COMMANDS section to the
# man page of a program with subcommands, each command's --help as it prints it. So the page
# lists every option of every command without a second copy of the texts.
#
# Expects PROGRAM (the program to run), NAME (its name), COMMANDS (a list) and OUT (the file).

set(text "[COMMANDS]\n")
foreach(command IN LISTS COMMANDS)
  execute_process(COMMAND ${PROGRAM} ${command} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} ${command} --help failed (${status})")
  endif()
  # roff: a backslash is \e, a line that begins with . or ' is a request unless \& guards it.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"${NAME} ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUT} "${text}")
