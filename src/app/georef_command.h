#pragma once
// The GCP and Scale Model commands of a project window: the collimation dialog in its mode,
// then, when the block changed while a reconstruction is loaded, the question whether to run
// the reconstruction again.

class QWidget;

namespace pixolt {

class CPixoltDoc;

namespace georef {
enum class CollimationMode;
}

// True when the user asked for the reconstruction to run again (the caller runs it).
bool RunCollimationCommand(QWidget* parent, CPixoltDoc& doc, georef::CollimationMode mode);

// The end of every scaling command: reads and resets "Bundle"/"Changed"; when the block changed
// while a reconstruction is loaded, resizes the glyphs and asks whether to run it again (true:
// Yes).
bool AskReconstructionAfterScaling(CPixoltDoc& doc);

}  // namespace pixolt
