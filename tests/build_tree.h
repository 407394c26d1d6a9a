// tests/build_tree.h
// The files of this build (programs, libraries, fixtures) and of its source
// tree, for the tests and benchmarks that start, load or read them: absolute
// paths, fixed when the build is configured. Any thread.
//
// Targets name such files through qv_path_definitions (cmake/QvHelpers.cmake),
// whose definitions call InBuildTree: their compile lines and objects then
// hold no clone's own folder, and one generated source alone does.
#pragma once

namespace tests {

// Returns the absolute, normalised path of `relative`, a path from this
// build's folder (CMAKE_BINARY_DIR; "../.." may lead out of it). The text
// lives as long as the program.
const char* InBuildTree(const char* relative);

}  // namespace tests
