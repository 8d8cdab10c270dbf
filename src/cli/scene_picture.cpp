#include "cli/scene_picture.h"

#include <filesystem>

#include "cli/cli_common.h"
#include "project/pixolt_doc.h"
#include "view3d/offscreen_view.h"
#include "view3d/scene.h"
#include "view3d/standard_view.h"

namespace pixolt {

namespace cli {

bool SceneDisplayAvailable() {
  return COffscreenView::DisplayAvailable();
}

void SaveScenePicture(const std::string& project, view3d::StandardView preset, int width, int height,
                      const std::string& out) {
  // VTK would end the program without a display.
  if (!SceneDisplayAvailable())
    throw CommandError("The picture needs an X display; run pixolt-cli under xvfb-run");
  CPixoltDoc doc;
  OpenProject(doc, project);
  // A model file that is there but did not load is damaged: a picture without it would pass for
  // the project's scene.
  std::error_code ec;
  const std::string target = doc.GetTargetModelPath(), cloud = doc.GetProjectFilePath("", "vtp");
  const bool targetThere = std::filesystem::is_regular_file(target, ec);
  for (const std::string& model : {target, cloud}) {
    if (model == cloud && targetThere) break;  // the target model is shown instead of the cloud
    if (std::filesystem::is_regular_file(model, ec) && !doc.FindModel(model))
      throw CommandError("Unable to read the model \"" + model + "\" (a damaged file); no picture is saved.");
  }
  CScene& scene = doc.GetScene();
  COffscreenView window(scene, width, height);
  // As the project window shows it, without touching the remembered colours.
  scene.ApplyBackgroundAsProjectWindow();
  scene.ApplyPerspective(CScene::ReadPerspectiveSetting());
  scene.SetStandardView(preset);
  // The glyphs get their screen size for this framing, then the scene is framed with them.
  doc.UpdateGlyphScale();
  scene.SetStandardView(preset);
  if (!window.SavePng(out)) throw CommandError("Unable to write \"" + out + "\".");
}

}  // namespace cli

}  // namespace pixolt
