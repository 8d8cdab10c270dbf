/*
 * Spreads feature detection and pair matching over the worker ranks. On rank 0, FindFeatures and
 * MatchPairs build the requests, pass them to Farm and turn the replies into files or match lists;
 * on a worker, AnswerEngineItem picks the function that does the item. Images and key files travel
 * as paths, so the workers must reach them under the same names as rank 0, while features and
 * matches come back inside the replies.
 */
#include "distributed/engine_items.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>

#include "distributed/byte_pack.h"
#include "distributed/item_kinds.h"
#include "distributed/rank_farm.h"
#include "engine/image_reader.h"

namespace pixolt {

namespace distributed {

using namespace pixolt::engine;

namespace {

void PutFeatures(Packer& p, const FeatureSet& f) {
  p.Put(std::int32_t(f.width)).Put(std::int32_t(f.height)).Put(f.scale);
  p.PutVector(f.keys).PutVector(f.descriptors);
}

FeatureSet GetFeatures(Unpacker& u) {
  FeatureSet f;
  f.width = u.Get<std::int32_t>();
  f.height = u.Get<std::int32_t>();
  f.scale = u.Get<float>();
  f.keys = u.GetVector<Keypoint>();
  f.descriptors = u.GetVector<std::uint8_t>();
  return f;
}

// "rank 1: 6, rank 2: 5" for the log.
std::string Spread(const std::vector<int>& itemsByRank) {
  std::string text;
  // Starts at 1 because slot 0 belongs to rank 0, which hands items out and works on none.
  for (std::size_t rank = 1; rank < itemsByRank.size(); ++rank)
    text += (text.empty() ? "rank " : ", rank ") + std::to_string(rank) + ": " +
            std::to_string(itemsByRank[rank]);
  return text;
}

std::string DetectFeaturesItem(Unpacker& u) {
  const auto maxPixels = u.Get<long long>();
  const auto options = u.Get<DetectorOptions>();
  const std::string image = u.GetString();
  Packer p;
  ReducedImage reduced;
  if (image.empty() || !ReadReducedImage(image, maxPixels, reduced)) {
    // A reply of this single 0 byte says that the image could not be read. It is an ordinary
    // answer, so the farm goes on with the other images, whereas an exception would end the whole
    // run.
    p.Put(std::uint8_t(0));
    return p.Take();
  }
  FeatureSet features;
  std::vector<Rgb> colours;
  DetectFeatures(reduced, options, features, colours);
  p.Put(std::uint8_t(1));
  PutFeatures(p, features);
  p.PutVector(colours);
  return p.Take();
}

// The feature sets a worker has read, kept while their files stay as they were: the blocks of
// one matching share most of their images.
class FeatureCache {
 public:
  // Puts the set of `path` into `slot` (empty when the file cannot be read); Give back after use.
  void Lend(const std::string& path, FeatureSet& slot) {
    namespace fs = std::filesystem;
    // With an error code these calls do not throw for a missing file; they return fixed values
    // that still serve as a stamp.
    std::error_code ec;
    const std::pair<long long, std::uintmax_t> stamp(fs::last_write_time(path, ec).time_since_epoch().count(),
                                                     fs::file_size(path, ec));
    auto it = m_sets.find(path);
    if (it == m_sets.end() || it->second.stamp != stamp) {
      Entry entry;
      entry.stamp = stamp;
      // An unreadable file is remembered as an empty set, so it is not read again until its time
      // or size changes.
      if (!ReadKeyFile(path, entry.features)) entry.features = FeatureSet();
      if (it != m_sets.end()) m_bytes -= Bytes(it->second.features);
      m_bytes += Bytes(entry.features);
      it = m_sets.insert_or_assign(path, std::move(entry)).first;
    }
    // Moves the set out without copying it. Until Give swaps it back, the entry holds what the
    // slot held before.
    std::swap(slot, it->second.features);
  }
  void Give(const std::string& path, FeatureSet& slot) {
    std::swap(slot, m_sets.at(path).features);
    // A worker keeps at most a few gigabytes of descriptors; past that it starts afresh.
    if (m_bytes > kBudget) Clear();
  }

