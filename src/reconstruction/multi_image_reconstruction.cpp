/*
 * Turns a project's oriented photographs into one point model per image pair and passes them on to
 * be merged. Run checks the input, Prepare picks the pairs and sets up orientations and tie points
 * in the output frame, and PairLoop computes stereo on worker threads while the calling thread
 * commits results strictly in pair order. The order matters because a pair adds points only in
 * grid cells its predecessors left uncovered, and that coverage travels between pairs through mask
 * files on disk. The stages must run in sequence, since later ones read members that earlier ones
 * fill.
 */
#include "reconstruction/multi_image_reconstruction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <opencv2/imgproc.hpp>

#include "geometry/ground_step.h"
#include "geometry/vtp_io.h"
#include "orientation/tie_points.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "project/pixolt_doc.h"
#include "reconstruction/coverage_mask.h"
#include "reconstruction/pair_stereo.h"
#include "reconstruction/point_cloud_conversion.h"
#include "reconstruction/point_cloud_filters.h"
#include "reconstruction/region_filter.h"
#include "reconstruction/remote_pairs.h"
#include "reconstruction/tie_point_frame.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace reconstruction {

namespace {

// The format must hold exactly one %s, because a is the only argument passed; output beyond 1023
// characters is cut.
std::string Format(const char* format, const std::string& a) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, format, a.c_str());
  return buf;
}

// Neighbours share more than this many tie points with the master.
constexpr int kNeighbourTiePoints = 32;
// Limits the list before the swapped pairs are appended: 10 images keep at most 20 pairs.
constexpr std::size_t kPairsPerImage = 2;

}  // namespace

// Linear reduction factor that brings an image down to about level times 1048576 pixels. It is
// never below 1, so nothing is enlarged: 2048 x 2048 has 4194304 pixels, so level 1 gives sqrt(4)
// = 2, while level 4 and above give 1. A level below 1 or an empty size also gives 1.
double WorkingScale(int width, int height, int level) {
  if (level < 1 || width <= 0 || height <= 0) return 1.0;
  const double P = double(width) * double(height);
  const double t = std::min(level * 1048576.0, P);
  return std::max(1.0, std::sqrt(P / t));
}

CMultiImageReconstruction::CMultiImageReconstruction(CPixoltDoc* doc, process::CModalProgressDlg* dlg,
                                                     ReconstructionOptions options)
    : m_pDoc(doc), m_pProgressDlg(dlg), m_options(options) {
  if (doc) {
    m_strFolder = doc->GetProjectFolder();
    m_strProjectName = doc->GetProjectName();
  }
  m_bOverwrite = options.overwrite ? 1 : 0;
}

CMultiImageReconstruction::~CMultiImageReconstruction() = default;

// Unloads the models this run loaded into the document. The list is cleared, so the second call at
// the end of the merge finds nothing left over from the first. The merge does not need the list,
// as it finds its input by listing the models folder.
void CMultiImageReconstruction::DiscardModels() {
  if (m_pDoc)
    for (const std::string& path : m_arrModelFiles) m_pDoc->UnloadModel(path, false);
  m_arrModelFiles.clear();
}

// Doubles as the message pump, so long loops on the calling thread must call it regularly or an
// abort request cannot arrive. Worker threads poll m_stop instead. A null document counts as
// aborted.
bool CMultiImageReconstruction::Aborted() {
  platform::PumpMessages();
  return !m_pDoc || m_pDoc->m_bAbort;
}

void CMultiImageReconstruction::Progress(int position, const std::string& text) {
  if (m_pProgressDlg) m_pProgressDlg->StepProgress(position, text, true);
}

