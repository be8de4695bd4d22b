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
// Registers across the call: the loop keeps the record in r12, `done` in r13d, the cell
// pointers in r14 and the output pointers in r15. Generated code writes ebx, esi, edi and any
// volatile register, but never r12-r15: they are callee-saved in both the Windows and the
// System V convention (so whatever the code calls keeps them too), and the assembler has no
// encoding for them. rbp holds the data memory for the whole block: the glue pushes and pops
// it, so the code returns it as it found it (the frame is rsp + 128 and is set again after the
// loop). xmm6/xmm7 are set once: the glue saves them to its cells in the data memory and
// restores them from there, so every sample's code finds the values the block was entered with
// and its save cells get what they got before. Nothing of the loop goes through memory from
// one sample to the next but `done`, and no store to load forwarding chains one sample's call
// to the next. The loop touches no xmm register but xmm0: the optimised code keeps some of its
// slots in xmm8-xmm15 from one sample to the next, loaded by the record's `enter` routine
// before the first sample and stored by its `leave` routine after the last (both optional,
// called with the data memory in rdx; a block without samples calls neither).
//
// The output count, `replace` and `playing` cannot change during a block, so the loop is
// chosen once, from ten: without outputs, with one or with more, replacing or adding, playing
// or not; each keeps only what it needs between two calls (the per-sample part of the calls and
// the copies is a handful of instructions, which counts beside a small network's code). With one
// output, r14 and r15 hold its cell and its buffer instead of the two tables.
        .macro CALL_SAMPLE              // code(counter + done, data)
        mov     48(%r12), %ecx
        add     %r13d, %ecx
        mov     %rbp, %rdx
        call    *0(%r12)
        .endm

        // A cell into the host buffer at `at`: stored, or added to what is there.
        .macro MOVE_CELL replace, cell, at
        .if \replace
        movss   \cell, %xmm0
        .else
        movss   \at, %xmm0
        addss   \cell, %xmm0
        .endif
        movss   %xmm0, \at
        .endm

        // Every output's cell to the host buffers at sample offset + done; r14 the cells, r15
        // the outputs; the count is at least 1.
        .macro COPY_OUTPUTS replace
        mov     32(%r12), %r10          // output count
        movslq  40(%r12), %r11          // offset
        add     %r13, %r11              // the sample index in the host buffers (done >= 0)
        xor     %eax, %eax              // output index k
        .p2align 4
2:      mov     0(%r14,%rax,8), %rsi
        mov     0(%r15,%rax,8), %rdi
        MOVE_CELL \replace, (%rsi), "(%rdi,%r11,4)"
        inc     %rax
        cmp     %r10, %rax
        jl      2b
        .endm

        // The one output's cell to its host buffer at sample offset + done; r14 the cell, r15
        // the buffer at the block's offset (set before the loop: neither changes in a block).
        .macro COPY_OUTPUT replace
        MOVE_CELL \replace, (%r14), "(%r15,%r13,4)"
        .endm

        // The frame position after this sample into the data memory, and the quarter-note
        // position one sample on (with its float copy).
        .macro ADVANCE_POSITION
        mov     64(%r12), %eax
        lea     1(%rax,%r13), %eax      // the frame position after this sample
        cvtsi2ssl %eax, %xmm0
        movss   %xmm0, 4160(%rbp)       // the frame position cell of the data memory
        mov     72(%r12), %rax          // quarter-note position
        movsd   (%rax), %xmm0
        addsd   80(%r12), %xmm0         // beats per sample
        movsd   %xmm0, (%rax)
        cvtsd2ss %xmm0, %xmm0
        mov     88(%r12), %rax          // its float copy
        movss   %xmm0, (%rax)
        .endm

        // The loops' output forms.
        .equ    NO_OUTPUTS, 0
        .equ    OUTPUT_TABLES, 1        // r14 the cells, r15 the outputs
        .equ    ONE_OUTPUT, 2           // r14 its cell, r15 its buffer at the block's offset

        // One of the ten loops; entered with done < frames.
        .macro SAMPLE_LOOP outputs, replace, playing
        .p2align 5
