#pragma once
// Helpers for GUI tests: one QApplication for the whole test program, made with the OpenGL
// surface format the VTK views need, and screenshots saved as test artefacts.

#include <filesystem>
#include <string>

class QWidget;

namespace pixolt {

namespace test {

// Creates the program's QApplication once (it lives until the program ends).
void EnsureGuiApplication();

// Saves a picture of the widget as "<test program folder>/test-artefacts/<name>.png" and
// returns the file.
std::filesystem::path SaveScreenshot(QWidget* widget, const std::string& name);

}  // namespace test

}  // namespace pixolt
