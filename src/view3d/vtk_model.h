#pragma once
// A display model: poly data read from a file, with its mapper and actor.

#include <string>

#include <vtkSmartPointer.h>

class vtkActor;
class vtkPolyData;
class vtkPolyDataMapper;

class CVTKModel {
 public:
  // Representation codes: 0 points coloured by "RGB", 10 surface coloured by "RGB".
  enum Representation { PointsRGB = 0, SurfaceRGB = 10 };

  CVTKModel();
  ~CVTKModel();
  CVTKModel(const CVTKModel&) = delete;
  CVTKModel& operator=(const CVTKModel&) = delete;

  // Reads ".vtp" (XML) or ".vtk" (legacy) poly data; false when the file cannot be read.
  bool LoadFromFile(const std::string& path);
  bool SetRepresentation(int representation);
  int GetRepresentation() const { return m_nRepresentation; }

  vtkActor* GetActor() const { return m_pActor; }
  vtkPolyData* GetPolyData() const { return m_pPolyData; }
  vtkIdType GetNumberOfPoints() const;
  bool HasPolys() const;
  double GetPointSize() const;
  const std::string& GetPath() const { return m_strPath; }

 private:
  std::string m_strPath;
  int m_nRepresentation = PointsRGB;
  vtkSmartPointer<vtkPolyData> m_pPolyData;
  vtkSmartPointer<vtkPolyDataMapper> m_pMapper;
  vtkSmartPointer<vtkActor> m_pActor;
};
