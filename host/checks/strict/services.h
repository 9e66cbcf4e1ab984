// The host services as the strict checks hand them to a module: the host's
// own, each wrapped so that the allocation and file watch pauses while the
// host works, and so that the variables the module looks up are learned.
#pragma once

#include <cstdint>
#include <set>

#include "host/core/host.h"

namespace panelhost::strict {

// Attaches the host and puts our table in front of its services; the tokens
// the module looks up are added to `lookedUp` until DetachTapped.
void AttachTapped(Host& host, Module& module, std::set<std::uint32_t>* lookedUp);
void DetachTapped();

}  // namespace panelhost::strict