1:      CALL_SAMPLE
        .if \outputs == OUTPUT_TABLES
        COPY_OUTPUTS \replace
        .elseif \outputs == ONE_OUTPUT
        COPY_OUTPUT \replace
        .endif
        .if \playing
        ADVANCE_POSITION
        .endif
        inc     %r13d
        mov     %r13d, 52(%r12)         // the record's count, right if the next sample faults
        cmp     44(%r12), %r13d         // done against frames
        jl      1b
        jmp     8f
        .endm

        // The four loops of an output form: replacing or adding, playing or not.
        .macro OUTPUT_LOOPS outputs
        cmpl    $0, 56(%r12)            // replace?
        je      6f
        cmpl    $0, 60(%r12)            // playing?
        jne     5f
        SAMPLE_LOOP \outputs, 1, 0
5:      SAMPLE_LOOP \outputs, 1, 1
6:      cmpl    $0, 60(%r12)
        jne     7f
        SAMPLE_LOOP \outputs, 0, 0
7:      SAMPLE_LOOP \outputs, 0, 1
        .endm

        // The record's routine at \at, when it has one, with the data memory in rdx.
        .macro CALL_ROUTINE at
        mov     \at(%r12), %rax
        test    %rax, %rax
        jz      3f
        mov     %rbp, %rdx
        call    *%rax
3:
        .endm

        .text
        .globl  kestrune_run_windows_x64_block
        .hidden kestrune_run_windows_x64_block
        .type   kestrune_run_windows_x64_block, @function
kestrune_run_windows_x64_block:
        .cfi_startproc
        ENTER_WINDOWS_X64
        mov     %rdi, %r12              // the record
        sub     $32, %rsp               // shadow space, kept for every call of the block
        mov     52(%rdi), %r13d         // done
        mov     16(%rdi), %r14          // cells
        mov     24(%rdi), %r15          // outputs
        cmp     44(%r12), %r13d         // done against frames
        jge     9f
        mov     8(%r12), %rbp           // the data memory, for the whole block
        CALL_ROUTINE 96                 // enter: slots the code keeps in registers
        cmpq    $0, 32(%r12)            // outputs?
        je      20f
        cmpq    $1, 32(%r12)            // one output?
        jne     30f
        mov     (%r14), %r14            // its cell
        movslq  40(%r12), %rax          // offset
        mov     (%r15), %r15
        lea     (%r15,%rax,4), %r15     // its buffer at the block's offset
        OUTPUT_LOOPS ONE_OUTPUT
30:     OUTPUT_LOOPS OUTPUT_TABLES
20:     cmpl    $0, 60(%r12)
        jne     21f
        SAMPLE_LOOP NO_OUTPUTS, 0, 0
21:     SAMPLE_LOOP NO_OUTPUTS, 0, 1
8:      CALL_ROUTINE 104                // leave: those slots back to the data memory
9:      lea     128(%rsp), %rbp         // the frame (rsp is rbp - 128 since the shadow space)
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_run_windows_x64_block, .-kestrune_run_windows_x64_block

// The voice runs' common start, for a VoiceBlockRun: r12 the record, r13d `done`, r14 and r15
// the mask's and the poly slot's offsets, rbp the data memory for the whole run, and the
// record's `enter` called; on to 9 when there is no sample to run.
        .macro ENTER_VOICE_RUN
        ENTER_WINDOWS_X64
        mov     %rdi, %r12              // the record
        sub     $32, %rsp               // shadow space
        mov     48(%rdi), %r13d         // done
        movslq  52(%rdi), %r14          // the channel mask's offset
        movslq  56(%rdi), %r15          // the poly slot's offset
        cmp     40(%r12), %r13d         // done against frames
        jge     9f
        mov     8(%r12), %rbp           // the data memory, for the whole run
        CALL_ROUTINE 24                 // enter
        .endm

// kestrune_run_windows_x64_voices(run): one voice process's samples of a block inside one
// trampoline entry, for a VoiceBlockRun (ExecutableBuffer.h): per sample code(counter + done,
// data), then the process's poly lanes under its channel mask added to that sample's sums
// (sums[done] = (mask AND poly) + sums[done], the sum dispatcher's combine step, in its order
// of operands), then `done` grows and is stored. The same frame, registers and xmm0-only rule
// as the block loop above; `enter` and `leave` as there. r14 and r15 hold the mask's and the
// poly slot's offsets.
        .text
        .globl  kestrune_run_windows_x64_voices
        .hidden kestrune_run_windows_x64_voices
        .type   kestrune_run_windows_x64_voices, @function
