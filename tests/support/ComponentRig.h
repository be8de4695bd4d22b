// A component of a type id, made by the factory in a test engine's root module, with a source on
// each of its value inputs (triggers are called directly). A header only.
#pragma once

#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include <map>

namespace modeltest
{
template <class T> struct Rig
{
    explicit Rig(int typeId)
        : c(Place(t.root, dynamic_cast<T*>(CreateComponent(t.root, typeId, &t.engine, 0, 0))))
    {
        for (int in = 0; in < c->GetInputCount(); ++in)
        {
            const int type = c->m_inputs[static_cast<size_t>(in)]->GetType();
            if (type == kTrigger)
                continue;
            sources[in] = Place(t.root, new TestSource(t.root, type));
            Wire(t.root, sources[in], 0, c, in);
        }
    }
    void Trigger(int in) { c->L2R_TriggerId(t.engine.NewStamp(), in); }
    TestSource& In(int in) { return *sources.at(in); }
    TestEngine t;
    T* c;
    std::map<int, TestSource*> sources;
};
} // namespace modeltest
