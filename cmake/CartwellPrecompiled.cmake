# The test programs of many files parse the same large headers (GoogleTest, Qt Widgets) in every
# file; one precompiled copy per program saves about a fifth of their unoptimised build time. Off
# by default: with optimisation, GCC 12 then reports its false -Warray-bounds in libstdc++'s
# string copies, as warnings of the test files; and without, a file that does not include what it
# uses shows. The test command turns it on for its sanitized (unoptimised) trees.
option(CARTWELL_PCH "Precompile the common headers of the larger test programs" OFF)

function(cartwell_precompile target)
  if(CARTWELL_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
