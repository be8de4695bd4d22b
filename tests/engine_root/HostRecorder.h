// A host for the engine's requests that records the request codes, in order. A header only.
#pragma once

#include "engine/CSynth.h"
#include "engine/CSynthRooms.h"

#include <cstdint>
#include <vector>

struct HostRecorder
{
    static intptr_t Callback(void* user, int32_t code, void*)
    {
        static_cast<HostRecorder*>(user)->codes.push_back(code);
        return 0;
    }
    // Becomes the engine's host (or, with fl, its FL Studio host).
    void Attach(CSynth& engine, bool fl = false)
    {
        (fl ? CSynthRooms::Runner(engine).m_pFLHostCallback
            : CSynthRooms::Runner(engine).m_pHostCallback) = &Callback;
        (fl ? CSynthRooms::Runner(engine).m_pFLHostUserData
            : CSynthRooms::Runner(engine).m_pHostUserData) = this;
    }
    std::vector<int> codes;
};