// Fills the members PairLoop reads: m_pairs, m_orientations, m_tiePoints, m_ptOffset and m_dScale.
// Completed means here only that the pair loop can start.
ReconstructionStatus CMultiImageReconstruction::Prepare() {
  CPixoltDoc& doc = *m_pDoc;
  const int W = doc.m_pPassport->m_nWidth, H = doc.m_pPassport->m_nHeight;
  m_dScale = WorkingScale(W, H, m_options.level);

  std::error_code ec;
  const fs::path models = fs::path(m_strFolder) / "models";
  const fs::path masks = fs::path(m_strFolder) / "masks";
  fs::create_directories(masks, ec);
  fs::create_directories(models, ec);
  // The document drops the old models and the old target before their files are deleted or
  // rewritten.
  for (const auto& entry : fs::directory_iterator(models, ec))
    if (entry.path().extension() == ".vtp") doc.UnloadModel(entry.path().string(), false);
  doc.UnloadModel(doc.GetTargetModelPath(), false);
  // Old masks must go together with the old models, since cells they mark as covered would get no
  // points in the new run. Without overwrite both stay, which lets Commit skip finished pairs and
  // still know their coverage.
  if (m_bOverwrite) {
    fs::remove_all(models, ec);
    for (const auto& entry : fs::directory_iterator(masks, ec))
      if (entry.path().extension() == ".bmp") fs::remove(entry.path(), ec);
  }
  if (Aborted()) return ReconstructionStatus::Aborted;
  fs::create_directories(masks, ec);
  fs::create_directories(models, ec);

  // Pairs from the bundle orientations.
  std::vector<PairImage> images;
  // Unoriented images are passed as null rather than left out, so that an index in a pair is also
  // an index into m_arrImages.
  for (const CPixoltImage& img : doc.m_arrImages)
    images.push_back({img.m_bOriented ? img.m_pOrientation.get() : nullptr, img.m_bExcluded != 0});
  if (m_pProgressDlg)
    m_pProgressDlg->StartProgress(100, "Reconstruction process", "Initialize model recostruction..", false);
  // BuildPairs returns only the pairs, so this flag is what tells an abort from a result without
  // pairs.
  bool aborted = false;
  m_pairs = BuildPairs(
      images, doc.m_arrTiePoints, W, H, [&] { return aborted = Aborted(); },
      [&](int percent) { Progress(percent, "Initialize model recostruction.."); });
  if (aborted) return ReconstructionStatus::Aborted;
  // Twice as many pairs as images: the pairs beyond the first round are the weaker ones (across
  // strips, at the block's edge) that alone see what the strong pairs left out; those whose
  // images are mostly covered already cost nothing (their stereo is not run).
  if (m_pairs.size() > kPairsPerImage * doc.m_arrImages.size())
    m_pairs.resize(kPairsPerImage * doc.m_arrImages.size());
  // The first round once more from its slaves (nadir step 15: 83.2 -> 84.8 % of the surface, step 5
  // 79.3 -> 80.6 %, for about a third more processor time; the facade gains half a point, and
  // 4.5 more once their ground below the tie points is matched again too).
  AppendSwappedPairs(m_pairs, doc.m_arrImages.size());

  process::LogMessage("GCP handling");
  // Holds one entry per image in the same order, so pair indices work here too; an image without
  // any orientation gets a default one to keep its place. An existing m_pOrientationT is kept, and
  // only a missing one is copied from m_pOrientation.
  m_orientations.clear();
  for (CPixoltImage& img : doc.m_arrImages) {
    if (img.m_pOrientation && !img.m_pOrientationT)
      img.m_pOrientationT = std::make_unique<COrientation>(*img.m_pOrientation);
    m_orientations.push_back(img.m_pOrientationT ? *img.m_pOrientationT : COrientation());
    if (Aborted()) return ReconstructionStatus::Aborted;
  }
  std::vector<std::pair<const COrientation*, const COrientation*>> frames;
  for (const CPixoltImage& img : doc.m_arrImages)
    frames.emplace_back(img.m_pOrientation.get(), img.m_pOrientationT.get());
  const bool georeferenced = IsGeoreferenced(frames);
  m_ptOffset = georeferenced ? doc.m_ptOrigin : geometry::Point3(0, 0, 0);
  m_tiePoints = doc.m_arrTiePoints;
  // The tie points must share the frame of m_orientations, because MakeInput measures distances
  // between the two. Without georeferencing the document's points are used unchanged.
  if (georeferenced && !IntersectTiePoints(m_tiePoints, m_orientations, W, H, [this] { return Aborted(); }))
    return ReconstructionStatus::Aborted;
  return ReconstructionStatus::Completed;
}

