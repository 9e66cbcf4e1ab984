/*
 * Frames messages on the socket between the server and the gauge child. Each message is a
 * four-byte little-endian length that counts the kind byte plus the body, then the kind byte, then
 * the body. Writes and reads loop over partial transfers and retry on EINTR. Alongside these are
 * JSON string and number helpers, little-endian integer packing, a monotonic millisecond clock,
 * and the mapping that puts the fault page in memory shared with a forked child.
 */
#include "host/serve/messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "host/core/host.h"
#include "host/serve/fault_page.h"

namespace panelhost::serve {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as the other end being gone, just like an error.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {
bool ReadAll(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    // A read of zero means end of stream, so a message that stops partway returns false.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool WriteMessage(int fd, MessageKind kind, std::string_view body) {
  std::string head;
  // The length includes the kind byte: a 10-byte body is sent with the length 11.
  PutU32(head, static_cast<std::uint32_t>(body.size() + 1));
  head.push_back(static_cast<char>(kind));
  return WriteAll(fd, head) && WriteAll(fd, body);
}

bool ReadMessage(int fd, MessageKind& kind, std::string& body) {
  char head[5];
  if (!ReadAll(fd, head, sizeof head)) return false;
  const std::uint32_t length = GetU32(std::string_view(head, 4), 0);
  // Zero is rejected because even an empty body has the kind byte.
  if (length == 0 || length > kMaxMessageBytes) return false;
  kind = static_cast<MessageKind>(head[4]);
  body.resize(length - 1);
  return ReadAll(fd, body.data(), body.size());
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      // Module texts are single bytes of no known code page: each byte above
      // ASCII is shown as the Latin-1 character of that number.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonUnquote(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return {};
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    // A backslash just before the closing quote is kept as it stands.
    if (literal[i] != '\\' || i + 2 >= literal.size()) {
      out += literal[i];
    } else if (literal[i + 1] == 'u' && i + 6 < literal.size()) {
      out += static_cast<char>(
          std::strtoul(std::string(literal.substr(i + 2, 4)).c_str(), nullptr, 16));
      i += 5;
    } else {
      out += literal[++i];
    }
  }
  return out;
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  // %.17g prints enough digits for the double to read back as the same value.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void PutU16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}
std::uint32_t GetU16(std::string_view in, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(in[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8;
}
std::uint32_t GetU32(std::string_view in, std::size_t at) {
  return GetU16(in, at) | GetU16(in, at + 2) << 16;
}

// The count is cut to 32 bits, so it wraps after about 49.7 days.
std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// MAP_SHARED with MAP_ANONYMOUS means a child forked after this call sees the same page. The
// FaultPage is built in place with placement new.
FaultPage* MapFaultPage() {
  void* p =
      mmap(nullptr, sizeof(FaultPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Error("cannot map the page shared with the gauge process");
  return new (p) FaultPage();
}

}  // namespace panelhost::serve
