// How module code reaches the counters of host/checks/watch.h on Windows
// (Linux: watch_linux.cpp): a module's import table patched so
// that its calls to the C runtime's and Win32's allocation and file functions
// go through counting wrappers, each forwarding to the function the table
// held. Only the module's own calls are seen, not those made inside the
// libraries it calls.
#if defined(_WIN32)

#include <io.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/checks/watch.h"
#include "host/checks/watch_counters.h"

namespace {

using panelhost::watch::counters::Count;
auto& g_allocations = panelhost::watch::counters::allocations;
auto& g_opens = panelhost::watch::counters::opens;
auto& g_closes = panelhost::watch::counters::closes;

// Each wrapper forwards to the function the first patched table held: the
// modules all import these from one C runtime and one kernel32.
#define PANEL_FORWARD(RET, CONV, NAME, COUNTER, PARAMS, ARGS) \
  using NAME##_t = RET(CONV*) PARAMS;                         \
  NAME##_t next_##NAME = nullptr;                             \
  RET CONV Counted_##NAME PARAMS {                            \
    Count(COUNTER);                                           \
    return next_##NAME ARGS;                                  \
  }

// The C runtime (cdecl).
PANEL_FORWARD(void*, __cdecl, malloc, g_allocations, (std::size_t n), (n))
PANEL_FORWARD(void*, __cdecl, calloc, g_allocations, (std::size_t c, std::size_t n), (c, n))
PANEL_FORWARD(void*, __cdecl, realloc, g_allocations, (void* p, std::size_t n), (p, n))
PANEL_FORWARD(char*, __cdecl, _strdup, g_allocations, (const char* s), (s))
PANEL_FORWARD(void*, __cdecl, _aligned_malloc, g_allocations, (std::size_t n, std::size_t a),
              (n, a))
PANEL_FORWARD(FILE*, __cdecl, fopen, g_opens, (const char* p, const char* m), (p, m))
PANEL_FORWARD(FILE*, __cdecl, _wfopen, g_opens, (const wchar_t* p, const wchar_t* m), (p, m))
PANEL_FORWARD(FILE*, __cdecl, freopen, g_opens, (const char* p, const char* m, FILE* f), (p, m, f))
PANEL_FORWARD(FILE*, __cdecl, _fdopen, g_opens, (int fd, const char* m), (fd, m))
PANEL_FORWARD(int, __cdecl, fclose, g_closes, (FILE * f), (f))
PANEL_FORWARD(int, __cdecl, _close, g_closes, (int fd), (fd))
PANEL_FORWARD(int, __cdecl, _creat, g_opens, (const char* p, int mode), (p, mode))
// Win32 (stdcall).
PANEL_FORWARD(LPVOID, WINAPI, HeapAlloc, g_allocations, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))
PANEL_FORWARD(LPVOID, WINAPI, HeapReAlloc, g_allocations, (HANDLE h, DWORD f, LPVOID p, SIZE_T n),
              (h, f, p, n))
PANEL_FORWARD(HLOCAL, WINAPI, LocalAlloc, g_allocations, (UINT f, SIZE_T n), (f, n))
PANEL_FORWARD(HGLOBAL, WINAPI, GlobalAlloc, g_allocations, (UINT f, SIZE_T n), (f, n))
PANEL_FORWARD(HANDLE, WINAPI, CreateFileA, g_opens,
              (LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
              (p, a, s, sa, c, f, t))
PANEL_FORWARD(HANDLE, WINAPI, CreateFileW, g_opens,
              (LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
              (p, a, s, sa, c, f, t))
PANEL_FORWARD(BOOL, WINAPI, CloseHandle, g_closes, (HANDLE h), (h))
#undef PANEL_FORWARD

// _open's third argument is read only when a file is created; passing it on
// always is what the runtime's own callers do.
using open_t = int(__cdecl*)(const char*, int, ...);
open_t next__open = nullptr;
int __cdecl Counted__open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = va_arg(args, int);
  va_end(args);
  Count(g_opens);
  return next__open(path, flags, mode);
}

struct Wrapper {
  const char* name;
  void* counted;
  void** next;
};

#define PANEL_WRAPPER(NAME) \
  { #NAME, reinterpret_cast < void*>(&Counted_##NAME), reinterpret_cast < void**>(&next_##NAME) }
const Wrapper kWrappers[] = {
    PANEL_WRAPPER(malloc),      PANEL_WRAPPER(calloc),          PANEL_WRAPPER(realloc),
    PANEL_WRAPPER(_strdup),     PANEL_WRAPPER(_aligned_malloc), PANEL_WRAPPER(fopen),
    PANEL_WRAPPER(_wfopen),     PANEL_WRAPPER(freopen),         PANEL_WRAPPER(_fdopen),
    PANEL_WRAPPER(fclose),      PANEL_WRAPPER(_close),          PANEL_WRAPPER(_creat),
    PANEL_WRAPPER(_open),       PANEL_WRAPPER(HeapAlloc),       PANEL_WRAPPER(HeapReAlloc),
    PANEL_WRAPPER(LocalAlloc),  PANEL_WRAPPER(GlobalAlloc),     PANEL_WRAPPER(CreateFileA),
    PANEL_WRAPPER(CreateFileW), PANEL_WRAPPER(CloseHandle),
};
#undef PANEL_WRAPPER

// Points one import slot at `counted`, keeping what it held as the wrapper's
// next function; a slot already patched, or one holding another library's
// function of the same name, is left alone.
void Patch(ULONG_PTR& slot, const Wrapper& w) {
  void* const held = reinterpret_cast<void*>(slot);
  if (held == w.counted) return;
  if (*w.next == nullptr) *w.next = held;
  if (*w.next != held) return;
  DWORD old = 0;
  if (VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &old) == 0) return;
  slot = reinterpret_cast<ULONG_PTR>(w.counted);
  VirtualProtect(&slot, sizeof slot, old, &old);
}

}  // namespace

namespace panelhost::watch {

void Instrument(void* nativeHandle) {
  auto* base = static_cast<BYTE*>(nativeHandle);
  if (base == nullptr) return;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    // Without the names' table the slots cannot be told apart.
    if (d->OriginalFirstThunk == 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (const Wrapper& w : kWrappers) {
        if (std::strcmp(name, w.name) == 0) Patch(slots->u1.Function, w);
      }
    }
  }
}

int OpenDescriptors() {
  const Paused paused;
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) != 0 && count > 0)
    return static_cast<int>(count);
  // Wine answers 0 for every process. Its handles are small multiples of 4
  // given out from the lowest free one, so they are counted by asking each
  // value up to well past the highest in use (a run of 1024 free ones).
  int open = 0;
  int unanswered = 0;
  for (ULONG_PTR h = 4; unanswered < 1024; h += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) != 0) {
      ++open;
      unanswered = 0;
    } else {
      ++unanswered;
    }
  }
  return open;
}

}  // namespace panelhost::watch

#endif
