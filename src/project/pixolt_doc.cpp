/*
 * Creates, opens, saves and closes a project, holding in memory what its file stores: the camera
 * passport's name, image records, origin, mean ground sample distance and micro flag. Both
 * creating and opening first set the document path, because the lock, the log file and the project
 * folder are derived from it, and then take the lock before touching the project file. Reading
 * goes through ReadArchiveFile, which turns an archive exception from Serialize or the legacy
 * reader into a message, a cleared project and a false result. Saving runs the same Serialize into
 * a memory buffer and replaces the file in one step.
 */
#include "project/pixolt_doc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <vtkActor.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include "geometry/archive.h"
#include "geometry/bundle_result.h"
#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "project/bundle_orientations.h"
#include "project/doc_host.h"
#include "project/image_import.h"
#include "project/project_info.h"
#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/profile_keys.h"
#include "support/project_lock.h"
#include "support/text_case.h"
#include "support/text_number.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;

// Set near the end of a successful new or open, so other components do not meet a half-read
// project. Closing, clearing and destroying a document reset it only while it still points to that
// document, which keeps a second document's entry intact.
CPixoltDoc* g_pCurrentDoc = nullptr;

namespace {

int ProfileInt(const support::ProfileKey& key) {
  // A stored text that is not a number falls back to the key's default, and a default that is no
  // number either gives 0.
  return support::StringToInt(support::GetProfileValue(key))
      .value_or(support::StringToInt(key.def).value_or(0));
}

// Highest project file version this build reads; it always writes kProjectVersion.
constexpr int kProjectVersion = 109;

// A project file that reads but must not be opened: its text is the whole reason.
class RefusedProject : public CArchiveException {
 public:
  using CArchiveException::CArchiveException;
};

// Names read from a project file are joined to the project folder; one that could lead out of
// it (or is no file name at all) refuses the project.
void CheckProjectFileName(const std::string& name, const char* what) {
  // Throws RefusedProject rather than the plain archive exception, so the user reads this sentence
  // as the reason and is not told that the file is damaged.
  if (support::IsPlainFileName(name)) return;
  throw RefusedProject(std::string("its ") + what + " \"" + support::PrintableName(name) +
                       "\" is not a file name inside the project folder");
}

// Rejects infinities as well as NaN; the plain archive exception makes ReadArchiveFile report a
// damaged file.
void CheckFinite(double value, const char* what) {
  if (!std::isfinite(value)) throw CArchiveException(std::string(what) + " is not a number");
}

}  // namespace

// The profile values replace the member initialisers of the header for these settings.
CPixoltDoc::CPixoltDoc() : m_pScene(std::make_unique<CScene>()) {
  m_bShowTextures = ProfileInt(support::keys::kTexturesShown);
  m_bShowBundleModel = ProfileInt(support::keys::kBundleModelShown);
  m_bShowCameraPositions = ProfileInt(support::keys::kCameraPositionsShown);
  m_nCameraRepresentation = ProfileInt(support::keys::kCameraPositionsRepresentation);
  m_nStep = ProfileInt(support::keys::kProcessStep);
  m_nLevel = ProfileInt(support::keys::kProcessLevel);
  process::ResetProcessReferenceTime();
}

// The explicit clearing of the models matters because m_pScene is declared after m_mapModels:
// members are destroyed in reverse order, so the scene would otherwise go first.
CPixoltDoc::~CPixoltDoc() {
  if (g_pCurrentDoc == this) g_pCurrentDoc = nullptr;
  process::ForgetLogFile(GetLogFilePath());
  // Models hold actors of the scene's renderer; let them go before the scene.
  m_mapModels.clear();
}

void CPixoltDoc::SetPathName(const std::string& path, bool addToRecent) {
  // Made absolute and normalised so that OnSaveDocument can compare paths as text. With "/home" as
  // the current folder, "work/../proj.pxo" becomes "/home/proj.pxo".
  m_strPathName = fs::absolute(path).lexically_normal().string();
  if (addToRecent) project::GetDocumentHost().AddRecentFile(m_strPathName);
}

std::string CPixoltDoc::GetLogFilePath() const {
  // Without this test an unnamed project would yield the bare name ".log".
  return m_strPathName.empty() ? std::string() : GetProjectFilePath("", "log");
}

std::string CPixoltDoc::GetTitle() const {
  return GetProjectName();
}

std::string CPixoltDoc::GetProjectFolder() const {
  return support::FolderOf(m_strPathName);
}

std::string CPixoltDoc::GetProjectName() const {
  return support::FileTitle(m_strPathName);
}

