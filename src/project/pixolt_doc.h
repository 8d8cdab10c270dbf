#pragma once
// The project: one camera, one folder, one file.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "outside/core/math_types.h"
#include "outside/core/tie_point.h"
#include "outside/passport/camera_passport.h"
#include "project/pixolt_image.h"

class CArchive;
class CVTKModel;
enum class StandardView;
class CScene;
class vtkPolyData;
namespace app {
class GpuStatus;
}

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
  // Why the last open or save failed ("" when it did not).
  const std::string& GetLastError() const { return m_strLastError; }

  // ---- own operations ----
  void ClearProject();
  std::string GetProjectFolder() const;  // with trailing separator
  std::string GetProjectName() const;    // file title of the project file
  std::string GetTargetModelPath() const;
  // Path in the project folder: project name + suffix + "." + extension.
  std::string GetProjectFilePath(const std::string& suffix, const std::string& extension) const;

  bool ImportLegacyProject(const std::string& path);

  // ---- orientation (orientation/feature_stage.cpp, bundle_stage.cpp, orientation_command.cpp)
  // The GPU path of the engine is taken when the status says supported and enabled.
  // Features of the images without them; true when nothing was left to do or not aborted.
  bool FindFeatures(const app::GpuStatus& gpu);
  // The match file, unless it holds a pair already; true when it did or the run was not aborted.
  bool MatchFeatures(const app::GpuStatus& gpu);
  // The project has an image and its match file holds at least one block header.
  bool HasMatches() const;
  // The bundle stage: true when a run was accepted and its orientations are loaded.
  bool RunBundle();
  // "Do Bundle": the three stages, then the short report and the stage times in the project
  // information. False when the user declined, a stage was aborted or the bundle failed.
  bool RunOrientation(const app::GpuStatus& gpu);
  // Orientations of the images from the bundle result file (see orientation/bundle_result.h).
  void ReadBundleOrientations(const std::string& resultPath);
  // Tie points of the bundle result (points seen by two images or more) into m_arrTiePoints and
  // the images' m_arrFeatures: -1 when the result cannot be read, 0 when its camera count is
  // not the image count (nothing changed), 1 when loaded.
  int LoadTiePoints();
  // Every point of the bundle result with its colour into the bundle point cloud file (project
  // name + ".vtp"); false when nothing was written.
  bool WriteBundleCloud();
  // The bundle model of the 3D view from the result's tie points, in the frame of the scaled
  // orientations (orientation/bundle_model.cpp); false when no model was added.
  bool LoadBundleModel();
  // m_dMeanGSD from the bundle files and both frames' orientations (orientation/mean_gsd.cpp).
  void ComputeMeanGSD();
  // The "eo" table and each oriented image's "int" and "est" files
  // (orientation/exterior_orientations.cpp).
  void WriteExteriorOrientations();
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
  void SetStandardView(StandardView view);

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
  Point3 m_ptOrigin;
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

  std::string m_strPathName;
  std::string m_strLastError;
  std::unique_ptr<CScene> m_pScene;
};

// The current project for components without a document at hand.
extern CPixoltDoc* g_pCurrentDoc;
