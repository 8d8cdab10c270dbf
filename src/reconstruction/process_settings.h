#pragma once
// The rules of the reconstruction settings (step and accuracy level, with a ground sample
// distance preview) and of the theoretical GSD table, without widgets: the Qt dialogs show them
// and the command line applies them.

#include <string>
#include <utility>
#include <vector>

namespace pixolt {

class CCameraPassport;
class CPixoltDoc;

namespace reconstruction {

inline constexpr int kMinStep = 5;
inline constexpr int kMaxStep = 30;
inline constexpr int kDefaultStep = 10;  // "Restore Default"
inline constexpr int kDefaultLevel = 2;

class ProcessSettings {
 public:
  // Reads the profile ("Process": "Step", "Level"); the level, limited to the camera's maximum,
  // and the step are stored in the document at once.
  explicit ProcessSettings(CPixoltDoc& doc);

  // Integer part of the raster's megapixels, at least 1.
  static int MaxLevel(int width, int height);
  int GetMaxLevel() const { return m_maxLevel; }
  int GetStep() const { return m_step; }
  int GetLevel() const { return m_level; }
  // The profile's texts, as the dialog's edits show them at first.
  const std::string& GetStepText() const { return m_stepText; }
  const std::string& GetLevelText() const { return m_levelText; }
  // A GSD preview exists only for a scaled block (mean GSD > 0); else "GSD Info" is offered.
  bool HasGsdPreview() const;
  // "GSD: %.2f (C.P. unit)" of step x mean GSD.
  std::string GsdText(int step) const;
  // OK: the step goes into the document and the profile (the level stays as read).
  void Accept(int step);

 private:
  CPixoltDoc& m_doc;
  int m_maxLevel = 1;
  int m_step = 15;
  int m_level = kDefaultLevel;
  std::string m_stepText;
  std::string m_levelText;
};

// The theoretical GSD at 1..10 m for a step: rows ("%d m", "%.2f mm").
std::vector<std::pair<std::string, std::string>> GsdEstimationRows(double focalMm, double pixelSizeMm,
                                                                   int step);

}  // namespace reconstruction

}  // namespace pixolt
