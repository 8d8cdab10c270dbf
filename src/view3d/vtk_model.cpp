/*
 * Builds a VTK pipeline ending in one actor from a model file, from given points or as a small
 * glyph, and switches how that actor is drawn and coloured. Each builder makes the source, mapper,
 * lookup table and actor, then calls SetRepresentation, which sets the surface style and leaves
 * the colouring to SetActiveScalars; that ends in SetColorMap or UpdateColorMode. These steps
 * share m_colorMap, m_scalarRange and m_solidColor, so a value must be stored before the call that
 * reads it. Questions about the data go to the mapper's input, the end of the pipeline, not to
 * m_source.
 */
#include "view3d/vtk_model.h"

#include <filesystem>
#include <vector>

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkArrowSource.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkDataArray.h>
#include <vtkElevationFilter.h>
#include <vtkExecutive.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataReader.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkSphereSource.h>
#include <vtkTexture.h>
#include <vtkXMLPPolyDataReader.h>
#include <vtkXMLPolyDataReader.h>

#include "support/profile_keys.h"
#include "support/text_case.h"
#include "support/text_number.h"
#include "view3d/model_display_rules.h"

namespace pixolt {

namespace {

// Arrays without a name are skipped, as the display rules work by name alone. Null data gives an
// empty list, so callers may pass GetPolyData() before anything is built.
std::vector<std::string> PointArrayNames(vtkPolyData* data) {
  std::vector<std::string> names;
  if (!data) return names;
  vtkPointData* pd = data->GetPointData();
  for (int i = 0; i < pd->GetNumberOfArrays(); ++i) {
    if (const char* name = pd->GetArrayName(i)) names.emplace_back(name);
  }
  return names;
}

// Notes whether a reader reported an error while it ran.
struct ErrorFlag {
  bool raised = false;
  static void Raise(vtkObject*, unsigned long, void* clientData, void*) {
    static_cast<ErrorFlag*>(clientData)->raised = true;
  }
};

// Gives null for an unknown extension and for a file whose content does not fit it; a .vtk file,
// for instance, may hold another kind of dataset than poly data. The legacy reader needs its file
// name before that check, while the XML readers take the path as an argument.
vtkSmartPointer<vtkAlgorithm> ReaderFor(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  // Compared exactly: the application's files carry lower-case extensions.
  if (ext == ".vtk") {
    auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
    reader->SetFileName(path.c_str());
    if (!reader->IsFilePolyData()) return nullptr;
    return reader;
  }
  if (ext == ".vtp") {
    auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
    if (!reader->CanReadFile(path.c_str())) return nullptr;
    reader->SetFileName(path.c_str());
    return reader;
  }
  if (ext == ".pvtp") {
    auto reader = vtkSmartPointer<vtkXMLPPolyDataReader>::New();
    if (!reader->CanReadFile(path.c_str())) return nullptr;
    reader->SetFileName(path.c_str());
    return reader;
  }
  return nullptr;
}

// A setting that does not parse as a number counts as 0, which Load turns into a point size of 1.
double LastPointSizeSetting() {
  return support::StringToDouble(support::GetProfileValue(support::keys::kPointSizeLastPos)).value_or(0.0);
}

}  // namespace

CVTKModel::CVTKModel(const std::string& name, vtkRenderWindow* renderWindow)
    : m_name(support::ToLower(name)), m_renderWindow(renderWindow) {}

CVTKModel::~CVTKModel() {
  Clear();
}

// Brings the model back to its empty state before a new build. m_representation is left alone, so
// a later Load or BuildFromPoints tries to show the new data in the same mode.
void CVTKModel::Clear() {
  m_actor = nullptr;
  m_mapper = nullptr;
  m_source = nullptr;
  // The texture's graphics resources belong to the window's context, so they are released through
  // the window while the texture is still held.
  if (m_texture && m_renderWindow) m_texture->ReleaseGraphicsResources(m_renderWindow);
  m_texture = nullptr;
  m_lookupTable = nullptr;
  m_elevationFilter = nullptr;
  m_offset = geometry::Point3(0, 0, 0);
  m_scalarRange = {0.0, 1.0};
  m_activeScalars.clear();
  m_colorMap = 0;
  m_solidColor = view3d::kColorWhite;
}

// ---------------------------------------------------------------- creation

std::unique_ptr<CVTKModel> CVTKModel::LoadFromFile(const std::string& path, vtkRenderWindow* renderWindow) {
  // The path serves as the model's name too, but the constructor lower-cases that one. Load
  // therefore gets the path as written, which matters on a case-sensitive file system.
  auto model = std::make_unique<CVTKModel>(path, renderWindow);
  if (!model->Load(path)) return nullptr;
  return model;
}

// Returns false with the model cleared when the file is missing, has no fitting reader or fails to
// read; m_source is set only after a good read.
bool CVTKModel::Load(const std::string& path) {
  Clear();
  std::error_code ec;
  // The error_code overload reports trouble with the path as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  vtkSmartPointer<vtkAlgorithm> reader = ReaderFor(path);
  if (!reader) return false;
  ErrorFlag error;
  auto onError = vtkSmartPointer<vtkCallbackCommand>::New();
  onError->SetCallback(&ErrorFlag::Raise);
  onError->SetClientData(&error);
  reader->AddObserver(vtkCommand::ErrorEvent, onError);
  // The executive reports a failed read even while VTK's messages are switched off.
  const bool updated = reader->GetExecutive()->Update() != 0;
  // The reader lives on in m_source, while the callback points at the local error flag. The
  // observer has to go before this function returns, or a later error would write to a dead stack
  // variable.
  reader->RemoveObserver(onError);
  auto* output = vtkPolyData::SafeDownCast(reader->GetOutputDataObject(0));
  if (!updated || error.raised || !output) return false;
  m_source = reader;

  // "Elevation" runs from 0 at the top of the model to 1 at its bottom.
  double bounds[6];
  output->GetBounds(bounds);
  const double cx = (bounds[0] + bounds[1]) / 2;
  const double cy = (bounds[2] + bounds[3]) / 2;
  m_elevationFilter = vtkSmartPointer<vtkElevationFilter>::New();
  m_elevationFilter->SetInputConnection(reader->GetOutputPort());
  // Both ends share x and y, so only z counts. For a model from z = 2 to z = 12, a point at 12
  // gets 0, one at 7 gets 0.5 and one at 2 gets 1.
  m_elevationFilter->SetLowPoint(cx, cy, bounds[5]);
  m_elevationFilter->SetHighPoint(cx, cy, bounds[4]);
  m_elevationFilter->Update();

  m_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  m_mapper->SetInputConnection(m_elevationFilter->GetOutputPort());
  m_mapper->Update();
  vtkPolyData* data = GetPolyData();

  // The names come from the elevation filter's output, so "Elevation" is among them besides the
  // arrays of the file.
  view3d::PointArrayClasses classes = view3d::ClassifyPointArrays(PointArrayNames(data));
  CreateLookupTable();

  // The intensity classes and "scanpos" give the range; a constant intensity is no colouring.
  std::array<double, 2> range{0.0, 1.0};
  // Only the first class with a name is looked at, so "scanpos" counts only when there is no
  // intensity class. Clearing the names of a constant array changes what ChooseColouring can pick
  // below.
  for (const std::string* name :
       {&classes.intensity, &classes.intensity8, &classes.intensity16, &classes.scanpos}) {
    if (name->empty()) continue;
    if (vtkDataArray* array = data->GetPointData()->GetArray(name->c_str())) {
      array->GetRange(range.data(), 0);
      if (range[0] == range[1]) {
        classes.intensity.clear();
        classes.intensity8.clear();
        classes.intensity16.clear();
      }
    }
    break;
  }

  const view3d::ColouringChoice choice = view3d::ChooseColouring(classes);
  bool textured = false;
  switch (choice.kind) {
    case view3d::ColouringChoice::Array:
      // Clear left m_colorMap at 0, so this call takes the lookup table off the mapper;
      // SetColorMap then attaches it with the range stored here.
      SetActiveScalars(choice.array, range);
      if (choice.colorMap != 0) SetColorMap(choice.colorMap);
      break;
    case view3d::ColouringChoice::Texture:
      SetActiveScalars(choice.array, range);
      textured = true;
      break;
    case view3d::ColouringChoice::Solid:
      SetActiveScalars("");
      SetSolidColor(m_solidColor);
      break;
  }

  CreateActor();
  if (textured && m_texture) m_actor->SetTexture(m_texture);
  m_actor->SetPosition(m_offset.data());
  m_actor->SetOrigin(m_offset.data());
  // A saved setting of 3 gives points of size 4.
  m_actor->GetProperty()->SetPointSize(1.0 + LastPointSizeSetting());
  // The actor did not exist when the colouring was chosen: give it the chosen solid colour.
  SetSolidColor(m_solidColor);

  TakeLookupTableRange();
  m_solidColor = view3d::PackColor(m_actor->GetProperty()->GetColor());
  // The result is ignored on purpose of the flow: a mode whose arrays are missing leaves the
  // colouring chosen above in place, while one that fits replaces it.
  SetRepresentation(m_representation);
  return true;
}

std::unique_ptr<CVTKModel> CVTKModel::CreateGlyph(int kind, const geometry::Point3& position,
                                                  const geometry::Matrix3& rotation,
                                                  vtkRenderWindow* renderWindow, const std::string& name) {
  auto model = std::make_unique<CVTKModel>(name, renderWindow);
  if (!model->BuildGlyph(kind, position, rotation)) return nullptr;
  return model;
}

// All shapes are built around the origin in their own coordinates; the user matrix alone puts them
// in the scene, and m_offset is not applied. An unknown kind returns false.
bool CVTKModel::BuildGlyph(int kind, const geometry::Point3& position, const geometry::Matrix3& rotation) {
  m_source = nullptr;
  vtkSmartPointer<vtkAlgorithm> source;
  if (kind == GlyphPoint) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->InsertNextPoint(0, 0, 0);
    auto vertices = vtkSmartPointer<vtkCellArray>::New();
    const vtkIdType id = 0;
    vertices->InsertNextCell(1, &id);
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    data->SetVerts(vertices);
    m_source = data;
  } else if (kind == GlyphCamera) {
    auto body = vtkSmartPointer<vtkCubeSource>::New();
    body->SetXLength(0.4);
    body->SetYLength(0.7);
    body->SetZLength(1.25);
    body->SetCenter(0, 0, 0);
    // The finder sits flush on the body: its lower face is at 0.45 - 0.1 = 0.35, half the body's
    // height of 0.7. The lens starts inside the body, whose face is at x = 0.2, and sticks out by
    // 0.8.
    auto finder = vtkSmartPointer<vtkCubeSource>::New();
    finder->SetXLength(0.4);
    finder->SetYLength(0.2);
    finder->SetZLength(0.4);
    finder->SetCenter(0, 0.45, 0);
    // A cylinder from the origin to x = 1: an arrow without a tip.
    auto lens = vtkSmartPointer<vtkArrowSource>::New();
    lens->SetTipLength(0);
    lens->SetTipRadius(0.3);
    lens->SetTipResolution(16);
    lens->SetShaftRadius(0.3);
    lens->SetShaftResolution(16);
    auto append = vtkSmartPointer<vtkAppendPolyData>::New();
    append->AddInputConnection(body->GetOutputPort());
    append->AddInputConnection(finder->GetOutputPort());
    append->AddInputConnection(lens->GetOutputPort());
    // The append filter's connections keep the three part sources alive after their local pointers
    // are gone.
    source = append;
  } else if (kind == GlyphSphere) {
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetRadius(0.2);
    sphere->SetCenter(0, 0, 0);
    sphere->SetThetaResolution(36);
    source = sphere;
  } else {
    return false;
  }
  if (source) m_source = source;

