#pragma once
// The first two orientation stages of a project: feature detection on the images that have no
// features yet, and matching of all images into the project's match file.

#include <functional>
#include <string>
#include <vector>

#include "outside/engine/bundler.h"

class CPixoltDoc;
namespace app {
class GpuStatus;
}

namespace orientation {

// Runs one engine call of a stage under progress: the caller's progress dialog in the GUI.
// `work` gets the listener and the log callback to hand to the engine; log lines reach the
// output log on the calling thread.
class StageRunner {
 public:
  virtual ~StageRunner() = default;
  virtual void Run(int steps, const std::string& caption,
                   const std::function<void(CBundlerListener*, const BundlerLogCallback&)>& work) = 0;
};

// Without a dialog: the work runs on a worker thread while the calling thread keeps processing
// pending window messages and passes the engine's log lines on to the output log.
class PumpingStageRunner : public StageRunner {
 public:
  void Run(int steps, const std::string& caption,
           const std::function<void(CBundlerListener*, const BundlerLogCallback&)>& work) override;
};

// Full paths of the images without features, in ascending order regardless of case.
std::vector<std::string> ImagesWithoutFeatures(const CPixoltDoc& doc);

// The project has an image and its match file holds at least one block header.
bool HasMatches(const CPixoltDoc& doc);

// True when nothing was left to do or the stage ran without abort.
bool FindFeatures(CPixoltDoc& doc, const app::GpuStatus& gpu, StageRunner& runner);
// True when the project already had matches or the stage ran without abort.
bool MatchFeatures(CPixoltDoc& doc, const app::GpuStatus& gpu, StageRunner& runner);

}  // namespace orientation