std::string CPixoltDoc::GetProjectFilePath(const std::string& suffix, const std::string& extension) const {
  // The folder brings its own trailing separator and the dot is added here, so pass the extension
  // without one: for "/data/proj.pxo", "_target" and "vtp" give "/data/proj_target.vtp".
  return GetProjectFolder() + GetProjectName() + suffix + "." + extension;
}

std::string CPixoltDoc::GetTargetModelPath() const {
  return GetProjectFilePath("_target", "vtp");
}

// Leaves the path, the lock and the last error alone. Serialize calls this and afterwards still
// resolves names against the project folder, and ReadArchiveFile calls it after storing its error
// text.
void CPixoltDoc::ClearProject() {
  m_nFileVersion = 0;
  m_strPassportFile.clear();
  m_pPassport.reset();
  m_pIdealPassport.reset();
  m_arrImages.clear();
  m_ptOrigin = geometry::Point3(0, 0, 0);
  if (g_pCurrentDoc == this) g_pCurrentDoc = nullptr;
  m_pReconstruction = nullptr;
  m_pScene->RemoveAllViewProps();
  m_pScene->Render();
  m_mapModels.clear();
}

void CPixoltDoc::MakeIdealPassport() {
  m_pIdealPassport.reset();
  if (!m_pPassport) return;
  // Works on a copy, so the distortion and other values of m_pPassport survive. Call this again
  // whenever m_pPassport is replaced, or the two no longer belong together.
  m_pIdealPassport = CCameraPassport::New(*m_pPassport);
  if (m_pIdealPassport) m_pIdealPassport->MakeIdeal();
}

// The previous passport is given up even when loading fails: m_pPassport is null after a false
// result.
bool CPixoltDoc::LoadPassport(const std::string& path) {
  m_pPassport = CCameraPassport::New(path);
  if (!m_pPassport) return false;
  MakeIdealPassport();
  return true;
}

// ---------------------------------------------------------------- new project

bool CPixoltDoc::OnNewDocument() {
  ClearProject();
  const std::string filePath = support::GetProfileValue(support::keys::kNewProjectFilePath);
  const std::string passportName = support::GetProfileValue(support::keys::kNewProjectCameraPassport);
  const std::string micro = support::GetProfileValue(support::keys::kNewProjectMicro);
  // The request is consumed before it is examined, so a creation that fails below is not repeated
  // by the next new document.
  support::WriteProfileValue(support::keys::kNewProjectFilePath, "");
  support::WriteProfileValue(support::keys::kNewProjectCameraPassport, "");
  support::WriteProfileValue(support::keys::kNewProjectMicro, "0");
  m_bMicroProject = support::StringToInt(micro).value_or(0) ? 1 : 0;

  if (filePath.empty() || passportName.empty()) return false;
  m_bUncleanRead = false;
  // The passport is a name inside the archive, never a path that leads out of it.
  if (fs::path(passportName).filename().string() != passportName) return false;
  const fs::path source = fs::path(passport::GetPassportArchiveFolder()) / passportName;
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return false;
  const fs::path projectFolder = fs::path(filePath).parent_path();
  const fs::path copy = projectFolder / passportName;
  // The error code overload reports failure without throwing. The project folder must exist by
  // now, since copying a file does not create folders; ValidateAndCreateProjectFolder makes it.
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    support::NoteWriteFailure(ec.value());
    m_strLastError = support::WriteFailureText(copy.string());
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    return false;
  }

  // Loaded from the copy and not from the archive, which proves that the file the project will
  // depend on is readable.
  m_pPassport = CCameraPassport::New(copy.string());
  if (!m_pPassport) {
    platform::GetPrompt().Message("Invalid camera passport", platform::Icon::Warning);
    return false;
  }
  if (m_bMicroProject) m_pPassport->MakeIdeal();
  MakeIdealPassport();

  m_strPassportFile = passportName;
  // Has to precede the next line: LockProject and DoFileSave both work on the stored path.
  SetPathName(filePath, true);
  if (!LockProject() || !DoFileSave()) return false;

  g_pCurrentDoc = this;
  process::LoadLogFile(GetLogFilePath());
  if (!project::WriteCreationInfo(*this) || !project::WriteImageCounts(*this)) {
    m_strLastError = support::WriteFailureText(project::GetProjectInfoPath(*this));
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    return false;
  }
  process::LogMessage("Project created");
  return true;
}

// ---------------------------------------------------------------- open