  m_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  // Only the point glyph has no algorithm behind it, so its data set is handed to the mapper
  // directly.
  if (source) {
    m_mapper->SetInputConnection(source->GetOutputPort());
  } else {
    m_mapper->SetInputData(vtkPolyData::SafeDownCast(m_source));
  }
  m_mapper->Update();
  CreateLookupTable();

  CreateActor();
  m_actor->SetPickable(1);
  m_actor->SetScale(1, 1, 1);
  auto pose = vtkSmartPointer<vtkMatrix4x4>::New();
  // DeepCopy reads 16 values row by row, so the translation has to be in the last column.
  pose->DeepCopy(view3d::GlyphPoseMatrix(position, rotation).data());
  m_actor->SetUserMatrix(pose);
  m_actor->GetProperty()->SetPointSize(5);

  TakeLookupTableRange();
  // Stored before SetRepresentation, because a solid colouring paints the actor with whatever
  // m_solidColor holds at that moment.
  m_solidColor = view3d::kColorYellow;
  m_representation = PointsSolid;
  SetRepresentation(PointsSolid);
  m_isGlyph = 1;
  return true;
}

std::unique_ptr<CVTKModel> CVTKModel::CreateFromPoints(vtkPoints* points, vtkCellArray* vertices,
                                                       vtkDataArray* scalars, vtkRenderWindow* renderWindow,
                                                       const std::string& name) {
  auto model = std::make_unique<CVTKModel>(name, renderWindow);
  if (!model->BuildFromPoints(points, vertices, scalars)) return nullptr;
  return model;
}

