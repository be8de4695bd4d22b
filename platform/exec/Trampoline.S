// The two ways C++ enters Windows x64 code (generated stream code): one call, or the per-sample
// loop of a whole block. Both are System V functions built on the same frame.

// The frame both routines share: rbp-8 .. rbp-56 the saved registers, rbp-64 the caller's
// MXCSR, rbp-68 the caller's x87 control word, rbp-72 and rbp-76 scratch for the Windows
// words, rbp-80 and rbp-88 free for the routine; rsp 16-byte aligned. The direction flag is
// cleared.
        .macro ENTER_WINDOWS_X64
        push    %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        mov     %rsp, %rbp
        .cfi_def_cfa_register %rbp
        push    %rbx
        push    %rsi
        push    %rdi
        push    %r12
        push    %r13
        push    %r14
        push    %r15
        sub     $40, %rsp
        stmxcsr -64(%rbp)
        fnstcw  -68(%rbp)
        movl    $0x1F80, -72(%rbp)
        ldmxcsr -72(%rbp)
        movw    $0x027F, -76(%rbp)
        fldcw   -76(%rbp)
        cld
        .endm

        .macro LEAVE_WINDOWS_X64
        fldcw   -68(%rbp)
        ldmxcsr -64(%rbp)
        lea     -56(%rbp), %rsp
        pop     %r15
        pop     %r14
        pop     %r13
        pop     %r12
        pop     %rdi
        pop     %rsi
        pop     %rbx
        pop     %rbp
        .cfi_def_cfa %rsp, 8
        ret
        .endm

// kestrune_call_windows_x64(code, counter, dataMemory): a System V function that calls a
// Windows x64 routine. Saves every general register either convention treats as callee-saved
// (rbx, rbp, rsi, rdi, r12-r15; generated code writes ebx, esi and edi), keeps the stack 16-byte
// aligned at the call with 32 bytes of shadow space, sets MXCSR 0x1F80 and the x87 control word
// 0x027F (the Windows defaults) and restores the caller's afterwards. xmm registers need no
// saving: they are all caller-saved for our System V caller.
        .text
        .globl  kestrune_call_windows_x64
        .hidden kestrune_call_windows_x64
        .type   kestrune_call_windows_x64, @function
kestrune_call_windows_x64:
        .cfi_startproc
        ENTER_WINDOWS_X64
        mov     %rdi, %rax              // code
        mov     %rsi, %rcx              // first argument: the counter
                                        // second argument: rdx already holds the data memory
        sub     $32, %rsp               // shadow space
        call    *%rax
        add     $32, %rsp
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_call_windows_x64, .-kestrune_call_windows_x64

// kestrune_run_windows_x64_block(run): the per-sample loop of a block inside one trampoline
// entry, for a StreamBlockRun (ExecutableBuffer.h; the offsets below are its fields). Per
// sample: code(counter + done, data); every output's cell to outputs[k][offset + done] (stored
// or added); while playing, the frame position (framePosition + done + 1, written as float
// into the data memory) and the quarter-note position (also stored as its float copy) advance;
// then `done` grows and is stored to the record, so a fault leaves the record's `done` right.
// `done` is the only state that changes per sample (the counter and the frame position follow
// from it). The shadow space is reserved once for the whole loop (the code returns with rsp
// as it found it).
//
// Registers across the call: the loop keeps the record in r12, `done` in r13d, the frame
// pointer in r14 and the block's first counter in r15d. Generated code writes ebx, esi, edi
// and any volatile register, but never r12-r15: they are callee-saved in both the Windows and
// the System V convention (so whatever the code calls keeps them too), and the assembler has
// no encoding for them. Nothing of the loop goes through memory from one sample to the next:
// rbp, which the glue pushes and pops, and xmm6/xmm7, which it saves to and restores from the
// data memory, are set again from registers before every call (xmm8/xmm9 hold the values the
// block was entered with, so the save cells get what they got before), and no store to load
// forwarding chains one sample's call to the next. A block without outputs that is not playing
// runs a loop of the calls alone; the full loop reads the output count and the playing flag
// after every call.
        .macro CALL_SAMPLE              // code(counter + done, data)
        lea     (%r15,%r13), %ecx
        mov     8(%r12), %rdx
        mov     %r14, %rbp
        movaps  %xmm8, %xmm6
        movaps  %xmm9, %xmm7
        call    *0(%r12)
        .endm

        .text
        .globl  kestrune_run_windows_x64_block
        .hidden kestrune_run_windows_x64_block
        .type   kestrune_run_windows_x64_block, @function
kestrune_run_windows_x64_block:
        .cfi_startproc
        ENTER_WINDOWS_X64
        mov     %rdi, %r12              // the record
        mov     %rbp, %r14              // the frame
        sub     $32, %rsp               // shadow space, kept for every call of the block
        mov     52(%rdi), %r13d         // done
        mov     48(%rdi), %r15d         // the block's first counter
        movaps  %xmm6, %xmm8
        movaps  %xmm7, %xmm9
        cmp     44(%r12), %r13d         // done against frames
        jge     9f
        cmpq    $0, 32(%r12)            // outputs or playing: the full loop
        jne     1f
        cmpl    $0, 60(%r12)
        jne     1f
        .p2align 5
