# CARTWELL_SANITIZE=ON builds every target with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer. Undefined behaviour aborts instead of printing and going on, so a
# test that meets it fails. The run-time options and the leak suppressions are in
# scripts/test.sh and in the asan test preset.
option(CARTWELL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CARTWELL_SANITIZE)
  if(MSVC)
    message(FATAL_ERROR "CARTWELL_SANITIZE needs GCC or Clang")
  endif()
  set(cartwell_sanitize_flags
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${cartwell_sanitize_flags})
  add_link_options(${cartwell_sanitize_flags})
endif()
