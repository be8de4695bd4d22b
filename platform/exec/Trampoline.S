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
        sub     $24, %rsp               // locals; rsp is now 16-byte aligned
        stmxcsr -64(%rbp)               // caller's MXCSR
        fnstcw  -68(%rbp)               // caller's x87 control word
        movl    $0x1F80, -72(%rbp)
        ldmxcsr -72(%rbp)
        movw    $0x027F, -76(%rbp)
        fldcw   -76(%rbp)
        cld
        mov     %rdi, %rax              // code
        mov     %rsi, %rcx              // first argument: the counter
                                        // second argument: rdx already holds the data memory
        sub     $32, %rsp               // shadow space
        call    *%rax
        add     $32, %rsp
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
        .cfi_endproc
        .size   kestrune_call_windows_x64, .-kestrune_call_windows_x64
        .section .note.GNU-stack,"",@progbits
