# Warnings on our own targets, chosen per compiler; third-party headers come in as SYSTEM.
# Warnings become errors only where CMAKE_COMPILE_WARNING_AS_ERROR is on (the "dev" preset and
# scripts/test.sh): a packager's Release build with another compiler version must still build.
function(cartwell_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wall -Wextra -Wpedantic>
    $<$<CXX_COMPILER_ID:Clang,AppleClang>:-Wall -Wextra -Wpedantic>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
endfunction()
