// Every element's common header and the fields of images, strings, icons
// and sliders (needles: needle.cpp).
#include <cstring>

#include "host/checks/records/checker.h"
#include "host/core/names.h"

namespace panelhost::records {

void Checker::CheckElement(gauge::ElementHeader* e, gauge::GaugeHeaderBase* h,
                           const std::string& record, bool isRoot) {
  // The header check runs first. When it rejects the kind, none of the kind-specific reads below
  // happen.
  if (!CheckElementHeader(e, h, record)) return;
  // The version decides which record layout each kind is read with.
  const bool v610 = h->version == gauge::kGaugeVersion610;
  // Kinds not listed here get only the common header checks.
  switch (e->kind) {
    case gauge::kStaticImage:
      CheckStaticImage(e, v610, record, isRoot);
      break;
    case gauge::kNeedle:
      CheckNeedle(e, v610, record);
      break;
    case gauge::kString:
      CheckString(e, record);
      break;
    case gauge::kIcon:
      CheckIcon(e, record);
      break;
    case gauge::kSlider:
      CheckSlider(e, record);
      break;
    default:
      break;
  }
}

// The fields every kind shares; false when the kind is not one to read further.
bool Checker::CheckElementHeader(gauge::ElementHeader* e, gauge::GaugeHeaderBase* h,
                                 const std::string& record) {
  const bool v610 = h->version == gauge::kGaugeVersion610;
  // Indexed by kind, so the order follows the kind values. The bound check just below rejects
  // kinds above kIcon before the table is read.
  const std::uint32_t expectedFlags[] = {gauge::kDrawStaticImage, gauge::kDrawImage,
                                         gauge::kDrawString, gauge::kDrawImage, gauge::kDrawImage};
  if (e->kind > gauge::kIcon) {
    Fail(rule::kElementKind, record, "kind", "unknown element kind " + std::to_string(e->kind));
    return false;
  }
  // A version-610 gauge may hold only static images and needles. Any other kind stops the read
  // here.
  if (v610 && e->kind != gauge::kStaticImage && e->kind != gauge::kNeedle) {
    Fail(rule::kElementKind, record, "kind",
         std::string("a version-610 gauge has no ") + KindName(e->kind) + " record");
    return false;
  }
  // A wrong owner is recorded, but reading goes on, since the record itself is still readable.
  if (e->owner != h)
    Fail(rule::kElementOwner, record, "owner",
         "must be the gauge's own header " + Addr(h) + ", found " + Addr(e->owner));
  if (e->drawFlags != expectedFlags[e->kind]) {
    Fail(rule::kDrawFlags, record, "drawFlags",
         "expected " + std::to_string(expectedFlags[e->kind]) + " for a " + KindName(e->kind) +
             ", found " + std::to_string(e->drawFlags));
  }
  Zero(e->zero16, rule::kElementHeader, record, "word at offset 16");
  Zero(e->zero20, rule::kElementHeader, record, "word at offset 20");
  Zero(e->zero36, rule::kElementHeader, record, "word at offset 36");
  Zero(e->zero52, rule::kElementHeader, record, "word at offset 52");
  Zero(e->zero56, rule::kElementHeader, record, "word at offset 56");
  // A non-needle passes only with pivotX and pivotY both 0.
  if (e->kind != gauge::kNeedle && (e->pivotX != 0 || e->pivotY != 0)) {
    Fail(rule::kElementHeader, record, "pivot", "only needles have a pivot");
  }
  CheckFailures(e->failures, record);
  // Strings must carry kNoBitmap. Icons are skipped here because CheckIcon checks their whole run
  // of bitmaps starting at bitmapId.
  if (e->kind == gauge::kString) {
    if (e->bitmapId != gauge::kNoBitmap)
      Fail(rule::kBitmap, record, "bitmapId", "strings name no bitmap (0xFFFFFFFF)");
  } else if (e->kind != gauge::kIcon) {
    CheckBitmap(e->bitmapId, record, "bitmapId");
  }
  return true;
}

void Checker::CheckBitmap(std::uint32_t id, const std::string& record, const std::string& field) {
  // Decoding the bitmap through the module is the test. Any Error it throws becomes a finding
  // carrying the error's message.
  try {
    m_.DecodedBitmap(id);
  } catch (const Error& e) {
    Fail(rule::kBitmap, record, field, e.what());
  }
}

void Checker::CheckHostVariable(const gauge::HostVariable& v, const std::string& record,
                                const std::string& field) {
  // All four words of a host variable must be zero bytes in the module. The field prefix tells
  // source1, source2 and so on apart.
  Zero(v.raw, rule::kVariable, record, field + ".raw");
  Zero(v.zero8, rule::kVariable, record, field + " word at offset 8");
  Zero(v.value, rule::kVariable, record, field + ".value");
  Zero(v.zero20, rule::kVariable, record, field + " word at offset 20");
}

void Checker::CheckFailures(const gauge::FailureBinding* f, const std::string& record) {
  // A null pointer means the element has no failure list, which passes.
  if (f == nullptr) return;
  for (std::size_t i = 0;; ++i) {
    // At most 64 entries are read, and each must lie inside the module before its key is read.
    // Running out either way means no end entry.
    if (i == 64 || !m_.Contains(&f[i], sizeof f[i])) {
      Fail(rule::kFailures, record, "failures", "failure list has no {0, 0} end");
      return;
    }
    // Key 0 ends the list. Its action must also be 0, so {0, 3} fails as a bad end entry.
    if (f[i].key == 0) {
      if (f[i].action != 0) Fail(rule::kFailures, record, "failures", "end entry must be {0, 0}");
      return;
    }
  }
}

void Checker::CheckStaticImage(gauge::ElementHeader* e, bool v610, const std::string& record,
                               bool isRoot) {
  // The Inside check covers the whole version-specific record before its runtime words are read.
  if (v610) {
    auto* image = reinterpret_cast<gauge::StaticImageElement610*>(e);
    if (!Inside(image, rule::kElementHeader, record, "")) return;
    ZeroWords(image->runtime, 60, rule::kHostFields, record);
  } else {
    auto* image = reinterpret_cast<gauge::StaticImageElement700*>(e);
    if (!Inside(image, rule::kElementHeader, record, "")) return;
    ZeroWords(image->runtime, 60, rule::kHostFields, record);
  }
  // Only the root is held to position (0, 0).
  if (isRoot && (e->x != 0 || e->y != 0))
    Fail(rule::kElementRoot, record, "position", "the root lies at (0, 0)");
}

void Checker::CheckString(gauge::ElementHeader* e, const std::string& record) {
  auto* s = reinterpret_cast<gauge::StringElement700*>(e);
  // The full string record must lie in the module before any field past the common header is read.
  if (!Inside(s, rule::kElementHeader, record, "")) return;
  CheckHostVariable(s->source1, record, "source1");
  CheckHostVariable(s->source2, record, "source2");
  CheckHostVariable(s->source3, record, "source3");
  Code(reinterpret_cast<const void*>(s->callback), false, rule::kCallback, record, "callback");
  ZeroWords(s->zero144, 144, rule::kZeroFields, record);
  ZeroWords(s->zero200, 200, rule::kZeroFields, record);
  ZeroWords(s->zero220, 220, rule::kZeroFields, record);
  ZeroWords(s->zero296, 296, rule::kZeroFields, record);
  Zero(s->zero188, rule::kZeroFields, record, "word at offset 188");
  Zero(s->zero316, rule::kZeroFields, record, "word at offset 316");
  // The text field must be zero bytes.
  Zero(s->text, rule::kHostFields, record, "text");
  // For example, a charCount of 0 or 300 fails.
  if (s->charCount < 1 || s->charCount > 256) {
    Fail(rule::kStringFormat, record, "charCount",
         "expected 1 to 256, found " + std::to_string(s->charCount));
  }
  if (s->boxWidth <= 0 || s->boxHeight <= 0)
    Fail(rule::kStringFormat, record, "boxWidth/boxHeight", "the text box must have a size");
  CheckFontFace(*s, record);
}

void Checker::CheckFontFace(const gauge::StringElement700& s, const std::string& record) {
  // Finding a NUL within the array first keeps the strlen below bounded by the array.
  if (std::memchr(s.fontFace, '\0', sizeof s.fontFace) == nullptr) {
    Fail(rule::kStringFormat, record, "fontFace",
         "font face is not NUL-terminated within 32 bytes");
    return;
  }
  // Every byte after the first NUL must be zero. So "ABC", NUL, "X" fails as not NUL-padded.
  for (std::size_t i = std::strlen(s.fontFace); i < sizeof s.fontFace; ++i) {
    if (s.fontFace[i] != '\0') {
      Fail(rule::kStringFormat, record, "fontFace", "font face must be NUL-padded");
      return;
    }
  }
}

void Checker::CheckIcon(gauge::ElementHeader* e, const std::string& record) {
  auto* icon = reinterpret_cast<gauge::IconElement700*>(e);
  if (!Inside(icon, rule::kElementHeader, record, "")) return;
  CheckHostVariable(icon->source, record, "source");
  Code(reinterpret_cast<const void*>(icon->callback), false, rule::kCallback, record, "callback");
  Zero(icon->zero88, rule::kZeroFields, record, "word at offset 88");
  Zero(icon->zero96, rule::kZeroFields, record, "word at offset 96");
  Zero(icon->zero108, rule::kZeroFields, record, "word at offset 108");
  ZeroWords(icon->zero116, 116, rule::kZeroFields, record);
  // A bad count returns early so the bitmap loop never runs with it.
  if (icon->bitmapCount < 1 || icon->bitmapCount > 256) {
    Fail(rule::kIconBitmaps, record, "bitmapCount",
         "expected 1 to 256, found " + std::to_string(icon->bitmapCount));
    return;
  }
  // An icon's bitmaps have consecutive ids. With bitmapId 10 and count 3, ids 10, 11 and 12 are
  // decoded, labelled bitmap 1 of 3 to 3 of 3.
  for (std::int32_t i = 0; i < icon->bitmapCount; ++i) {
    CheckBitmap(e->bitmapId + static_cast<std::uint32_t>(i), record,
                "bitmap " + std::to_string(i + 1) + " of " + std::to_string(icon->bitmapCount));
  }
}

void Checker::CheckSlider(gauge::ElementHeader* e, const std::string& record) {
  auto* s = reinterpret_cast<gauge::SliderElement700*>(e);
  // The whole slider record must lie inside before its variables and zero words are read.
  if (!Inside(s, rule::kElementHeader, record, "")) return;
  CheckHostVariable(s->xSource, record, "xSource");
  CheckHostVariable(s->ySource, record, "ySource");
  ZeroWords(s->zero88, 88, rule::kZeroFields, record);
  Zero(s->zero132, rule::kZeroFields, record, "word at offset 132");
  ZeroWords(s->zero144, 144, rule::kZeroFields, record);
}

}  // namespace panelhost::records
