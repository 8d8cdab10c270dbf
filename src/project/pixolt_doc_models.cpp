// The document's display models and what it shows in the project's 3D scene.

#include <filesystem>

#include <vtkActor.h>
#include <vtkRenderer.h>

#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/profile_keys.h"
#include "support/text_case.h"
#include "view3d/model_display_rules.h"
#include "view3d/scene.h"
#include "view3d/standard_view.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;

CVTKModel* CPixoltDoc::FindModel(const std::string& path) const {
  // Lookups ignore letter case by lower-casing the request, so the map's keys must be lower case.
  // The pointer returned belongs to the map and dies with UnloadModel or ClearProject.
  auto it = m_mapModels.find(support::ToLower(path));
  return it == m_mapModels.end() ? nullptr : it->second.get();
}

CVTKModel* CPixoltDoc::LoadModel(const std::string& path) {
  const std::string key = support::ToLower(path);
  // A path already loaded gives null, not the existing model; callers who want that one use
  // FindModel.
  if (m_mapModels.count(key)) return nullptr;
  project::GetDocumentHost().SetWaitCursor(true);
  std::unique_ptr<CVTKModel> model = CVTKModel::LoadFromFile(path, m_pScene->GetRenderWindow());
  // The cursor is restored before the null test, so a file that cannot be read does not leave the
  // wait cursor on.
  project::GetDocumentHost().SetWaitCursor(false);
  if (!model) return nullptr;
  model->SetRepresentation(m_bShowTextures ? CVTKModel::SurfaceRGB : CVTKModel::PointsRGB);
  // Taken before the move below, which empties `model`; the object itself stays where it is, so
  // the pointer remains good.
  CVTKModel* raw = model.get();
  m_pScene->GetRenderer()->AddActor(raw->GetActor());
  m_mapModels.emplace(key, std::move(model));
  if (m_mapModels.size() == 1) {
    m_pScene->SetStandardView(view3d::StandardView::Top);
  } else {
    m_pScene->Render();
  }
  return raw;
}

bool CPixoltDoc::UnloadModel(const std::string& path, bool render) {
  auto it = m_mapModels.find(support::ToLower(path));
  if (it == m_mapModels.end()) return false;
  // The actor is reached through the model, so it leaves the renderer before the map entry is
  // erased. Callers that unload many models pass false for `render` and draw once afterwards.
  m_pScene->GetRenderer()->RemoveActor(it->second->GetActor());
  if (render) m_pScene->Render();
  m_mapModels.erase(it);
  return true;
}

CVTKModel* CPixoltDoc::AddModel(std::unique_ptr<CVTKModel> model) {
  // The model is owned by the parameter, so returning here destroys it. The name is used as key
  // unchanged, unlike in LoadModel, so FindModel can find it just when GetName gives lower case.
  if (!model || m_mapModels.count(model->GetName())) return nullptr;
  model->SetRepresentation(CVTKModel::SurfaceRGB);
  CVTKModel* raw = model.get();
  m_pScene->GetRenderer()->AddActor(raw->GetActor());
  m_mapModels.emplace(raw->GetName(), std::move(model));
  if (m_mapModels.size() == 1) {
    m_pScene->SetStandardView(view3d::StandardView::Top);
  } else {
    m_pScene->Render();
  }
  return raw;
}

