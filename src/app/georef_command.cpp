/*
 * Opens the collimation dialog and afterwards decides whether the user is asked for a new
 * reconstruction. Both functions work through the bundle-changed key of the user profile: it is
 * set to "0" before the dialog, so that an older change does not count, and is read and reset once
 * the dialog has closed.
 */
#include "app/georef_command.h"

#include "georef/collimation.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/profile_keys.h"
#include "support/text_number.h"
#include "ui/point_collimation_dlg.h"

namespace pixolt {

bool RunCollimationCommand(QWidget* parent, CPixoltDoc& doc, georef::CollimationMode mode) {
  const support::ProfileKey& changed = support::keys::kBundleChanged;
  support::WriteUserProfileString(changed.section, changed.key, "0");
  {
    CABAPtCollDlg dlg(mode, &doc, parent);
    dlg.exec();
  }
  return AskReconstructionAfterScaling(doc);
}

bool AskReconstructionAfterScaling(CPixoltDoc& doc) {
  const support::ProfileKey& changed = support::keys::kBundleChanged;
  const bool wasChanged = support::StringToBoolean(support::GetProfileValue(changed)).value_or(false);
  support::WriteUserProfileString(changed.section, changed.key, "0");
  doc.UpdateStatusText();
  // The key is already reset here, so a change made without a loaded model raises no question
  // later.
  if (!wasChanged || !doc.FindModel(doc.GetTargetModelPath())) return false;
  doc.UpdateGlyphScale();
  return platform::GetPrompt().Ask("Current recostruction is not updated.\nRun reconstruction process now?",
                                   platform::Icon::Question);
}

}  // namespace pixolt
