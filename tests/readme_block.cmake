# readme_block(AFTER FENCE OUT): the first code block that opens with FENCE
# ("```c", "```sh", ...) behind the text AFTER in ${readme} (README.md, read
# by the caller), without its fences, into OUT.  The install tests build the
# README's examples from it, so that what the README shows is what is tested.
function(readme_block after fence out)
  string(FIND "${readme}" "${after}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no '${after}'")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "${fence}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no ${fence} block after '${after}'")
  endif()
  string(LENGTH "${fence}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