// Points, vertices and scalars are shared with the caller by reference, not copied. Scalars may be
// null; otherwise they need one tuple per point. No elevation filter is put in here, so
// "Elevation" exists only if the caller's data brings it.
bool CVTKModel::BuildFromPoints(vtkPoints* points, vtkCellArray* vertices, vtkDataArray* scalars) {
  Clear();
  if (!points || !vertices) return false;
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(vertices);
  if (scalars) data->GetPointData()->SetScalars(scalars);
  m_source = data;

  m_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  m_mapper->SetInputData(data);
  m_mapper->Update();
  CreateLookupTable();

  CreateActor();
  m_actor->SetPosition(m_offset.data());
  m_actor->SetOrigin(m_offset.data());

  TakeLookupTableRange();
  m_solidColor = view3d::PackColor(m_actor->GetProperty()->GetColor());
  SetRepresentation(m_representation);
  m_isGlyph = 0;
  return true;
}

// The table is not yet attached to the mapper; SetColorMap does that, and does nothing as long as
// there is no table.
void CVTKModel::CreateLookupTable() {
  m_lookupTable = vtkSmartPointer<vtkLookupTable>::New();
  m_lookupTable->SetNumberOfTableValues(256);
  m_lookupTable->Build();
}

void CVTKModel::CreateActor() {
  m_actor = vtkSmartPointer<vtkActor>::New();
  m_actor->SetMapper(m_mapper);
  m_actor->SetVisibility(1);
  m_actor->GetProperty()->SetRepresentationToPoints();
}

