#pragma once
// Synthesised blocks made into projects once per build folder and copied for each test.
//
// ctest runs every test in a program of its own, so a fixture that synthesises and bundles a
// block in SetUpTestSuite pays for it once per test (minutes each under the sanitizers). The
// cache keeps each distinct recipe's project on disk, made by whichever test program needs it
// first (the others wait on a lock), and hands every test a fresh copy of the project folder.

#include <filesystem>
#include <string>
#include <vector>

#include "synth/options.h"

namespace pixolt {

namespace test {

struct BlockRecipe {
  synth::Options synth;       // outDir is the cache's own
  std::string name = "Site";  // the project's name and folder
  bool bundle = true;
  // Arguments after "reconstruct PROJECT" (e.g. {"--step", "10"}); reconstructs when set.
  std::vector<std::string> reconstruct;
  bool reconstructed = false;
};

struct BlockCopy {
  std::filesystem::path block;      // the synthesised folder (images/, truth/): shared, read only
  std::filesystem::path folder;     // this test's copy of the project folder
  std::filesystem::path project;    // its .pxo
  std::filesystem::path passport;   // the synthesised camera's passport file (shared, read only)
  std::vector<std::string> photos;  // the block's photographs, in the synthesiser's order
};

// The recipe's project, made on first use (in the build's test cache) and copied into `into`.
// Fails the running test (and returns an empty copy) when a step of the making fails.
BlockCopy CopyOfBlock(const BlockRecipe& recipe, const std::filesystem::path& into);

}  // namespace test

}  // namespace pixolt
