/*
 * Stores poly data together with a few recorded values in a VTK XML file and reads both back. The
 * writer puts the values into a field data container of its own on a shallow copy, then lets an
 * atomic file replacement call it back with the temporary path. The reader takes the same values
 * out again and leaves the other field arrays on the poly data, so its result can be passed
 * straight back to the writer. Both directions watch VTK's error events as well as its return
 * values, because VTK reports failures without exceptions.
 */
#include "geometry/vtp_io.h"

#include <vtkCallbackCommand.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLPolyDataWriter.h>

#include <algorithm>
#include <filesystem>

#include "support/atomic_file.h"

namespace pixolt {

namespace {

// Writer and reader both filter on these four names. If one is changed, the value in existing
// files is no longer found and its array stays among the ordinary fields.
constexpr const char* kOrigin = "Origin";
constexpr const char* kRepresentation = "Representation";
constexpr const char* kCenter = "Center";
constexpr const char* kMatrix = "Matrix";

// Counts VTK errors of one algorithm and keeps them off the console.
class ErrorCounter {
 public:
  // VTK keeps the address of m_nErrors, so the counter must stay in place and alive while the
  // watched object can still raise errors.
  explicit ErrorCounter(vtkObject* watched) {
    m_callback->SetClientData(&m_nErrors);
    m_callback->SetCallback(
        [](vtkObject*, unsigned long, void* clientData, void*) { ++*static_cast<int*>(clientData); });
    // With an observer on ErrorEvent, VTK's error macro raises the event instead of printing the
    // message.
    watched->AddObserver(vtkCommand::ErrorEvent, m_callback);
  }
  int Errors() const { return m_nErrors; }

 private:
  int m_nErrors = 0;
  vtkNew<vtkCallbackCommand> m_callback;
};

// Makes one tuple of `count` components, the shape ReadDoubleField insists on; a 3x3 matrix
// becomes one tuple of 9. The values are copied.
vtkSmartPointer<vtkDoubleArray> DoubleField(const char* name, const double* values, int count) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(count);
  array->SetNumberOfTuples(1);
  for (int i = 0; i < count; ++i) array->SetComponent(0, i, values[i]);
  return array;
}

// The single tuple of a double field with `count` components, or nothing.
bool ReadDoubleField(vtkFieldData* fields, const char* name, int count, double* values) {
  vtkDataArray* array = fields ? fields->GetArray(name) : nullptr;
  // Type and shape must both fit: three tuples of one component are refused as an origin, and so
  // is a float array. `values` is not touched then.
  if (!array || !vtkDoubleArray::SafeDownCast(array) || array->GetNumberOfTuples() != 1 ||
      array->GetNumberOfComponents() != count)
    return false;
  for (int i = 0; i < count; ++i) values[i] = array->GetComponent(0, i);
  return true;
}

}  // namespace

geometry::VtpMatrix geometry::VtpMatrix::From(const Eigen::Matrix3d& m) {
  geometry::VtpMatrix result;
  result.nSize = 3;
  // Element (1, 2) goes to index 3 * 1 + 2 = 5. Eigen stores columns first by default, so copying
  // its memory directly would transpose the matrix.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) result.values[3 * r + c] = m(r, c);
  return result;
}

geometry::VtpMatrix geometry::VtpMatrix::From(const Eigen::Matrix4d& m) {
  geometry::VtpMatrix result;
  result.nSize = 4;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result.values[4 * r + c] = m(r, c);
  return result;
}

geometry::Matrix3 geometry::VtpMatrix::ToMatrix3() const {
  geometry::Matrix3 m;
  // The row stride is nSize, not 3: in a 4x4 matrix row 1 starts at index 4. A scale contained in
  // the block is kept.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = values[nSize * r + c];
  return m;
}

Eigen::Matrix4d geometry::VtpMatrix::ToMatrix4() const {
  // Starting from the identity gives a 3x3 matrix zero translation and the bottom row 0 0 0 1.
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  for (int r = 0; r < nSize; ++r)
    for (int c = 0; c < nSize; ++c) m(r, c) = values[nSize * r + c];
  return m;
}

