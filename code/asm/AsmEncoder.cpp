// Table-driven instruction encoding (see AsmEncoder.h for the address shapes).
#include "code/asm/AsmEncoder.h"

#include "code/asm/CompiledCode.h"

namespace
{
class Builder
{
  public:
    explicit Builder(EncodedInstruction& out) : m_out(out)
    {
        m_out.size = 0;
        m_out.fieldCount = 0;
    }

    void Byte(uint8_t b) { m_out.bytes[m_out.size++] = b; }
    void Int32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Int64(uint64_t v)
    {
        Int32(static_cast<uint32_t>(v));
        Int32(static_cast<uint32_t>(v >> 32));
    }
    void Field(EncodedField::Kind kind, const CString& name, int64_t addend)
    {
        m_out.fields[m_out.fieldCount++] = {kind, m_out.size, &name, addend};
        if (kind == EncodedField::Kind::External64)
            Int64(0);
        else
            Int32(0);
    }

  private:
    EncodedInstruction& m_out;
};

bool IsRegister(uint8_t r)
{
    return r <= 7;
}
bool IsRegisterOrMemory(uint8_t r)
{
    return r <= 7 || r == 255;
}

bool MemoryIsValid(const MemoryOperand& m)
{
    const bool scaleOk = m.scale == '1' || m.scale == '2' || m.scale == '4' || m.scale == '8';
    return IsRegisterOrMemory(m.base) && IsRegisterOrMemory(m.index) && m.index != 4 && scaleOk;
}

void ModRM(Builder& b, int regField, uint8_t rm, const MemoryOperand& mem)
{
    if (rm != 255)
    {
        b.Byte(static_cast<uint8_t>(0xC0 + regField * 8 + rm));
        return;
    }
    const bool hasDisp =
        !mem.symbol.IsEmpty() || mem.displacement != 0 || !mem.constantName.IsEmpty();
    const int base = !mem.symbol.IsEmpty() ? 5 : mem.base;
    const int mod = ((hasDisp && base != 255) || base == 5) ? 2 : 0;
    const int rmField = mem.index != 255 ? 4 : base != 255 ? base : 5;
    b.Byte(static_cast<uint8_t>(mod * 64 + regField * 8 + rmField));
    if (rmField == 4)
    {
        // Without an index the scale bits stay 0 (the [esp+disp] shape is SIB 24).
        const int scale = mem.index == 255   ? 0
                          : mem.scale == '2' ? 1
                          : mem.scale == '4' ? 2
                          : mem.scale == '8' ? 3
                                             : 0;
        const int index = mem.index == 255 ? 4 : mem.index;
        b.Byte(static_cast<uint8_t>(scale * 64 + index * 8 + (base == 255 ? 5 : base)));
    }
    if (!mem.symbol.IsEmpty())
        b.Field(EncodedField::Kind::VarRef, mem.symbol, mem.displacement);
    else if (!mem.constantName.IsEmpty())
        b.Field(EncodedField::Kind::External32, mem.constantName, mem.displacement);
    else if (mod == 2 || base == 255)
        b.Int32(static_cast<uint32_t>(mem.displacement));
}

void Opcode(Builder& b, const AsmFormRow& row, int count)
{
    for (int i = 0; i < count; ++i)
        b.Byte(row.opcode[i]);
}
} // namespace

