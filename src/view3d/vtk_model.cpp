#include "view3d/vtk_model.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataReader.h>
#include <vtkProperty.h>
#include <vtkXMLPolyDataReader.h>

CVTKModel::CVTKModel()
    : m_pPolyData(vtkSmartPointer<vtkPolyData>::New()),
      m_pMapper(vtkSmartPointer<vtkPolyDataMapper>::New()),
      m_pActor(vtkSmartPointer<vtkActor>::New()) {
  m_pMapper->SetInputData(m_pPolyData);
  m_pActor->SetMapper(m_pMapper);
}

CVTKModel::~CVTKModel() = default;

bool CVTKModel::LoadFromFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  vtkSmartPointer<vtkPolyData> data;
  if (ext == ".vtp") {
    auto reader = vtkSmartPointer<vtkXMLPolyDataReader>::New();
    if (!reader->CanReadFile(path.c_str())) return false;
    reader->SetFileName(path.c_str());
    reader->Update();
    data = reader->GetOutput();
  } else if (ext == ".vtk") {
    auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    data = reader->GetOutput();
  }
  if (!data) return false;
  m_pPolyData->DeepCopy(data);
  m_strPath = path;
  SetRepresentation(m_nRepresentation);
  return true;
}

bool CVTKModel::SetRepresentation(int representation) {
  if (representation != PointsRGB && representation != SurfaceRGB) return false;
  m_nRepresentation = representation;
  const bool hasRgb = m_pPolyData->GetPointData()->GetArray("RGB") != nullptr;
  if (hasRgb) {
    m_pMapper->SetScalarModeToUsePointFieldData();
    m_pMapper->SelectColorArray("RGB");
    m_pMapper->SetColorModeToDirectScalars();
    m_pMapper->ScalarVisibilityOn();
  } else {
    m_pMapper->ScalarVisibilityOff();
  }
  m_pActor->GetProperty()->SetRepresentation(representation == PointsRGB ? VTK_POINTS : VTK_SURFACE);
  m_pMapper->Modified();
  return true;
}

vtkIdType CVTKModel::GetNumberOfPoints() const { return m_pPolyData->GetNumberOfPoints(); }

bool CVTKModel::HasPolys() const { return m_pPolyData->GetNumberOfPolys() > 0; }

double CVTKModel::GetPointSize() const { return m_pActor->GetProperty()->GetPointSize(); }