// Keeps m_scalarRange in step with the table; a new table that no array has touched gives 0 to 1.
void CVTKModel::TakeLookupTableRange() {
  const double* range = m_lookupTable->GetRange();
  m_scalarRange = {range[0], range[1]};
}

// ---------------------------------------------------------------- display controls

vtkPolyData* CVTKModel::GetPolyData() const {
  return m_mapper ? m_mapper->GetInput() : nullptr;
}

// False means there is no actor or the data lacks what the mode needs; the drawing then stays as
// it was. The mode is remembered even when its requirement fails, so the next build tries it
// again. A number without a rule returns true and changes nothing.
bool CVTKModel::SetRepresentation(int mode) {
  const view3d::ArrayPresence arrays = view3d::ScanArrayNames(PointArrayNames(GetPolyData()));
  if (!m_actor || !m_actor->GetProperty()) return false;
  const std::optional<view3d::RepresentationRule> rule = view3d::RepresentationRuleOf(mode);
  if (!rule) return true;
  m_representation = mode;
  if (!view3d::RequirementMet(*rule, arrays, m_texture != nullptr)) return false;
  vtkProperty* property = m_actor->GetProperty();
  switch (rule->surface) {
    case Surface::Points:
      property->SetRepresentationToPoints();
      break;
    case Surface::Wireframe:
      property->SetRepresentationToWireframe();
      break;
    case Surface::Surface:
      property->SetRepresentationToSurface();
      break;
  }
  switch (rule->colouring) {
    case Colouring::TrueColour:
      // m_colorMap is set before SetActiveScalars in these cases because that method reads it to
      // decide between attaching the lookup table and dropping it.
      m_colorMap = 0;
      SetActiveScalars("RGB");
      break;
    case Colouring::Solid:
      m_colorMap = 0;
      SetActiveScalars("");
      break;
    case Colouring::Texture:
      SetActiveScalars("Texture");
      break;
    case Colouring::Intensity:
      m_colorMap = rule->colorMap;
      SetActiveScalars("Intensity");
      break;
  }
  return true;
}

