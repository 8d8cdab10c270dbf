#pragma once
// One displayable model of the 3D view: a point cloud or mesh read from a file, a camera glyph
// placed with a pose, or a point set built in memory. It owns its whole pipeline (source,
// elevation filter, mapper, actor, lookup table) and the display controls the commands use.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include "geometry/math_types.h"

class vtkCellArray;
class vtkDataArray;
class vtkElevationFilter;
class vtkObject;
class vtkPoints;
class vtkPolyData;
class vtkTexture;

namespace pixolt {

class CVTKModel {
 public:
  // Representation modes (SetRepresentation): points 0..4, wireframe 5..9, surface 10..14, each
  // as "RGB", "Intensity" grey / red-to-blue / blue-to-red, solid colour; 15 textured surface.
  enum { PointsRGB = 0, PointsSolid = 4, SurfaceRGB = 10, SurfaceSolid = 14, SurfaceTexture = 15 };
  // Glyph kinds (CreateGlyph).
  enum { GlyphPoint = 0, GlyphCamera = 1, GlyphSphere = 2 };

  // An empty model: white, range (0, 1), representation 0. The name is kept lower-cased.
  explicit CVTKModel(const std::string& name = "", vtkRenderWindow* renderWindow = nullptr);
  virtual ~CVTKModel();
  CVTKModel(const CVTKModel&) = delete;
  CVTKModel& operator=(const CVTKModel&) = delete;

  // A model named after the path, read by the exact extension ".vtk", ".vtp" or ".pvtp";
  // nothing when the file is missing, has another extension or cannot be read.
  static std::unique_ptr<CVTKModel> LoadFromFile(const std::string& path,
                                                 vtkRenderWindow* renderWindow = nullptr);
  // A glyph of kind 0 (a point), 1 (a camera) or 2 (a sphere of radius 0.2) posed by a camera's
  // position and camera-to-world rotation; yellow, solid colour. Nothing for other kinds.
  static std::unique_ptr<CVTKModel> CreateGlyph(int kind, const geometry::Point3& position,
                                                const geometry::Matrix3& rotation,
                                                vtkRenderWindow* renderWindow, const std::string& name);
  // A point set from points, vertex cells and optional point scalars; nothing without points or
  // vertices.
  static std::unique_ptr<CVTKModel> CreateFromPoints(vtkPoints* points, vtkCellArray* vertices,
                                                     vtkDataArray* scalars, vtkRenderWindow* renderWindow,
                                                     const std::string& name);

  // Releases the pipeline; the representation mode is kept.
  void Clear();

  // True when applied (or the mode is outside 0..15, which changes nothing); false when the
  // model lacks what the mode needs, leaving the display as it was.
  bool SetRepresentation(int mode);
  // Colours by the named point array (empty: solid colour). The range defaults to the array's
  // own, except for the true-colour arrays "rgb", "gray" and "albedo".
  void SetActiveScalars(const std::string& name, std::optional<std::array<double, 2>> range = std::nullopt);
  // 1 grey, 2 red to blue, 3 blue to red, applied to the lookup table and given to the mapper.
  void SetColorMap(int colorMap);
  void SetSolidColor(unsigned packed);
  bool SetPointSize(double size);
  // Places the model: the actor's position and origin.
  void SetOffset(const geometry::Point3& offset);

  const std::string& GetName() const { return m_name; }
  vtkActor* GetActor() const { return m_actor; }
  vtkPolyDataMapper* GetMapper() const { return m_mapper; }
  vtkLookupTable* GetLookupTable() const { return m_lookupTable; }
  // The displayed data (the mapper's input), or null.
  vtkPolyData* GetPolyData() const;
  const std::string& GetActiveScalars() const { return m_activeScalars; }
  int GetRepresentation() const { return m_representation; }
  int GetColorMap() const { return m_colorMap; }
  unsigned GetSolidColor() const { return m_solidColor; }
  const std::array<double, 2>& GetScalarRange() const { return m_scalarRange; }
  bool IsGlyph() const { return m_isGlyph != 0; }
  long long GetNumberOfPoints() const;
  bool HasPolys() const;
  double GetPointSize() const;

 private:
  bool Load(const std::string& path);
  bool BuildGlyph(int kind, const geometry::Point3& position, const geometry::Matrix3& rotation);
  bool BuildFromPoints(vtkPoints* points, vtkCellArray* vertices, vtkDataArray* scalars);
  // The parts every way of building a model shares: a 256-entry colour table, a visible actor of
  // the mapper drawn as points until a representation is chosen, and the scalar range taken
  // from the colour table.
  void CreateLookupTable();
  void CreateActor();
  void TakeLookupTableRange();
  // Whether the mapper maps the active array through the colour map or shows it as colours.
  void UpdateColorMode();

  std::string m_name;
  vtkSmartPointer<vtkPolyDataMapper> m_mapper;
  geometry::Point3 m_offset;
  vtkWeakPointer<vtkRenderWindow> m_renderWindow;
  vtkSmartPointer<vtkObject> m_source;
  vtkSmartPointer<vtkActor> m_actor;
  vtkSmartPointer<vtkTexture> m_texture;  // never created by the application; stays empty
  vtkSmartPointer<vtkLookupTable> m_lookupTable;
  vtkSmartPointer<vtkElevationFilter> m_elevationFilter;
  std::array<double, 2> m_scalarRange{0.0, 1.0};
  std::string m_activeScalars;
  int m_colorMap = 0;
  unsigned m_solidColor = 16777215;
  int m_representation = 0;
  int m_isGlyph = 0;
};

}  // namespace pixolt
