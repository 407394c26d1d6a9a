# The build's version, run as a script at every build:
#   cmake -DQV_SOURCE_DIR=... -DQV_PRODUCT_VERSION=1.0.0.0
#         -DQV_OUTPUT=.../build_version.cpp -DQV_TEXT=.../build_version.txt
#         -P cmake/QvBuildVersion.cmake
# writes the one source that defines platform::proc::SuiteVersion() and a
# text file with the version alone (the package's), each only when it
# changed: a build of the same commit compiles nothing again, and a new
# commit compiles this one small source, not the files that ask for it.
#
# The version is "1.0.0.0+BUILD.RUN.gCOMMIT": the four-part version of the
# project, the build number, the commit's place in its second, and the
# commit's first 12 hex digits. The build number is the commit's time (UTC,
# YYYYMMDDhhmmss), which rises along the history, so that dpkg takes a later
# commit's build for an upgrade, the same commit's for a reinstall and an
# earlier one's for a downgrade. Commits of one second (a rebased series, a
# merge made at once) are told apart by RUN: how many commits of the first-
# parent history up to this one, this one included, bear its time one after
# another (1 for most). It is read, in this order, from:
#  1. git, when QV_SOURCE_DIR is the top of a work tree: a full clone and a
#     shallow one (its one commit) give the same, but for RUN of a commit
#     whose parent has its second (the shallow clone, lacking the parent,
#     says 1);
#  2. cmake/build_commit.txt, which `git archive` fills in (export-subst in
#     .gitattributes), for a tree exported without .git (RUN 1);
#  3. the environment's SOURCE_DATE_EPOCH (the convention of reproducible
#     builds), RUN 0 and the commit "unknown";
#  4. nothing: build number 0, commit "unknown", said in a warning. Such a
#     build is older than any that knows its commit, so installing it over
#     one is a downgrade, never taken for an upgrade.
cmake_minimum_required(VERSION 3.25)

foreach(variable QV_SOURCE_DIR QV_PRODUCT_VERSION QV_OUTPUT QV_TEXT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "QvBuildVersion.cmake needs -D${variable}=...")
  endif()
endforeach()

set(epoch "")
set(commit "")
set(source "")
set(run 0)

find_program(QV_GIT git)
if(QV_GIT)
  # A folder without .git of its own inside another work tree must not take
  # that tree's commit. The folder may belong to another user (a checkout in
  # a container): reading its HEAD is safe, so git is told it may.
  execute_process(
    COMMAND ${QV_GIT} -c safe.directory=* -C ${QV_SOURCE_DIR}
            rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE failed ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${QV_SOURCE_DIR}" here)
    if(top STREQUAL here)
      execute_process(
        COMMAND ${QV_GIT} -c safe.directory=* -C ${QV_SOURCE_DIR}
                log -1 --format=%ct%x20%H
        OUTPUT_VARIABLE head RESULT_VARIABLE failed ERROR_QUIET
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT failed AND head MATCHES "^([0-9]+) ([0-9a-f]+)$")
        set(epoch ${CMAKE_MATCH_1})
        set(commit ${CMAKE_MATCH_2})
        set(source "git")
        # The first-parent commits up to this one that bear its second.
        execute_process(
          COMMAND ${QV_GIT} -c safe.directory=* -C ${QV_SOURCE_DIR}
                  log --first-parent -n 1000 --format=%ct
          OUTPUT_VARIABLE times RESULT_VARIABLE failed ERROR_QUIET
          OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(run 1)
        if(NOT failed)
          string(REPLACE "\n" ";" times "${times}")
          list(POP_FRONT times)
          foreach(time IN LISTS times)
            if(NOT time STREQUAL epoch)
              break()
            endif()
            math(EXPR run "${run} + 1")
          endforeach()
        endif()
      endif()
    endif()
  endif()
endif()

if(NOT commit AND EXISTS ${QV_SOURCE_DIR}/cmake/build_commit.txt)
  file(READ ${QV_SOURCE_DIR}/cmake/build_commit.txt archived)
  if(archived MATCHES "^([0-9]+) ([0-9a-f]+)")
    set(epoch ${CMAKE_MATCH_1})
    set(commit ${CMAKE_MATCH_2})
    set(source "git archive")
    set(run 1)
  endif()
endif()

if(NOT commit AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch $ENV{SOURCE_DATE_EPOCH})
  set(source "SOURCE_DATE_EPOCH")
endif()

if(epoch)
  # string(TIMESTAMP) tells the time of SOURCE_DATE_EPOCH when it is set.
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP build "%Y%m%d%H%M%S" UTC)
  set(build "${build}.${run}")
else()
  set(build 0)
  message(WARNING
    "${QV_SOURCE_DIR} is no git work tree and no git archive, and "
    "SOURCE_DATE_EPOCH is not set: the build's version is build 0 of an "
    "unknown commit, older than every build that knows its commit")
endif()
if(commit)
  string(SUBSTRING ${commit} 0 12 commit)
  set(commit "g${commit}")
else()
  set(commit "unknown")
endif()
set(version "${QV_PRODUCT_VERSION}+${build}.${commit}")

# Written beside the output and put in place only when it differs.
file(WRITE ${QV_OUTPUT}.new
  "// Made by cmake/QvBuildVersion.cmake at every build (from ${source}).\n"
  "#include \"platform/proc/build_version.h\"\n"
  "\n"
  "namespace platform::proc {\n"
  "\n"
  "std::string_view SuiteVersion() { return \"${version}\"; }\n"
  "\n"
  "}  // namespace platform::proc\n")
file(COPY_FILE ${QV_OUTPUT}.new ${QV_OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${QV_OUTPUT}.new)
file(WRITE ${QV_TEXT}.new "${version}\n")
file(COPY_FILE ${QV_TEXT}.new ${QV_TEXT} ONLY_IF_DIFFERENT)
file(REMOVE ${QV_TEXT}.new)