bool CPixoltDoc::LockProject() {
  std::string error;
  // Released before the new one is requested. The assignment alone would run Acquire while the old
  // lock is still held, and a document that locks the same path again could be stopped by itself.
  m_pLock.reset();
  m_pLock = CProjectLock::Acquire(m_strPathName, error);
  if (m_pLock) return true;
  m_strLastError = error;
  platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
  return false;
}

bool CPixoltDoc::OnOpenDocument(const std::string& path) {
  m_strLastError.clear();
  m_bUncleanRead = false;
  SetPathName(path, true);
  // Comes before the clean-up below, because temporary files in a project held by another program
  // may belong to a save that is still running.
  if (!LockProject()) return false;
  // Leftovers of a save that was killed halfway, in the folder and its own folders (models,
  // masks, bundle); the files themselves are whole.
  support::RemoveStaleTempFiles(GetProjectFolder());
  std::error_code ec;
  // Goes one level deep and skips symbolic links, so the clean-up does not follow a link out of
  // the project folder.
  for (fs::directory_iterator it(GetProjectFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_symlink(ec) && it->is_directory(ec)) support::RemoveStaleTempFiles(it->path().string());
  const bool legacy = support::EqualsNoCase(support::ExtensionOf(path), "check");
  const bool read = legacy ? ImportLegacyProject(m_strPathName) : ReadProjectFile(m_strPathName);
  // Reached by a file version below 100: the readers return early without an exception and without
  // a passport.
  if (read && !m_pPassport) {
    m_strLastError = "Unable to read \"" + path + "\": it names no camera passport.";
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
  }
  if (!read || !m_pPassport) {
    // From here on OnSaveDocument refuses to write to this path, and releasing the lock lets
    // another program open the project.
    m_bUncleanRead = true;
    m_pLock.reset();
    return false;
  }

  if (m_nFileVersion < 102) project::ReadBundleOrientations(*this, GetProjectFilePath("", "bro"));
  // Copies of an import that was killed before it saved them (their records were never written).
  if (const int leftovers = project::RemoveImportLeftovers(*this); leftovers > 0)
    process::LogMessage(std::to_string(leftovers) + " image copies of an interrupted import removed");

  m_bBusy = 1;
  LoadSceneAfterOpen();
  // A legacy import has changed the path to ".pxo" in memory only; this save creates that file.
  if (legacy && !DoFileSave()) {
    m_bBusy = 0;
    return false;
  }
  m_bBusy = 0;
  g_pCurrentDoc = this;
  process::LoadLogFile(GetLogFilePath());
  project::WriteImageCounts(*this);
  process::LogMessage("Project opened");
  return true;
}

void CPixoltDoc::ReadVersion(CArchive& ar) {
  m_nFileVersion = ar.ReadInt();
  // Versions from 110 to 999 are taken as coming from a newer program and get their own
  // explanation. Anything from 1000 up, or below zero, falls to the next check and counts as
  // damage.
  if (m_nFileVersion > kProjectVersion && m_nFileVersion < 1000)
    throw RefusedProject("it was made by a newer version of Pixolt (project file version " +
                         std::to_string(m_nFileVersion) + "; this version reads up to " +
                         std::to_string(kProjectVersion) + ")");
  if (m_nFileVersion > kProjectVersion || m_nFileVersion < 0)
    throw CArchiveException("unknown project file version " + std::to_string(m_nFileVersion));
}

void CPixoltDoc::LoadNamedPassport() {
  std::string passportPath = GetProjectFolder() + m_strPassportFile;
  // A name stored without an extension means a ".bcc" file: "cam" is looked up as "cam.bcc".
  if (support::ExtensionOf(m_strPassportFile).empty()) passportPath += ".bcc";
  if (!LoadPassport(passportPath)) {
    m_strLastError = "Invalid camera passport!";
    if (!passport::LastPassportProblem().empty())
      m_strLastError += "\n" + passport::LastPassportProblem() + ".";
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    // The message has been shown and m_strLastError is filled, which tells ReadArchiveFile not to
    // show a second one.
    throw CArchiveException(m_strLastError);
  }
}

bool CPixoltDoc::ReadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& read) {
  // Must start empty: the handler for damaged files below takes a non-empty text as a sign that
  // the user has already been told.
  m_strLastError.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m_strLastError = "Unable to open \"" + path + "\".";
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    return false;
  }
  // Reading the whole file first gives the archive its exact size, on which the BytesRemaining
  // checks of the record counts rest.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream stream(bytes);
  CArchive ar(stream, bytes.size());
  try {
    read(ar);
  } catch (const RefusedProject& e) {
    // This handler has to stand before the one for CArchiveException, the base class, which would
    // otherwise catch refusals too and call them damage.
    m_strLastError = "Unable to open \"" + path + "\": " + e.what() + ".";
    platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    ClearProject();
    return false;
  } catch (const CArchiveException& e) {
    // A failed passport load has already told the user; anything else is a damaged file.
    if (m_strLastError.empty()) {
      m_strLastError =
          "Unable to read \"" + path + "\": the project file is damaged or incomplete (" + e.what() + ").";
      platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
    }
    ClearProject();
    return false;
  }
  return true;
}

