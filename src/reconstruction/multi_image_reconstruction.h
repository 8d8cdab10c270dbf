#pragma once
// Dense reconstruction of an oriented block: stereo pairs chosen by the tie points' votes,
// one dense coloured model per master image (folder "models"), coverage masks per image (folder
// "masks"), then the models registered onto the tie points, merged and filtered into the
// project's target model.
//
// Pairs run side by side on all cores. Only the stereo work of a pair (reading, rectification,
// matching, triangulation) runs in parallel; everything that depends on earlier pairs (which
// images are still available, coverage masks, the region filter, the model file, log lines)
// happens on the calling thread in pair order. The result and the log are therefore the same
// for any number of threads.

#include <memory>
#include <string>
#include <vector>

#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "geometry/math_types.h"
#include "geometry/orientation.h"
#include "geometry/tie_point.h"
#include "reconstruction/pair_selection.h"

namespace pixolt {

class CPixoltDoc;

namespace process {
class CModalProgressDlg;
}

namespace reconstruction {

struct ReconstructionOptions {
  int step = 15;          // grid spacing of the reconstructed points, full-resolution pixels
  int level = 2;          // matching images are limited to level x 1048576 pixels (< 1: full resolution)
  bool overwrite = true;  // false: a pair whose model file exists is skipped
  int threads = 0;        // pairs matched at once; 0: one per core
  bool Check() const { return step >= 1 && threads >= 0; }
};

enum class ReconstructionStatus {
  Completed,     // target model written and loaded
  NoDocument,    // no document or no passport
  TooFewImages,  // fewer than 3 image records
  NoModels,      // no pair gave a model ("Something wrong during reconstruction!")
  MergeFailed,   // a model could not be read again while merging
  Aborted,
  BadOptions
};

// Rigid registration (iterative closest point, `seed` for its sampling) of a model's subsample
// onto the reference cloud. The identity unless the registration brings the subsample at least
// twice as close to the reference: models of one bundle already fit each other, and sliding
// them onto a reference as sparse as the tie points would only cost accuracy.
vtkSmartPointer<vtkMatrix4x4> RegisterSubsample(vtkPolyData* subsample, vtkPolyData* reference,
                                                double groundStep, int seed);

// Working scale s >= 1 for a raster of width x height at `level` (level < 1: 1).
double WorkingScale(int width, int height, int level);

class CMultiImageReconstruction {
 public:
  CMultiImageReconstruction(CPixoltDoc* doc, process::CModalProgressDlg* dlg,
                            ReconstructionOptions options = ReconstructionOptions());
  virtual ~CMultiImageReconstruction();
  CMultiImageReconstruction(const CMultiImageReconstruction&) = delete;
  CMultiImageReconstruction& operator=(const CMultiImageReconstruction&) = delete;

  ReconstructionStatus Run();
  // Unloads from the scene every model file this run registered.
  void DiscardModels();

  const std::vector<std::string>& GetModelFiles() const { return m_arrModelFiles; }
  // Pairs in processing order (after Run).
  const std::vector<reco_pair>& GetPairs() const { return m_pairs; }
  // Mean point spacing per grid step (0 until the first model).
  double GetGroundStep() const { return m_dGroundStep; }

  CPixoltDoc* m_pDoc;
  std::string m_strFolder;
  std::string m_strProjectName;
  process::CModalProgressDlg* m_pProgressDlg;
  int m_bOverwrite = 1;
  std::vector<std::string> m_arrModelFiles;

 private:
  class PairLoop;
  friend class PairLoop;
  // Pumps messages; true when the run must stop.
  bool Aborted();
  void Progress(int position, const std::string& text);
  ReconstructionStatus Prepare();
  ReconstructionStatus MergeAndFinalise();

  ReconstructionOptions m_options;
  double m_dScale = 1.0;
  std::vector<COrientation> m_orientations;  // georeferenced, one per image record
  std::vector<CSIFTPoint> m_tiePoints;       // tie point source
  geometry::Point3 m_ptOffset;
  std::vector<reco_pair> m_pairs;
  double m_dGroundStep = 0.0;
  long long m_nTotalPoints = 0;
};

}  // namespace reconstruction

}  // namespace pixolt