// An empty name switches to the solid colour, "texture" in any case to texture coordinates, and
// every other name to colouring by that array. A range given by the caller wins over the array's
// own; true-colour arrays use neither, as their values are colours already.
void CVTKModel::SetActiveScalars(const std::string& name, std::optional<std::array<double, 2>> range) {
  vtkPolyData* data = GetPolyData();
  vtkPointData* pd = data ? data->GetPointData() : nullptr;
  if (name.empty()) {
    if (pd) {
      pd->SetActiveAttribute(-1, vtkDataSetAttributes::SCALARS);
      pd->SetActiveAttribute(-1, vtkDataSetAttributes::TCOORDS);
    }
    if (m_mapper) m_mapper->ScalarVisibilityOff();
    m_activeScalars.clear();
    SetSolidColor(m_solidColor);
  } else {
    // White keeps the actor's colour from tinting a texture. It also replaces m_solidColor, so a
    // later switch to solid starts from white unless another colour is set first.
    SetSolidColor(view3d::kColorWhite);
    if (!m_mapper) return;
    vtkDataArray* array = pd ? pd->GetArray(name.c_str()) : nullptr;
    m_activeScalars = name;
    const std::string lower = support::ToLower(name);
    if (lower != "texture") {
      if (lower != "rgb" && lower != "gray" && lower != "albedo") {
        if (range) {
          m_scalarRange = *range;
        } else if (array) {
          // Component -1 asks for the range of the vector length when the array has several
          // components.
          array->GetRange(m_scalarRange.data(), -1);
        }
      }
      if (m_actor) m_actor->SetTexture(nullptr);
      if (m_lookupTable) m_lookupTable->SetRange(m_scalarRange.data());
      if (pd) {
        pd->SetActiveScalars(name.c_str());
        pd->SetActiveAttribute(-1, vtkDataSetAttributes::TCOORDS);
      }
      // Addressed by name, so that a re-run of the pipeline cannot change what is shown.
      m_mapper->SetScalarModeToUsePointFieldData();
      m_mapper->SelectColorArray(name.c_str());
      // The mapper by default imposes its own range on the table when it maps scalars, so setting
      // the table's range alone would not be enough.
      m_mapper->SetScalarRange(m_scalarRange.data());
      m_mapper->ScalarVisibilityOn();
    } else {
      if (pd) {
        pd->SetActiveAttribute(-1, vtkDataSetAttributes::SCALARS);
        pd->SetActiveTCoords(name.c_str());
      }
      m_mapper->ScalarVisibilityOff();
      if (m_actor) m_actor->SetTexture(m_texture);
    }
    // SetColorMap rebuilds the table for the range just stored and updates the colour mode itself,
    // hence the early return past the reset below.
    if (m_colorMap >= 1 && m_colorMap <= 3) {
      SetColorMap(m_colorMap);
      return;
    }
  }
  if (support::ToLower(m_activeScalars) != "texture") {
    // Without a table of its own the mapper falls back to a default one, so colours of an earlier
    // map do not linger.
    if (m_mapper) m_mapper->SetLookupTable(nullptr);
    m_colorMap = 0;
  }
  UpdateColorMode();
}

