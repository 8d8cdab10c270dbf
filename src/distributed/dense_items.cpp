/*
 * Carries the stereo of one dense pair to a worker rank and back as bytes. On rank 0, Run packs
 * the input, waits in Call for a reply and unpacks it; on the worker, AnswerDensePair unpacks the
 * request, runs the stereo and packs the result. Values are read back in exactly the order they
 * were written, so a change to a Put sequence needs the same change in its Get counterpart.
 */
#include "distributed/dense_items.h"

#include <atomic>
#include <stdexcept>

#include "distributed/byte_pack.h"
#include "distributed/item_kinds.h"
#include "distributed/rank_farm.h"
#include "engine/engine_run.h"
#include "process/log.h"

namespace pixolt {

namespace distributed {

using namespace pixolt::reconstruction;
using engine::Format;

namespace {

void PutOrientation(Packer& p, const COrientation& o) {
  p.Put(std::int32_t(o.GetWidth())).Put(std::int32_t(o.GetHeight())).Put(o.GetFocalPixels());
  p.Put(o.GetPrincipalPoint().x()).Put(o.GetPrincipalPoint().y());
  p.Put(o.GetN().x()).Put(o.GetN().y()).Put(o.GetN().z()).Put(o.GetRotMatRows());
}

COrientation GetOrientation(Unpacker& u) {
  COrientation o;
  // Each value gets a statement of its own because C++ leaves the evaluation order of function
  // arguments open: Get calls inside SetInterior(...) could read the fields in another order.
  const auto width = u.Get<std::int32_t>();
  const auto height = u.Get<std::int32_t>();
  const auto focal = u.Get<double>();
  const auto ppx = u.Get<double>();
  const auto ppy = u.Get<double>();
  o.SetInterior(width, height, focal, ppx, ppy);
  const auto x = u.Get<double>();
  const auto y = u.Get<double>();
  const auto z = u.Get<double>();
  o.SetN(geometry::Point3(x, y, z));
  o.SetRotMatRows(u.Get<std::array<double, 9>>());
  return o;
}

void PutMat(Packer& p, const cv::Mat& m) {
  // A view into a larger image has gaps between its rows. The clone closes them, so that total() *
  // elemSize() bytes from `data` are exactly the pixels.
  const cv::Mat whole = m.isContinuous() ? m : m.clone();
  p.Put(std::int32_t(whole.rows)).Put(std::int32_t(whole.cols)).Put(std::int32_t(whole.type()));
  p.PutString(whole.empty()
                  ? std::string()
                  : std::string(reinterpret_cast<const char*>(whole.data), whole.total() * whole.elemSize()));
}

cv::Mat GetMat(Unpacker& u) {
  const auto rows = u.Get<std::int32_t>();
  const auto cols = u.Get<std::int32_t>();
  const auto type = u.Get<std::int32_t>();
  const std::string bytes = u.GetString();
  // No bytes stand for an empty image, whatever rows, cols and type say; depth, colour and extra
  // may each arrive that way.
  if (bytes.empty()) return cv::Mat();
  if (rows <= 0 || cols <= 0) throw std::runtime_error("malformed message");
  cv::Mat m(rows, cols, type);
  // Checked before the copy, which would otherwise run past the matrix. A 480 x 640 image of
  // 4-byte pixels needs exactly 1228800 bytes.
  if (m.total() * m.elemSize() != bytes.size()) throw std::runtime_error("malformed message");
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(m.data));
  return m;
}

PairStereoResult UnpackResult(const std::string& bytes) {
  Unpacker u(bytes);
  PairStereoResult r;
  r.status = PairStereoStatus(u.Get<std::uint8_t>());
  const auto lines = u.Get<std::uint64_t>();
  // A count larger than the message itself is refused before the loop starts.
  if (lines > bytes.size()) throw std::runtime_error("malformed message");
  for (std::uint64_t k = 0; k < lines; ++k) r.log.push_back(u.GetString());
  r.depth = GetMat(u);
  r.colour = GetMat(u);
  r.extra = GetMat(u);
  r.masterJpeg = u.GetVector<unsigned char>();
  return r;
}

}  // namespace

// Both orientation pointers are dereferenced here, so neither may be null.
std::string PackDensePair(const PairStereoInput& in) {
  Packer p;
  p.PutString(in.masterImagePath).PutString(in.slaveImagePath).PutString(in.slaveTitle);
  p.Put(std::int32_t(in.width)).Put(std::int32_t(in.height)).Put(in.scale).Put(std::int32_t(in.step));
  PutOrientation(p, *in.master);
  PutOrientation(p, *in.slave);
  p.Put(std::uint64_t(in.correspondences.size()));
  for (const PairCorrespondence& c : in.correspondences)
    p.Put(c.master.x()).Put(c.master.y()).Put(c.slave.x()).Put(c.slave.y());
  p.Put(in.meanDistance);
  return p.Take();
}

PairStereoInput UnpackDensePair(const std::string& request, std::array<COrientation, 2>& orientations) {
  Unpacker u(request);
  PairStereoInput in;
  in.masterImagePath = u.GetString();
  in.slaveImagePath = u.GetString();
  in.slaveTitle = u.GetString();
  in.width = u.Get<std::int32_t>();
  in.height = u.Get<std::int32_t>();
  in.scale = u.Get<double>();
  in.step = u.Get<std::int32_t>();
  orientations[0] = GetOrientation(u);
  orientations[1] = GetOrientation(u);
  // These point into the caller's array, which has to outlive the returned input and stay
  // unchanged while it is in use.
  in.master = &orientations[0];
  in.slave = &orientations[1];
  const auto n = u.Get<std::uint64_t>();
  // A correspondence is four doubles, 32 bytes. A request of 1000 bytes can hold at most 31, so a
  // count of 32 is refused before resize allocates for it.
  if (n > request.size() / 32) throw std::runtime_error("malformed message");
  in.correspondences.resize(n);
  for (PairCorrespondence& c : in.correspondences) {
    const auto mx = u.Get<double>();
    const auto my = u.Get<double>();
    const auto sx = u.Get<double>();
    const auto sy = u.Get<double>();
    c.master = geometry::Point2(mx, my);
    c.slave = geometry::Point2(sx, sy);
  }
  in.meanDistance = u.Get<double>();
  return in;
}

int ClusterPairStereo::PairsAtOnce() const {
  // With 3 ranks and 2 pairs per rank this is 4; a job of one rank gives 0, raised to 1.
  return std::max(1, (Ranks() - 1) * m_nPairsPerRank);
}

PairStereoResult ClusterPairStereo::Run(const PairStereoInput& in, const std::function<bool()>& aborted) {
  PairStereoResult result;
  // Stays the answer when the run is stopped, when Call throws and when the reply cannot be
  // unpacked: the caller sees the same status for all three.
  result.status = PairStereoStatus::Aborted;
  static std::atomic<bool> started{false};
  if (!started.exchange(true))
    process::LogMessage(Format("Dense pairs on %d ranks (%d in the job), %d pairs at once", Ranks() - 1,
                               Ranks(), PairsAtOnce()));
  try {
    int rank = 0;
    const auto reply = Call(kDensePair, m_nPairsPerRank, PackDensePair(in), aborted, &rank);
    if (reply) {
      result = UnpackResult(*reply);
      // Logged with the pair's own lines, in pair order.
      result.log.push_back(Format("stereo of the pair with %s on rank %d", in.slaveTitle.c_str(), rank));
    }
  } catch (const std::exception& e) {
    // Said once: the other pairs in flight fail alike.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) process::LogMessage(std::string("Cluster run stopped: ") + e.what());
  }
  // Taking the list empties it, so a lost rank is logged by one of the concurrent Run calls, not
  // by each.
  for (const std::string& lost : TakeRanksLost())
    process::LogMessage("Cluster run: " + lost + "; the others take its pairs");
  return result;
}

std::string AnswerDensePair(const std::string& request) {
  std::array<COrientation, 2> orientations;
  const PairStereoInput in = UnpackDensePair(request, orientations);
  // The worker never aborts a pair: one that rank 0 has cancelled still runs to its end, and its
  // reply then frees the slot.
  const PairStereoResult r = RunPairStereo(in, [] { return false; });
  Packer p;
  p.Put(std::uint8_t(r.status)).Put(std::uint64_t(r.log.size()));
  for (const std::string& line : r.log) p.PutString(line);
  PutMat(p, r.depth);
  PutMat(p, r.colour);
  PutMat(p, r.extra);
  p.PutVector(r.masterJpeg);
  return p.Take();
}

}  // namespace distributed

}  // namespace pixolt
