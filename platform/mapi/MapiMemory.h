#pragma once

#include "platform/mapi/MapiTypes.h"

// The memory routines through which every structure crossing between the
// provider and the host is allocated and freed.
//
// AllocateBuffer gives a block of its own. AllocateMore gives a block chained
// to `parent` (a block from either routine; a block chained to a chained
// block joins the same chain): it lives until its chain's first block is
// freed. FreeBuffer frees a block with its whole chain; freeing a chained
// block alone, or nullptr, does nothing. Blocks are zero-filled.
namespace corvane::mapi {

using AllocateBufferFn = HRESULT (*)(ULONG size, void** out);
using AllocateMoreFn = HRESULT (*)(ULONG size, void* parent, void** out);
using FreeBufferFn = ULONG (*)(void* block);

HRESULT AllocateBuffer(ULONG size, void** out);
HRESULT AllocateMore(ULONG size, void* parent, void** out);
ULONG FreeBuffer(void* block);

// Frees a row set from QueryRows (or an address list): every row's
// property array, then the set.
void FreeProws(RowSet* rows);

// Copies `count` values into one block from `allocate`, strings and binary
// values included, so that freeing the block frees the copy. Types holding
// pointers other than strings and binary values are refused (E_INVALIDARG).
HRESULT ScDupPropset(int count, const PropValue* props, AllocateBufferFn allocate,
                     PropValue** out);

// The value with tag `tag` in `props`, or nullptr.
const PropValue* FindProp(ULONG count, const PropValue* props, ULONG tag);

}  // namespace corvane::mapi