void CVTKModel::UpdateColorMode() {
  if (!m_mapper) return;
  // True-colour arrays are shown as they are, even while a colour map stays selected (switching
  // back from "Elevation" to "RGB"); every other array goes through the colour map.
  const std::string lower = support::ToLower(m_activeScalars);
  const bool trueColour = lower == "rgb" || lower == "gray" || lower == "albedo";
  if (m_colorMap >= 1 && m_colorMap <= 3 && !trueColour) {
    // VTK's default mode takes unsigned char arrays as ready colours; this mode sends even those
    // through the table, which an 8-bit intensity needs.
    m_mapper->SetColorModeToMapScalars();
  } else {
    m_mapper->SetColorModeToDefault();
  }
}

// An unknown number or a missing table leaves the current map as it is. Call it after
// m_scalarRange is set, since the table takes its range from there.
void CVTKModel::SetColorMap(int colorMap) {
  const std::optional<view3d::ColorMapRanges> ranges = view3d::ColorMapRangesOf(colorMap);
  if (!ranges || !m_lookupTable) return;
  m_lookupTable->SetHueRange(ranges->hue.data());
  m_lookupTable->SetSaturationRange(ranges->saturation.data());
  m_lookupTable->SetValueRange(ranges->value.data());
  m_lookupTable->SetRange(m_scalarRange.data());
  m_lookupTable->ForceBuild();
  m_colorMap = colorMap;
  if (m_mapper) m_mapper->SetLookupTable(m_lookupTable);
  UpdateColorMode();
}

// The colour is kept even without an actor, which lets Load choose it first and apply it once the
// actor exists.
void CVTKModel::SetSolidColor(unsigned packed) {
  m_solidColor = packed;
  if (!m_actor) return;
  const std::array<double, 3> rgb = view3d::UnpackColor(packed);
  m_actor->GetProperty()->SetColor(rgb[0], rgb[1], rgb[2]);
}

bool CVTKModel::SetPointSize(double size) {
  if (!m_actor || !m_mapper) return false;
  m_actor->GetProperty()->SetPointSize(static_cast<float>(size));
  return true;
}

// Without rotation or scale the origin cancels out, so the points move by the offset just once;
// the coordinates in GetPolyData() stay unshifted. Load and BuildFromPoints reset the offset to
// zero, so it has to be set after them.
void CVTKModel::SetOffset(const geometry::Point3& offset) {
  m_offset = offset;
  if (!m_actor) return;
  m_actor->SetPosition(m_offset.data());
  m_actor->SetOrigin(m_offset.data());
}

long long CVTKModel::GetNumberOfPoints() const {
  vtkPolyData* data = GetPolyData();
  return data ? data->GetNumberOfPoints() : 0;
}

// False for a pure point cloud, whose cells are vertices, and for a model not yet built.
bool CVTKModel::HasPolys() const {
  vtkPolyData* data = GetPolyData();
  return data && data->GetNumberOfPolys() > 0;
}

double CVTKModel::GetPointSize() const {
  return m_actor ? m_actor->GetProperty()->GetPointSize() : 0.0;
}

}  // namespace pixolt