bool CPixoltDoc::ReadProjectFile(const std::string& path) {
  return ReadArchiveFile(path, [this](CArchive& ar) {
    Serialize(ar);
    // A record count patched smaller reads "cleanly" and would lose the rest at the next save.
    if (ar.BytesRemaining() != 0)
      throw CArchiveException(std::to_string(ar.BytesRemaining()) + " bytes after the last record");
  });
}

// ---------------------------------------------------------------- the project file

void CPixoltDoc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Taken from m_nVersion, whereas ReadVersion compares with kProjectVersion. Both are 109 and
    // must be raised together: writing 110 alone would make the program refuse its own files. The
    // order of the writes below is the order in which the reading half expects the fields.
    ar.WriteInt(m_nVersion);
    ar.WriteString(m_strPassportFile);
    ar.WriteInt(static_cast<std::int32_t>(m_arrImages.size()));
    for (auto& img : m_arrImages) img.Serialize(ar, m_nVersion);
    ar.WriteDouble(m_ptOrigin.x());
    ar.WriteDouble(m_ptOrigin.y());
    ar.WriteDouble(m_ptOrigin.z());
    ar.WriteDouble(m_dMeanGSD);
    ar.WriteInt(m_bMicroProject);
    return;
  }

  // Must run before ReadVersion, since it sets m_nFileVersion back to 0.
  ClearProject();
  ReadVersion(ar);
  if (m_nFileVersion < 100) return;

  m_strPassportFile = ar.ReadString();
  // Versions 107 and 108 carry the passport's values inside the project file, so their name is not
  // used to open a file here.
  if (m_nFileVersion != 107 && m_nFileVersion != 108)
    CheckProjectFileName(m_strPassportFile, "camera passport");
  const std::string folder = GetProjectFolder();
  if (m_nFileVersion != 107 && m_nFileVersion != 108) {
    LoadNamedPassport();
  } else {
    std::string found;
    // The search only decides which passport class reads the embedded values. The first extension
    // in this list with a match wins, so a ".cvc" file is preferred to a ".bcc" one.
    for (const char* ext : {"cvc", "bcc", "cvcc"}) {
      std::vector<std::string> names;
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && support::EqualsNoCase(support::ExtensionOf(it->path().string()), ext))
          names.push_back(it->path().string());
      }
      // Directory order is unspecified; sorting makes the choice the same on each run.
      std::sort(names.begin(), names.end());
      if (!names.empty()) {
        found = names.front();
        break;
      }
    }
    std::unique_ptr<CCameraPassport> passport;
    if (!found.empty()) {
      if (support::EqualsNoCase(support::ExtensionOf(found), "bcc")) {
        passport = std::make_unique<CBCCCameraPassport>();
      } else {
        passport = std::make_unique<CCVCCameraPassport>();
      }
    }
    if (!passport) {
      m_strLastError = "Invalida camera passport!";
      platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
      throw CArchiveException(m_strLastError);
    }
    // Reads from the project file; the file found in the folder is not opened.
    passport->Serialize(ar);
    m_pPassport = std::move(passport);
    MakeIdealPassport();
  }

  // With 30 bytes left, 15 records are accepted and 16 are refused. The bound is loose, as the
  // fields after the records count among the remaining bytes.
  const std::int32_t count = ar.ReadInt();
  // Every record takes at least two bytes, which bounds a damaged count before allocating.
  if (count < 0 || static_cast<std::uint64_t>(count) > ar.BytesRemaining() / 2)
    throw CArchiveException("invalid image count " + std::to_string(count));
  m_arrImages.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    CPixoltImage record(this, "");
    record.Serialize(ar, m_nFileVersion);
    // Checked before the record enters m_arrImages. An empty model name is allowed and skips its
    // check.
    CheckProjectFileName(record.m_strName, "image title");
    if (!record.m_strModelName.empty()) CheckProjectFileName(record.m_strModelName, "model name");
    m_arrImages[static_cast<std::size_t>(i)] = record;
  }
  // Fields were added at the end over time, so older files simply stop earlier. Below version 103
  // the origin stays at the zero point set by ClearProject.
  if (m_nFileVersion >= 103) {
    m_ptOrigin.x() = ar.ReadDouble();
    m_ptOrigin.y() = ar.ReadDouble();
    m_ptOrigin.z() = ar.ReadDouble();
    for (int k = 0; k < 3; ++k) CheckFinite(m_ptOrigin[k], "the origin");
  }
  if (m_nFileVersion >= 106) {
    m_dMeanGSD = ar.ReadDouble();
    // The finiteness test is needed beside the comparison, because NaN < 0.0 is false and would
    // pass.
    if (!std::isfinite(m_dMeanGSD) || m_dMeanGSD < 0.0)
      throw CArchiveException("the mean ground sample distance is out of range");
  }
  if (m_nFileVersion >= 108) m_bMicroProject = ar.ReadInt() != 0 ? 1 : 0;
}

