/*
 * Runs a modal save dialog and returns the first selected path; it asks for a name and writes no
 * model itself.
 */
#include "ui/export_model_dlg.h"

#include <QFileDialog>

namespace pixolt {

QString AskExportModelPath(QWidget* parent, const QString& folder) {
  QFileDialog dialog(parent, "Export Model", folder);
  dialog.setObjectName("ExportModelDlg");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({"PLY file (*.ply)", "VTP file (*.vtp)", "OBJ file (*.obj)", "VRML file (*.wrl)",
                         "ASCII XYZRGB file (*.xyzrgb)", "ASCII XYZ file (*.xyz)"});
  // Added to a name typed without an extension; a name that has one keeps it.
  dialog.setDefaultSuffix("ply");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace pixolt
