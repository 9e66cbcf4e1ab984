// Binary fields, the one encoding of what one panelhost process tells
// another: little-endian integers, doubles bit for bit, and texts and lists
// each behind a 32-bit count. A writer appends; a reader takes them in the
// same order and throws WireError, naming the message and the problem, for
// what is cut short, claims more than there is, or is left over.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/error.h"

namespace panelhost {

// A message that does not read as one: the other side is broken.
class WireError : public Error {
 public:
  using Error::Error;
};

namespace fields {

class Writer {
 public:
  void U8(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void F64(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U32(static_cast<std::uint32_t>(bits));
    U32(static_cast<std::uint32_t>(bits >> 32));
  }
  void Text(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  template <typename T, typename Each>
  void List(const std::vector<T>& items, Each each) {
    U32(static_cast<std::uint32_t>(items.size()));
    for (const T& item : items) each(*this, item);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  Reader(std::string_view in, const char* message) : in_(in), message_(message) {}

  std::uint32_t U8() { return static_cast<unsigned char>(Bytes(1)[0]); }
  std::uint32_t U16() {
    const std::string_view b = Bytes(2);
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8;
  }
  std::uint32_t U32() {
    const std::uint32_t low = U16();
    return low | U16() << 16;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  bool Bool() {
    const std::uint32_t v = U8();
    if (v > 1) Fail("a yes/no field holds " + std::to_string(v));
    return v == 1;
  }
  double F64() {
    const std::uint64_t low = U32();
    const std::uint64_t bits = low | static_cast<std::uint64_t>(U32()) << 32;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Text() {
    const std::uint32_t n = U32();
    return std::string(Bytes(n));
  }
  template <typename T, typename Each>
  std::vector<T> List(Each each) {
    const std::uint32_t n = U32();
    // Every item takes at least a byte: a longer count cannot be true.
    if (n > in_.size() - at_) Fail("a list of " + std::to_string(n) + " items in fewer bytes");
    std::vector<T> items;
    items.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) items.push_back(each(*this));
    return items;
  }
  bool AtEnd() const { return at_ == in_.size(); }
  // The body must end here.
  void End() const {
    if (at_ != in_.size())
      Fail(std::to_string(in_.size() - at_) + " bytes past the end of the message");
  }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw WireError(std::string(message_) + ": " + problem);
  }

 private:
  std::string_view Bytes(std::size_t n) {
    if (n > in_.size() - at_)
      Fail("ends inside a field (" + std::to_string(in_.size()) + " bytes)");
    const std::string_view b = in_.substr(at_, n);
    at_ += n;
    return b;
  }
  std::string_view in_;
  const char* message_;
  std::size_t at_ = 0;
};

}  // namespace fields
}  // namespace panelhost