AsmEncodeStatus EncodeInstruction(const AsmFormRow& row, const InstructionOperands& ops,
                                  EncodedInstruction& out)
{
    Builder b(out);
    uint8_t reg = 0, rm = 255;
    bool modrm = true;
    switch (row.shape)
    {
    case AsmShape::Fixed:
    case AsmShape::Rel:
        modrm = false;
        break;
    case AsmShape::RegRm:
        reg = ops.reg1, rm = ops.reg2;
        break;
    case AsmShape::RmReg:
        reg = ops.reg2, rm = ops.reg1;
        break;
    case AsmShape::Ext:
        reg = row.digit, rm = ops.reg1;
        break;
    case AsmShape::RegSelf:
        reg = rm = ops.reg1;
        break;
    case AsmShape::PlusReg:
    case AsmShape::PlusSt:
    case AsmShape::PlusRegOrExt:
        modrm = false;
        break;
    }
    if (modrm &&
        (!IsRegister(reg) || !IsRegisterOrMemory(rm) || (rm == 255 && !MemoryIsValid(ops.mem))))
        return AsmEncodeStatus::BadRegister;

    switch (row.shape)
    {
    case AsmShape::Fixed:
        Opcode(b, row, row.opcodeSize);
        break;
    case AsmShape::Rel:
        if (ops.labelName.IsEmpty())
            return AsmEncodeStatus::MissingLabel;
        Opcode(b, row, row.opcodeSize);
        b.Field(EncodedField::Kind::Jump, ops.labelName, 0);
        break;
    case AsmShape::PlusReg:
        if (!IsRegister(ops.reg1))
            return AsmEncodeStatus::BadRegister;
        Opcode(b, row, row.opcodeSize - 1);
        b.Byte(static_cast<uint8_t>(row.opcode[row.opcodeSize - 1] + ops.reg1));
        break;
    case AsmShape::PlusSt:
        if (ops.stIndex > 7)
            return AsmEncodeStatus::BadStIndex;
        Opcode(b, row, row.opcodeSize - 1);
        b.Byte(static_cast<uint8_t>(row.opcode[row.opcodeSize - 1] + ops.stIndex));
        break;
    case AsmShape::PlusRegOrExt:
        if (IsRegister(ops.reg1))
        {
            b.Byte(static_cast<uint8_t>(row.opcode[0] + ops.reg1));
        }
        else
        {
            if (ops.reg1 != 255 || !MemoryIsValid(ops.mem))
                return AsmEncodeStatus::BadRegister;
            b.Byte(row.opcode[1]);
            ModRM(b, row.digit, 255, ops.mem);
        }
        break;
    default:
        Opcode(b, row, row.opcodeSize);
        ModRM(b, reg, rm, ops.mem);
        break;
    }

    switch (row.immediate)
    {
    case AsmImmediate::NoImm:
        break;
    case AsmImmediate::Ib:
        b.Byte(static_cast<uint8_t>(ops.immediate));
        break;
    case AsmImmediate::Pred:
        b.Byte(row.digit);
        break;
    case AsmImmediate::Id:
        if (!ops.immediateName.IsEmpty())
            b.Field(EncodedField::Kind::External32, ops.immediateName,
                    static_cast<int32_t>(ops.immediate));
        else
            b.Int32(static_cast<uint32_t>(ops.immediate));
        break;
    case AsmImmediate::Iq:
        if (!ops.immediateName.IsEmpty())
            b.Field(EncodedField::Kind::External64, ops.immediateName, ops.immediate);
        else
            b.Int64(static_cast<uint64_t>(ops.immediate));
        break;
    }
    return AsmEncodeStatus::Ok;
}

void CommitInstruction(const EncodedInstruction& enc, CompiledCode& code, IJumpFixupSink* jumps)
{
    // the bytes in one run (symbolic fields as zeros), then each field bound in place
    const int start = code.GetSectionSize(code.GetSection());
    code.EmitBytes(enc.bytes, enc.size);
    for (int f = 0; f < enc.fieldCount; ++f)
    {
        const EncodedField& field = enc.fields[f];
        const int position = start + field.offset;
        switch (field.kind)
        {
        case EncodedField::Kind::VarRef:
            if (!jumps || !jumps->defersVariableRefs ||
                !jumps->DeferVariableRef(*field.name, static_cast<int32_t>(field.addend),
                                         code.GetSection(), position))
                code.BindVariableRef(*field.name, static_cast<int32_t>(field.addend), position);
            break;
        case EncodedField::Kind::External32:
            code.BindExternal(*field.name, static_cast<int32_t>(field.addend), position, false);
            break;
        case EncodedField::Kind::External64:
            code.BindExternal(*field.name, field.addend, position, true);
            break;
        case EncodedField::Kind::Jump:
            if (jumps)
                jumps->AddJumpFixup(*field.name, code.GetSection(), position);
            break;
        }
    }
}

AsmEncodeStatus EmitInstruction(const AsmFormRow& row, const InstructionOperands& ops,
                                CompiledCode& code, IJumpFixupSink* jumps)
{
    EncodedInstruction enc;
    AsmEncodeStatus status = EncodeInstruction(row, ops, enc);
    if (status == AsmEncodeStatus::Ok)
        CommitInstruction(enc, code, jumps);
    return status;
}