void CPixoltDoc::LoadCameraPositions(int kind) {
  process::ProgressBar& bar = process::StatusProgressBar();
  const int count = static_cast<int>(m_arrImages.size());
  // Must be read before the loop, since the first glyph added would make it false.
  const bool sceneWasEmpty = m_mapModels.empty();
  bar.Start(count, "Loading camera positions");
  for (int i = 0; i < count; ++i) {
    bar.SetPos(i);
    const CPixoltImage& image = m_arrImages[i];
    // A glyph of an earlier call would keep the old pose (after a new bundle or a scaling).
    UnloadModel(image.GetName(), false);
    // The old glyph is already gone at this point, so an image that has lost its orientation ends
    // up with none. m_pOrientationT is preferred when both are set.
    const COrientation* orientation =
        image.m_pOrientationT ? image.m_pOrientationT.get() : image.m_pOrientation.get();
    if (!orientation) continue;
    std::unique_ptr<CVTKModel> glyph = CVTKModel::CreateGlyph(
        kind, orientation->GetN(), orientation->GetRotMat(), m_pScene->GetRenderWindow(), image.GetName());
    if (!glyph) continue;
    glyph->SetRepresentation(CVTKModel::SurfaceSolid);
    AddModel(std::move(glyph));
  }
  bar.SetPos(0);
  bar.SetText("");
  // A scene of glyphs only is framed on all of them, not on the first one added.
  if (sceneWasEmpty && !m_mapModels.empty()) m_pScene->SetStandardView(view3d::StandardView::Top);
  // The glyphs were drawn as they came, at their own size; sized for the view, they are drawn
  // again, or the window would show them unsized until the next mouse move.
  if (UpdateGlyphScale()) m_pScene->Render();
}

std::optional<double> CPixoltDoc::UpdateGlyphScale() {
  const std::optional<double> distance = m_pScene->ScreenScaleDistance();
  // Without a distance nothing is rescaled and the progress bar is not started;
  // LoadCameraPositions then also skips its second drawing.
  if (!distance) return std::nullopt;
  process::ProgressBar& bar = process::StatusProgressBar();
  const int count = static_cast<int>(m_arrImages.size());
  bar.Start(count, "Updating camera positions scale");
  // The factors come to one thousandth of the distance: 500 gives a scale of 0.5. Twice the
  // distance gives twice the size, which keeps the glyphs equally large on the screen.
  const double scale = *distance * 0.3 * 2 / 600;
  for (int i = 0; i < count; ++i) {
    bar.SetPos(i);
    // Images without the flag are passed over, and so is a flagged image whose glyph was not
    // created. Nothing is drawn here; the caller must render.
    if (!m_arrImages[i].m_bOriented) continue;
    if (CVTKModel* glyph = FindModel(m_arrImages[i].GetName()))
      glyph->GetActor()->SetScale(scale, scale, scale);
  }
  bar.SetPos(0);
  bar.SetText("");
  // The distance is returned, not the scale.
  return distance;
}

bool CPixoltDoc::UpdateStatusText() {
  int oriented = 0, reconstructed = 0;
  for (const auto& img : m_arrImages) {
    oriented += img.m_bOriented ? 1 : 0;
    reconstructed += img.IsReconstructed() ? 1 : 0;
  }
  char text[160];
  // The result may read "12 images (10 bundled - 8 reconstructed) 5000 points reconstructed". The
  // point part is added when the target model has points, and that is also the return value.
  std::snprintf(text, sizeof text, "%d images (%d bundled - %d reconstructed)",
                static_cast<int>(m_arrImages.size()), oriented, reconstructed);
  // Copied out now because the same buffer is filled again for the point count.
  std::string status = text;
  const CVTKModel* target = GetTargetModel();
  const bool loaded = target && target->GetNumberOfPoints() > 0;
  if (loaded) {
    std::snprintf(text, sizeof text, " %d points reconstructed",
                  static_cast<int>(target->GetNumberOfPoints()));
    status += text;
  }
  project::GetDocumentHost().SetStatusText(project::panes::ID_PANE_PROJECT, status);
  return loaded;
}

void CPixoltDoc::SetBundleModelShown(int shown) {
  m_bShowBundleModel = shown;
  // The choice is stored even when no bundle model is loaded. LoadSceneAfterOpen comes through
  // here too, so opening a project also sets the stored value.
  support::WriteProfileValue(support::keys::kBundleModelShown, shown ? "1" : "0");
  if (CVTKModel* model = FindModel(GetProjectFilePath("", "vtp")))
    model->GetActor()->SetVisibility(shown ? 1 : 0);
  m_pScene->Render();
}

