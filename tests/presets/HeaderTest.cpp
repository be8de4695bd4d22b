// The exported-plugin header counts the programs and host parameters of the module's preset
// manager and ends with the index path down to it (then the delay-compensation path).
#include "platform/app/CAppSettings.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace presettest;

TEST(PresetHeader, TheWriterCountsProgramsAndParametersAndWritesTheManagersPath)
{
    TestEngine t;
    auto* module = Place(t.root, new CInstCustom(0, &t.engine, t.root, 10, 10));
    Place(module, new TestSource(module, kInt)); // index 0: the manager sits at index 1
    auto* manager = Create<CInstPresetManager>(module, CInstPresetManager::kTypeId);
    ASSERT_EQ(module->m_pPresetManager, manager);
    auto* a = Create<CInstPresetFloat>(module, CInstPresetFloat::kTypeId);
    auto* b = Create<CInstPresetFloatArray>(module, CInstPresetFloatArray::kTypeId);
    Wire(module, manager, 0, a, 0);
    Wire(module, manager, 0, b, 0);
    ShapeArray(b, 1, 3, 0.0f);
    auto* count = Place(module, new TestSource(module, kInt));
    Wire(module, count, 0, manager, 0);
    count->i = 4;
    count->Fire();

    CMemFile file(4096);
    {
        CArchive ar(&file, CArchive::store);
        module->WritePluginHeader(ar, VstExportSettings(), true);
    }
    const std::vector<uint8_t>& bytes = file.Data();
    ASSERT_GT(bytes.size(), 16u);
    int16_t programs = 0, parameters = 0;
    std::memcpy(&programs, bytes.data(), 2);
    std::memcpy(&parameters, bytes.data() + 2, 2);
    EXPECT_EQ(programs, 4);
    EXPECT_EQ(parameters, 4);
    int32_t tail[3] = {};
    std::memcpy(tail, bytes.data() + bytes.size() - sizeof tail, sizeof tail);
    EXPECT_EQ(tail[0], 1);
    EXPECT_EQ(tail[1], manager->m_index);
    EXPECT_EQ(tail[2], 0);
}