// The pair loop: stereo of the pairs on worker threads, everything else in pair order here.
class CMultiImageReconstruction::PairLoop {
 public:
  // Needs a finished Prepare and the step already stored in the document.
  explicit PairLoop(CMultiImageReconstruction& r) : m_r(r), m_doc(*r.m_pDoc) {
    const int n = int(m_doc.m_arrImages.size());
    m_available.assign(n, 1);
    m_W = m_doc.m_pPassport->m_nWidth;
    m_H = m_doc.m_pPassport->m_nHeight;
    m_step = std::max(1, m_doc.m_nStep);
    // Integer division: a width of 4000 at step 15 gives 266 cells, and the last 10 pixels have
    // none.
    m_gw = m_W / m_step;
    m_gh = m_H / m_step;
    for (std::size_t i = 0; i < r.m_tiePoints.size(); ++i) m_tieIndex[r.m_tiePoints[i].nId] = int(i);
  }

  ReconstructionStatus Run() {
    const int count = int(m_r.m_pairs.size());
    // Commit reports positions from 14 * k to 14 * k + 14. The lower bound of 1 avoids an empty
    // range when there are no pairs.
    if (m_r.m_pProgressDlg)
      m_r.m_pProgressDlg->StartProgress(std::max(1, 14 * count), "Reconstruction process", "", false);
    // Sized before the workers start, because growing the vector later would move slots that
    // threads are using.
    m_results.resize(count);
    int threads =
        m_r.m_options.threads > 0 ? m_r.m_options.threads : int(std::thread::hardware_concurrency());
    if (const RemotePairStereo* remote = InstalledRemotePairStereo()) threads = remote->PairsAtOnce();
    // hardware_concurrency may return 0 and the pair list may be empty; both end up as one thread,
    // which returns at once if there is no pair.
    threads = std::clamp(threads, 1, std::max(1, count));
    m_lookahead = 2 * threads;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
    ReconstructionStatus status = ReconstructionStatus::Completed;
    for (int k = 0; k < count; ++k) {
      if (!Wait(k)) {
        status = ReconstructionStatus::Aborted;
        break;
      }
      // Emptying the slot lets the result's grids be freed after this commit instead of piling up
      // over the run. No worker fills it again, as m_next hands out an index once.
      PairStereoResult result = std::move(*m_results[k]);
      m_results[k].reset();
      if (!Commit(k, result)) {
        status = ReconstructionStatus::Aborted;
        break;
      }
      {
        std::lock_guard lock(m_mutex);
        m_committed = k + 1;
      }
      m_cv.notify_all();
    }
    m_stop = true;
    m_cv.notify_all();
    // The workers use this object, so they must have ended before Run returns.
    for (std::thread& t : workers) t.join();
    m_masks.clear();
    return status;
  }

 private:
  void Work() {
    for (;;) {
      const int k = m_next.fetch_add(1);
      if (k >= int(m_results.size())) return;
      PairStereoInput input;
      bool usable = false;
      {
        std::unique_lock lock(m_mutex);
        // Bounds the finished results held in memory. With 4 threads m_lookahead is 8: pairs 0 to
        // 7 may start at once, and pair 8 waits until pair 0 is committed. The pair Wait is after
        // always lies inside this window.
        m_cv.wait(lock, [&] { return m_stop || k < m_committed + m_lookahead; });
        if (m_stop) return;
        const reco_pair& pair = m_r.m_pairs[k];
        // An image once unavailable stays so, so this early test never changes the result.
        usable = m_available[pair.firstImage] && m_available[pair.secondImage];
      }
      PairStereoResult result;
      if (usable && MakeInput(k, input)) {
        result = RunPairStereoAnywhere(input, [this] { return m_stop.load(); });
      }
      {
        // A result is stored even for an unusable pair; if the slot stayed empty, Wait would go on
        // until an abort.
        std::lock_guard lock(m_mutex);
        m_results[k] = std::move(result);
      }
      m_cv.notify_all();
    }
  }

