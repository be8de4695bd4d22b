// Every input triggered and every output pulled as its connector type asks, the way a linked
// schematic would reach a component: for tests that walk components of every class.
#pragma once

#include "engine/CInst.h"
#include "engine/CInstInput.h"
#include "engine/CInstOutput.h"
#include "platform/gdiplus/GdiPlusTypes.h"

// The pull that matches the connector type, so a class answers the way a linked input would
// ask. Trigger, MIDI, stream, bus and the other push-only or compiled types have no pull.
inline void PullAsItsTypeAsks(CInstOutput* output, uint32_t stamp)
{
    switch (output->GetType())
    {
    case 1:
        (void)output->R2L_GetString(stamp);
        break;
    case 2:
    case 49:
    case 51:
        (void)output->R2L_GetFloat(stamp);
        break;
    case 3:
        (void)output->R2L_GetInt(stamp);
        break;
    case 7:
    {
        Gdiplus::RectF rect(0, 0, 100, 100);
        (void)output->R2L_GetViewArea(stamp);
        (void)output->R2L_GetModuleGui(stamp);
        (void)output->R2L_GetInstCustom(stamp);
        (void)output->R2L_GetWndArea(stamp, &rect, 1.0f);
        break;
    }
    case 8:
        (void)output->R2L_GetArea(stamp);
        break;
    case 13:
        (void)output->R2L_GetColor(stamp);
        break;
    case 14:
        (void)output->R2L_GetPen(stamp, 1.0f);
        break;
    case 15:
    case 50:
        (void)output->R2L_GetBoolean(stamp);
        break;
    case 16:
        (void)output->R2L_GetBitmap(stamp);
        break;
    case 17:
        (void)output->R2L_GetFont(stamp, 1.0f);
        break;
    case 18:
        (void)output->R2L_GetStringFormat(stamp);
        break;
    case 23:
        (void)output->R2L_GetFloatArray(stamp);
        break;
    case 24:
        (void)output->R2L_GetIntArray(stamp);
        break;
    case 29:
        (void)output->R2L_GetPointArray(stamp);
        break;
    case 32:
        (void)output->R2L_GetBitmapArray(stamp);
        break;
    case 33:
        (void)output->R2L_GetStringArray(stamp);
        break;
    case 35:
    case 37:
    case 38:
        (void)output->R2L_GetMem(stamp);
        break;
    case 36:
        (void)output->R2L_GetMemArray(stamp);
        break;
    case 43:
        (void)output->R2L_GetColorMatrix(stamp);
        break;
    default:
        break;
    }
}

// One round: a trigger at every input, then every output pulled.
inline void TriggerAndPullAll(CInst* c)
{
    for (size_t i = 0; i < c->m_inputs.size(); ++i)
        c->m_inputs[i]->L2R_TriggerId(c->NewStamp());
    for (size_t i = 0; i < c->m_outputs.size(); ++i)
        PullAsItsTypeAsks(c->m_outputs[i], c->NewStamp());
}