bool geometry::WriteVtpPolyData(vtkPolyData* polyData, const std::string& path,
                                const geometry::Point3& origin, std::optional<int> representation,
                                const std::optional<geometry::Point3>& centre,
                                const std::optional<geometry::VtpMatrix>& matrix) {
  if (!polyData || path.empty()) return false;
  // The reader looks for 9 or 16 components only, and `values` holds no more than 16.
  if (matrix && matrix->nSize != 3 && matrix->nSize != 4) return false;

  vtkNew<vtkPolyData> copy;
  copy->ShallowCopy(polyData);
  vtkNew<vtkFieldData> fields;
  if (vtkFieldData* input = polyData->GetFieldData()) {
    for (int i = 0; i < input->GetNumberOfArrays(); ++i) {
      vtkAbstractArray* array = input->GetAbstractArray(i);
      const char* name = array ? array->GetName() : nullptr;
      const std::string key = name ? name : "";
      // Old recorded values go even when no new one is given; otherwise a file written without a
      // centre would still carry the previous one.
      if (key == kOrigin || key == kRepresentation || key == kCenter || key == kMatrix) continue;
      fields->AddArray(array);
    }
  }
  // The origin is written even when zero, unlike the three optional values.
  fields->AddArray(DoubleField(kOrigin, origin.data(), 3));
  if (representation) {
    vtkNew<vtkIntArray> array;
    array->SetName(kRepresentation);
    array->InsertNextValue(*representation);
    fields->AddArray(array);
  }
  if (centre) fields->AddArray(DoubleField(kCenter, centre->data(), 3));
  // The size is not stored separately; the component count, 9 or 16, tells the reader which matrix
  // it is.
  if (matrix) fields->AddArray(DoubleField(kMatrix, matrix->values.data(), matrix->nSize * matrix->nSize));
  copy->SetFieldData(fields);

  return support::ReplaceFileAtomically(path, [&copy](const std::string& temp) {
    vtkNew<vtkXMLPolyDataWriter> writer;
    ErrorCounter errors(writer);
    writer->SetInputData(copy);
    writer->SetFileName(temp.c_str());
    writer->SetDataModeToAppended();
    // Raw bytes rather than base64, which would take a third more space.
    writer->EncodeAppendedDataOff();
    writer->SetCompressorTypeToZLib();
    // 32-bit headers could not describe a data block of 4 GiB or more.
    writer->SetHeaderTypeToUInt64();
    const int written = writer->Write();
    return written == 1 && writer->GetErrorCode() == 0 && errors.Errors() == 0;
  });
}

bool geometry::ReadVtpPolyData(const std::string& path, geometry::VtpFileContent& content) {
  std::error_code ec;
  // The error_code overload turns a path that cannot be examined into false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  vtkNew<vtkXMLPolyDataReader> reader;
  ErrorCounter errors(reader);
  // Looks only at what kind of file it is; damage in the data shows up after Update().
  if (!reader->CanReadFile(path.c_str())) return false;
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkPolyData* output = reader->GetOutput();
  if (errors.Errors() != 0 || reader->GetErrorCode() != 0 || !output) return false;

  geometry::VtpFileContent result;
  result.polyData = vtkSmartPointer<vtkPolyData>::New();
  // Shares the arrays by reference count, so the result outlives the reader without duplicating
  // the geometry.
  result.polyData->ShallowCopy(output);
  vtkFieldData* fields = output->GetFieldData();
  double values[16];
  if (ReadDoubleField(fields, kOrigin, 3, values))
    result.origin = geometry::Point3(values[0], values[1], values[2]);
  if (ReadDoubleField(fields, kCenter, 3, values))
    result.centre = geometry::Point3(values[0], values[1], values[2]);
  // The component count must match exactly, so at most one of the two sizes succeeds.
  for (int size : {3, 4}) {
    if (ReadDoubleField(fields, kMatrix, size * size, values)) {
      geometry::VtpMatrix m;
      m.nSize = size;
      std::copy(values, values + size * size, m.values.begin());
      result.matrix = m;
    }
  }
  vtkIntArray* rep = fields ? vtkIntArray::SafeDownCast(fields->GetAbstractArray(kRepresentation)) : nullptr;
  if (rep && rep->GetNumberOfTuples() == 1 && rep->GetNumberOfComponents() == 1)
    result.representation = rep->GetValue(0);

  vtkNew<vtkFieldData> rest;
  if (fields) {
    for (int i = 0; i < fields->GetNumberOfArrays(); ++i) {
      vtkAbstractArray* array = fields->GetAbstractArray(i);
      const std::string key = array && array->GetName() ? array->GetName() : "";
      if (key == kOrigin || key == kRepresentation || key == kCenter || key == kMatrix) continue;
      rest->AddArray(array);
    }
  }
  result.polyData->SetFieldData(rest);
  // The only assignment to `content`; each failure returns before it.
  content = std::move(result);
  return true;
}

}  // namespace pixolt
