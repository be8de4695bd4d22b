// Text pieces of the templates that read the assembler's built-in tables: the table address is
// in rdx, the entry indices of the lanes in an int variable. Each lane's entry is one scalar
// load; the lanes are then put together with unpacks. (One x87 load per lane and stores back
// into a variable would give the same bits, the stack storing the lanes in reverse order, but
// the 16-byte read of four 4-byte stores that follows cannot be forwarded from the store
// buffer and stalls.) Scalar loads copy the entries' bits unchanged.
#pragma once

// The four float entries at IDX[0..3] into DEST, with S1 and S2 as scratch registers.
#define KESTRUNE_GATHER4(IDX, DEST, S1, S2)                                                        \
    "mov eax," IDX "[0];movss " DEST ",[rax*4+rdx];mov eax," IDX "[1];movss " S1 ",[rax*4+rdx];"   \
    "unpcklps " DEST "," S1 ";mov eax," IDX "[2];movss " S1 ",[rax*4+rdx];mov eax," IDX            \
    "[3];movss " S2 ",[rax*4+rdx];unpcklps " S1 "," S2 ";movlhps " DEST "," S1 ";"

// The two double entries at IDX[A] and IDX[B] into the low and high half of DEST.
#define KESTRUNE_GATHER2(IDX, A, B, DEST)                                                          \
    "mov eax," IDX "[" A "];movsd " DEST ",[rax*8+rdx];mov eax," IDX "[" B "];movhpd " DEST        \
    ",[rax*8+rdx];"
