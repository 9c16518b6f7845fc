# Every target of the project compiles with the same strict warnings, as errors.
function(brevio_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                             -Wcast-qual -Wformat=2 -Werror)
  endif()
endfunction()
