/*
 * Covers the text parsers with accepted and refused spellings, and Validate with one broken field
 * at a time. Refusals are checked by exception type, not by message.
 */
#include "synth/options.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pixolt {

namespace synth {
namespace {

TEST(OptionsTest, ParsesTheCommandLineValues) {
  EXPECT_EQ(ParseLayout("nadir"), Layout::Nadir);
  EXPECT_EQ(ParseLayout("Pole"), Layout::Pole);
  EXPECT_EQ(ParseLayout("ORBIT"), Layout::Orbit);
  EXPECT_EQ(ParseLayout("facade"), Layout::Facade);
  EXPECT_THROW(ParseLayout("oblique"), Error);

  EXPECT_EQ(ParseSize("2000x1500"), (std::array<int, 2>{2000, 1500}));
  EXPECT_EQ(ParseSize("640X480"), (std::array<int, 2>{640, 480}));
  // "0x10" is no hexadecimal number here: it splits into 0 and 10 and fails because a side must be
  // positive, as does "-5x10".
  for (const char* bad : {"2000", "x1500", "2000x", "0x10", "-5x10", "20.5x10", "axb", "10x10x10"}) {
    EXPECT_THROW(ParseSize(bad), Error) << bad;
  }

  EXPECT_EQ(ParseNumbers<2>("3.5,-2", "pp"), (std::array<double, 2>{3.5, -2.0}));
  EXPECT_EQ(ParseNumbers<5>("-0.1,0.02,0,0,0", "d"), (std::array<double, 5>{-0.1, 0.02, 0.0, 0.0, 0.0}));
  // Blanks around a field are accepted.
  EXPECT_EQ(ParseNumbers<3>("512000.5, 5100000 ,200", "o"),
            (std::array<double, 3>{512000.5, 5100000.0, 200.0}));
  // Too few, too many, an empty field in the middle and one at the end each take a different path
  // to the same Error.
  for (const char* bad : {"1", "1,2,3", "1,,2", "1,2,", "a,b", "", "1;2"}) {
    EXPECT_THROW(ParseNumbers<2>(bad, "pp"), Error) << bad;
  }
}

TEST(OptionsTest, RefusesOptionsThatCannotMakeASoundScene) {
  // Starting from options that pass, as the next check confirms, ties each refusal below to the
  // single change made.
  auto valid = [] {
    Options o;
    o.outDir = "/tmp/x";
    return o;
  };
  EXPECT_NO_THROW(Validate(valid()));
  struct Case {
    const char* what;
    void (*change)(Options&);
  };
  const Case cases[] = {
      {"no folder", [](Options& o) { o.outDir.clear(); }},
      {"tiny raster", [](Options& o) { o.width = 8; }},
      {"zero focal", [](Options& o) { o.focalMm = 0.0; }},
      {"negative pixel", [](Options& o) { o.pixelSizeMm = -0.01; }},
      {"fish-eye field", [](Options& o) { o.focalMm = 1.0; }},
      {"principal point far off", [](Options& o) { o.ppOffsetX = 900.0; }},
      {"negative noise", [](Options& o) { o.noiseSigma = -1.0; }},
      {"k3 the passport cannot carry",
       [](Options& o) {
         o.distortion = {-0.1, 0.0, 0.0, 0.0, 0.01};
       }},
      {"folding distortion",
       [](Options& o) {
         // r (1 - 0.6 r^2) peaks at 0.497, but the default camera's corner lies at 1250 / 1333 =
         // 0.94, so the fold falls inside the image.
         o.distortion = {-0.6, 0.0, 0.0, 0.0, 0.0};
       }},
      {"non-finite origin", [](Options& o) { o.origin[1] = std::nan(""); }},
      {"supersampling", [](Options& o) { o.supersampling = 9; }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, so that changes do not add up.
    Options o = valid();
    c.change(o);
    EXPECT_THROW(Validate(o), Error) << c.what;
  }
}

}  // namespace
}  // namespace synth

}  // namespace pixolt
