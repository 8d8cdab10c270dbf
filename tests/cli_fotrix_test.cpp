// Fotrix models through the command line over a reconstructed synthesised block: `fotrix`
// writes one container per per-image model and asks before replacing them, `fotrix-pick` reads
// a container back, and a damaged container is refused with its reason and left as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fotrix/fotrix_model.h"
#include "synth/options.h"
#include "testing/block_cache.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::Contains;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

TEST(CliFotrix, BuildsAContainerPerModelAndRefusesDamagedOnes) {
  TempDir dir;
  pixolt::test::BlockRecipe recipe;
  // The block of the desktop program's Fotrix test: the cache makes it once for both.
  recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 800, 600, 12);
  recipe.synth.seed = 7;
  recipe.synth.writeSurface = true;
  recipe.synth.maxSurfacePoints = 100000;
  recipe.reconstruct = {"--step", "5"};
  recipe.reconstructed = true;
  const pixolt::test::BlockCopy block = pixolt::test::CopyOfBlock(recipe, dir.path());
  ASSERT_FALSE(block.project.empty());
  const std::string project = block.project.string();

  const CommandResult built = RunCli({"fotrix", project});
  ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
  const std::vector<std::string> containers = fotrix::ListFotrixFiles((block.folder / "Fotrix").string());
  int models = 0;
  for (const auto& entry : fs::directory_iterator(block.folder / "models"))
    models += entry.path().extension() == ".vtp" ? 1 : 0;
  EXPECT_EQ(int(containers.size()), models);
  EXPECT_TRUE(Contains(built.out, std::to_string(models) + " Fotrix model built\nProcess Time: "))
      << built.out;
  ASSERT_FALSE(containers.empty());
  const std::string first = ReadFile(containers.front());

  // Declining the question keeps every container as it was.
  const CommandResult declined = RunCli({"--no", "fotrix", project});
  EXPECT_NE(declined.exitCode, 0);
  EXPECT_TRUE(Contains(declined.out + declined.err, "Do you want to overwrite previous Fotrix model?"));
  EXPECT_EQ(ReadFile(containers.front()), first);

  // A pixel of the model gives three coordinates; one outside the photograph none.
  fotrix::FotrixModel model;
  ASSERT_EQ(fotrix::ReadFotrixModel(containers.front(), model), fotrix::FotrixReadStatus::Ok);
  geometry::Point2 pixel;
  ASSERT_TRUE(model.orientation.Pt3dToPix(model.points.front().position, pixel));
  const CommandResult pick =
      RunCli({"fotrix-pick", containers.front(), std::to_string(pixel.x()), std::to_string(pixel.y())});
  ASSERT_EQ(pick.exitCode, 0) << pick.err;
  std::istringstream xyz(pick.out);
  geometry::Point3 picked;
  ASSERT_TRUE(xyz >> picked.x() >> picked.y() >> picked.z()) << pick.out;
  EXPECT_LT((picked - (model.points.front().position + model.origin)).norm(),
            1e-3 + 1e-6 * model.origin.norm());
  EXPECT_NE(RunCli({"fotrix-pick", containers.front(), "-5", "10"}).exitCode, 0);

  // Damaged containers: the reason, and the file untouched.
  const std::string cut = (dir / "cut.fRix").string();
  pixolt::test::WriteFile(cut, first.substr(0, first.size() - 1000));
  const CommandResult truncated = RunCli({"fotrix-pick", cut, "10", "10"});
  EXPECT_EQ(truncated.exitCode, 1);
  EXPECT_TRUE(Contains(truncated.err, "The Fotrix model \"cut.fRix\" is truncated.")) << truncated.err;
  EXPECT_EQ(ReadFile(cut).size(), first.size() - 1000);
  const std::string photo = block.photos.front();
  const CommandResult foreign = RunCli({"fotrix-pick", photo, "10", "10"});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_TRUE(Contains(foreign.err, "is not a Fotrix model.")) << foreign.err;
}

}  // namespace pixolt