bool CPixoltDoc::ImportLegacyProject(const std::string& path) {
  ClearProject();
  const bool read = ReadArchiveFile(path, [this](CArchive& ar) {
    ReadVersion(ar);
    if (m_nFileVersion < 100) return;
    m_strPassportFile = ar.ReadString();
    LoadNamedPassport();
    const std::int32_t count = ar.ReadInt();
    // Every record takes at least five bytes, which bounds a damaged count before allocating.
    if (count < 0 || static_cast<std::uint64_t>(count) > ar.BytesRemaining() / 5)
      throw CArchiveException("invalid image count " + std::to_string(count));
    for (std::int32_t i = 0; i < count; ++i) {
      CPixoltImage record(this, "");
      record.m_strName = ar.ReadString();
      CheckProjectFileName(record.m_strName, "image title");
      record.m_bOriented = ar.ReadInt() != 0 ? 1 : 0;
      // Legacy records hold just a title and an oriented flag, so the image path is worked out
      // from the title and the project folder.
      record.m_strPath = CPixoltImage::PathForTitle(GetProjectFolder(), record.m_strName);
      m_arrImages.push_back(record);
    }
  });
  if (!read) return false;
  // Later saves go to "proj.pxo" and leave "proj.check" as it was. The lock taken on opening was
  // for the old path, hence the second LockProject.
  SetPathName(GetProjectFolder() + GetProjectName() + ".pxo", true);
  return LockProject();
}

// ---------------------------------------------------------------- save

bool CPixoltDoc::OnSaveDocument(const std::string& path) {
  // Serialising into memory means that an exception halfway leaves the file on disk untouched.
  // From here a non-empty error text makes the remaining steps skip themselves.
  std::ostringstream out(std::ios::binary);
  CArchive ar(out);
  std::string error;
  // What a failed read left in memory is not the project: saving it would make the loss final.
  if (m_bUncleanRead && fs::absolute(path).lexically_normal().string() == m_strPathName)
    error = "The project \"" + path + "\" was not read completely; it is not saved over.";
  if (error.empty()) {
    try {
      Serialize(ar);
    } catch (const CArchiveException& e) {
      error = std::string("Unable to save the project: ") + e.what();
    }
  }
  // Written beside the project file and renamed over it: a failed save never destroys a project.
  if (error.empty() && !support::WriteTextFileAtomically(path, out.str()))
    error = support::WriteFailureText(path);
  if (error.empty()) return true;
  // Every caller's failure is shown here, once.
  m_strLastError = error;
  platform::GetPrompt().Message(m_strLastError, platform::Icon::Warning);
  return false;
}

bool CPixoltDoc::DoFileSave() {
  // A document without a path gives false with no message, unlike a failure inside OnSaveDocument.
  return !m_strPathName.empty() && OnSaveDocument(m_strPathName);
}

// Neither saves nor clears the project data; it detaches the document from the window, the log and
// the current-document pointer, and gives up the lock last.
void CPixoltDoc::OnCloseDocument() {
  project::GetDocumentHost().HideImagePreview();
  project::GetDocumentHost().SetStatusText(project::panes::ID_PANE_PROJECT, "");
  process::ForgetLogFile(GetLogFilePath());
  if (g_pCurrentDoc == this) g_pCurrentDoc = nullptr;
  m_pLock.reset();
}

// False for a project without images, as is the check for reconstructed ones below.
bool CPixoltDoc::HasOrientedImage() const {
  return std::any_of(m_arrImages.begin(), m_arrImages.end(),
                     [](const CPixoltImage& i) { return i.m_bOriented != 0; });
}

bool CPixoltDoc::HasReconstructedImage() const {
  return std::any_of(m_arrImages.begin(), m_arrImages.end(),
                     [](const CPixoltImage& i) { return i.IsReconstructed(); });
}

}  // namespace pixolt