void CPixoltDoc::SetCameraPositionsShown(int shown) {
  m_bShowCameraPositions = shown;
  support::WriteProfileValue(support::keys::kCameraPositionsShown, shown ? "1" : "0");
  for (const auto& img : m_arrImages) {
    // The glyph of an excluded image stays hidden even when positions are switched on.
    if (CVTKModel* glyph = FindModel(img.GetName()))
      glyph->GetActor()->SetVisibility(shown && !img.m_bExcluded ? 1 : 0);
  }
  m_pScene->Render();
}

void CPixoltDoc::SetSurfacesShown(int shown) {
  m_bShowSurfaces = shown;
  const std::string path = m_strCurrentModel.empty() ? GetTargetModelPath() : m_strCurrentModel;
  // A model without polygons, a plain point cloud, keeps its visibility. Unlike the two setters
  // above, this one does not store the choice in the profile.
  if (CVTKModel* model = FindModel(path); model && model->HasPolys())
    model->GetActor()->SetVisibility(shown ? 1 : 0);
  m_pScene->Render();
}

void CPixoltDoc::LoadSceneAfterOpen() {
  CVTKModel* target = nullptr;
  std::error_code ec;
  // The target model is tried first. The status text is updated here even if the file exists but
  // fails to load, whereas without the file it is left alone.
  if (fs::exists(GetTargetModelPath(), ec)) {
    target = LoadModel(GetTargetModelPath());
    UpdateStatusText();
  }
  // Without a target model the bundle point cloud written by the last bundle adjustment is shown.
  const std::string bundlePath = GetProjectFilePath("", "vtp");
  // The tests run left to right, so the file is read last and just when no target is shown and the
  // bundle model is not loaded yet.
  if (!target && !FindModel(bundlePath) && fs::is_regular_file(bundlePath, ec) && LoadModel(bundlePath)) {
    m_bBundleModelLoaded = 1;
  }
  // The bundle cloud and the target model take turns: showing one hides the other.
  SetBundleModelShown(target == nullptr ? 1 : 0);
  LoadCameraPositions(m_nCameraRepresentation);
  // Must follow LoadCameraPositions, which creates the glyphs without regard to the stored setting
  // or to excluded images.
  SetCameraPositionsShown(m_bShowCameraPositions);
  if (target) project::GetDocumentHost().SetPointSize(target->GetPointSize());
}

// ---------------------------------------------------------------- commands of the 3D view

CVTKModel* CPixoltDoc::GetTargetModel() const {
  return FindModel(GetTargetModelPath());
}

void CPixoltDoc::SetTargetPointSize(int position) {
  if (CVTKModel* target = GetTargetModel()) target->SetPointSize(position);
  // The slider position is stored one lower, so 5 is kept as "4", and this happens even when no
  // target model is loaded.
  support::WriteProfileValue(support::keys::kPointSizeLastPos, std::to_string(position - 1));
  m_pScene->Render();
}

bool CPixoltDoc::ToggleColorByElevation() {
  CVTKModel* target = GetTargetModel();
  // False can mean there was nothing to colour as well as that the "RGB" colours are back. The
  // height of the project's origin is handed to the scene with the model.
  if (!target || target->GetNumberOfPoints() == 0) return false;
  return m_pScene->ToggleColorByElevation(*target, m_ptOrigin.z());
}

bool CPixoltDoc::IsColoredByElevation() const {
  const CVTKModel* target = GetTargetModel();
  // A missing target model counts as not coloured by elevation.
  return target && CScene::IsColoredByElevation(*target);
}

bool CPixoltDoc::HasRenderWindow() const {
  return m_pScene->GetRenderWindow() != nullptr;
}

void CPixoltDoc::ToggleAnaglyph() {
  m_pScene->ToggleAnaglyph();
}

bool CPixoltDoc::IsAnaglyphOn() const {
  return m_pScene->IsAnaglyphOn();
}

void CPixoltDoc::SetBackgroundColor(unsigned packedColour) {
  m_pScene->SetBackgroundColors(view3d::kColorGrey64, packedColour);
}

void CPixoltDoc::SetStandardView(view3d::StandardView view) {
  m_pScene->SetStandardView(view);
}

}  // namespace pixolt
