/*
 * Writes the target model's cloud to one file, with the writer chosen from the path's extension.
 * ExportTargetModel first checks model, extension and render window, then deep-copies the
 * displayed data, shifts the copy by the project origin for all formats but vtp, and passes it to
 * the branch for the format. PLY and plain text are written through a temporary file, while OBJ
 * and VRML borrow the live scene and have to put it back afterwards. ExportModelCommand wraps this
 * and turns the status into a message for the user.
 */
#include "reconstruction/model_export.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkOBJExporter.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVRMLExporter.h>

#include "geometry/vtp_io.h"
#include "platform/prompt.h"
#include "process/status_progress.h"
#include "project/pixolt_doc.h"
#include "reconstruction/point_cloud_conversion.h"
#include "support/atomic_file.h"
#include "support/text_case.h"
#include "view3d/scene.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace reconstruction {

namespace {

// VTK progress events to the status-bar bar, whole percentages, repeats ignored.
class ProgressListener {
 public:
  ProgressListener() {
    // The callback gets this raw pointer back, so the listener must stay at its address and
    // outlive whatever it observes.
    m_command->SetClientData(this);
    m_command->SetCallback([](vtkObject* caller, unsigned long, void* self, void*) {
      auto* listener = static_cast<ProgressListener*>(self);
      const int percent = int(static_cast<vtkAlgorithm*>(caller)->GetProgress() * 100.0);
      if (percent == listener->m_last) return;
      listener->m_last = percent;
      process::StatusProgressBar().SetPos(percent);
      platform::PumpMessages();
    });
  }
  vtkCallbackCommand* Command() { return m_command; }

 private:
  vtkNew<vtkCallbackCommand> m_command;
  // -1 is no possible percentage, so even the first 0 is shown.
  int m_last = -1;
};

bool WriteText(const std::string& path, vtkPolyData* cloud, bool withColour) {
  return support::ReplaceFileAtomically(path, [&](const std::string& temp) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(temp.c_str(), "w"), &std::fclose);
    if (!f) return false;
    const vtkIdType n = cloud->GetNumberOfPoints();
    // Null when the array is missing or does not hold unsigned chars.
    auto* rgb = vtkUnsignedCharArray::SafeDownCast(cloud->GetPointData()->GetArray(kColourArrayName));
    if (rgb && rgb->GetNumberOfComponents() != 3) rgb = nullptr;
    int last = -1;
    for (vtkIdType i = 0; i < n; ++i) {
      // n is above zero inside the loop; with n = 250, point 5 gives 500 / 250 = 2. The bar and
      // the message pump then run about a hundred times, not once per point.
      const int p = int(i * 100 / n);
      if (p != last) {
        last = p;
        process::StatusProgressBar().SetPos(p);
        platform::PumpMessages();
      }
      double x[3];
      cloud->GetPoint(i, x);
      int written = 0;
      if (withColour) {
        const unsigned char* c = rgb ? rgb->GetPointer(3 * i) : nullptr;
        // Without usable colours the row still gets "0 0 0", so that each line has six columns.
        written = std::fprintf(f.get(), "%lf %lf %lf %d %d %d\n", x[0], x[1], x[2], c ? int(c[0]) : 0,
                               c ? int(c[1]) : 0, c ? int(c[2]) : 0);
      } else {
        written = std::fprintf(f.get(), "%lf %lf %lf\n", x[0], x[1], x[2]);
      }
      if (written < 0) return false;
    }
    // Output is buffered, so a full disk may show up only here or in the close below, not in
    // fprintf.
    if (std::fflush(f.get()) != 0 || std::ferror(f.get())) return false;
    // release() takes the file from the unique_ptr, which would otherwise close it a second time;
    // the result of the close counts as part of the write.
    return std::fclose(f.release()) == 0;
  });
}

// OBJ and VRML: the scene shows only the target model with the absolute copy while exporting.
bool ExportFromScene(CPixoltDoc& doc, CVTKModel& model, vtkPolyData* copy, const std::string& path,
                     const std::string& ext, ProgressListener& listener) {
  CScene& scene = doc.GetScene();
  vtkRenderWindow* window = scene.GetRenderWindow();
  vtkRenderer* renderer = scene.GetRenderer();
  // Tested before the scene is touched, so this return has nothing to restore.
  if (!window || !renderer) return false;
  // Holds a reference to each prop, since the renderer drops its own on removal. Props are
  // collected first and removed afterwards because removal would change the collection being
  // traversed.
  std::vector<vtkSmartPointer<vtkProp>> removed;
  vtkPropCollection* props = renderer->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    if (prop != model.GetActor()) removed.emplace_back(prop);
  for (auto& prop : removed) renderer->RemoveViewProp(prop);
  // Keeps the displayed data alive while the mapper points at the copy.
  vtkSmartPointer<vtkPolyData> previous = vtkPolyData::SafeDownCast(model.GetMapper()->GetInput());
  model.GetMapper()->SetInputData(copy);
  model.GetMapper()->Update();
  renderer->ResetCamera();
  window->Render();
  std::error_code ec;
  // An older file at the path would otherwise satisfy the size check at the end even if the
  // exporter wrote nothing.
  fs::remove(path, ec);
  if (ext == "obj") {
    vtkNew<vtkOBJExporter> exporter;
    exporter->SetRenderWindow(window);
    exporter->SetActiveRenderer(renderer);
    // The exporter appends its own extensions to the prefix: "out/house.obj" is passed as
    // "out/house".
    exporter->SetFilePrefix((fs::path(path).parent_path() / fs::path(path).stem()).string().c_str());
    exporter->AddObserver(vtkCommand::ProgressEvent, listener.Command());
    exporter->Write();
  } else {
    vtkNew<vtkVRMLExporter> exporter;
    exporter->SetRenderWindow(window);
    exporter->SetActiveRenderer(renderer);
    exporter->SetFileName(path.c_str());
    exporter->AddObserver(vtkCommand::ProgressEvent, listener.Command());
    exporter->Write();
  }
  // From here on the scene is put back, whether or not the export produced a file.
  for (auto& prop : removed) renderer->AddViewProp(prop);
  model.GetMapper()->SetInputData(previous);
  model.GetMapper()->Update();
  renderer->ResetCamera();
  scene.Render();
  return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
}

}  // namespace

