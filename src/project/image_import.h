#pragma once
// Adding photographs to a project: each one whose raster equals the passport's is resampled to
// the project's ideal camera, stored as a tiled GeoTIFF copy with an EXIF side file, and
// appended as an image record (CPixoltDoc::AddImage). The import process runs the copies of
// several photographs at once on all cores, while records, log lines and progress follow the
// order of the list and Abort stops at the next image.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pixolt {

class CCameraPassport;
class CPixoltDoc;

namespace process {
class CModalProgressDlg;
}

namespace project {

// The selection of the add-images dialog as it is imported: paths containing "_thu" (thumbnails,
// exact case) are dropped, the rest sorted by full path without regard to case.
std::vector<std::string> PrepareImportList(std::vector<std::string> paths);

// The passport asks for resampling: it has lens distortion, or its principal point is not at the
// image centre (width / 2, height / 2 in integer division, compared exactly).
bool NeedsResampling(const CCameraPassport& passport);

// Moves the image so that the principal point (ppx, ppy) lies at its centre: the image is set
// on a black canvas larger by twice the offset and the window of the image's size is taken
// back from it (offsets truncated as the project copies have always had them).
cv::Mat CentrePrincipalPoint(const cv::Mat& image, double ppx, double ppy);

// The photograph as the ideal camera sees it: undistorted by the passport, then its principal
// point moved to the centre. Empty when the undistortion fails.
cv::Mat ResampleToIdealCamera(const cv::Mat& image, const CCameraPassport& passport);

// Micro projects: the refined focal length of the scanner data file "zm_data.ini" in the folder
// of the photograph (section "QuilloMicro2Pixolt", key "refined_c"); 0 when it is missing,
// empty or not a positive number.
double ReadMicroRefinedFocal(const std::string& sourcePath);

// Removes what an import that was killed left in the project folder: image copies with their
// side files (".tif" and ".exif" of one title) that no record of `doc` names. A ".tif" without a
// side file is not the import's and stays. The number of titles removed.
int RemoveImportLeftovers(const CPixoltDoc& doc);

// The argument of the import process.
struct ImportImagesArgument {
  CPixoltDoc* doc = nullptr;
  std::vector<std::string> paths;
  // Photographs copied at once; 0 for one per core.
  int threads = 0;
  // Filled by the process.
  int imported = 0;
  int skipped = 0;
  bool interrupted = false;
  bool writeFailed = false;  // a copy or the project could not be written: the import stopped
};

// The import process body, run by the progress dialog with an ImportImagesArgument.
void ImportImagesWorker(process::CModalProgressDlg* dlg, void* argument);

struct AddImagesOutcome {
  int imported = 0;
  int skipped = 0;
  bool interrupted = false;
  bool saved = false;
  bool writeFailed = false;
};

// The Add Images command once the dialog has given its selection: drops thumbnails and sorts,
// deletes the match file, runs the import process in the progress dialog with the document's
// busy and abort flags, saves the project, logs "Project saved...", and updates the status text
// and the image counts of the project information.
AddImagesOutcome AddImagesToProject(CPixoltDoc& doc, const std::vector<std::string>& selection,
                                    int threads = 0);

}  // namespace project

}  // namespace pixolt
