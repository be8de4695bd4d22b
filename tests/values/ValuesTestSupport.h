// What the value components' tests share: an engine with a root module to place components
// in, sources linked to their inputs, the oracle scripts of tests/fixtures/values run by
// Debian's python3, and float32 bit patterns.
#pragma once

#include "catalogue/ComponentFactory.h"
#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ModelTestComponents.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace valuestest
{
using namespace modeltest;

// A component of a type id, placed in the engine's root module.
template <class T = CInst> T* Make(TestEngine& t, int typeId)
{
    CInst* c = CreateComponentById(typeId, &t.engine, t.root, 0, 0);
    EXPECT_NE(c, nullptr) << "type " << typeId;
    return static_cast<T*>(Place(t.root, c));
}

// Links two connectors as the editor does: both ends hear of the new link.
inline CLink* Link(TestEngine& t, CInst* from, int output, CInst* to, int input)
{
    CLink* link = Wire(t.root, from, output, to, input);
    link->m_pOutput->NotifyLinkChanged();
    link->m_pInput->NotifyLinkChanged();
    return link;
}

// A source of `type` linked to input `inIndex` of c.
inline TestSource* Feed(TestEngine& t, CInst* c, int inIndex, int type)
{
    auto* s = Place(t.root, new TestSource(t.root, type));
    Link(t, s, 0, c, inIndex);
    return s;
}

// A sink of `type` linked to output `outIndex` of c; it counts the triggers after the link
// (a new link triggers its input once).
inline TestSink* Drain(TestEngine& t, CInst* c, int outIndex, int type)
{
    auto* s = Place(t.root, new TestSink(t.root, type));
    Link(t, c, outIndex, s, 0);
    s->triggers = 0;
    s->stamps.clear();
    return s;
}

inline std::vector<std::string> RunOracle(const std::string& script)
{
    const std::string path = std::string(KESTRUNE_FIXTURES) + "/values/" + script;
    kestrune::ChildProcessResult r = kestrune::RunChildProcess("/usr/bin/python3", {path});
    EXPECT_EQ(r.outcome, kestrune::ChildOutcome::Exited);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    EXPECT_FALSE(lines.empty()) << "the oracle " << script << " printed nothing";
    return lines;
}

inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

inline float FloatOfBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline uint32_t BitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
inline float FloatOfHex(const std::string& hex)
{
    return FloatOfBits(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
}
// Equal bits, or both NaN (the payload of a NaN is not the point).
inline bool SameFloat(float a, float b)
{
    return (a != a && b != b) || BitsOf(a) == BitsOf(b);
}

inline std::vector<uint8_t> BytesOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    if (hex == "-")
        return bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
    return bytes;
}

// The payload bytes a class writes (SaveBinData alone, without the record head).
inline std::vector<uint8_t> PayloadOf(CInst* c)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    c->SaveBinData(ar);
    ar.Flush();
    return file.Data();
}

// Loads payload bytes into c as a stream of `version` holds them; answers the bytes left.
inline uint64_t LoadPayload(CInst* c, const std::vector<uint8_t>& bytes, int16_t version)
{
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    c->LoadBinData(ar, version);
    return ar.BytesRemaining();
}
} // namespace valuestest
