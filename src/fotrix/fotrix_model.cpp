/*
 * Turns a FotrixModel into a single block of bytes and back, and finds such files in a folder.
 * Writing goes through SerializeFotrixModel, which appends a checksum over all that precedes it;
 * reading goes through ParseFotrixBytes, which checks each size before allocating and fills the
 * caller's model only at the very end. The field order exists twice, in these two functions, and
 * must be changed in both together, with the format version in mind.
 */
#include "fotrix/fotrix_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace fotrix {

namespace fs = std::filesystem;

namespace {

// The closing CR LF is altered by newline conversion, so a copy damaged that way already fails the
// signature test.
constexpr char kMagic[8] = {'P', 'X', 'F', 'R', 'I', 'X', '\r', '\n'};
// The limit binds both sides: the writer cuts longer text to this many bytes, and the reader calls
// a greater length corrupt.
constexpr std::uint32_t kMaxText = 4096;
constexpr int kMaxRaster = 100000;
// Keeps a hostile count from asking for more memory than any real model needs.
constexpr std::uint64_t kMaxPhotoBytes = 1ull << 30;
constexpr std::uint64_t kMaxPoints = 200'000'000ull;
// Size in the file, 24 bytes of position and 3 of colour. It is not sizeof(FotrixPoint), which may
// include padding.
constexpr std::size_t kPointBytes = 3 * sizeof(double) + 3;

class Writer {
 public:
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + n);
  }
  template <class T>
  void Value(T v) {
    // The format is little-endian, as is every machine this program is built for.
    static_assert(std::endian::native == std::endian::little);
    Bytes(&v, sizeof v);
  }
  void Text(const std::string& s) {
    Value<std::uint32_t>(static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), kMaxText)));
    Bytes(s.data(), std::min<std::size_t>(s.size(), kMaxText));
  }
  void Point(const Eigen::Vector3d& p) {
    for (int i = 0; i < 3; ++i) Value<double>(p[i]);
  }
  std::vector<std::uint8_t>& Out() { return m_out; }

 private:
  std::vector<std::uint8_t> m_out;
};

// Reads forward through a buffer it does not own, which must outlive it. m_at never passes m_size,
// and a failed read moves nothing.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Bytes(void* out, std::size_t n) {
    // Comparing with the rest cannot wrap, whereas m_at + n could for a huge n.
    if (n > m_size - m_at) return false;
    if (n) std::memcpy(out, m_data + m_at, n);
    m_at += n;
    return true;
  }
  template <class T>
  bool Value(T& v) {
    return Bytes(&v, sizeof v);
  }
  std::size_t Remaining() const { return m_size - m_at; }
  std::size_t Position() const { return m_at; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// Reads a value that must be finite; `status` tells truncation apart from a bad value.
bool Finite(Reader& in, double& v, FotrixReadStatus& status) {
  if (!in.Value(v)) {
    status = FotrixReadStatus::Truncated;
    return false;
  }
  if (!std::isfinite(v)) {
    status = FotrixReadStatus::Corrupt;
    return false;
  }
  return true;
}

bool FinitePoint(Reader& in, geometry::Point3& p, FotrixReadStatus& status) {
  for (int i = 0; i < 3; ++i)
    if (!Finite(in, p[i], status)) return false;
  return true;
}

bool Text(Reader& in, std::string& s, FotrixReadStatus& status) {
  std::uint32_t n = 0;
  if (!in.Value(n)) {
    status = FotrixReadStatus::Truncated;
    return false;
  }
  if (n > kMaxText) {
    status = FotrixReadStatus::Corrupt;
    return false;
  }
  s.resize(n);
  if (!in.Bytes(s.data(), n)) {
    status = FotrixReadStatus::Truncated;
    return false;
  }
  return true;
}

}  // namespace

