# readme_block(FILE AFTER FENCE OUT): the first code block that opens with
# FENCE ("```c", "```sh", ...) behind the text AFTER in FILE (README.md or a
# page of docs/), without its fences, into OUT.  The install tests build the
# examples of the README and of docs/ from it, so that what they show is
# what is tested.
function(readme_block file after fence out)
  file(READ ${file} text)
  get_filename_component(name ${file} NAME)
  string(FIND "${text}" "${after}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} has no '${after}'")
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "${fence}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name} has no ${fence} block after '${after}'")
  endif()
  string(LENGTH "${fence}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