0:      CALL_SAMPLE                     // neither: only the calls
        inc     %r13d
        mov     %r13d, 52(%r12)         // the record's count, right if the next sample faults
        cmp     44(%r12), %r13d
        jl      0b
        jmp     9f
        .p2align 5
1:      cmp     44(%r12), %r13d         // done against frames
        jge     9f
        CALL_SAMPLE
        mov     32(%r12), %r10          // output count
        test    %r10, %r10
        jz      6f
        mov     16(%r12), %r8           // cells
        mov     24(%r12), %r9           // outputs
        movslq  40(%r12), %r11          // offset
        movslq  %r13d, %rax
        add     %rax, %r11              // sample index in the host buffers
        xor     %eax, %eax              // output index k: four at a time, then one at a time
        cmpl    $0, 56(%r12)            // replace?
        je      4f
2:      lea     4(%rax), %rcx
        cmp     %r10, %rcx
        jg      3f
        mov     0(%r8,%rax,8), %rsi
        movss   (%rsi), %xmm0
        mov     0(%r9,%rax,8), %rdi
        movss   %xmm0, (%rdi,%r11,4)
        mov     8(%r8,%rax,8), %rsi
        movss   (%rsi), %xmm1
        mov     8(%r9,%rax,8), %rdi
        movss   %xmm1, (%rdi,%r11,4)
        mov     16(%r8,%rax,8), %rsi
        movss   (%rsi), %xmm2
        mov     16(%r9,%rax,8), %rdi
        movss   %xmm2, (%rdi,%r11,4)
        mov     24(%r8,%rax,8), %rsi
        movss   (%rsi), %xmm3
        mov     24(%r9,%rax,8), %rdi
        movss   %xmm3, (%rdi,%r11,4)
        mov     %rcx, %rax
        jmp     2b
3:      cmp     %r10, %rax
        jge     6f
        mov     0(%r8,%rax,8), %rsi
        movss   (%rsi), %xmm0
        mov     0(%r9,%rax,8), %rdi
        movss   %xmm0, (%rdi,%r11,4)
        inc     %rax
        jmp     3b
4:      lea     4(%rax), %rcx
        cmp     %r10, %rcx
        jg      5f
        mov     0(%r8,%rax,8), %rsi
        mov     0(%r9,%rax,8), %rdi
        movss   (%rdi,%r11,4), %xmm0
        addss   (%rsi), %xmm0
        movss   %xmm0, (%rdi,%r11,4)
        mov     8(%r8,%rax,8), %rsi
        mov     8(%r9,%rax,8), %rdi
        movss   (%rdi,%r11,4), %xmm1
        addss   (%rsi), %xmm1
        movss   %xmm1, (%rdi,%r11,4)
        mov     16(%r8,%rax,8), %rsi
        mov     16(%r9,%rax,8), %rdi
        movss   (%rdi,%r11,4), %xmm2
        addss   (%rsi), %xmm2
        movss   %xmm2, (%rdi,%r11,4)
        mov     24(%r8,%rax,8), %rsi
        mov     24(%r9,%rax,8), %rdi
        movss   (%rdi,%r11,4), %xmm3
        addss   (%rsi), %xmm3
        movss   %xmm3, (%rdi,%r11,4)
        mov     %rcx, %rax
        jmp     4b
5:      cmp     %r10, %rax
        jge     6f
        mov     0(%r8,%rax,8), %rsi
        mov     0(%r9,%rax,8), %rdi
        movss   (%rdi,%r11,4), %xmm0
        addss   (%rsi), %xmm0
        movss   %xmm0, (%rdi,%r11,4)
        inc     %rax
        jmp     5b
6:      cmpl    $0, 60(%r12)            // playing?
        je      7f
        mov     64(%r12), %eax
        lea     1(%rax,%r13), %eax      // the frame position after this sample
        cvtsi2ssl %eax, %xmm0
        mov     8(%r12), %rdx
        movss   %xmm0, 4160(%rdx)       // the frame position cell of the data memory
        mov     72(%r12), %rax          // quarter-note position
        movsd   (%rax), %xmm0
        addsd   80(%r12), %xmm0         // beats per sample
        movsd   %xmm0, (%rax)
        cvtsd2ss %xmm0, %xmm0
        mov     88(%r12), %rax          // its float copy
        movss   %xmm0, (%rax)
7:      inc     %r13d
        mov     %r13d, 52(%r12)         // the record's count, right if the next sample faults
        jmp     1b
9:      mov     %r14, %rbp
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_run_windows_x64_block, .-kestrune_run_windows_x64_block
        .section .note.GNU-stack,"",@progbits
