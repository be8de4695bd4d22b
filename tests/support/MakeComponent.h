// Makes a component of a type id in the test engine's root module, as the factory does, and
// places it there. When the id makes no component of class T the test fails, the component
// is deleted and the answer is null.
#pragma once

#include "engine/ComponentFactory.h"
#include "tests/support/ModelTestComponents.h"

#include <gtest/gtest.h>

namespace modeltest
{
template <class T> T* MakeComponent(TestEngine& t, int typeId, int x = 0, int y = 0)
{
    CInst* c = CreateComponentById(typeId, &t.engine, t.root, x, y);
    auto* typed = dynamic_cast<T*>(c);
    EXPECT_NE(typed, nullptr) << typeId;
    if (!typed)
    {
        delete c;
        return nullptr;
    }
    return Place(t.root, typed);
}
} // namespace modeltest
