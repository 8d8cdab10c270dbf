#pragma once
// What the main frame asks of the application that owns it. The application implements this and
// hands it to the frame it creates, so that the frame never calls back into the application.

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace project {
class GpuStatus;
}

namespace app {

class AppServices {
 public:
  virtual ~AppServices() = default;

  // The New, Open and About commands.
  virtual void NewProject() = 0;
  virtual void OpenProject() = 0;
  virtual void ShowAbout() = 0;
  // Opens a project file (recent list, dropped files); false when it does not open.
  virtual bool OpenDocumentFile(const std::string& path) = 0;
  // Saves and closes every project but `keep` (one project is open at a time).
  virtual void KeepOnlyProject(CPixoltDoc* keep) = 0;

  // The GPU state the GPU dialogs and the orientation stages share.
  virtual project::GpuStatus& GetGpuStatus() = 0;
  // The GPU check; forced, the tester runs again.
  virtual void CheckGpuStatus(bool force) = 0;

  // The visual style 210..218 the application keeps between windows and starts.
  virtual int GetApplicationLook() const = 0;
  virtual void SetApplicationLook(int look) = 0;
};

}  // namespace app

}  // namespace pixolt