 private:
  // The cast comes before the shift because 3 << 30 does not fit a 32-bit int.
  static constexpr std::size_t kBudget = std::size_t(3) << 30;
  struct Entry {
    std::pair<long long, std::uintmax_t> stamp;
    FeatureSet features;
  };
  static std::size_t Bytes(const FeatureSet& f) {
    return f.keys.size() * sizeof(Keypoint) + f.descriptors.size();
  }
  void Clear() {
    m_sets.clear();
    m_bytes = 0;
  }
  std::map<std::string, Entry> m_sets;
  std::size_t m_bytes = 0;
};

std::string MatchBlockItem(Unpacker& u, int threads) {
  // One block at a time per worker (the next one waits here), each on all its threads.
  static std::mutex one;
  const std::lock_guard lock(one);
  // Lives as long as the process, so later blocks find the sets that earlier ones read. It has no
  // lock of its own and relies on the one above.
  static FeatureCache cache;
  auto options = u.Get<MatchOptions>();
  const auto images = u.Get<std::int32_t>();
  const auto candidates = u.GetPairs();
  const auto used = u.GetVector<std::int32_t>();
  std::vector<std::string> paths(used.size());
  for (std::string& path : paths) path = u.GetString();
  // Sized for the whole image list, so the candidates' indices work as they are; images outside
  // `used` keep an empty set.
  std::vector<FeatureSet> features(std::size_t(std::max(0, images)));
  for (std::size_t k = 0; k < used.size(); ++k) {
    if (used[k] < 0 || used[k] >= images) throw std::runtime_error("malformed message");
    cache.Lend(paths[k], features[std::size_t(used[k])]);
  }
  for (const auto& [i, j] : candidates)
    if (i < 0 || j < 0 || i >= images || j >= images) throw std::runtime_error("malformed message");
  // Replaces the thread count that came from rank 0 with this worker's own.
  options.threads = ResolveThreads(threads);
  const RunControl run(nullptr, {}, nullptr, options.threads);
  std::vector<PairMatches> found;
  MatchPairs(features, candidates, options, run, found);
  for (std::size_t k = 0; k < used.size(); ++k) cache.Give(paths[k], features[std::size_t(used[k])]);
  Packer p;
  p.Put(std::uint64_t(found.size()));
  for (const PairMatches& m : found) p.Put(std::int32_t(m.i)).Put(std::int32_t(m.j)).PutPairs(m.matches);
  return p.Take();
}

// Feature files rank 0 writes at once.
constexpr std::ptrdiff_t kWritersAtOnce = 8;

// The ranks that work, for the log: "ranks 1-2 (3 in the job)".
std::string Workers() {
  const int ranks = Ranks();
  return (ranks == 2 ? "rank 1" : "ranks 1-" + std::to_string(ranks - 1)) + " (" + std::to_string(ranks) +
         " in the job)";
}

}  // namespace

bool ClusterStages::Finished(const FarmResult& farm, const char* items) const {
  for (const std::string& lost : TakeRanksLost())
    m_log("Cluster run: " + lost + "; the others take its items");
  // A run that was stopped on request is neither ok nor has an error, so it gets no line here.
  if (farm.ok)
    m_log(std::string(items) + " per rank: " + Spread(farm.itemsByRank));
  else if (!farm.error.empty())
    m_log("Cluster run stopped: " + farm.error);
  return farm.ok;
}

int MatchBlockSize(int pairs, int workers) {
  // Aims at eight blocks per worker. With 2 workers, 1000 pairs give 1000 / 16 = 62 per block, 10
  // pairs give 0, raised to 1, and 100000 give 6250, cut to 256.
  return std::clamp(pairs / std::max(1, 8 * workers), 1, 256);
}

// `counts` must already have an entry for each image, since results are stored by index and the
// vector is not resized here.
bool ClusterStages::FindFeatures(const std::vector<std::string>& images, long long maxPixels,
                                 const DetectorOptions& options, int imagesAtOnce, const RunControl& run,
                                 const std::function<void(int)>& done, std::vector<int>& counts) {
  std::vector<std::string> requests(images.size());
  for (std::size_t i = 0; i < images.size(); ++i)
    requests[i] = Packer().Put(maxPixels).Put(options).PutString(images[i]).Take();
  m_log(Format("Finding the features of %d images on ", int(images.size())) + Workers());
  std::vector<std::string> replies;
  // The files are written beside the hand-out, a few at once (each ends in a sync), so that no
  // rank waits for the writes of the others' images.
  std::counting_semaphore<> writers(kWritersAtOnce);
  std::vector<std::future<void>> writes;
  // Runs on the writer threads, several at once. Each call touches only its own entry of `counts`,
  // but `done` is shared, so it must bear concurrent calls.
  auto write = [&](int i, const std::string& reply) {
    Unpacker u(reply);
    // Stays -1 when the image could not be read or either of its two files could not be written; 0
    // means an image without features.
    counts[std::size_t(i)] = -1;
    if (u.Get<std::uint8_t>() != 0) {
      const FeatureSet features = GetFeatures(u);
      const auto colours = u.GetVector<Rgb>();
      if (WriteKeyFile(ReplaceExtension(images[std::size_t(i)], "key"), features) &&
          WriteRgbFile(ReplaceExtension(images[std::size_t(i)], "keyRGB"), colours))
        counts[std::size_t(i)] = int(features.keys.size());
    }
    done(i);
  };
  FarmResult farm;
  try {
    // One image more than a rank detects at once waits there, so it never idles for the next.
    farm = Farm(
        kFeatures, imagesAtOnce + 1, requests, replies,
        [&](int i) {
          // Waits in the farm's own loop while eight writes are open, which limits the threads
          // started. The matching release happens in the task.
          writers.acquire();
          writes.push_back(std::async(std::launch::async, [&, i, reply = std::move(replies[std::size_t(i)])] {
            // Gives the permit back even when write throws; a lost permit would in time block
            // acquire for good.
            struct Release {
              std::counting_semaphore<>& s;
              ~Release() { s.release(); }
            } release{writers};
            write(i, reply);
          }));
        },
        [&] { return run.Aborted(); });
  } catch (...) {
    // The tasks use `write` and other locals by reference, so they must end before the stack
    // unwinds. Unlike get, wait does not throw a task's own exception over this one.
    for (auto& w : writes) w.wait();
    throw;
  }
  // The farm ends with its last reply, not its last write, so `counts` is complete only after
  // these. get also passes on what a write threw.
  for (auto& w : writes) w.get();
  return Finished(farm, "Images");
}

bool ClusterStages::MatchPairs(const std::vector<std::string>& keyFiles,
                               const std::vector<std::pair<int, int>>& candidates,
                               const MatchOptions& options, const RunControl& run,
                               std::vector<PairMatches>& out) {
  const int n = int(candidates.size());
  const int block = MatchBlockSize(n, Ranks() - 1);
  std::vector<std::string> requests;
  // For 1000 pairs in blocks of 62 this makes 17 requests, the last with 8 pairs.
  for (int begin = 0; begin < n; begin += block) {
    const int end = std::min(n, begin + block);
    const std::vector<std::pair<int, int>> pairs(candidates.begin() + begin, candidates.begin() + end);
    std::vector<std::int32_t> used;
    for (const auto& [i, j] : pairs) used.insert(used.end(), {i, j});
    std::sort(used.begin(), used.end());
    // Pairs (0,1) and (0,2) leave 0, 1, 2: each image is named once, so the worker lends each set
    // once per block.
    used.erase(std::unique(used.begin(), used.end()), used.end());
    Packer p;
    // The pairs keep their indices into the full `keyFiles`, whose size goes along as the bound
    // the worker checks them against. MatchBlockItem reads these fields in the same order.
    p.Put(options).Put(std::int32_t(keyFiles.size())).PutPairs(pairs).PutVector(used);
    for (const std::int32_t i : used) p.PutString(keyFiles[std::size_t(i)]);
    requests.push_back(p.Take());
  }
  m_log(Format("Matching %d image pairs in %d blocks on ", n, int(requests.size())) + Workers());
  std::vector<std::string> replies;
  int pairsDone = 0;
  // Two blocks per rank: the next one is there when a rank finishes.
  const FarmResult farm = Farm(
      kMatches, 2, requests, replies,
      [&](int b) {
        // The last block may be short: with 1000 pairs in blocks of 62, block 16 adds 1000 - 992 =
        // 8. Farm calls this on the calling thread, so the counter needs no lock.
        pairsDone += std::min(block, n - b * block);
        run.Step(double(pairsDone) / std::max(1, n), "matching features");
      },
      [&] { return run.Aborted(); });
  // Returns before `out` is cleared, so a stopped or failed run leaves the caller's list as it
  // was.
  if (!Finished(farm, "Match blocks")) return false;
  // Blocks in their order, pairs in theirs: the pairs of a one-process matching, in its order.
  out.clear();
  for (const std::string& reply : replies) {
    Unpacker u(reply);
    const auto found = u.Get<std::uint64_t>();
    for (std::uint64_t k = 0; k < found; ++k) {
      PairMatches m;
      m.i = u.Get<std::int32_t>();
      m.j = u.Get<std::int32_t>();
      m.matches = u.GetPairs();
      out.push_back(std::move(m));
    }
  }
  return true;
}

std::string AnswerEngineItem(std::uint8_t kind, const std::string& request, int threads) {
  Unpacker u(request);
  switch (kind) {
    case kFeatures:
      return DetectFeaturesItem(u);
    case kMatches:
      return MatchBlockItem(u, threads);
    // kDensePair ends here too, as its requests are answered by AnswerDensePair.
    default:
      throw std::runtime_error("unknown item kind " + std::to_string(int(kind)));
  }
}

}  // namespace distributed

}  // namespace pixolt