// The common reflected CRC-32, as used by zlib and PNG, one table lookup per byte. The table is
// built on the first call; empty input gives 0.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> SerializeFotrixModel(const FotrixModel& model) {
  Writer out;
  out.Bytes(kMagic, sizeof kMagic);
  out.Value<std::uint32_t>(kFormatVersion);
  out.Text(model.projectName);
  out.Text(model.imageTitle);
  out.Text(model.modelTitle);
  out.Point(model.origin);
  const COrientation& o = model.orientation;
  out.Value<std::int32_t>(o.GetWidth());
  out.Value<std::int32_t>(o.GetHeight());
  out.Value<double>(o.GetFocalPixels());
  out.Value<double>(o.GetPrincipalPoint().x());
  out.Value<double>(o.GetPrincipalPoint().y());
  out.Point(o.GetN());
  for (double v : o.GetRotMatRows()) out.Value<double>(v);
  out.Value<std::uint32_t>(model.photoEncoding);
  out.Value<std::uint64_t>(model.photo.size());
  out.Bytes(model.photo.data(), model.photo.size());
  out.Value<std::uint64_t>(model.points.size());
  // All positions come first, then all colours, so the two cannot be merged into one loop without
  // changing the format.
  for (const FotrixPoint& p : model.points) out.Point(p.position);
  for (const FotrixPoint& p : model.points) out.Bytes(p.rgb, 3);
  // Computed before it is appended, so the checksum does not cover itself.
  const std::uint32_t crc = Crc32(out.Out().data(), out.Out().size());
  out.Value<std::uint32_t>(crc);
  // Out returns a reference, so without the move the whole buffer would be copied.
  return std::move(out.Out());
}