// "Out/House.PLY" gives "ply"; "house" and "house." both give "". A name that is only ".ply" also
// gives "", because std::filesystem treats it as a stem.
std::string ExportExtension(const std::string& path) {
  std::string ext = fs::path(support::ToLower(path)).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

ExportResult ExportTargetModel(CPixoltDoc& doc, const std::string& path) {
  ExportResult result;
  CVTKModel* model = doc.GetTargetModel();
  // The data comes from the mapper, so what is exported is what the model currently displays.
  vtkPolyData* source =
      model && model->GetMapper() ? vtkPolyData::SafeDownCast(model->GetMapper()->GetInput()) : nullptr;
  if (!source) {
    result.status = ExportStatus::NoTargetModel;
    return result;
  }
  const std::string ext = ExportExtension(path);
  const bool known =
      ext == "vtp" || ext == "ply" || ext == "obj" || ext == "wrl" || ext == "xyzrgb" || ext == "xyz";
  if (!known) {
    result.status = ExportStatus::UnknownFormat;
    return result;
  }
  // All refusals come before the progress bar is set up, so they leave it as it was.
  if ((ext == "obj" || ext == "wrl") && !doc.GetScene().GetRenderWindow()) {
    result.status = ExportStatus::NoRenderWindow;
    return result;
  }
  process::ProgressBar& bar = process::StatusProgressBar();
  bar.SetText("Export model..");
  bar.SetRange(0, 100);
  bar.SetStartTime();
  bar.SetPos(0);
  ProgressListener listener;

  auto copy = vtkSmartPointer<vtkPolyData>::New();
  // The shift below must not move the points that the view and the document still use.
  copy->DeepCopy(source);
  result.points = copy->GetNumberOfPoints();
  if (ext != "vtp" && copy->GetPoints()) {
    vtkPoints* points = copy->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
      double x[3];
      points->GetPoint(i, x);
      // A local x of 12.5 with an origin x of 500000 is written as 500012.5.
      points->SetPoint(i, x[0] + doc.m_ptOrigin.x(), x[1] + doc.m_ptOrigin.y(), x[2] + doc.m_ptOrigin.z());
    }
    // SetPoint does not mark the data as changed, so this is done once after the loop.
    copy->Modified();
  }
  bool ok = false;
  if (ext == "vtp") {
    ok = geometry::WriteVtpPolyData(copy, path, doc.m_ptOrigin);
  } else if (ext == "ply") {
    ok = support::ReplaceFileAtomically(path, [&](const std::string& temp) {
      int written = 0;
      {
        // The PLY library adds ".ply" to a name that does not end with it.
        vtkNew<vtkPLYWriter> writer;
        // The suffix is added here so that the actual output name is known and can be renamed
        // below.
        writer->SetFileName((temp + ".ply").c_str());
        writer->SetInputData(copy);
        writer->SetArrayName(kColourArrayName);
        writer->SetFileTypeToBinary();
        writer->AddObserver(vtkCommand::ProgressEvent, listener.Command());
        written = writer->Write();
      }
      std::error_code error;
      // ReplaceFileAtomically handed out the name temp, so the finished file has to be moved back
      // to it. The inner block has ended by now and the writer is destroyed.
      fs::rename(temp + ".ply", temp, error);
      if (error) {
        fs::remove(temp + ".ply", error);
        return false;
      }
      // On failure file_size returns the largest value, which passes "> 0"; error must therefore
      // be tested after it.
      return written == 1 && fs::file_size(temp, error) > 0 && !error;
    });
  } else if (ext == "obj" || ext == "wrl") {
    ok = ExportFromScene(doc, *model, copy, path, ext, listener);
  } else {
    ok = WriteText(path, copy, ext == "xyzrgb");
  }
  bar.SetText("");
  bar.SetPos(0);
  result.status = ok ? ExportStatus::Exported : ExportStatus::WriteFailed;
  return result;
}

bool ExportModelCommand(CPixoltDoc& doc, const std::string& path) {
  const ExportResult result = ExportTargetModel(doc, path);
  // A missing model is the one failure reported without a message; the others share the warning
  // below.
  if (result.status == ExportStatus::NoTargetModel) return false;
  if (result.status == ExportStatus::Exported) {
    char text[128];
    std::snprintf(text, sizeof text, "%lld points exported", result.points);
    platform::GetPrompt().Message(text, platform::Icon::Information);
    return true;
  }
  platform::GetPrompt().Message("Unable to export model!", platform::Icon::Warning);
  return false;
}

}  // namespace reconstruction

}  // namespace pixolt
