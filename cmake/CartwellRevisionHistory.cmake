# The revision history stream "GITHIS" (layout in src/core/revision_history.h), written from
# `git log` by the writer program cartwell_githis. The step runs on every build and costs a few
# milliseconds; it rewrites the stream only when its content changes, so a program that embeds
# it is relinked only when HEAD moves. A source tree that is not a git checkout of its own (an
# unpacked archive, even inside another repository) gets a stream with no rows.

find_package(Git QUIET)
set(CARTWELL_REVISION_HISTORY_FILE "${PROJECT_BINARY_DIR}/revision_history/GITHIS.bin")
set(CARTWELL_REVISION_HISTORY_STEP "${CMAKE_CURRENT_LIST_DIR}/CartwellRevisionHistoryStep.cmake")

# The target cartwell_revision_history that keeps CARTWELL_REVISION_HISTORY_FILE up to date,
# run by <writer>, the cartwell_githis program.
function(cartwell_revision_history_step writer)
  add_custom_target(cartwell_revision_history ALL
    COMMAND "${CMAKE_COMMAND}"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DGIT_EXECUTABLE=${GIT_EXECUTABLE}"
            "-DWRITER=$<TARGET_FILE:${writer}>"
            "-DOUTPUT=${CARTWELL_REVISION_HISTORY_FILE}"
            -P "${CARTWELL_REVISION_HISTORY_STEP}"
    BYPRODUCTS "${CARTWELL_REVISION_HISTORY_FILE}"
    COMMENT "Revision history from git log"
    VERBATIM)
  add_dependencies(cartwell_revision_history ${writer})
endfunction()

# Embeds the revision history in the program <target> as the resource "GITHIS".
function(cartwell_add_revision_history target)
  cartwell_add_resource(${target} GITHIS "${CARTWELL_REVISION_HISTORY_FILE}")
  add_dependencies(${target} cartwell_revision_history)
endfunction()