kestrune_run_windows_x64_voices:
        .cfi_startproc
        ENTER_VOICE_RUN
        .p2align 5
1:      mov     44(%r12), %ecx          // code(counter + done, data)
        add     %r13d, %ecx
        mov     %rbp, %rdx
        call    *0(%r12)
        movaps  (%rbp,%r14), %xmm0
        andps   (%rbp,%r15), %xmm0
        mov     %r13, %rax
        shl     $4, %rax
        add     16(%r12), %rax          // this sample's sums
        addps   (%rax), %xmm0
        movaps  %xmm0, (%rax)
        inc     %r13d
        mov     %r13d, 48(%r12)
        cmp     40(%r12), %r13d
        jl      1b
        CALL_ROUTINE 32                 // leave
9:      lea     128(%rsp), %rbp
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_run_windows_x64_voices, .-kestrune_run_windows_x64_voices

// kestrune_run_windows_x64_voice_pairs(run): the same for two voice processes at once, the
// record's data memory a pair image (each 16-byte slot at twice its offset, the first process
// in the low half, the second in the high half) and its offsets doubled. Per sample the two
// halves are added to the sums one after the other, the first process's half first, as the
// routine adds them. Besides xmm0 the loop uses xmm7 between two calls, which the lowered code
// keeps nothing in (its glue saves are gone, and no slot stays in xmm6 or xmm7 over a run). The
// upper halves of the ymm registers are cleared before the return.
        .text
        .globl  kestrune_run_windows_x64_voice_pairs
        .hidden kestrune_run_windows_x64_voice_pairs
        .type   kestrune_run_windows_x64_voice_pairs, @function
kestrune_run_windows_x64_voice_pairs:
        .cfi_startproc
        ENTER_VOICE_RUN
        .p2align 5
1:      mov     44(%r12), %ecx
        add     %r13d, %ecx
        mov     %rbp, %rdx
        call    *0(%r12)
        vmovaps (%rbp,%r14), %ymm0
        vandps  (%rbp,%r15), %ymm0, %ymm0
        vextractf128 $1, %ymm0, %xmm7   // the second process's half
        mov     %r13, %rax
        shl     $4, %rax
        add     16(%r12), %rax
        vaddps  (%rax), %xmm0, %xmm0    // first half + sums
        vaddps  %xmm0, %xmm7, %xmm0     // second half + that
        vmovaps %xmm0, (%rax)
        inc     %r13d
        mov     %r13d, 48(%r12)
        cmp     40(%r12), %r13d
        jl      1b
        CALL_ROUTINE 32
9:      vzeroupper
        lea     128(%rsp), %rbp
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_run_windows_x64_voice_pairs, .-kestrune_run_windows_x64_voice_pairs
// kestrune_run_windows_x64_voice_loop(run): the same samples in one call of code that loops
// over them itself (code/asm/StreamCodePairs.h: the per-sample code without its frame, then the
// sum), for a VoiceBlockRun as above. The loop is entered with done < frames and the registers
// ENTER_VOICE_RUN sets (rbp the data memory or the pair image, offsets doubled), keeps them, and
// returns with done = frames, each sample's `done` stored as it went. When the record's `wide`
// is set (256-bit code) the upper halves of the ymm registers are cleared before the return.
        .text
        .globl  kestrune_run_windows_x64_voice_loop
        .hidden kestrune_run_windows_x64_voice_loop
        .type   kestrune_run_windows_x64_voice_loop, @function
kestrune_run_windows_x64_voice_loop:
        .cfi_startproc
        ENTER_VOICE_RUN
        mov     %rbp, %rdx
        call    *0(%r12)                // every sample of the run
        CALL_ROUTINE 32
        cmpl    $0, 60(%r12)            // wide?
        je      9f
        vzeroupper
9:      lea     128(%rsp), %rbp
        LEAVE_WINDOWS_X64
        .cfi_endproc
        .size   kestrune_run_windows_x64_voice_loop, .-kestrune_run_windows_x64_voice_loop
        .section .note.GNU-stack,"",@progbits