FotrixReadStatus ParseFotrixBytes(const std::uint8_t* data, std::size_t size, FotrixModel& model,
                                  bool verifyChecksum) {
  // A null pointer with size 0 passes here and ends as NotFotrix, since the signature cannot be
  // read.
  if (!data && size) return FotrixReadStatus::CannotOpen;
  Reader in(data, size);
  char magic[sizeof kMagic];
  if (!in.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    return FotrixReadStatus::NotFotrix;
  std::uint32_t version = 0;
  if (!in.Value(version)) return FotrixReadStatus::Truncated;
  // Tested before any other field, because a later version may lay out the rest differently.
  if (version > kFormatVersion) return FotrixReadStatus::NewerVersion;
  if (version < 1) return FotrixReadStatus::Corrupt;

  FotrixModel m;
  FotrixReadStatus status = FotrixReadStatus::Ok;
  if (!Text(in, m.projectName, status) || !Text(in, m.imageTitle, status) ||
      !Text(in, m.modelTitle, status) || !FinitePoint(in, m.origin, status))
    return status;
  std::int32_t width = 0, height = 0;
  if (!in.Value(width) || !in.Value(height)) return FotrixReadStatus::Truncated;
  double focal = 0.0, ppx = 0.0, ppy = 0.0;
  if (!Finite(in, focal, status) || !Finite(in, ppx, status) || !Finite(in, ppy, status)) return status;
  // The upper bound applies to each side separately.
  if (width < 1 || height < 1 || width > kMaxRaster || height > kMaxRaster || !(focal > 0.0))
    return FotrixReadStatus::Corrupt;
  m.orientation.SetInterior(width, height, focal, ppx, ppy);
  geometry::Point3 centre;
  if (!FinitePoint(in, centre, status)) return status;
  m.orientation.SetN(centre);
  std::array<double, 9> rows{};
  for (double& v : rows)
    if (!Finite(in, v, status)) return status;
  m.orientation.SetRotMatRows(rows);

  std::uint64_t photoBytes = 0;
  if (!in.Value(m.photoEncoding) || !in.Value(photoBytes)) return FotrixReadStatus::Truncated;
  if (m.photoEncoding != kPhotoJpeg || photoBytes > kMaxPhotoBytes) return FotrixReadStatus::Corrupt;
  // The size must be compared with the bytes left before resize, so that a short file cannot cause
  // a large allocation. It also means the read below cannot fail.
  if (photoBytes > in.Remaining()) return FotrixReadStatus::Truncated;
  m.photo.resize(photoBytes);
  in.Bytes(m.photo.data(), photoBytes);

  std::uint64_t count = 0;
  if (!in.Value(count)) return FotrixReadStatus::Truncated;
  if (count > kMaxPoints) return FotrixReadStatus::Corrupt;
  // Ten points need 270 bytes. The count limit above must come first: it keeps the product at or
  // below 5.4e9, far from overflow in 64 bits. With this check passed, the colours are known to be
  // present after the positions.
  if (count * kPointBytes > in.Remaining()) return FotrixReadStatus::Truncated;
  m.points.resize(count);
  for (FotrixPoint& p : m.points)
    if (!FinitePoint(in, p.position, status)) return status;
  for (FotrixPoint& p : m.points) in.Bytes(p.rgb, 3);

  // Taken before the checksum is read, so that it marks the end of the bytes the checksum covers.
  const std::size_t covered = in.Position();
  std::uint32_t crc = 0;
  if (!in.Value(crc)) return FotrixReadStatus::Truncated;
  // The checksum must be the last thing in the file; extra bytes behind it count as damage.
  if (in.Remaining() != 0) return FotrixReadStatus::Corrupt;
  if (verifyChecksum && crc != Crc32(data, covered)) return FotrixReadStatus::Corrupt;
  // Parsing worked on a local model, so on every earlier return the caller's model is unchanged.
  model = std::move(m);
  return FotrixReadStatus::Ok;
}

bool WriteFotrixModel(const std::string& path, const FotrixModel& model) {
  const std::vector<std::uint8_t> bytes = SerializeFotrixModel(model);
  return support::WriteTextFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

FotrixReadStatus ReadFotrixModel(const std::string& path, FotrixModel& model) {
  std::error_code ec;
  // The error_code form reports a missing path without throwing; a directory is turned away here
  // too.
  if (!fs::is_regular_file(path, ec)) return FotrixReadStatus::CannotOpen;
  std::ifstream in(path, std::ios::binary);
  if (!in) return FotrixReadStatus::CannotOpen;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return FotrixReadStatus::CannotOpen;
  return ParseFotrixBytes(bytes.data(), bytes.size(), model);
}

std::string FotrixReadMessage(FotrixReadStatus status, const std::string& path) {
  const std::string name =
      "The Fotrix model \"" + support::PrintableName(fs::path(path).filename().string()) + "\"";
  switch (status) {
    case FotrixReadStatus::Ok:
      return {};
    case FotrixReadStatus::CannotOpen:
      return name + " cannot be opened.";
    case FotrixReadStatus::NotFotrix:
      return name + " is not a Fotrix model.";
    case FotrixReadStatus::NewerVersion:
      return name + " was written by a newer version of Pixolt.";
    case FotrixReadStatus::Truncated:
      return name + " is truncated.";
    case FotrixReadStatus::Corrupt:
      return name + " is damaged.";
  }
  // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new status has no message.
  return name + " cannot be read.";
}

bool IsFotrixFileName(const std::string& fileName) {
  // The extension is compared without regard to case, and names starting with a dot are refused.
  // The stem test must precede front(), which is undefined on an empty name.
  return support::EqualsNoCase(support::ExtensionOf(fileName), kExtension) &&
         !fs::path(fileName).stem().empty() && fileName.front() != '.';
}

std::vector<std::string> ListFotrixFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // Errors end the loop without a report: a folder that cannot be opened gives an empty list, and
  // a failure midway gives the files found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && IsFotrixFileName(it->path().filename().string()))
      files.push_back(it->path().string());
  }
  // Directory order is unspecified, so sorting makes the list repeatable; the comparison is
  // case-sensitive.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fotrix

}  // namespace pixolt
