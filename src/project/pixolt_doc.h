#pragma once
// The project: one camera, one folder, one file.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "geometry/math_types.h"
#include "geometry/tie_point.h"
#include "passport/camera_passport.h"
#include "project/pixolt_image.h"

class vtkPolyData;

namespace pixolt {

class CArchive;
class CProjectLock;
class CVTKModel;
namespace view3d {
enum class StandardView;
}
class CScene;
class CPixoltDoc {
 public:
  CPixoltDoc();
  virtual ~CPixoltDoc();
  CPixoltDoc(const CPixoltDoc&) = delete;
  CPixoltDoc& operator=(const CPixoltDoc&) = delete;

  // ---- framework document ----
  // Creates a project from the pending "NewProject" profile keys.
  virtual bool OnNewDocument();
  // Opens a ".pxo" file or imports a legacy ".check" file.
  virtual bool OnOpenDocument(const std::string& path);
  // Saves the project file at `path` (temporary file renamed over it). False on failure, which
  // is shown through the prompt and kept in GetLastError.
  virtual bool OnSaveDocument(const std::string& path);
  // Saves in place at the document path.
  bool DoFileSave();
  virtual void OnCloseDocument();
  // Reads or writes the project file (throws CArchiveException when reading fails).
  virtual void Serialize(CArchive& ar);
  const std::string& GetPathName() const { return m_strPathName; }
  void SetPathName(const std::string& path, bool addToRecent = true);
  std::string GetTitle() const;
  // False after an open that failed: the file is then never saved over.
  bool IsReadClean() const { return !m_bUncleanRead; }
  // Why the last open or save failed ("" when it did not).
  const std::string& GetLastError() const { return m_strLastError; }

  // ---- own operations ----
  void ClearProject();
  std::string GetProjectFolder() const;  // with trailing separator
  std::string GetProjectName() const;    // file title of the project file
  std::string GetTargetModelPath() const;
  // Path in the project folder: project name + suffix + "." + extension.
  std::string GetProjectFilePath(const std::string& suffix, const std::string& extension) const;
  // The project's log file ("" while the project has no path).
  std::string GetLogFilePath() const;

  bool ImportLegacyProject(const std::string& path);

  // Loads m_strPassportFile's file for this project and makes the ideal passport.
  bool LoadPassport(const std::string& path);
  void MakeIdealPassport();
  // Imports one photograph (project/image_import.cpp): the new record, or null when skipped.
  CPixoltImage* AddImage(const std::string& sourcePath);

  // ---- display models and the 3D scene (pixolt_doc_models.cpp) ----
  // The model registered under the lower-cased path (or image title), or null.
  CVTKModel* FindModel(const std::string& path) const;
  // Null when the path is already loaded or cannot be read. The model shows as a surface or as
  // points coloured by "RGB" (m_bShowTextures); the first model of the scene gets the Top view.
  CVTKModel* LoadModel(const std::string& path);
  bool UnloadModel(const std::string& path, bool render);
  // Registers a model under its name and adds it to the scene as a surface coloured by "RGB"
  // (a model without "RGB" keeps its display); Top view when it is the only model, else a
  // render. Null (and the model dropped) when a model of that name is registered already.
  CVTKModel* AddModel(std::unique_ptr<CVTKModel> model);
  // One glyph per image that has an orientation (the scaled one first), named after the image;
  // glyphs of an earlier call are replaced.
  void LoadCameraPositions(int kind);
  // Keeps the camera glyphs at a constant size on the screen; the world length the scale came
  // from, or nothing when there is no view transform yet or the view is busy.
  std::optional<double> UpdateGlyphScale();

  bool UpdateStatusText();
  void SetBundleModelShown(int shown);
  void SetCameraPositionsShown(int shown);
  void SetSurfacesShown(int shown);

  // ---- commands of the 3D view ----
  CVTKModel* GetTargetModel() const;
  // Point size of the target model from the ribbon slider; remembers position - 1.
  void SetTargetPointSize(int position);
  // Colours the target model by elevation or back by "RGB"; true when elevation is now shown.
  bool ToggleColorByElevation();
  bool IsColoredByElevation() const;
  bool HasRenderWindow() const;
  void ToggleAnaglyph();
  bool IsAnaglyphOn() const;
  // The ribbon's background colour: top colour of the 3D view, grey 64 at the bottom.
  void SetBackgroundColor(unsigned packedColour);
  void SetStandardView(view3d::StandardView view);

  bool HasOrientedImage() const;
  bool HasReconstructedImage() const;

  CScene& GetScene() const { return *m_pScene; }

  // ---- members (declaration order as documented) ----
  int m_nVersion = 109;
  int m_nFileVersion = 0;
  vtkSmartPointer<vtkPolyData> m_pReconstruction;
  std::string m_strPassportFile;
  std::unique_ptr<CCameraPassport> m_pPassport;
  std::unique_ptr<CCameraPassport> m_pIdealPassport;
  int m_bBusy = 0;
  int m_bAbort = 0;
  int m_bMicroProject = 0;
  int m_bShowTextures = 1;
  int m_bShowBundleModel = 1;
  int m_bShowSurfaces = 1;
  int m_bShowCameraPositions = 1;
  int m_bBundleModelLoaded = 0;
  std::string m_strCurrentModel;
  int m_nCameraRepresentation = 1;
  int m_nStep = 15;
  int m_nLevel = 2;
  geometry::Point3 m_ptOrigin;
  double m_dMeanGSD = 0.0;
  std::vector<CPixoltImage> m_arrImages;
  std::map<std::string, std::unique_ptr<CVTKModel>> m_mapModels;
  std::vector<CSIFTPoint> m_arrTiePoints;

 private:
  bool ReadProjectFile(const std::string& path);
  // Runs `read` over the file's bytes; an unreadable or damaged file is reported, the project
  // cleared and false returned.
  bool ReadArchiveFile(const std::string& path, const std::function<void(CArchive&)>& read);
  void ReadVersion(CArchive& ar);
  // Loads m_strPassportFile from the project folder (".bcc" when it has no extension); throws
  // after "Invalid camera passport!" when it cannot be read.
  void LoadNamedPassport();
  void LoadSceneAfterOpen();
  // Takes the project's lock for m_strPathName; false (told) when another program holds it.
  bool LockProject();

  std::string m_strPathName;
  bool m_bUncleanRead = false;
  std::unique_ptr<CProjectLock> m_pLock;
  std::string m_strLastError;
  std::unique_ptr<CScene> m_pScene;
};

// The current project for components without a document at hand.
extern CPixoltDoc* g_pCurrentDoc;

}  // namespace pixolt
