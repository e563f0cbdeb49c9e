// EntryBuffer and EntryView: (key, record number) pairs with keys of one fixed length, stored
// flat (all keys back to back in one byte string, record numbers in a parallel vector), so that
// decoding a node or sorting a million keys allocates per node or per list, never per key.
//
// In the directory tree the "record number" of an entry is the offset of a tag header, and in
// interior nodes the entries describe children; the buffer does not care.
//
// Internal to the cdx layer. Thread safety: plain values; a view is valid while the buffer it
// looks at is neither changed nor destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace dbe::cdx {

struct EntryView {
  const char* keys = nullptr;
  const std::uint32_t* recnos = nullptr;
  std::size_t count = 0;
  std::size_t keyLength = 0;

  bool empty() const { return count == 0; }
  const char* keyData(std::size_t i) const { return keys + i * keyLength; }
  std::string_view key(std::size_t i) const { return {keyData(i), keyLength}; }
  std::uint32_t recno(std::size_t i) const { return recnos[i]; }
  // Entries [begin, end).
  EntryView slice(std::size_t begin, std::size_t end) const {
    return {keys + begin * keyLength, recnos + begin, end - begin, keyLength};
  }
};

// Buffers of this size and more (the keys of a whole tag) are asked of the system in huge pages
// where it offers them: filling 40 MB of keys then takes a few dozen page faults instead of ten
// thousand. allocateLargeBuffer throws std::bad_alloc like operator new.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{2} << 20;
void* allocateLargeBuffer(std::size_t bytes);
void freeLargeBuffer(void* p) noexcept;

// An allocator whose value-less construct() leaves the bytes as they are: growing the buffer
// for a node about to be decoded into it need not zero what the decoder then overwrites.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  T* allocate(std::size_t n) {
    if (n * sizeof(T) >= kLargeBufferBytes) {
      return static_cast<T*>(allocateLargeBuffer(n * sizeof(T)));
    }
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kLargeBufferBytes) {
      freeLargeBuffer(p);
    } else {
      std::allocator<T>::deallocate(p, n);
    }
  }
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class EntryBuffer {
 public:
  explicit EntryBuffer(std::size_t keyLength = 0) : keyLength_(keyLength) {}

  // Empties the buffer and sets the key length of what comes next (capacity is kept).
  void reset(std::size_t keyLength) {
    keyLength_ = keyLength;
    keys_.clear();
    recnos_.clear();
  }
  void reserve(std::size_t n) {
    keys_.reserve(n * keyLength_);
    recnos_.reserve(n);
  }

  std::size_t keyLength() const { return keyLength_; }
  std::size_t size() const { return recnos_.size(); }
  bool empty() const { return recnos_.empty(); }
  const char* keyData(std::size_t i) const { return keys_.data() + i * keyLength_; }
  std::string_view key(std::size_t i) const { return {keyData(i), keyLength_}; }
  std::uint32_t recno(std::size_t i) const { return recnos_[i]; }
  std::string_view lastKey() const { return key(size() - 1); }
  std::uint32_t lastRecno() const { return recnos_.back(); }

  // REQUIRES: key.size() == keyLength().
  void push(std::string_view key, std::uint32_t recno) {
    keys_.insert(keys_.end(), key.data(), key.data() + keyLength_);
    recnos_.push_back(recno);
  }
  void insert(std::size_t i, std::string_view key, std::uint32_t recno) {
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(i * keyLength_), key.data(),
                 key.data() + keyLength_);
    recnos_.insert(recnos_.begin() + static_cast<std::ptrdiff_t>(i), recno);
  }
  void erase(std::size_t i) {
    const auto at = keys_.begin() + static_cast<std::ptrdiff_t>(i * keyLength_);
    keys_.erase(at, at + static_cast<std::ptrdiff_t>(keyLength_));
    recnos_.erase(recnos_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void append(EntryView v) {
    keys_.insert(keys_.end(), v.keys, v.keys + v.count * v.keyLength);
    recnos_.insert(recnos_.end(), v.recnos, v.recnos + v.count);
  }
  // Grows by n entries whose bytes the caller then fills through mutableKey()/setRecno() (the
  // new entries' contents are undefined until then).
  void grow(std::size_t n) {
    keys_.resize(keys_.size() + n * keyLength_);
    recnos_.resize(recnos_.size() + n);
  }
  // Keeps the first n entries.
  void truncate(std::size_t n) {
    keys_.resize(n * keyLength_);
    recnos_.resize(n);
  }
  char* mutableKey(std::size_t i) { return keys_.data() + i * keyLength_; }
  void setRecno(std::size_t i, std::uint32_t recno) { recnos_[i] = recno; }
  std::uint32_t* mutableRecnos() { return recnos_.data(); }

  EntryView view() const { return {keys_.data(), recnos_.data(), size(), keyLength_}; }
  EntryView view(std::size_t begin, std::size_t end) const { return view().slice(begin, end); }

 private:
  std::size_t keyLength_;
  std::vector<char, UninitializedAllocator<char>> keys_;
  std::vector<std::uint32_t, UninitializedAllocator<std::uint32_t>> recnos_;
};

// Order of two entries: key bytes (unsigned), then record number.
inline int compareEntries(const char* keyA, std::uint32_t recA, const char* keyB,
                          std::uint32_t recB, std::size_t keyLength) {
  const int c = keyLength == 0 ? 0 : std::memcmp(keyA, keyB, keyLength);
  if (c != 0) return c;
  return recA < recB ? -1 : (recA > recB ? 1 : 0);
}

}  // namespace dbe::cdx
