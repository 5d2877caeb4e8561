# The test programs of many files parse the same large headers (GoogleTest, Qt Widgets) in every
# file; one precompiled copy per program saves about a fifth of their build time.
# CARTWELL_PCH=OFF builds without, which shows a file that does not include what it uses.
option(CARTWELL_PCH "Precompile the common headers of the larger test programs" ON)

function(cartwell_precompile target)
  if(CARTWELL_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
