/*
 * Packer appends fields to one string and Unpacker moves a cursor through such a string. No type
 * or field marks are written, so the reader must ask for the same types in the same order as they
 * were put; a mismatch that still fits the bytes goes unnoticed. Vectors, pairs and strings carry
 * a 64-bit element count in front, which is checked against the bytes left before it sizes
 * anything.
 */
#pragma once
// The bytes of the messages between ranks. Every rank runs the same program on the same kind of
// machine, so plain values travel as their bytes; a short or malformed message throws.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pixolt {

namespace distributed {

class Packer {
 public:
  template <typename T>
  Packer& Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return *this;
  }
  template <typename T>
  Packer& PutVector(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put(std::uint64_t(values.size()));
    m_bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    return *this;
  }
  // Pairs of indices (std::pair is not trivially copyable).
  Packer& PutPairs(const std::vector<std::pair<int, int>>& pairs) {
    Put(std::uint64_t(pairs.size()));
    for (const auto& [a, b] : pairs) Put(std::int32_t(a)).Put(std::int32_t(b));
    return *this;
  }
  Packer& PutString(const std::string& text) {
    Put(std::uint64_t(text.size()));
    m_bytes.append(text);
    return *this;
  }
  // Moves the buffer out, so this is the last call on a Packer.
  std::string Take() { return std::move(m_bytes); }

 private:
  std::string m_bytes;
};

class Unpacker {
 public:
  explicit Unpacker(const std::string& bytes) : m_bytes(bytes) {}
  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    // Copied rather than cast, since a field may start at an offset that is not aligned for T.
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  template <typename T>
  std::vector<T> GetVector() {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto n = Get<std::uint64_t>();
    // Dividing the bytes left keeps a huge count from wrapping: 2^62 floats times 4 would become 0
    // and pass.
    if (n > (m_bytes.size() - m_pos) / sizeof(T)) throw std::runtime_error("malformed message");
    std::vector<T> values(n);
    if (n > 0) std::memcpy(values.data(), Take(n * sizeof(T)), n * sizeof(T));
    return values;
  }
  std::vector<std::pair<int, int>> GetPairs() {
    const auto n = Get<std::uint64_t>();
    // Each pair takes two 4-byte integers; 20 bytes left admit at most 2 pairs.
    if (n > (m_bytes.size() - m_pos) / 8) throw std::runtime_error("malformed message");
    std::vector<std::pair<int, int>> pairs(n);
    for (auto& [a, b] : pairs) {
      a = Get<std::int32_t>();
      b = Get<std::int32_t>();
    }
    return pairs;
  }
  std::string GetString() {
    const auto n = Get<std::uint64_t>();
    if (n > m_bytes.size() - m_pos) throw std::runtime_error("malformed message");
    return std::string(Take(n), n);
  }

 private:
  const char* Take(std::size_t n) {
    // m_pos never passes the end, so the subtraction cannot wrap; a throw leaves the cursor in
    // place.
    if (n > m_bytes.size() - m_pos) throw std::runtime_error("malformed message");
    const char* p = m_bytes.data() + m_pos;
    m_pos += n;
    return p;
  }
  // Held by reference: the message must outlive its Unpacker.
  const std::string& m_bytes;
  std::size_t m_pos = 0;
};

}  // namespace distributed

}  // namespace pixolt
