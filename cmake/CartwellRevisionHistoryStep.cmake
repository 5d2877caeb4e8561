# Writes the revision history stream OUTPUT from the git history of SOURCE_DIR through WRITER
# (the cartwell_githis program); run in script mode by the build (CartwellRevisionHistory.cmake).
# Arguments: SOURCE_DIR, GIT_EXECUTABLE (may be empty), WRITER, OUTPUT.
cmake_minimum_required(VERSION 3.25)

# A build started from a git hook must not read the hook's repository instead of ours.
foreach(variable GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_CEILING_DIRECTORIES)
  unset(ENV{${variable}})
endforeach()

get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
set(log "${OUTPUT}.log")
file(WRITE "${log}" "")

set(checkout FALSE)
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    RESULT_VARIABLE failed OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      set(checkout TRUE)
    endif()
  endif()
endif()

if(checkout)
  # The output RevisionRowsFromGitLog reads: hash, author, commit date, subject, each ended by
  # a 0 byte, newest commit first.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" -c log.showSignature=false
            -c i18n.logOutputEncoding=UTF-8 log -z --no-color "--format=%H%x00%an%x00%cI%x00%s"
    RESULT_VARIABLE failed OUTPUT_FILE "${log}" ERROR_QUIET)
  if(failed)
    file(WRITE "${log}" "") # a checkout without commits yet
  endif()
endif()

execute_process(COMMAND "${WRITER}" "${log}" "${OUTPUT}" RESULT_VARIABLE failed)
file(REMOVE "${log}")
if(failed)
  message(FATAL_ERROR "The revision history could not be written to ${OUTPUT}")
endif()
