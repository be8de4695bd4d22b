// The code cache and the glue code. The cache keeps one assembled CompiledCode per key text
// for the life of the process and hands out clones, so each template and glue text is
// assembled once. The glue code is a fixed set of short texts by glue kind: the prologue (0)
// and epilogue (1) that frame every compiled program, and the pieces that load (10 + 3 x
// source kind + target kind), add (20 + ...) and store (30 + target kind) a stream value
// between connectors of the three value kinds (0 float, 1 double, 2 boolean), converting on
// the way. The cache has no lock: the engine uses it under its engine lock.
#pragma once

#include "code/asm/CompiledCode.h"

#include <memory>
#include <span>

// The cache's own object of `key`, or null.
CompiledCode* FindCachedCode(const CString& key);
// A clone of the cached object of `key` that the caller owns, or null.
std::unique_ptr<CompiledCode> CloneCachedCode(const CString& key);
// Assembles `text` as 64-bit code, stores it under `key` (replacing an entry) and returns it.
CompiledCode* CompileAndCacheCode(const CString& key, const CString& text);
// Section `section` of the cached code of `text` (assembled and cached under itself when
// absent) copied to `destination`: CompiledCode::CopySection's answer.
int CopyCachedCodeSection(const CString& text, std::span<uint8_t> destination, int section);

// The text of a glue kind; empty for kinds without one (2-9, 19, 29, below 0, above 32).
CString GetGlueCodeText(int kind);
// The cached glue code of a kind (null without a text), or a clone the caller owns.
CompiledCode* GetGlueCode(int kind);
std::unique_ptr<CompiledCode> CloneGlueCode(int kind);
int CopyGlueCodeSection(int kind, std::span<uint8_t> destination, int section);

// The value a stream slot holds: four floats, four doubles or four boolean lane masks. The
// model maps connector types to kinds (GetStreamValueKind in engine/CInOutSymbol.h).
enum StreamValueKind : int
{
    kStreamFloat = 0,
    kStreamDouble = 1,
    kStreamBool = 2,
};

// Glue with "io" bound to ioOffset and, when the kinds differ, "tmp" to scratchOffset. Throws
// std::runtime_error("Unexpected stream type difference") when the kinds differ and no
// scratch offset (a negative one) is given.
std::unique_ptr<CompiledCode> GetStreamLoadCode(StreamValueKind source, StreamValueKind target,
                                                int ioOffset, int scratchOffset);
std::unique_ptr<CompiledCode> GetStreamAccumulateCode(StreamValueKind source,
                                                      StreamValueKind target, int ioOffset,
                                                      int scratchOffset);
std::unique_ptr<CompiledCode> GetStreamStoreCode(StreamValueKind target, int ioOffset);