  // Waits for pair k's stereo while processing messages; false on abort.
  bool Wait(int k) {
    std::unique_lock lock(m_mutex);
    while (!m_results[k]) {
      // Released while messages are pumped, so that workers can store results meanwhile.
      lock.unlock();
      if (m_r.Aborted()) {
        m_stop = true;
        m_cv.notify_all();
        return false;
      }
      lock.lock();
      // An abort request does not signal m_cv, so the wait times out after 20 ms to look for one.
      m_cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_results[k].has_value(); });
    }
    return true;
  }

  // Runs on worker threads while Commit works on other pairs, so it must keep to data that Commit
  // leaves alone, such as orientations and tie points.
  bool MakeInput(int k, PairStereoInput& in) const {
    const reco_pair& pair = m_r.m_pairs[k];
    const CPixoltImage& master = m_doc.m_arrImages[pair.firstImage];
    const CPixoltImage& slave = m_doc.m_arrImages[pair.secondImage];
    if (!master.m_pOrientation || !master.m_pOrientationT || !slave.m_pOrientation || !slave.m_pOrientationT)
      return false;
    in.masterImagePath = CPixoltImage::PathForTitle(m_r.m_strFolder, master.GetName());
    in.slaveImagePath = CPixoltImage::PathForTitle(m_r.m_strFolder, slave.GetName());
    in.slaveTitle = slave.GetName();
    in.width = m_W;
    in.height = m_H;
    in.scale = m_r.m_dScale;
    in.step = m_step;
    // Pointers into m_orientations, which must not be resized while the loop runs.
    in.master = &m_r.m_orientations[pair.firstImage];
    in.slave = &m_r.m_orientations[pair.secondImage];
    const double base = (in.master->GetN() - in.slave->GetN()).norm();
    double sum = 0.0;
    for (const project::SIFTIndex& f : master.m_arrFeatures) {
      const auto it = m_tieIndex.find(f.nValue);
      if (it == m_tieIndex.end()) continue;
      const CSIFTPoint& tp = m_r.m_tiePoints[it->second];
      const double distance = (tp.pt - in.master->GetN()).norm();
      // Beyond 25 base lengths the two viewing rays meet at no more than about 2.3 degrees, which
      // fixes depth poorly. With cameras 2 units apart, points over 50 units from the master are
      // left out, also from the mean distance.
      if (distance > 25.0 * base) continue;
      const CSIFTColl* a = nullptr;
      const CSIFTColl* b = nullptr;
      for (const CSIFTColl& c : tp.arrColl) {
        if (c.nImage == pair.firstImage && !a) a = &c;
        if (c.nImage == pair.secondImage && !b) b = &c;
      }
      if (!a || !b) continue;
      // Observations are measured from the image centre with y upward, pixels from the top left
      // corner with y downward: in a 4000 x 3000 image (100, 200) becomes (2100, 1300).
      in.correspondences.push_back({geometry::Point2(a->x + m_W / 2.0, m_H / 2.0 - a->y),
                                    geometry::Point2(b->x + m_W / 2.0, m_H / 2.0 - b->y)});
      sum += distance;
    }
    // Finding no correspondences is no failure here: the mean becomes 0 without a division by
    // zero, and the pair still goes to stereo.
    in.meanDistance = in.correspondences.empty() ? 0.0 : sum / double(in.correspondences.size());
    return true;
  }

  std::string MaskPath(int image) const {
    return (fs::path(m_r.m_strFolder) / "masks" / (m_doc.m_arrImages[image].GetName() + ".bmp")).string();
  }

  // Loads a mask on first use. The reference survives the loading of further masks, since std::map
  // does not move its elements, but not m_masks.clear().
  cv::Mat& Mask(int image) {
    auto it = m_masks.find(image);
    if (it == m_masks.end()) it = m_masks.emplace(image, LoadCoverageMask(MaskPath(image), m_gw, m_gh)).first;
    return it->second;
  }

  // Everything of pair k that depends on the pairs before it. False on abort.
  bool Commit(int k, PairStereoResult& stereo) {
    // Returning true means go on with the next pair, even if this one yields nothing; output that
    // cannot be written throws.
    const reco_pair& pair = m_r.m_pairs[k];
    const int m = pair.firstImage, s = pair.secondImage;
    CPixoltImage& master = m_doc.m_arrImages[m];
    // Masks are read afresh for a new pair, so changes count only once they are saved near the end
    // of Commit.
    m_masks.clear();
    const std::string processing = Format("processing image %s", master.GetName());
    process::LogMessage(processing);
    m_r.Progress(14 * k, processing);
    if (m_r.Aborted()) return false;
    // Tested again because the worker's early test may predate commits that made an image
    // unavailable.
    if (!m_available[m] || !m_available[s] || !master.m_pOrientation || !master.m_pOrientationT) return true;

    // Neighbours: images sharing more than 32 tie points with the master.
    std::vector<int> shared(m_doc.m_arrImages.size(), 0);
    for (const project::SIFTIndex& f : master.m_arrFeatures) {
      const auto it = m_tieIndex.find(f.nValue);
      if (it == m_tieIndex.end()) continue;
      for (const CSIFTColl& c : m_r.m_tiePoints[it->second].arrColl)
        if (c.nImage != m && c.nImage >= 0 && c.nImage < int(shared.size())) ++shared[c.nImage];
    }
    std::vector<int> neighbours;
    for (int i = 0; i < int(shared.size()); ++i)
      if (shared[i] > kNeighbourTiePoints) {
        // Loading the mask now puts it into m_masks, where add looks it up by operator[]; a
        // missing key would give an empty matrix there. It also brings the neighbour into the loop
        // that saves the masks.
        neighbours.push_back(i);
        Mask(i);
      }
    if (m_r.Aborted()) return false;

    char name[512];
    // Master index, master name, slave index, for example model_004_IMG-007. With both indices in
    // the name, a swapped pair gets a file of its own.
    std::snprintf(name, sizeof name, "model_%03d_%s-%03d", m, master.GetName().c_str(), s);
    const fs::path base = fs::path(m_r.m_strFolder) / "models" / name;
    const std::string vtpPath = base.string() + ".vtp";
    std::error_code ec;
    // The coverage of an existing model is already in the mask files, which are saved before the
    // model is written. The merge still picks the model up from the folder, although it is not
    // added to m_arrModelFiles.
    if (!m_r.m_bOverwrite && fs::exists(vtpPath, ec)) {
      process::LogMessage(Format("model %s skipped because already built", master.GetName()));
      return true;
    }
    m_doc.UnloadModel(vtpPath, false);
    if (stereo.status == PairStereoStatus::Aborted || m_r.Aborted()) return false;
    // Workers collect their messages in the result; writing them here keeps the log in pair order.
    for (const std::string& line : stereo.log) process::LogMessage(line);
    if (stereo.status != PairStereoStatus::Done) return true;
    m_r.Progress(14 * k + 10, processing);

    // The master's mask, closed a little so that small gaps of earlier pairs count as covered.
    cv::Mat& masterMask = Mask(m);
    // One iteration moves an edge by one cell, so two out and two back close gaps up to four cells
    // wide.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    cv::dilate(masterMask, masterMask, kernel, {-1, -1}, 2);
    cv::erode(masterMask, masterMask, kernel, {-1, -1}, 2);

    // Region filter on the pair's whole depth grid, then only the cells no earlier pair covered.
    cv::Mat depth = stereo.depth.clone();
    // A depth of 0 means no point. Masking before this filter would cut large regions into pieces
    // that it could then take for small ones.
    depth.setTo(0.0f, LargeRegions(depth, m_step) == 0);
    depth.setTo(0.0f, masterMask > kCoveredValue);
    m_r.Progress(14 * k + 11, processing);

    // Points of the master's uncovered cells, and the coverage they give every neighbour.
    const COrientation& mo = m_r.m_orientations[m];
    auto points = vtkSmartPointer<vtkPoints>::New();
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
    colours->SetName(kColourArrayName);
    colours->SetNumberOfComponents(3);
    // Colours arrive as BGR and are stored as RGB. The master is not among the neighbours, so the
    // cell loop below marks its mask separately.
    auto add = [&](const geometry::Point3& p, const cv::Vec3b& bgr) {
      const vtkIdType id = points->InsertNextPoint(p.x(), p.y(), p.z());
      cells->InsertNextCell(1, &id);
      const unsigned char rgb[3] = {bgr[2], bgr[1], bgr[0]};
      colours->InsertNextTypedTuple(rgb);
      for (int i : neighbours) {
        geometry::Point2 pix;
        if (!m_r.m_orientations[i].HasInterior() || !m_r.m_orientations[i].Pt3dToPix(p, pix)) continue;
        // Rounds to the nearest cell: at step 15, pixel 100 gives 6.67 and so cell 7. Hits on the
        // outermost ring of cells are ignored.
        const int cx = int(std::lround(pix.x() / m_step)), cy = int(std::lround(pix.y() / m_step));
        cv::Mat& mask = m_masks[i];
        if (cx >= 1 && cx < mask.cols - 1 && cy >= 1 && cy < mask.rows - 1) AddCoverageHit(mask, cx, cy);
      }
    };
    const int border = GridBorderCells(m_step);
    cv::Mat added = cv::Mat::zeros(m_gh, m_gw, CV_8UC1);
    for (int gy = border; gy <= m_gh - border - 1; ++gy) {
      for (int gx = border; gx <= m_gw - border - 1; ++gx) {
        const float t = depth.at<float>(gy, gx);
        if (t == 0.0f || masterMask.at<unsigned char>(gy, gx) > kCoveredValue) continue;
        // A cell is sampled at one pixel position: at step 15, cell 10 lies at 150.5.
        add(PointAtDistance(mo, geometry::Point2(gx * m_step + 0.5, gy * m_step + 0.5), t),
            stereo.colour.at<cv::Vec3b>(gy, gx));
        added.at<unsigned char>(gy, gx) = 1;
        AddCoverageHit(masterMask, gx, gy);
      }
      if (gy % 16 == 0 && m_r.Aborted()) return false;
    }
    // The points between cells go with their cell: kept where its point was.
    for (int k = 0; k < stereo.extra.rows; ++k) {
      const float* e = stereo.extra.ptr<float>(k);
      // Reverses the cell position above, rounding down: x = 158 at step 15 gives 157.5 / 15 =
      // 10.5, so the point belongs to cell 10.
      const int gx = int(std::floor((e[0] - 0.5f) / float(m_step)));
      const int gy = int(std::floor((e[1] - 0.5f) / float(m_step)));
      if (gx < 0 || gy < 0 || gx >= m_gw || gy >= m_gh || !added.at<unsigned char>(gy, gx)) continue;
      add(PointAtDistance(mo, geometry::Point2(e[0], e[1]), e[2]),
          cv::Vec3b(cv::saturate_cast<uchar>(e[3]), cv::saturate_cast<uchar>(e[4]),
                    cv::saturate_cast<uchar>(e[5])));
    }
    for (auto& [image, mask] : m_masks) {
      // Judged before the mask is shrunk below. The image then drops out of later pairs, both as
      // master and as slave.
      if (IsMostlyCovered(mask)) m_available[image] = 0;
      // One step out and two back pull the edge of a covered area in by one cell, so later pairs
      // may place points on that rim and their models overlap this one.
      cv::dilate(mask, mask, kernel, {-1, -1}, 1);
      cv::erode(mask, mask, kernel, {-1, -1}, 2);
      if (!SaveCoverageMask(MaskPath(image), mask))
        throw std::runtime_error("Cannot write the coverage mask " + MaskPath(image) +
                                 " (is the disk full?)");
    }
    // masterMask refers into this map and must not be used from here on.
    m_masks.clear();
    m_r.Progress(14 * k + 12, processing);
    if (m_r.Aborted()) return false;

    const vtkIdType n = points->GetNumberOfPoints();
    if (n < MinModelPoints(m_step)) {
      process::LogMessage("***IMAGE DISCARDED DUE TO LOW NUMBER OF GENERATED POINTS***");
      return true;
    }
    m_r.Progress(14 * k + 13, processing);
    vtkSmartPointer<vtkPolyData> model = vtkSmartPointer<vtkPolyData>::New();
    model->SetPoints(points);
    model->SetVerts(cells);
    model->GetPointData()->SetScalars(colours);
    // Measured on the first model to get this far and then kept; 0 stands for not yet known.
    // Neighbouring points lie m_step pixels apart, so a spacing of 0.30 at step 15 gives 0.02 per
    // pixel.
    if (m_r.m_dGroundStep == 0.0) m_r.m_dGroundStep = geometry::compute_ground_step(model) / m_step;
    m_r.m_nTotalPoints += n;
    if (m_r.Aborted()) return false;
    RemoveOutliers(model, true, 8.0 * m_r.m_dGroundStep);
    if (m_r.Aborted()) return false;

    // The camera centre is stored because the merge fuses models only if all of them record one.
    if (!geometry::WriteVtpPolyData(model, vtpPath, m_r.m_ptOffset, std::nullopt, mo.GetN(),
                                    geometry::VtpMatrix::From(Eigen::Matrix3d(mo.GetRotMat())))) {
      throw std::runtime_error("Cannot write the model " + vtpPath + " (is the disk full?)");
    }
    m_r.Progress(14 * k + 14, processing);
    if (m_r.Aborted()) return false;
    // Works on a copy, since m_orientations must stay in working coordinates for the pairs to
    // come; only the .est file gets the shifted centre.
    COrientation est = mo;
    est.SetN(geometry::Point3(mo.GetN() + m_r.m_ptOffset));
    if (!support::WriteTextFileAtomically(base.string() + ".jpg",
                                          std::string(stereo.masterJpeg.begin(), stereo.masterJpeg.end())) ||
        !COrientation::WriteINT(base.string() + ".int", *m_doc.m_pPassport) ||
        !est.WriteEST(base.string() + ".est"))
      throw std::runtime_error("Cannot write the files of the model " + vtpPath + " (is the disk full?)");

    master.m_strModelName = name;
    m_doc.UnloadModel(vtpPath, false);
    // Lists only models the document has loaded, for DiscardModels to unload before the merge.
    if (m_doc.LoadModel(vtpPath)) m_r.m_arrModelFiles.push_back(vtpPath);
    char line[256];
    std::snprintf(line, sizeof line, "%lld points added - totat number of points: %lld", (long long)n,
                  m_r.m_nTotalPoints);
    process::LogMessage(line);
    return true;
  }

  CMultiImageReconstruction& m_r;
  CPixoltDoc& m_doc;
  // m_W and m_H count pixels, m_gw and m_gh grid cells of m_step pixels.
  int m_W = 0, m_H = 0, m_step = 1, m_gw = 0, m_gh = 0;
  std::unordered_map<int, int> m_tieIndex;  // tie point id -> index in the source

  std::mutex m_mutex;  // guards m_available, m_results, m_committed
  // Serves both the wait for a result and the wait for the window, so notify_all is needed:
  // notify_one could wake a thread whose condition has not changed.
  std::condition_variable m_cv;
  std::vector<char> m_available;
  std::vector<std::optional<PairStereoResult>> m_results;
  int m_committed = 0;
  int m_lookahead = 1;
  std::atomic<int> m_next{0};
  // Atomic because running stereo polls it without holding the mutex.
  std::atomic<bool> m_stop{false};
  std::map<int, cv::Mat> m_masks;  // coverage masks of the pair being committed
};

ReconstructionStatus CMultiImageReconstruction::Run() {
  if (!m_options.Check()) return ReconstructionStatus::BadOptions;
  if (!m_pDoc || !m_pDoc->m_pPassport) return ReconstructionStatus::NoDocument;
  process::LogMessage("Start reconstruction");
  orientation::LoadTiePoints(*m_pDoc);
  if (m_pDoc->m_arrImages.size() < 3) {
    process::LogMessage("No enough images found! (at least 3 images are required)");
    return ReconstructionStatus::TooFewImages;
  }
  // PairLoop and the merge take the step from the document, not from the options, so it must be
  // stored first.
  m_pDoc->m_nStep = m_options.step;
  ReconstructionStatus status = Prepare();
  if (status != ReconstructionStatus::Completed) return status;
  PairLoop loop(*this);
  status = loop.Run();
  if (status != ReconstructionStatus::Completed) return status;
  return MergeAndFinalise();
}

}  // namespace reconstruction

}  // namespace pixolt
